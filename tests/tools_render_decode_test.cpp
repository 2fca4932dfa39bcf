// End-to-end checks of the bandout program: pages rendered through the shared library are decoded
// back from the stream and compared, level for level, with the halftone planes that were handed to
// the library; bad input of every kind ends with one line on standard error and no output file.
#include <gtest/gtest.h>

#include "program_test_support.h"
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::ReadText;
using Outcome = program_test::ProgramRun;

class ToolTest : public program_test::ProgramTest {
  protected:

    Outcome Bandout(const std::string &arguments) { return RunCommand(std::string(BANDOUT_PROGRAM) + " " + arguments); }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

};

// A level dump: binary PGM with the plane's highest level as its maximum value.
struct Levels {
    int width = 0, height = 0, maxLevel = 0;
    std::vector<std::uint8_t> data;
};

Levels ReadLevels(const std::string &path) {
    Levels levels;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> levels.width >> levels.height >> levels.maxLevel;
    in.get();
    EXPECT_EQ(magic, "P5") << path;
    levels.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(levels.data.size(), static_cast<std::size_t>(levels.width) * static_cast<std::size_t>(levels.height)) << path;
    return levels;
}

// Compares the levels rendered for each page and plane with those decoded from the stream.
void ExpectSameLevels(const std::string &rendered, const std::string &decoded, int pages) {
    for (int page = 1; page <= pages; ++page)
        for (const char plane : std::string("KYMC")) {
            const std::string name = "page" + std::to_string(page) + "-" + plane + ".pgm";
            ASSERT_TRUE(fs::exists(fs::path(rendered) / name)) << name;
            ASSERT_TRUE(fs::exists(fs::path(decoded) / name)) << name;
            const Levels want = ReadLevels((fs::path(rendered) / name).string());
            const Levels got = ReadLevels((fs::path(decoded) / name).string());
            ASSERT_EQ(got.width, want.width) << name;
            ASSERT_EQ(got.height, want.height) << name;
            EXPECT_EQ(got.maxLevel, want.maxLevel) << name;
            std::size_t differing = 0, first = 0;
            for (std::size_t i = 0; i < want.data.size(); ++i)
                if (want.data[i] != got.data[i] && differing++ == 0) first = i;
            EXPECT_EQ(differing, 0u) << name << ": first difference at x " << first % static_cast<std::size_t>(want.width)
                                     << ", y " << first / static_cast<std::size_t>(want.width);
        }
}

std::string SizeOptions(const std::string &dumpDirectory) {
    const Levels k = ReadLevels((fs::path(dumpDirectory) / "page1-K.pgm").string());
    return " --width " + std::to_string(k.width) + " --height " + std::to_string(k.height);
}

struct ModeCase {
    const char *name;
    const char *jobOptions;  // quality, media, extra levels: told to render and decode alike
    const char *renderOptions;
    const char *decodeOptions;
    int pages;
};

// Every kind of plane format the mode table holds, each band height, and multi-page jobs in both
// page-ending modes.
const ModeCase kModes[] = {
    {"light_split_seven_planes", "-q 0 -m 0", "-r 600", "", 1},
    {"plain_two_bit_quality0_media21", "-q 0 -m 21", "-r 600", "", 1},
    {"plain_two_bit_quality5", "-q 5 -m 0", "-r 300", "", 1},
    {"ternary_magenta_cyan_quality10", "-q 10 -m 0", "-r 600", "", 1},
    {"plain_two_bit_quality10_media1", "-q 10 -m 1", "-r 360", "", 1},
    {"ternary_quality15", "-q 15 -m 22 -x 1", "-r 300", "", 1},
    {"one_bit_quality15_no_extra_levels", "-q 15 -m 0 -x 0", "-r 600", "", 1},
    {"one_bit_row0_quality7", "-q 7 -m 23", "-r 600", "", 1},
    {"normal_two_copies", "-q 10 -m 0", "-r 600 --copies 2", "", 2},
    {"continuous_light_split_three_copies", "-q 0 -m 0", "-r 600 --continuous --copies 3", "--continuous", 3},
    {"continuous_ternary_two_copies", "-q 15 -m 0", "-r 300 --continuous --copies 2", "--continuous", 2},
};

// Cases print by name in test listings.
void PrintTo(const ModeCase &mode, std::ostream *out) { *out << mode.name; }

class RenderDecodeRoundTrip : public ToolTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RenderDecodeRoundTrip, DecodedPlanesAreTheHalftonedPlanes) {
    const ModeCase &mode = GetParam();
    const std::string stream = Path("page.prn"), rendered = Path("rendered"), decoded = Path("decoded");
    const Outcome render = Bandout(std::string("render --scale 0.12 ") + mode.jobOptions + " " + mode.renderOptions + " -o " +
                               stream + " --dump-planes " + rendered);
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("pages: " + std::to_string(mode.pages)), std::string::npos) << render.out;
    const Outcome decode = Bandout("decode " + stream + " " + mode.jobOptions + " " + mode.decodeOptions +
                               SizeOptions(rendered) + " -o " + Path("preview.png") + " --dump-levels " + decoded);
    ASSERT_EQ(decode.status, 0) << decode.err;
    // Told the job's mode and page width, decode finds nothing the mode cannot explain.
    EXPECT_EQ(decode.err, "");
    EXPECT_NE(decode.out.find(std::to_string(mode.pages) + " page"), std::string::npos) << decode.out;
    ExpectSameLevels(rendered, decoded, mode.pages);
}

INSTANTIATE_TEST_SUITE_P(EveryPlaneFormat, RenderDecodeRoundTrip, ::testing::ValuesIn(kModes),
                         [](const auto &info) { return std::string(info.param.name); });

// The whole A4 sheet once, at 300 dpi to keep the suite quick.
TEST_F(ToolTest, FullA4TestPageRoundTripsAndSendsRasterSkips) {
    const std::string stream = Path("a4.prn");
    const Outcome render = Bandout("render -q 0 -r 300 -o " + stream + " --dump-planes " + Path("rendered"));
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("2480 x 3508 pixels"), std::string::npos) << render.out;
    // The blank stretch between the text and the photograph is sent as raster skips.
    EXPECT_EQ(render.out.find("raster skips: 0 commands"), std::string::npos) << render.out;
    const Outcome decode = Bandout("decode " + stream + " -q 0" + SizeOptions(Path("rendered")) + " --reduce 4 -o " +
                               Path("a4.png") + " --dump-levels " + Path("decoded"));
    ASSERT_EQ(decode.status, 0) << decode.err;
    ExpectSameLevels(Path("rendered"), Path("decoded"), 1);
    EXPECT_NE(decode.out.find("a4.png (620 x 877)"), std::string::npos) << decode.out;
}

// One picture per plane as sent: the light planes of a split job apart, ternary planes unpacked.
TEST_F(ToolTest, PlanePicturesShowEveryPlaneAsSent) {
    struct Job {
        const char *options;
        std::vector<std::string> planes;
    };
    const Job jobs[] = {{"-q 0", {"0-K", "1-Y", "2-M", "3-C", "4-y", "5-m", "6-c"}}, {"-q 10", {"0-K", "1-Y", "2-M", "3-C"}}};
    for (const Job &job : jobs) {
        SCOPED_TRACE(job.options);
        fs::remove_all(Path("planes"));
        ASSERT_EQ(Bandout(std::string("render --scale 0.05 ") + job.options + " -o " + Path("p.prn")).status, 0);
        const Outcome decode = Bandout("decode " + Path("p.prn") + " " + job.options + " --planes " + Path("planes"));
        ASSERT_EQ(decode.status, 0) << decode.err;
        std::size_t files = 0;
        for (const auto &entry : fs::directory_iterator(Path("planes"))) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, job.planes.size());
        for (const std::string &plane : job.planes) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("planes/page1-" + plane + ".png").c_str())) << plane;
            image.format = PNG_FORMAT_GRAY;
            std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << plane;
            // Every plane of the test page carries ink somewhere, and paper shows somewhere.
            EXPECT_LT(*std::min_element(grey.begin(), grey.end()), 255) << plane;
            EXPECT_EQ(*std::max_element(grey.begin(), grey.end()), 255) << plane;
        }
    }
}

// The preview shows the inks where the test page puts them: sampled in the middle of the solid
// patches, in the blank stretch and in the sky of the photograph.
TEST_F(ToolTest, PreviewShowsThePatchColoursAndBlankPaper) {
    const Outcome render = Bandout("render -q 0 -r 300 --scale 0.5 -o " + Path("p.prn") + " --dump-planes " + Path("rendered"));
    ASSERT_EQ(render.status, 0) << render.err;
    const Outcome decode = Bandout("decode " + Path("p.prn") + SizeOptions(Path("rendered")) + " --reduce 2 -o " + Path("p.png"));
    ASSERT_EQ(decode.status, 0) << decode.err;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("p.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const double pxPerMm = 300 / 25.4 * 0.5 / 2;
    const auto at = [&](double xMm, double yMm) {
        const auto x = static_cast<std::size_t>(xMm * pxPerMm), y = static_cast<std::size_t>(yMm * pxPerMm);
        const std::uint8_t *p = &rgb[(y * image.width + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Patches are 18.6 mm apart from 12 mm on, rows 22 to 42 mm.
    const auto patch = [&](int i) { return at(12 + 18.6 * i + 8, 32); };
    const auto near = [](const std::vector<int> &got, std::vector<int> want) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[static_cast<std::size_t>(c)] - want[static_cast<std::size_t>(c)]) > 40) return false;
        return true;
    };
    EXPECT_TRUE(near(patch(0), {0, 0, 0}));        // black
    EXPECT_TRUE(near(patch(1), {0, 255, 255}));    // cyan
    EXPECT_TRUE(near(patch(2), {255, 0, 255}));    // magenta
    EXPECT_TRUE(near(patch(3), {255, 255, 0}));    // yellow
    EXPECT_TRUE(near(patch(5), {0, 255, 0}));      // green
    EXPECT_TRUE(near(at(100, 165), {255, 255, 255}));  // the blank stretch
    const auto sky = at(40, 190);
    EXPECT_GT(sky[2], sky[0] + 60) << "the sky is blue";
}

TEST_F(ToolTest, ImageFormatsOfTheSamePictureRenderAlike) {
    // A 7 x 3 picture: white, black, red, green, blue, grey, cyan in every row.
    const std::vector<std::uint8_t> pixel = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 0, 255, 255};
    const int width = 7, height = 3;
    std::vector<std::uint8_t> rgb, rgba, rgb16;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = &pixel[static_cast<std::size_t>(x) * 3];
            rgb.insert(rgb.end(), p, p + 3);
            rgba.insert(rgba.end(), p, p + 3);
            rgba.push_back(255);
            for (int c = 0; c < 3; ++c) {  // 16-bit big-endian samples that scale back to the same 8 bits
                rgb16.push_back(p[c]);
                rgb16.push_back(p[c]);
            }
        }
    const auto writePng = [&](const std::string &name, std::uint32_t format, const void *data) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = format;
        ASSERT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, data, 0, nullptr)) << image.message;
    };
    const auto writeFile = [&](const std::string &name, const std::string &header, const std::vector<std::uint8_t> &body) {
        std::ofstream out(Path(name), std::ios::binary);
        out << header;
        out.write(reinterpret_cast<const char *>(body.data()), static_cast<std::streamsize>(body.size()));
    };
    writePng("rgb.png", PNG_FORMAT_RGB, rgb.data());
    writePng("rgba.png", PNG_FORMAT_RGBA, rgba.data());
    writeFile("raw.ppm", "P6\n# a comment\n7 3\n255\n", rgb);
    writeFile("wide.ppm", "P6 7 3 65535\n", rgb16);
    writeFile("rgba.pam", "P7\nWIDTH 7\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", rgba);
    std::ostringstream plain;
    plain << "P3\n7 3\n255\n";
    for (std::uint8_t v : rgb) plain << int{v} << ' ';
    writeFile("plain.ppm", plain.str(), {});

    const std::string reference = Path("out-rgb.png");
    for (const std::string name : {"rgb.png", "rgba.png", "raw.ppm", "wide.ppm", "rgba.pam", "plain.ppm"}) {
        SCOPED_TRACE(name);
        const Outcome render = Bandout("render " + Path(name) + " -q 5 -o " + Path(name + ".prn") + " --dump-planes " + Path(name + ".levels"));
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_NE(render.out.find("7 x 3 pixels"), std::string::npos) << render.out;
        for (const char plane : std::string("KYMC")) {
            const std::string level = std::string("page1-") + plane + ".pgm";
            EXPECT_EQ(ReadText(fs::path(Path(name + ".levels")) / level), ReadText(fs::path(Path("rgb.png.levels")) / level))
                << plane;
        }
    }
    // Black is full black ink (over half of each colour ink, which halftones to a level or two); the
    // white pixel takes no ink at all.
    const Levels k = ReadLevels(Path("rgb.png.levels/page1-K.pgm"));
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(k.data[static_cast<std::size_t>(y * width + 1)], k.maxLevel);
        for (const char plane : std::string("KYMC"))
            EXPECT_EQ(ReadLevels(Path(std::string("rgb.png.levels/page1-") + plane + ".pgm")).data[static_cast<std::size_t>(y * width)], 0)
                << plane;
    }
}

// 16-bit and grey PNG files: full and empty samples read exactly as their 8-bit forms; grey
// levels as the same PGM.
TEST_F(ToolTest, SixteenBitAndGreyPngRenderAsTheirEightBitForms) {
    const int width = 4, height = 2;
    const std::vector<std::uint8_t> rgb8 = {255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 0, 255,
                                            255, 255, 0, 0, 0, 0, 255, 255, 255, 0, 255, 0};
    std::vector<std::uint16_t> rgba16;
    for (std::size_t i = 0; i < rgb8.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) rgba16.push_back(rgb8[i + c] ? 65535 : 0);
        rgba16.push_back(65535);
    }
    const std::vector<std::uint8_t> grey = {0, 40, 128, 255, 200, 90, 10, 255};
    const auto writePng = [&](const std::string &name, std::uint32_t format, const void *data) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = format;
        ASSERT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, data, 0, nullptr)) << image.message;
    };
    writePng("rgb8.png", PNG_FORMAT_RGB, rgb8.data());
    writePng("rgba16.png", PNG_FORMAT_LINEAR_RGB_ALPHA, rgba16.data());
    writePng("grey.png", PNG_FORMAT_GRAY, grey.data());
    {
        std::ofstream out(Path("grey.pgm"), std::ios::binary);
        out << "P5 4 2 255\n";
        out.write(reinterpret_cast<const char *>(grey.data()), static_cast<std::streamsize>(grey.size()));
    }
    for (const std::string name : {"rgb8.png", "rgba16.png", "grey.png", "grey.pgm"}) {
        const Outcome render = Bandout("render " + Path(name) + " -q 10 -o " + Path(name + ".prn") + " --dump-planes " + Path(name + ".levels"));
        ASSERT_EQ(render.status, 0) << name << ": " << render.err;
    }
    for (const char plane : std::string("KYMC")) {
        const std::string level = std::string("page1-") + plane + ".pgm";
        EXPECT_EQ(ReadText(fs::path(Path("rgba16.png.levels")) / level), ReadText(fs::path(Path("rgb8.png.levels")) / level)) << plane;
        EXPECT_EQ(ReadText(fs::path(Path("grey.png.levels")) / level), ReadText(fs::path(Path("grey.pgm.levels")) / level)) << plane;
    }
}

TEST_F(ToolTest, PnmFileWithSeveralImagesPrintsOnePageEach) {
    std::ofstream(Path("two.pbm"), std::ios::binary) << "P1\n4 2\n1 0 1 0\n0 1 0 1\nP4\n8 1\n" << '\xF0' << "P2 2 1 3 0 3\n";
    const Outcome render = Bandout("render " + Path("two.pbm") + " -q 15 -x 0 -o " + Path("two.prn") + " --dump-planes " + Path("levels"));
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("pages: 3"), std::string::npos) << render.out;
    const Levels first = ReadLevels(Path("levels/page1-K.pgm"));
    EXPECT_EQ(first.data, (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
    const Levels second = ReadLevels(Path("levels/page2-K.pgm"));
    EXPECT_EQ(second.data, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 0, 0, 0}));
    const Outcome decode = Bandout("decode " + Path("two.prn") + " -q 15 -x 0 -o " + Path("two.png"));
    ASSERT_EQ(decode.status, 0) << decode.err;
    for (const char *name : {"two-1.png", "two-2.png", "two-3.png"}) EXPECT_TRUE(fs::exists(Path(name))) << name;
}

// A page of text-like lines in one colour on white paper: 5 x 7 cell glyphs of 3 x 3 pixels with
// the stems and bars of letters, from a fixed hash, as a binary PPM.
std::string TextPage(int width, int height, std::uint8_t ink) {
    std::string picture = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::size_t start = picture.size();
    picture.resize(start + 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '\xFF');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cx = x / 3 % 6, cy = y / 3 % 11, glyph = (x / 18 * 7919 + y / 33 * 104729) % 26;
            const bool inked = cx < 5 && cy < 7 && glyph % 9 != 0 &&
                               ((cx == 0 && glyph % 3 != 0) || (cx == 4 && glyph % 4 == 1) || (cy == 0 && glyph % 5 < 2) ||
                                (cy == 3 && glyph % 2 == 0) || (cy == 6 && glyph % 7 < 3));
            if (inked) picture.replace(start + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)), 3, 3, static_cast<char>(ink));
        }
    return picture;
}

// Black text prints in K alone: the colour planes stay empty and the stream is a fraction of the
// same page in a rich black only four levels lighter, which takes every ink.
TEST_F(ToolTest, BlackTextPrintsInBlackInkAloneInASmallStream) {
    std::uintmax_t size[2] = {};
    for (const int ink : {0, 4}) {
        const std::string name = "text" + std::to_string(ink);
        std::ofstream(Path(name + ".ppm"), std::ios::binary) << TextPage(1200, 900, static_cast<std::uint8_t>(ink));
        const Outcome render = Bandout("render " + Path(name + ".ppm") + " -q 5 -m 0 -r 300 -o " + Path(name + ".prn") +
                                       " --dump-planes " + Path(name));
        ASSERT_EQ(render.status, 0) << render.err;
        size[ink != 0] = fs::file_size(Path(name + ".prn"));
        for (const char plane : std::string("KCMY")) {
            const Levels levels = ReadLevels(Path(name + "/page1-" + plane + ".pgm"));
            const bool inked = std::any_of(levels.data.begin(), levels.data.end(), [](std::uint8_t v) { return v != 0; });
            EXPECT_EQ(inked, plane == 'K' || ink != 0) << "ink " << ink << ", plane " << plane;
        }
    }
    EXPECT_LT(3 * size[0], size[1]) << "K alone " << size[0] << " bytes, rich black " << size[1];
}

// A 1-bit picture of black dots: black is K ink alone, at level 1 in a quality 15 job without extra
// levels.
struct Dot {
    int x, y;
};

std::string DotPicture(int width, int height, const std::vector<Dot> &dots) {
    std::vector<char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '0');
    for (const Dot &dot : dots) pixels[static_cast<std::size_t>(dot.y * width + dot.x)] = '1';
    std::string text = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (std::size_t i = 0; i < pixels.size(); ++i) text += std::string(1, pixels[i]) + ((i + 1) % static_cast<std::size_t>(width) ? " " : "\n");
    return text;
}

struct SizeCase {
    const char *name;
    std::vector<Dot> dots;     // on a 40 x 24 picture, printed at 300 dpi: 8 lines per band
    const char *sizeOptions;   // what decode is told of the page size
    int width, height;         // the page decode rebuilds
    const char *sizeSource;    // how the report says it came by that size
};

const SizeCase kSizeCases[] = {
    // 40 pixels are 5 bytes in every plane format; a dot in the last line brings the third band.
    {"dot_at_the_last_pixel", {{39, 23}}, "", 40, 24, " (width of the longest line, height of the 3 bands received;"},
    // The first byte of a 1-bit line is 8 pixels; the band that carries it is 8 lines.
    {"dot_at_the_first_pixel", {{0, 0}}, "", 8, 8, " (width of the longest line, height of the 1 band received;"},
    // The blank band between the dots travels as a raster skip and counts as received.
    {"blank_band_between_dots", {{0, 0}, {20, 23}}, "", 24, 24, " (width of the longest line, height of the 3 bands received;"},
    {"width_given", {{0, 0}}, "--width 40", 40, 8, " (height of the 1 band received;"},
    {"both_given", {{0, 0}, {20, 23}}, "--width 30 --height 30", 30, 30, "\n"},
};

void PrintTo(const SizeCase &size, std::ostream *out) { *out << size.name; }

class DecodePageSize : public ToolTest, public ::testing::WithParamInterface<SizeCase> {};

// The stream carries no page size: without --width and --height decode takes the longest line and
// the bands received, says so, and puts every dot where it was.
TEST_P(DecodePageSize, ComesFromTheStreamUnlessGiven) {
    const SizeCase &size = GetParam();
    std::ofstream(Path("dots.pbm"), std::ios::binary) << DotPicture(40, 24, size.dots);
    ASSERT_EQ(Bandout("render " + Path("dots.pbm") + " -q 15 -x 0 -r 300 -o " + Path("dots.prn")).status, 0);
    const Outcome decode = Bandout("decode " + Path("dots.prn") + " -q 15 -x 0 " + size.sizeOptions + " --dump-levels " + Path("levels"));
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
    const std::string report = std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels" + size.sizeSource;
    EXPECT_NE(decode.out.find(report), std::string::npos) << decode.out;
    const Levels k = ReadLevels(Path("levels/page1-K.pgm"));
    ASSERT_EQ(k.width, size.width);
    ASSERT_EQ(k.height, size.height);
    std::vector<std::uint8_t> want(k.data.size(), 0);
    for (const Dot &dot : size.dots) want[static_cast<std::size_t>(dot.y * size.width + dot.x)] = 1;
    EXPECT_EQ(k.data, want);
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodePageSize, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A stream of quality 5 (K 1 bit; Y, M and C 2 bits, plain) decoded as made in other modes: where
// its planes cannot be of the mode given, decode warns once per page and plane and goes on.
TEST_F(ToolTest, DecodeWarnsOfPlanesTheGivenModeCannotExplain) {
    ASSERT_EQ(Bandout("render --scale 0.1 -q 5 -o " + Path("q5.prn") + " --dump-planes " + Path("rendered")).status, 0);
    struct Mode {
        const char *options;
        bool sizeGiven;      // the page's --width and --height
        const char *planes;  // those warned of
        const char *reason;
    };
    const Mode modes[] = {
        // M and C ternary packed: a solid 2-bit patch has bytes like 0xFF, above 242.
        {"-q 10 -m 0", false, "MC", "bytes above 242, which ternary packing never makes: not a stream of quality 10, media 0"},
        // Every plane 1 bit: a 2-bit line of the page's width is twice as long as a 1-bit one.
        {"-q 15 -x 0", true, "YMC", "where a line of 496 pixels in format 1 has 62: not a stream of quality 15, media 0, extra levels 0"},
        {"-q 5", true, "", ""},
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.options);
        fs::remove(Path("q5.png"));
        const Outcome decode = Bandout("decode " + Path("q5.prn") + " " + mode.options +
                                       (mode.sizeGiven ? SizeOptions(Path("rendered")) : "") + " -o " + Path("q5.png"));
        EXPECT_EQ(decode.status, 0) << decode.err;
        EXPECT_TRUE(fs::exists(Path("q5.png")));
        EXPECT_EQ(std::count(decode.err.begin(), decode.err.end(), '\n'), static_cast<long>(std::strlen(mode.planes)))
            << decode.err;
        for (const char *plane = mode.planes; *plane; ++plane) {
            const std::string warning = std::string("bandout decode: warning: page 1, plane ") + *plane + ": ";
            const std::size_t at = decode.err.find(warning);
            ASSERT_NE(at, std::string::npos) << decode.err;
            EXPECT_NE(decode.err.substr(at, decode.err.find('\n', at) - at).find(mode.reason), std::string::npos) << decode.err;
        }
    }
}

struct BadInput {
    const char *name;
    const char *file;      // written into the test directory as "input" when not null
    const char *arguments; // {in} is the input file, {dir} the test directory
    const char *message;   // a part of the one line on standard error
};

const BadInput kBadInputs[] = {
    {"missing_image", nullptr, "render {dir}/absent.png -o {dir}/out.prn", "absent.png"},
    {"not_an_image", "hello, world\n", "render {in} -o {dir}/out.prn", "not a PNG or PNM image"},
    {"truncated_ppm", "P6 4 4 255\nabc", "render {in} -o {dir}/out.prn", "raster data ends early"},
    {"sample_above_maximum", "P2 1 1 3 7", "render {in} -o {dir}/out.prn", "above the maximum"},
    {"too_wide_for_a_line", "P4 40000 1\n", "render {in} -o {dir}/out.prn", "at most 32767"},
    {"damaged_png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "render {in} -o {dir}/out.prn", "PNG"},
    {"pam_without_end_of_header", "P7\nWIDTH 1\nHEIGHT 1\n", "render {in} -o {dir}/out.prn", "ENDHDR"},
    {"zero_copies", nullptr, "render --copies 0 -o {dir}/out.prn", "--copies"},
    {"quality_not_a_number", nullptr, "render -q best -o {dir}/out.prn", "best"},
    {"quality_beyond_16_bits", nullptr, "render -q 70000 -o {dir}/out.prn", "70000"},
    {"scale_above_one", nullptr, "render --scale 2 -o {dir}/out.prn", "--scale"},
    {"resolution_zero", nullptr, "render -r 0 -o {dir}/out.prn", "--resolution"},
    {"test_page_too_wide_at_this_resolution", nullptr, "render -r 5000 -o {dir}/out.prn", "larger than a page"},
    {"feed_length_without_continuous", nullptr, "render --feed-length 100 -o {dir}/out.prn", "--continuous"},
    {"unwritable_stream", nullptr, "render --scale 0.05 -o {dir}/no/such/dir/out.prn", "cannot write"},
    {"no_output_given", nullptr, "render", "--output"},
    {"decode_missing_stream", nullptr, "decode {dir}/absent.prn -o {dir}/out.png", "absent.prn"},
    {"decode_empty_stream", "", "decode {in} -o {dir}/out.png", "no commands"},
    {"decode_garbage", "garbage", "decode {in} -o {dir}/out.png", "byte 0"},
    {"decode_reduce_zero", "", "decode {in} --reduce 0 -o {dir}/out.png", "--reduce"},
};

void PrintTo(const BadInput &bad, std::ostream *out) { *out << bad.name; }

class BadInputFails : public ToolTest, public ::testing::WithParamInterface<BadInput> {};

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

TEST_P(BadInputFails, WithOneLineAndNoOutput) {
    const BadInput &bad = GetParam();
    if (bad.file) {
        std::ofstream out(Path("input"), std::ios::binary);
        // The damaged PNG holds zero bytes: its length comes from the signature's table entry.
        const std::string text = std::string(bad.name) == "damaged_png" ? std::string(bad.file, 16) : std::string(bad.file);
        out << text;
    }
    const Outcome run = Bandout(Replace(Replace(bad.arguments, "{in}", Path("input")), "{dir}", dir_.string()));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const auto &entry : fs::recursive_directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name, "input") << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, BadInputFails, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.name); });

// A stream damaged in different ways is refused with the offset of the damage, and no preview is
// written.
TEST_F(ToolTest, DecodeOfACorruptedStreamFailsWithTheByteOffset) {
    const Outcome render = Bandout("render --scale 0.1 -q 10 -o " + Path("good.prn"));
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string good = ReadText(Path("good.prn"));
    ASSERT_GT(good.size(), 1000u);
    const std::size_t lastBlock = good.rfind("\x1b(F");
    ASSERT_NE(lastBlock, std::string::npos);

    struct Damage {
        const char *name;
        std::string bytes;
        std::string offset;
    };
    std::string notEscape = good, letter = good, longBlock = good, badSkip = good;
    notEscape[12] = 'X';                       // the command after the page header
    letter[14] = 'Q';                          // its command letter
    longBlock[lastBlock + 4] = '\x7f';         // a block length beyond the end of the stream
    const std::size_t skip = good.find("\x1b(e");
    ASSERT_NE(skip, std::string::npos);
    badSkip[skip + 5] = 0; badSkip[skip + 6] = 0;  // a skip of zero bands
    const Damage damages[] = {
        {"cut short", good.substr(0, good.size() - 3), ""},
        {"not an escape", notEscape, "byte 12"},
        {"unknown letter", letter, "byte 14"},
        {"block length", longBlock, "byte " + std::to_string(lastBlock + 3)},
        {"zero skip", badSkip, "byte " + std::to_string(skip + 5)},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        std::ofstream(Path("bad.prn"), std::ios::binary) << damage.bytes;
        const Outcome run = Bandout("decode " + Path("bad.prn") + " -q 10 -o " + Path("bad.png"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("malformed stream at " + damage.offset), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(Path("bad.png")));
    }
}

TEST_F(ToolTest, DecodeRefusesFourPlanesReadAsALightSplitJob) {
    ASSERT_EQ(Bandout("render --scale 0.05 -q 5 -o " + Path("four.prn")).status, 0);
    const Outcome run = Bandout("decode " + Path("four.prn") + " -q 0 -m 0 -o " + Path("four.png"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("four planes"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("four.png")));
}

}  // namespace
