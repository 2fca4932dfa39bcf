// The continuous tone a print must follow: Ghostscript's CUPS raster of a document, separated into
// the inks by the rendering library and placed on the paper at the raster's imaging box. Shared by
// the tests that measure streams printed through the whole chain.
#pragma once

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "header_mapping.h"
#include "ink_separation.h"
#include "quality_measures.h"

namespace quality {

// A page of the raster as the printer's paper holds it: the separated coverage of every ink and
// the colour, placed at the raster's imaging box.
struct ReferencePage {
    std::array<Plane, kInks> coverage;
    std::vector<std::uint8_t> rgb;  // for the preview, white around the raster
    int width = 0, height = 0;
};

inline std::vector<ReferencePage> ReadReference(const fs::path &path, int paperWidth, int paperHeight) {
    std::vector<ReferencePage> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    while (raster && cupsRasterReadHeader2(raster, &header)) {
        const bool grey = header.cupsColorSpace == CUPS_CSPACE_W || header.cupsColorSpace == CUPS_CSPACE_SW;
        EXPECT_TRUE(grey || header.cupsColorSpace == CUPS_CSPACE_RGB) << header.cupsColorSpace;
        EXPECT_EQ(header.cupsBitsPerColor, 8u);
        cupsfilter::PageMode mode;
        std::string error;
        EXPECT_TRUE(cupsfilter::MapHeader(header, mode, error)) << error;
        // The raster's place on the paper, read from the header here rather than taken from the
        // filter's own reading of it.
        const double res = header.HWResolution[0];
        const int left = static_cast<int>(std::lround(header.cupsImagingBBox[0] * res / 72));
        const int top = static_cast<int>(std::lround((header.cupsPageSize[1] - header.cupsImagingBBox[3]) * res / 72));
        const render::InkSeparation separation(render::InkLimitPercent(mode.media));
        ReferencePage page;
        page.width = paperWidth, page.height = paperHeight;
        for (Plane &plane : page.coverage) plane = {paperWidth, paperHeight, std::vector<std::uint8_t>(std::size_t(paperWidth) * paperHeight, 0)};
        page.rgb.assign(std::size_t(paperWidth) * paperHeight * 3, 255);
        std::vector<std::uint8_t> row(header.cupsBytesPerLine), kcmy(std::size_t(header.cupsWidth) * kInks);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
            if (grey) separation.GreyLine(row, kcmy);
            else separation.RgbLine(row, kcmy);
            const int py = top + static_cast<int>(y);
            if (py < 0 || py >= paperHeight) continue;
            for (unsigned x = 0; x < header.cupsWidth; ++x) {
                const int px = left + static_cast<int>(x);
                if (px < 0 || px >= paperWidth) continue;
                const std::size_t at = std::size_t(py) * paperWidth + px;
                for (int i = 0; i < kInks; ++i) page.coverage[i].data[at] = kcmy[x * kInks + i];
                for (int c = 0; c < 3; ++c) page.rgb[at * 3 + c] = grey ? row[x] : row[x * 3 + c];
            }
        }
        pages.push_back(std::move(page));
    }
    if (raster) cupsRasterClose(raster);
    close(fd);
    return pages;
}

}  // namespace quality
