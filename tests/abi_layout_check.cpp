// The records and exports at the host boundary, checked by the compiler for the target it builds
// for: the documented 32-bit byte layouts on 32-bit builds, the natural layouts on 64-bit ones, and
// the standard calling convention of every export on 32-bit Windows. Nothing here runs: a build
// that breaks an interface does not compile.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bandout.h"
#include "tonecal.h"

namespace {

constexpr bool k32Bit = sizeof(void *) == 4;

// Entry j of a raster line starts at 4 + 12 j (32-bit) or 8 + 16 j (64-bit).
constexpr bool PlaneLinesAtTheirOffsets() {
    for (std::size_t j = 0; j < 7; ++j) {
        if (offsetof(RasterLine, planeLines) + j * sizeof(PlaneLine) != (k32Bit ? 4 + 12 * j : 8 + 16 * j)) return false;
    }
    return true;
}
static_assert(PlaneLinesAtTheirOffsets());
static_assert(sizeof(RasterLine) == (k32Bit ? 88 : 120));
static_assert(offsetof(PlaneLine, width) == (k32Bit ? 4 : 8) && offsetof(PlaneLine, reserved) == (k32Bit ? 10 : 14));
static_assert(sizeof(CommandList) == (k32Bit ? 584 : 1168));
static_assert(offsetof(CommandList, entry) + 71 * sizeof(CommandEntry) == (k32Bit ? 8 + 8 * 71 : 16 + 16 * 71));
static_assert(sizeof(JobParameters) == 192 && offsetof(JobParameters, module) == 148);
static_assert(sizeof(JobParameters::module) == (k32Bit ? 4 : 8));
static_assert(offsetof(JobParameters, module) + sizeof(JobParameters::module) <= 192);
static_assert(sizeof(DeviceInfo) == 16 && sizeof(DatabaseNames) == 37);

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows: every export is __stdcall, which the compiler keeps apart from __cdecl.
static_assert(std::is_same_v<decltype(&OutputOpen), std::uint16_t(__stdcall *)(OutputHandle *)>);
static_assert(!std::is_same_v<decltype(&OutputOpen), std::uint16_t(__cdecl *)(OutputHandle *)>);
static_assert(std::is_same_v<decltype(&OutputInit), std::uint16_t(__stdcall *)(OutputHandle *, const JobParameters *)>);
static_assert(std::is_same_v<decltype(&OutputInitTwo),
                             std::uint16_t(__stdcall *)(OutputHandle *, const JobParameters *, std::int16_t)>);
static_assert(
    std::is_same_v<decltype(&OutputInitPart), std::uint16_t(__stdcall *)(OutputHandle *, const JobParameters *)>);
static_assert(std::is_same_v<decltype(&OutputClose), void(__stdcall *)(OutputHandle *)>);
static_assert(
    std::is_same_v<decltype(&OutputProduce), std::uint16_t(__stdcall *)(OutputHandle *, RasterLine *, CommandList **)>);
static_assert(std::is_same_v<decltype(&OutputFlush), std::uint16_t(__stdcall *)(OutputHandle *, CommandList **)>);
static_assert(
    std::is_same_v<decltype(&OutputFormFeed), std::uint16_t(__stdcall *)(OutputHandle *, CommandList **, std::int32_t)>);
static_assert(std::is_same_v<decltype(&OutputComplete), std::uint16_t(__stdcall *)(OutputHandle *, std::uint32_t)>);
static_assert(std::is_same_v<decltype(&ZRCalibration),
                             std::int16_t(__stdcall *)(const DeviceInfo *, DatabaseNames *, const std::int16_t *,
                                                       const wchar_t *, const wchar_t *)>);
#endif

}  // namespace

int main() { return 0; }
