// What the index and container tests share: a calibration context over a temporary target
// directory, the find step run as the calibration flow runs it, and the index text as lines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibration_test_support.h"
#include "context.h"
#include "copy_names.h"
#include "index_file.h"
#include "index_writer.h"
#include "names.h"
#include "step_results.h"

namespace calibration_test {

inline std::vector<std::uint8_t> TextBytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string TextOf(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

class ContextTest : public ResourceCheckedTest {
protected:
    void SetUp() override {
        ResourceCheckedTest::SetUp();
        std::memcpy(names.indexPrefix, "ZRIDX", 5);
        SetSource("zrdb0.dat");
        ASSERT_EQ(context.Create(CalibrationRequest{&device, &names, nullptr, dir.Wide(), dir.Wide()}), kOk);
    }
    void TearDown() override {
        context.Release();
        ResourceCheckedTest::TearDown();
    }

    void SetSource(std::string_view name) {
        std::memset(names.sourceName, 0, sizeof names.sourceName);
        std::memcpy(names.sourceName, name.data(), std::min(name.size(), sizeof names.sourceName));
    }

    void SetKey(std::int16_t deviceNumber, std::int32_t key1, std::int32_t key2 = 0, std::int32_t key3 = 0) {
        device.deviceNumber = deviceNumber;
        device.key1 = key1;
        device.key2 = key2;
        device.key3 = key3;
    }

    std::string IndexName() const { return context->indexName; }
    void WriteIndex(std::string_view text) const {
        char name[kIndexNameSize];
        BuildIndexName(names.indexPrefix, device.deviceNumber, name);
        dir.Write(name, TextBytes(text));
    }
    std::string IndexText() const { return TextOf(dir.Read(context->indexName)); }

    // The find step: read and parse the index, look the key up, make the copy name when there is
    // no record. The index text is released as the flow releases it.
    Outcome Find() {
        Outcome outcome = Outcome::NewIndex;
        {
            FileBytes text;
            const Result<FileRead> read = ReadIndex(*context, text);
            if (read.Ok() && *read == FileRead::Read) {
                const Result<ParsedIndex> parsed = ParseIndex(*context, text.Bytes());
                EXPECT_TRUE(parsed.Ok());
                if (parsed.Ok() && *parsed == ParsedIndex::Records) {
                    const std::optional<std::size_t> position = FindRecord(*context);
                    if (position) {
                        std::memcpy(context->copyName, Records()[*position].name, kDatabaseNameSize);
                        outcome = Outcome::Found;
                    } else {
                        outcome = Outcome::NewRecord;
                    }
                }
            }
        }
        if (outcome != Outcome::Found) {
            EXPECT_EQ(MakeCopyName(*context, outcome), kOk);
        }
        return outcome;
    }

    std::span<IndexRecord> Records() const { return context->records.All(); }

    bool AnyDropped() const {
        for (const IndexRecord &record : Records()) {
            if (record.dropped) return true;
        }
        return false;
    }

    // Records the new copy as the flow does: a rewrite when a record was dropped, else one line.
    Status Record(Outcome outcome) { return AnyDropped() ? RewriteIndex(*context) : AddIndexLine(*context, outcome); }

    std::string CopyName() const { return std::string(NameInField(context->copyName, kDatabaseNameSize)); }

    TemporaryDirectory dir;
    DeviceInfo device{7, 1, 100, 200, 300};
    DatabaseNames names{};
    OwnedContext context;
};

}  // namespace calibration_test
