// Line preparation. It works in place on the host's lines and in buffers set up with the page;
// the only scratch space is the free part of the carry buffers, which hold just their block header
// while a line is prepared.
#include "line_preparation.h"

#include <cstring>

#include "light_split.h"
#include "line_extent.h"
#include "ternary_pack.h"
#include "zero_search.h"

namespace {

inline constexpr int kLightSplitShift = 1;  // the split reads 4-bit pixels
inline constexpr int kSplitOutputShift = 2; // and writes 2-bit pixels

void SetBlank(IncomingLine &line) { line.extent = LineExtent{0, 0, false}; }

void SetExtent(IncomingLine &line, const LineExtent &extent) { line.extent = extent; }

LineGeometry GeometryOf(const PlaneLine &line) { return {line.pixels, line.width, line.leftSkip, line.rightSkip}; }

int BitsPerPixel(int shift) { return 8 >> shift; }

// Clears the bytes before the printable range. Most lines have none, and a call to clear nothing
// would cost more than the test, once for every plane of every line.
void ClearLeftSkip(std::uint8_t *pixels, std::int32_t leftSkip, int shift) {
    if (const int bytes = leftSkip >> shift; bytes > 0) std::memset(pixels, 0, static_cast<std::size_t>(bytes));
}

// The bytes that hold the printable range, from byte 0.
int BytesToPrintableEnd(const PlaneLine &plane, int shift) {
    return ((plane.width - plane.rightSkip - 1) >> shift) + 1;
}

// Clears the pixels outside the printable range in the bytes that hold its first and last inked
// pixel. When the range begins and ends on byte boundaries those bytes hold no pixel outside it,
// so the line stays as it is and the search is not made.
void MaskEdges(PlaneLine &plane, int shift) {
    // Both ends are at least 0 on a line with a printable range.
    const int inByte = (1 << shift) - 1;
    if ((plane.leftSkip & inByte) == 0 && ((plane.width - plane.rightSkip) & inByte) == 0) return;
    const EdgeBytes edges =
        MaskEdgeBytes(plane.pixels, BitsPerPixel(shift), plane.leftSkip,
                      static_cast<std::int16_t>(plane.width - plane.rightSkip - plane.leftSkip));
    WriteEdgeBytes(plane.pixels, edges);
}

void PreparePackedPlane(const OutputSession &session, PlaneLine &plane, int shift, IncomingLine &state) {
    ClearLeftSkip(plane.pixels, plane.leftSkip, shift);
    const int n = BytesToPrintableEnd(plane, shift);
    // Packing a line without ink writes the table's code for five blank pixels over blank bytes;
    // where that code is 0 the line would come out as it is.
    if (session.packTable[0] == 0 && FirstNonZeroByte(plane.pixels, 0, n) == n) {
        SetBlank(state);
        return;
    }
    const int packed = PackTernary(plane.pixels, n, session.packTable);
    const int zeros = FirstNonZeroByte(plane.pixels, 0, packed);
    SetExtent(state, FindLineExtent({plane.pixels, packed << shift, zeros << shift, 0}, shift));
}

// A light-line buffer's bytes in use (start to cursor) are those the last split may have inked;
// every byte past them is 0. A new light line then needs only those bytes cleared, and blank lines,
// the usual case, need nothing.
void ClearLightLine(BufferNode &lightBuffer) {
    if (BytesInUse(lightBuffer) > 0) std::memset(lightBuffer.start, 0, BytesInUse(lightBuffer));
    lightBuffer.cursor = lightBuffer.start;
}

// Splits plane 1 + k into its dark line (kept in the host's line) and the light line of plane
// 4 + k (in light-line buffer k).
void PrepareSplitPlanes(OutputSession &session, RasterLine &line, int k) {
    PlaneLine &darkPlane = line.planeLines[1 + k];
    PlaneLine &lightPlane = line.planeLines[4 + k];
    IncomingLine &darkState = session.planes[1 + k].incoming;
    IncomingLine &lightState = session.planes[4 + k].incoming;
    const BufferNode &scratch = session.carry[1 + k];
    BufferNode &lightBuffer = session.lightLines[k];

    const int n = BytesToPrintableEnd(darkPlane, kLightSplitShift);
    const int length = (n + 1) / 2;
    // The page's buffers are sized for the longest line; a page that was not set up has none.
    if (!scratch.start || scratch.capacity - BytesInUse(scratch) < static_cast<std::uint32_t>(length) ||
        !lightBuffer.start || lightBuffer.capacity < static_cast<std::uint32_t>(length)) {
        SetBlank(darkState);
        SetBlank(lightState);
        return;
    }

    ClearLeftSkip(darkPlane.pixels, darkPlane.leftSkip, kLightSplitShift);
    darkPlane.leftSkip = 0;
    lightPlane.leftSkip = 0;
    // Pixels of value 0 give code 0 and leave the alternation flags alone, so splitting only the
    // inked stretch (from an even byte, where an output byte starts) gives the same two lines.
    ClearLightLine(lightBuffer);
    const int low = FirstNonZeroByte(darkPlane.pixels, 0, n) & ~1;
    if (low >= n) {
        // No ink: both lines are blank, and the dark line's bytes are zero already.
        SetBlank(darkState);
        SetBlank(lightState);
        return;
    }
    std::memset(scratch.cursor, 0, static_cast<std::size_t>(length));
    const int high = LastNonZeroByte(darkPlane.pixels, low, n);
    const int split =
        SplitLightInk(darkPlane.pixels + low, high - low + 1, scratch.cursor + low / 2, lightBuffer.start + low / 2);
    lightBuffer.cursor = lightBuffer.start + low / 2 + split;
    std::memcpy(darkPlane.pixels, scratch.cursor, static_cast<std::size_t>(length));

    const int width = length << kSplitOutputShift;
    SetExtent(darkState, FindLineExtent({darkPlane.pixels, width, 0, 0}, kSplitOutputShift));
    SetExtent(lightState, FindLineExtent({lightPlane.pixels, width, 0, 0}, kSplitOutputShift));
}

}  // namespace

void PrepareLines(OutputSession &session, RasterLine &line) {
    const int planeCount = session.planeCount == kMaxPlanes ? kMaxPlanes : 4;
    const bool sevenPlanes = session.planes[1].lightSplit;
    const std::int32_t y = line.lineNumber;
    const std::int32_t linesPerBand = session.linesPerBand > 0 ? session.linesPerBand : 1;

    if (sevenPlanes) {
        for (int k = 0; k < kLightPlanes; ++k) {
            const PlaneLine &source = line.planeLines[1 + k];
            line.planeLines[4 + k] = PlaneLine{session.lightLines[k].start, source.width, source.leftSkip,
                                               source.rightSkip, source.reserved};
        }
    }

    // A line above the page (a negative number) carries nothing that can be printed.
    const auto prepared = [&](int j) {
        return y >= 0 && HasPrintableRange(GeometryOf(line.planeLines[j]));
    };

    for (int j = 0; j < 4; ++j)
        if (prepared(j)) MaskEdges(line.planeLines[j], session.planes[j].pixelShift);

    if (!sevenPlanes) {
        for (int j = 0; j < 4; ++j) {
            PlaneState &plane = session.planes[j];
            if (!prepared(j))
                SetBlank(plane.incoming);
            else if (plane.ternaryPack && session.packTable)
                PreparePackedPlane(session, line.planeLines[j], plane.pixelShift, plane.incoming);
            else
                SetExtent(plane.incoming, FindLineExtent(GeometryOf(line.planeLines[j]), plane.pixelShift));
        }
    } else {
        PlaneState &first = session.planes[0];
        if (prepared(0))
            SetExtent(first.incoming, FindLineExtent(GeometryOf(line.planeLines[0]), first.pixelShift));
        else
            SetBlank(first.incoming);
        for (int k = 0; k < kLightPlanes; ++k) {
            if (prepared(1 + k)) {
                PrepareSplitPlanes(session, line, k);
            } else {
                SetBlank(session.planes[1 + k].incoming);
                SetBlank(session.planes[4 + k].incoming);
            }
        }
    }

    // Floor division keeps a line's place in its band within 0 to linesPerBand - 1 for any number.
    std::int32_t bandIndex = y / linesPerBand;
    if (y % linesPerBand != 0 && y < 0) --bandIndex;
    const auto placeInBand = static_cast<std::int16_t>(y - bandIndex * linesPerBand);
    for (int i = 0; i < planeCount; ++i) {
        IncomingLine &state = session.planes[i].incoming;
        state.placeInBand = placeInBand;
        state.lineNumber = y;
        state.bandIndex = bandIndex;
    }
}
