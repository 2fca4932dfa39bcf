// Arbitrary bytes through the image readers of `bandout render` (PNG through libpng, the PNM family
// through the program's own parser). A file is either refused with a message or gives pages of a
// size a page can have, whose every row separates into ink coverage (AddressSanitizer catches a row
// read outside the decoded pixels); the last image of a PNM file is the one a reader read last, so
// the rows of the first and last page are all drawn.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "expect.h"
#include "image_input.h"
#include "ink_separation.h"

namespace {

// Rows are separated in full for pages up to this many pixels; beyond, the first and last rows.
constexpr long long kPixelsDrawnWhole = 1 << 20;
constexpr int kEdgeRows = 4;

void DrawRows(const tools::PageSource &page, const render::InkSeparation &separation) {
    std::vector<std::uint8_t> kcmy(static_cast<std::size_t>(page.width) * render::kInks);
    const bool whole = static_cast<long long>(page.width) * page.height <= kPixelsDrawnWhole;
    for (int y = 0; y < page.height; ++y) {
        if (!whole && y == kEdgeRows && page.height > 2 * kEdgeRows) y = page.height - kEdgeRows;
        page.row(y, separation, kcmy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const render::InkSeparation separation(render::InkLimitPercent(0));
    std::vector<tools::PageSource> pages;
    std::string error;
    const bool read = tools::ReadImageBytes(std::span(data, size), "input", pages, error);
    Expect(read == error.empty());
    if (!read) return 0;
    Expect(!pages.empty());
    for (const tools::PageSource &page : pages) {
        Expect(page.width >= 1 && page.width <= tools::kMaxPageWidth);
        Expect(page.height >= 1 && page.height <= tools::kMaxPageHeight);
        Expect(page.row != nullptr);
    }
    DrawRows(pages.front(), separation);
    if (pages.size() > 1) DrawRows(pages.back(), separation);
    return 0;
}
