#include "halftoned_lines.h"

namespace host {

LineGroup HalftonedLines::Halftone() {
    const LineGroup group{next_, planes_.Halftone()};
    next_ += group.count;
    return group;
}

bool HalftonedLines::Put(const LineGroup &group, const LineSink &sink) {
    for (int i = 0; i < group.count; ++i) {
        if (!planes_.Inked(i)) continue;
        RasterLine line{};
        line.lineNumber = group.first + i;
        // A plane without ink goes without bytes: the library then does not look at it.
        for (int p = 0; p < modes::kColourPlanes; ++p) {
            const std::span<std::uint8_t> bytes = planes_.Bytes(i, p);
            line.planeLines[p] = PlaneLine{bytes.empty() ? nullptr : bytes.data(), width_, 0, 0, 0};
        }
        if (!sink(line)) return false;
    }
    return true;
}

}  // namespace host
