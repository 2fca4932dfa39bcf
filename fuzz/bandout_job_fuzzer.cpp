// Plays an arbitrary job script against one output session, the way a careless or hostile host
// might: any parameters, lines of any geometry in any order, list-producing calls without their
// acknowledgement or with two, initialisations at any point, allocations failing. Every list handed
// back is walked and every piece read in full (AddressSanitizer catches a piece that points outside
// a live buffer); a list that a refused call must leave alone is compared with what it held; every
// status must be one the call can give; and closing must return every block.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bandout.h"
#include "expect.h"
#include "fault_injection.h"
#include "job_script.h"
#include "session.h"

namespace {

using fuzzing::ScriptReader;


void *ProgramModule() {
    static void *module = dlopen(nullptr, RTLD_NOW);
    return module;
}

JobParameters ReadParameters(ScriptReader &script) {
    JobParameters params{};
    params.version = script.I16();
    params.quality = script.I16();
    params.media = script.I16();
    params.resolution = script.I16();
    params.continuous = script.I16();
    params.extraLevels = script.I16();
    void *module = ProgramModule();
    std::memcpy(reinterpret_cast<std::uint8_t *>(&params) + offsetof(JobParameters, module), &module, sizeof module);
    return params;
}

bool IsSetUpStatus(std::uint16_t status) {
    return status == kOutputOk || status == kTableOrBufferFailed || status == kBadParameters;
}

bool IsListStatus(std::uint16_t status) {
    return status == kOutputOk || status == kListOutstanding || status == kTableOrBufferFailed ||
           status == kBadParameters;
}

class Host {
  public:
    explicit Host(ScriptReader &script) : script_(script) {}

    void Run() {
        const long blocksBefore = platform::LiveAllocations();
        Expect(OutputOpen(&handle_) == kOutputSessionCreated);
        params_ = ReadParameters(script_);
        Init();
        for (int calls = 0; calls < kMaxCalls && !script_.AtEnd(); ++calls) {
            const auto operation = static_cast<fuzzing::Operation>(script_.U8() % fuzzing::kOperationCount);
            if (operation == fuzzing::kFailAllocation) {
                platform::FailAllocationAfter(1 + script_.U8());
                continue;
            }
            Call(operation);
            platform::FailAllocationAfter(0);
        }
        platform::FailAllocationAfter(0);
        OutputClose(&handle_);
        Expect(platform::LiveAllocations() == blocksBefore);
    }

  private:
    static constexpr int kMaxCalls = 4096;
    // Every set-up gives back a page's band buffers and clears new ones, a megabyte and more, which
    // under the sanitizers was two thirds of the target's time; a script of many set-ups took up to
    // 0.4 s to play. Set-ups beyond this many are read and skipped, and the calls go on.
    static constexpr int kMaxSetUps = 16;

    bool MaySetUp() { return setUps_++ < kMaxSetUps; }

    void Init() {
        const std::uint8_t kind = script_.U8();
        const std::int16_t version = script_.I16();
        if (!MaySetUp()) return;
        const std::uint16_t status =
            kind & 1 ? OutputInitTwo(&handle_, &params_, version) : OutputInit(&handle_, &params_);
        Expect(IsSetUpStatus(status));
        // A new job starts without a list outstanding only when its set-up went through; after a
        // refusal the old list, if any, stays as the host has it.
        if (status == kOutputOk) outstanding_ = false;
        listValid_ = false;
    }

    void Call(fuzzing::Operation operation) {
        switch (operation) {
            case fuzzing::kProduce: Produce(); break;
            case fuzzing::kFlush: Handed(OutputFlush(&handle_, &list_)); break;
            case fuzzing::kFormFeed: {
                const std::int32_t length = script_.I32();
                Handed(OutputFormFeed(&handle_, &list_, length));
                break;
            }
            case fuzzing::kComplete: Complete(); break;
            case fuzzing::kInitPart: {
                if (script_.U8() & 1) {
                    params_.quality = script_.I16();
                    params_.media = script_.I16();
                    params_.resolution = script_.I16();
                    params_.continuous = script_.I16();
                }
                if (!MaySetUp()) break;
                Expect(IsSetUpStatus(OutputInitPart(&handle_, &params_)));
                // A new page may release the buffers a list still outstanding pointed into.
                listValid_ = false;
                break;
            }
            case fuzzing::kInit: {
                params_ = ReadParameters(script_);
                Init();
                break;
            }
            default: break;
        }
    }

    // Bytes a plane's line must have for its width at the depth the session gives the plane; the
    // buffer has exactly that many, so a read beyond the width is caught.
    std::size_t LineBytes(int entry, std::int16_t width) const {
        if (width <= 0) return 0;
        const OutputSession *session = SessionOf(const_cast<OutputHandle *>(&handle_));
        int shift = 1;  // 4 bits per pixel, the least dense a line can be
        if (session && entry < 4 && session->planeCount > 0) shift = session->planes[entry].pixelShift;
        return static_cast<std::size_t>(((width - 1) >> shift) + 1);
    }

    void Produce() {
        RasterLine line{};
        line.lineNumber = script_.I32();
        const std::uint8_t withBytes = script_.U8();
        for (PlaneLine &plane : line.planeLines) {
            plane.width = script_.I16();
            plane.leftSkip = script_.I16();
            plane.rightSkip = script_.I16();
        }
        std::vector<std::uint8_t> bytes[fuzzing::kScriptPlanes];
        // A distinct address even for an empty line: a block of no bytes, so any read is caught.
        std::unique_ptr<std::uint8_t[]> empty[fuzzing::kScriptPlanes];
        for (int j = 0; j < fuzzing::kScriptPlanes; ++j) {
            if (!(withBytes & (1u << j))) continue;
            const std::uint16_t count = static_cast<std::uint16_t>(script_.I16());
            const std::span<const std::uint8_t> pattern = script_.Bytes(count);
            // Entries 4 to 6 belong to the module in seven-plane mode and are not read otherwise:
            // they get no bytes at all, so that any read of them is caught.
            bytes[j].resize(j < 4 ? LineBytes(j, line.planeLines[j].width) : 0);
            for (std::size_t k = 0; k < bytes[j].size() && !pattern.empty(); ++k) bytes[j][k] = pattern[k % pattern.size()];
            if (bytes[j].empty()) empty[j] = std::make_unique<std::uint8_t[]>(0);
            line.planeLines[j].pixels = bytes[j].empty() ? empty[j].get() : bytes[j].data();
        }
        Handed(OutputProduce(&handle_, &line, &list_));
    }

    // After a list-producing call: a refusal must leave an outstanding list as it was, a success
    // hands back a list whose every piece is read.
    void Handed(std::uint16_t status) {
        const std::uint8_t acknowledge = script_.U8() % 3;
        Expect(IsListStatus(status));
        if (status == kListOutstanding) {
            Expect(outstanding_);
            if (listValid_) Expect(ListBytes() == sent_);
            return;
        }
        if (status != kOutputOk) return;
        Expect(list_ != nullptr);
        outstanding_ = true;
        listValid_ = true;
        sent_ = ListBytes();
        if (acknowledge == fuzzing::kNoComplete) return;
        Complete();
        if (acknowledge == fuzzing::kCompleteTwice) Complete();
    }

    void Complete() {
        Expect(OutputComplete(&handle_, 0) == kOutputOk);
        outstanding_ = false;
        listValid_ = false;
    }

    // Every byte of every piece, in order.
    std::vector<std::uint8_t> ListBytes() const {
        Expect(list_->entries == list_->entry);
        Expect(list_->count <= kCommandListCapacity);
        std::vector<std::uint8_t> bytes;
        for (std::uint16_t i = 0; i < list_->count; ++i) {
            const CommandEntry &entry = list_->entries[i];
            Expect(entry.bytes != nullptr || entry.length == 0);
            if (entry.length) bytes.insert(bytes.end(), entry.bytes, entry.bytes + entry.length);
        }
        return bytes;
    }

    ScriptReader &script_;
    OutputHandle handle_ = nullptr;
    JobParameters params_{};
    CommandList *list_ = nullptr;
    bool outstanding_ = false;  // a list was handed back and not acknowledged
    bool listValid_ = false;    // ... and no set-up has come between, so its pieces may be read
    std::vector<std::uint8_t> sent_;
    int setUps_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    ScriptReader script({data, size});
    Host(script).Run();
    return 0;
}
