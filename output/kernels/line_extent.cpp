// The inked part of a line: whole zero bytes are skipped by the zero search, and single pixels are
// tested only in the two edge bytes.
#include "line_extent.h"

#include "zero_search.h"

namespace {

bool IsPixelDepth(int bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8;
}

}  // namespace

std::int16_t FindInkedPixels(const std::uint8_t *line, int bitsPerPixel, std::int16_t &start,
                             std::int16_t &count) {
    if (!line || !IsPixelDepth(bitsPerPixel) || start < 0 || count < 0 || start + count > 0x7FFF)
        return kExtentRefused;
    if (count == 0) return kExtentOk;

    const int b = bitsPerPixel;
    const int ppb = 8 / b;
    const int end = start + count;
    int position = start;

    // Forward: the pixels of a partly covered first byte, then whole zero bytes, then the pixels
    // of the byte reached, never passing end.
    bool found = false;
    if (position % ppb != 0) {
        const std::uint8_t byte = line[position / ppb];
        unsigned mask = kLeftPixelMask[b] >> ((position % ppb) * b);
        for (; position < end && mask != 0; ++position, mask >>= b)
            if (byte & mask) {
                found = true;
                break;
            }
    }
    if (!found) {
        // Here position is on a byte boundary, or at end.
        const int skipped = FirstNonZeroByte(line, position / ppb, end / ppb);
        if (skipped * ppb > position) position = skipped * ppb;
        if (position < end) {
            const std::uint8_t byte = line[position / ppb];
            for (unsigned mask = kLeftPixelMask[b]; position < end; ++position, mask >>= b)
                if (byte & mask) {
                    found = true;
                    break;
                }
        }
    }
    if (!found) {
        count = 0;
        return kExtentOk;
    }
    const int first = position;

    // Backward from end: the pixels of a partly covered last byte, or else the last non-zero byte
    // below it from its last pixel. The forward scan found ink, so the scan stops at first.
    int last = end;
    bool foundLast = false;
    if (last % ppb != 0) {
        const std::uint8_t byte = line[(last - 1) / ppb];
        unsigned mask = (kLeftPixelMask[b] >> ((last % ppb - 1) * b)) & 0xFFu;
        for (; mask != 0; mask = (mask << b) & 0xFFu) {
            if (byte & mask) {
                foundLast = true;
                break;
            }
            --last;
        }
    }
    if (!foundLast) {
        const int byteIndex = LastNonZeroByte(line, first / ppb, last / ppb);
        const std::uint8_t byte = line[byteIndex];
        last = (byteIndex + 1) * ppb;
        for (unsigned mask = kRightPixelMask[b]; mask != 0 && !(byte & mask); mask = (mask << b) & 0xFFu) --last;
    }
    start = static_cast<std::int16_t>(first);
    count = static_cast<std::int16_t>(last - first);
    return kExtentOk;
}

EdgeBytes MaskEdgeBytes(const std::uint8_t *line, int bitsPerPixel, std::int16_t start, std::int16_t count) {
    EdgeBytes edges{kExtentRefused, 0, 0, 0, 0};
    if (FindInkedPixels(line, bitsPerPixel, start, count) != kExtentOk) return edges;
    edges.status = kExtentOk;
    if (count == 0) return edges;

    const int b = bitsPerPixel;
    const int ppb = 8 / b;
    const int first = start;
    const int end = start + count;
    const int lastByte = end / ppb;
    edges.firstByte = first / ppb;
    edges.innerCount = lastByte - edges.firstByte - 1;
    edges.firstEdge = line[edges.firstByte];
    if (first % ppb != 0) edges.firstEdge &= static_cast<std::uint8_t>(0xFF >> ((first % ppb) * b));
    if (end % ppb != 0)
        edges.lastEdge = line[lastByte] & static_cast<std::uint8_t>((0xFF << (8 - (end % ppb) * b)) & 0xFF);
    if (edges.innerCount < 0) {
        // First and last inked pixel share one byte: both masks apply to it.
        edges.innerCount = 0;
        edges.firstEdge &= edges.lastEdge;
        edges.lastEdge = 0;
    }
    return edges;
}

void WriteEdgeBytes(std::uint8_t *line, const EdgeBytes &edges) {
    if (edges.status != kExtentOk) return;
    if (edges.firstEdge != 0) line[edges.firstByte] = edges.firstEdge;
    if (edges.lastEdge != 0) line[edges.firstByte + edges.innerCount + 1] = edges.lastEdge;
}
