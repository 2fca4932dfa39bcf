// Print quality through the real chain. Documents written here (colour patches, grey and RGB ramps,
// a dark red ramp, a synthetic photograph) go through `cupsfilter -e` with the generated PPD
// (pdftopdf, Ghostscript, the filter) to a printer stream, which `bandout decode` turns back into
// the levels of every ink. Ghostscript's raster of the same document, through the same chain up to
// the filter, separated by the rendering library, is the continuous tone the print must follow:
// both are low-pass filtered (a Gaussian of 4 dots at 600 dpi, 2 at 300) and compared ink by ink
// over every patch, ramp step and the photograph. Every combination of plane formats the mode table
// gives runs at both resolutions, roll paper once, and the grey choice once per quality. Side-by-
// side previews (the raster, the decoded print) are written into the build tree.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cupsfilter_chain.h"
#include "header_mapping.h"
#include "ink_separation.h"
#include "program_test_support.h"
#include "quality_measures.h"
#include "raster_reference.h"

namespace {

namespace fs = std::filesystem;
using program_test::ReadText;
using render::kInks;

constexpr double kPageWidthPt = 420, kPageHeightPt = 595;  // A5

using quality::Document;
using quality::Plane;
using quality::Region;
using quality::ReferencePage;
using quality::ReadReference;

// One job's options and what `bandout decode` must be told of them.
struct Mode {
    std::string name;
    std::string quality;  // PrintQuality keyword
    std::int16_t media = 0;
    int resolution = 300;
    bool roll = false;
    bool grey = false;

    std::string CupsOptions() const {
        return "-o PageSize=A5 -o Resolution=" + std::to_string(resolution) + "dpi -o MediaType=Media" + std::to_string(media) +
               " -o PrintQuality=" + quality + " -o PaperFeed=" + (roll ? "Roll" : "Sheet") +
               " -o ColorModel=" + (grey ? "Gray" : "RGB");
    }
    std::string DecodeOptions() const {
        const bool bilevel = quality.find("Bilevel") != std::string::npos;
        return "-q " + quality.substr(1, quality.find_first_not_of("0123456789", 1) - 1) + " -m " + std::to_string(media) +
               " -x " + (bilevel ? "0" : "1") + (roll ? " -c" : "");
    }
};

void PrintTo(const Mode &mode, std::ostream *out) { *out << mode.name; }

// Every quality choice with one media for each distinct set of plane formats it gives, at 300
// and 600 dpi; roll paper once; the grey choice once per quality.
std::vector<Mode> Modes() {
    std::vector<Mode> modes;
    for (const auto &choice : cupsfilter::kQualityChoices) {
        std::set<std::string> seen;
        const std::string keyword = cupsfilter::QualityKeyword(choice);
        for (std::int16_t media : modes::kMediaCodes) {
            std::string formats;
            for (const auto &format : render::FormatsForJob(choice.quality, media, choice.extraLevels)) formats += render::FormatName(format) + ",";
            if (!seen.insert(formats).second) continue;
            for (int resolution : {300, 600})
                modes.push_back({keyword + "_Media" + std::to_string(media) + "_" + std::to_string(resolution), keyword, media, resolution});
        }
        modes.push_back({keyword + "_Gray_300", keyword, 0, 300, false, true});
    }
    modes.push_back({"Q0_Media0_600_Roll", "Q0", 0, 600, true});
    return modes;
}

void WritePng(const fs::path &path, int width, int height, const std::vector<std::uint8_t> &rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
}

bool ReadPng(const fs::path &path, int &width, int &height, std::vector<std::uint8_t> &rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// The reference's colour averaged over reduce x reduce blocks beside the decoded print's preview.
void WriteSideBySide(const fs::path &path, const ReferencePage &reference, const fs::path &printPreview, int reduce) {
    int pw = 0, ph = 0;
    std::vector<std::uint8_t> print;
    ASSERT_TRUE(ReadPng(printPreview, pw, ph, print)) << printPreview;
    const int rw = (reference.width + reduce - 1) / reduce, rh = (reference.height + reduce - 1) / reduce;
    const int gap = 8, width = rw + gap + pw, height = std::max(rh, ph);
    std::vector<std::uint8_t> out(std::size_t(width) * height * 3, 160);
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                for (int dy = 0; dy < reduce && y * reduce + dy < reference.height; ++dy)
                    for (int dx = 0; dx < reduce && x * reduce + dx < reference.width; ++dx, ++n)
                        sum += reference.rgb[(std::size_t(y * reduce + dy) * reference.width + x * reduce + dx) * 3 + c];
                out[(std::size_t(y) * width + x) * 3 + c] = static_cast<std::uint8_t>(sum / std::max(n, 1));
            }
    for (int y = 0; y < ph; ++y)
        std::copy_n(&print[std::size_t(y) * pw * 3], pw * 3, &out[(std::size_t(y) * width + rw + gap) * 3]);
    WritePng(path, width, height, out);
}

class PrintQuality : public program_test::ProgramTest, public ::testing::WithParamInterface<Mode> {
  protected:
    program_test::ProgramRun Run(const std::string &command) { return RunCommand(command); }
};

TEST_P(PrintQuality, DecodedPrintFollowsTheDocumentsTones) {
    const Mode &mode = GetParam();
    const Document doc = quality::MakeDocument(kPageWidthPt, kPageHeightPt);
    std::ofstream(dir_ / "doc.ps") << doc.postscript;
    ASSERT_EQ(Run(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                  (dir_ / "doc.pdf").string() + " " + (dir_ / "doc.ps").string()).status, 0);
    const cupstest::Chain chain(dir_);

    // The raster the filter receives, and the whole chain's printer stream.
    const auto raster = Run("(" + chain.Command("-m application/vnd.cups-raster", mode.CupsOptions()) + " " +
                            (dir_ / "doc.pdf").string() + " > " + (dir_ / "doc.ras").string() + ")");
    ASSERT_EQ(raster.status, 0) << raster.err;
    const auto stream = Run("(" + chain.Command("-m printer/foo -e", mode.CupsOptions()) + " " + (dir_ / "doc.pdf").string() +
                            " > " + (dir_ / "doc.prn").string() + ")");
    ASSERT_EQ(stream.status, 0) << stream.err;
    ASSERT_NE(stream.err.find("rastertobandout (PID"), std::string::npos) << "the filter did not run:\n" << stream.err;
    EXPECT_EQ(stream.err.find("ERROR"), std::string::npos) << stream.err;
    // The build tree's PPD names the build's tables, so the job calibrates as an installed one does.
    EXPECT_EQ(stream.err.find("WARNING:"), std::string::npos) << stream.err;

    const int paperWidth = static_cast<int>(std::lround(kPageWidthPt * mode.resolution / 72));
    const int paperHeight = static_cast<int>(std::lround(kPageHeightPt * mode.resolution / 72));
    const std::vector<ReferencePage> reference = ReadReference(dir_ / "doc.ras", paperWidth, paperHeight);
    ASSERT_EQ(reference.size(), doc.pages.size());

    const fs::path levels = dir_ / "levels";
    const fs::path previews = fs::path(QUALITY_OUTPUT_DIR);
    fs::create_directories(previews);
    const int reduce = mode.resolution / 150;
    const auto decode = Run(std::string(BANDOUT_PROGRAM) + " decode " + (dir_ / "doc.prn").string() + " " + mode.DecodeOptions() +
                            " --width " + std::to_string(paperWidth) + " --height " + std::to_string(paperHeight) +
                            " --dump-levels " + levels.string() + " --reduce " + std::to_string(reduce) + " -o " +
                            (dir_ / "print.png").string());
    ASSERT_EQ(decode.status, 0) << decode.err;

    std::ostringstream report;
    for (std::size_t n = 0; n < doc.pages.size(); ++n) {
        const std::string page = "page" + std::to_string(n + 1);
        WriteSideBySide(previews / (mode.name + "-" + page + ".png"), reference[n], dir_ / ("print-" + std::to_string(n + 1) + ".png"), reduce);
        std::array<Plane, kInks> print;
        std::array<int, kInks> maxLevel{};
        ASSERT_TRUE(quality::ReadPrint(levels, static_cast<int>(n + 1), print, maxLevel)) << page;
        ASSERT_EQ(print[0].width, paperWidth);
        ASSERT_EQ(print[0].height, paperHeight);
        report << page << quality::CheckPage(print, maxLevel, reference[n].coverage, doc.pages[n],
                                             {mode.resolution, kPageHeightPt, mode.media, mode.grey});
    }
    std::printf("%s\n%s", mode.name.c_str(), report.str().c_str());
    std::ofstream(previews / (mode.name + ".txt")) << report.str();
}

INSTANTIATE_TEST_SUITE_P(EveryPlaneFormat, PrintQuality, ::testing::ValuesIn(Modes()),
                         [](const ::testing::TestParamInfo<Mode> &info) { return info.param.name; });

}  // namespace
