// The bound of the raster fuzz targets' work: the pixels of the rows one input may print over
// all its pages.
#pragma once

namespace fuzzing {

// The pixels of the lines one input may print, over all its pages: a row is read and printed while
// some are left, and a page is cut off (as when its raster ends early) where they run out. Every
// pixel is separated or levelled, coded and read back under the sanitizers, and libcups repeats a
// compressed row for a byte or two of input, so a few kilobytes could ask for seconds of work:
// with 32 rows a page at least, pages 32767 pixels wide took a quarter to half a second each, and
// the CUPS raster target ran 162 inputs a second with 2^17 pixels, 409 with 2^15 and 703 with 2^14. 2^14
// pixels still hold two bands of 16 rows 512 pixels wide, so a page's structure (bands, skips, its
// end) is reached; the widest row prints once.
inline constexpr long long kPixelsAnInput = 1 << 14;

// The pixels still to be printed.
struct LineBudget {
    long long left = kPixelsAnInput;
    bool Take(int pixels) {
        if (left <= 0) return false;
        left -= pixels;
        return true;
    }
};

}  // namespace fuzzing
