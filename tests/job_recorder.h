// Drives an output session through its exports as a host does, and keeps the stream it hands out:
// every list's pieces in order, page by page, with OutputComplete after each hand-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "job_fixture.h"

namespace testing_support {

class JobRecorder {
  public:
    explicit JobRecorder(const JobParameters &params) : params_(params) {
        EXPECT_EQ(OutputOpen(&handle_), kOutputSessionCreated);
        EXPECT_EQ(OutputInit(&handle_, &params_), kOutputOk);
        // The host starts every page with OutputInitPart, the first one included.
        EXPECT_EQ(OutputInitPart(&handle_, &params_), kOutputOk);
        pages_.emplace_back();
    }
    ~JobRecorder() { OutputClose(&handle_); }
    JobRecorder(const JobRecorder &) = delete;
    JobRecorder &operator=(const JobRecorder &) = delete;

    // OutputProduce and, when it hands a list back, its pieces and OutputComplete.
    std::uint16_t Produce(RasterLine &line) { return Take(OutputProduce(&handle_, &line, &list_)); }
    std::uint16_t Flush() { return Take(OutputFlush(&handle_, &list_)); }
    std::uint16_t FormFeed(std::int32_t length) { return Take(OutputFormFeed(&handle_, &list_, length)); }

    // The next page: its stream is kept apart from the page before.
    std::uint16_t NextPage(const JobParameters &params) {
        pages_.emplace_back();
        return OutputInitPart(&handle_, &params);
    }
    std::uint16_t NextPage() { return NextPage(params_); }

    const std::vector<std::uint8_t> &Page(std::size_t i) const { return pages_.at(i); }
    std::size_t PageCount() const { return pages_.size(); }
    OutputSession &Session() { return *SessionOf(&handle_); }
    OutputHandle &Handle() { return handle_; }
    // The pieces of the last hand-back, as sent.
    const std::vector<std::vector<std::uint8_t>> &LastPieces() const { return lastPieces_; }

  private:
    std::uint16_t Take(std::uint16_t status) {
        lastPieces_.clear();
        if (status != kOutputOk) return status;
        EXPECT_EQ(list_->entries, list_->entry);
        EXPECT_LE(list_->count, kCommandListCapacity);
        for (int i = 0; i < list_->count; ++i) {
            const CommandEntry &entry = list_->entries[i];
            lastPieces_.emplace_back(entry.bytes, entry.bytes + entry.length);
            pages_.back().insert(pages_.back().end(), entry.bytes, entry.bytes + entry.length);
        }
        EXPECT_EQ(OutputComplete(&handle_, 0), kOutputOk);
        return status;
    }

    JobParameters params_;
    OutputHandle handle_ = nullptr;
    CommandList *list_ = nullptr;
    std::vector<std::vector<std::uint8_t>> pages_;
    std::vector<std::vector<std::uint8_t>> lastPieces_;
};

// A raster line whose planes own their bytes.
struct OwnedLine {
    explicit OwnedLine(std::int32_t lineNumber) { line.lineNumber = lineNumber; }
    // Gives plane p the bytes, as a line of width pixels without skips.
    OwnedLine &Plane(int p, std::vector<std::uint8_t> bytes, std::int16_t width) {
        storage[p] = std::move(bytes);
        line.planeLines[p] = PlaneLine{storage[p].data(), width, 0, 0, 0};
        return *this;
    }
    RasterLine line{};
    std::vector<std::uint8_t> storage[7];
};

}  // namespace testing_support
