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

#include "header_mapping.h"
#include "ink_separation.h"
#include "program_test_support.h"

namespace {

namespace fs = std::filesystem;
using program_test::ReadText;
using render::kInks;

constexpr double kPageWidthPt = 420, kPageHeightPt = 595;  // A5
constexpr char kInkLetters[] = "KCMY";
// Host plane files of `bandout decode --dump-levels` for the inks K, C, M, Y.
constexpr char kPlaneOfInk[] = "KCMY";

constexpr double kPatchLimit = 0.02, kPhotoLimit = 0.03, kGreyBalanceLimit = 0.03;

// A rectangle in points, PostScript's way up (origin at the bottom left).
struct Box {
    double x, y, w, h;
};

// What a page of the document holds to be measured.
struct Region {
    std::string name;
    Box box;
    bool photo = false;
    int greyStep = -1;  // the setgray ramp's step, 0 (white) to 31 (black)
    double unlimitedInk = 0;  // what its colour separates into without a limit, in full inks
};

struct Document {
    std::string postscript;
    std::vector<std::vector<Region>> pages;
};

std::string Fixed(double v) {
    std::ostringstream out;
    out.precision(4);
    out << std::fixed << v;
    return out.str();
}

// Page 1: patches, ramps; page 2: a photograph drawn from a synthetic image.
Document MakeDocument() {
    Document doc;
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n%%Pages: 2\n<</PageSize[" << kPageWidthPt << " " << kPageHeightPt << "]>>setpagedevice\n";
    std::vector<Region> first;
    const auto rect = [&](const std::string &colour, Box b) {
        ps << colour << " " << Fixed(b.x) << " " << Fixed(b.y) << " " << Fixed(b.w) << " " << Fixed(b.h) << " rectfill\n";
    };
    ps << "%%Page: 1 1\n";
    struct Patch {
        const char *name;
        double r, g, b;
    };
    const Patch patches[] = {
        {"cyan", 0, 1, 1},          {"magenta", 1, 0, 1},      {"yellow", 1, 1, 0},       {"red", 1, 0, 0},
        {"green", 0, 1, 0},         {"blue", 0, 0, 1},         {"black", 0, 0, 0},        {"grey 25", 0.75, 0.75, 0.75},
        {"grey 50", 0.5, 0.5, 0.5}, {"grey 75", 0.25, 0.25, 0.25}, {"skin", 0.92, 0.72, 0.6}, {"dark red", 0.45, 0.05, 0.05},
        {"navy", 0.1, 0.1, 0.35},   {"light yellow", 1, 1, 0.8}, {"light cyan", 0.85, 1, 1}, {"olive", 0.5, 0.5, 0.1},
        // Deep colours whose separation asks for more ink than any media takes.
        {"deep violet", 0.1, 0, 0.3}, {"deep green", 0, 0.25, 0.05}, {"deep brown", 0.2, 0.05, 0}, {"blue black", 0, 0, 0.05},
    };
    for (std::size_t i = 0; i < std::size(patches); ++i) {
        const Box b{20 + 48.0 * static_cast<double>(i % 8), 520 - 48.0 * static_cast<double>(i / 8), 40, 40};
        rect(Fixed(patches[i].r) + " " + Fixed(patches[i].g) + " " + Fixed(patches[i].b) + " setrgbcolor", b);
        std::array<std::uint8_t, kInks> ink{};
        render::InkSeparation().Pixel(static_cast<std::uint8_t>(std::lround(patches[i].r * 255)),
                                      static_cast<std::uint8_t>(std::lround(patches[i].g * 255)),
                                      static_cast<std::uint8_t>(std::lround(patches[i].b * 255)), ink.data());
        first.push_back({patches[i].name, b, false, -1, (ink[0] + ink[1] + ink[2] + ink[3]) / 255.0});
    }
    // Three ramps of 32 steps: grey by setgray, grey by RGB, and a dark red one.
    for (int ramp = 0; ramp < 3; ++ramp) {
        for (int step = 0; step < 32; ++step) {
            const double t = step / 31.0;
            const Box b{20 + 11.5 * step, 360 - 70.0 * ramp, 11.5, 50};
            std::string colour;
            if (ramp == 0) colour = Fixed(1 - t) + " setgray";
            else if (ramp == 1) colour = Fixed(1 - t) + " " + Fixed(1 - t) + " " + Fixed(1 - t) + " setrgbcolor";
            else colour = Fixed(0.7 - 0.6 * t) + " " + Fixed(0.1 * (1 - t)) + " " + Fixed(0.1 * (1 - t)) + " setrgbcolor";
            rect(colour, b);
            const char *names[] = {"grey ramp", "RGB grey ramp", "dark red ramp"};
            first.push_back({std::string(names[ramp]) + " step " + std::to_string(step), b, false, ramp == 0 ? step : -1});
        }
    }
    ps << "/Helvetica findfont 14 scalefont setfont 0 setgray 20 140 moveto (Print quality: patches and ramps) show\n"
       << "showpage\n";
    doc.pages.push_back(first);

    // The photograph: a smooth scene of 200 x 150 samples, interpolated over 360 x 270 points.
    constexpr int kW = 200, kH = 150;
    ps << "%%Page: 2 2\n20 250 translate 360 270 scale\n"
       << "<</ImageType 1/Width " << kW << "/Height " << kH << "/BitsPerComponent 8/Decode[0 1 0 1 0 1]/Interpolate true"
       << "/ImageMatrix[" << kW << " 0 0 -" << kH << " 0 " << kH << "]/DataSource currentfile/ASCIIHexDecode filter>>\n"
       << "/DeviceRGB setcolorspace image\n";
    static const char kHex[] = "0123456789abcdef";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double u = x / double(kW), v = y / double(kH);
            const double sky = std::clamp(1.0 - v * 1.6, 0.0, 1.0);
            const double hill = 0.5 + 0.15 * std::sin(u * 7.0) > v ? 0.0 : 1.0;
            double r = 0.35 + 0.5 * sky * (1 - hill) + 0.25 * hill * (0.5 + 0.5 * std::sin(u * 13 + v * 5));
            double g = 0.45 + 0.4 * sky * (1 - hill) + 0.45 * hill * (0.6 + 0.4 * std::cos(u * 9));
            double b = 0.85 * sky * (1 - hill) + 0.15 * hill + 0.1;
            const double sun = std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.25) * (v - 0.25)) * 60);
            r += (1 - r) * sun, g += (0.9 - g) * sun, b += (0.4 - b) * sun;
            for (double c : {r, g, b}) {
                const int byte = static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
                ps << kHex[byte >> 4] << kHex[byte & 15];
            }
        }
        ps << "\n";
    }
    ps << ">\nshowpage\n%%EOF\n";
    doc.pages.push_back({{"photograph", {20, 250, 360, 270}, true}});
    doc.postscript = ps.str();
    return doc;
}

// One page plane of 8-bit values.
struct Plane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;
    std::uint8_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// A page of the raster as the printer's paper holds it: the separated coverage of every ink and
// the colour, placed at the raster's imaging box.
struct ReferencePage {
    std::array<Plane, kInks> coverage;
    std::vector<std::uint8_t> rgb;  // for the preview, white around the raster
    int width = 0, height = 0;
};

std::vector<ReferencePage> ReadReference(const fs::path &path, int paperWidth, int paperHeight) {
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

Plane ReadLevels(const fs::path &path, int &maxLevel) {
    Plane plane;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> plane.width >> plane.height >> maxLevel;
    in.get();
    plane.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return plane;
}

// The Gaussian-filtered values (0..1) of a plane over a window, separably, each value divided by
// scale first; the window's edges see the plane's own values beyond them.
std::vector<float> Filtered(const Plane &plane, float scale, int x0, int y0, int w, int h, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
    for (float &k : kernel) k /= sum;
    const auto clampX = [&](int x) { return std::clamp(x, 0, plane.width - 1); };
    const auto clampY = [&](int y) { return std::clamp(y, 0, plane.height - 1); };
    // Rows of the window widened by the radius, filtered across.
    const int rows = h + 2 * radius;
    std::vector<float> across(std::size_t(rows) * w);
    for (int r = 0; r < rows; ++r) {
        const int y = clampY(y0 - radius + r);
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -radius; i <= radius; ++i) v += kernel[i + radius] * plane.At(clampX(x0 + x + i), y);
            across[std::size_t(r) * w + x] = v / scale;
        }
    }
    std::vector<float> out(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = 0; i <= 2 * radius; ++i) v += kernel[i] * across[std::size_t(y + i) * w + x];
            out[std::size_t(y) * w + x] = v;
        }
    return out;
}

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

// The filter directory the chain runs from: the system's filters and the built filter beside them.
class Chain {
  public:
    explicit Chain(const fs::path &dir) : dir_(dir) {
        const fs::path serverBin = dir / "server-bin";
        fs::create_directories(serverBin / "filter");
        for (const auto &entry : fs::directory_iterator("/usr/lib/cups"))
            if (entry.path().filename() != "filter") fs::create_symlink(entry.path(), serverBin / entry.path().filename());
        for (const auto &entry : fs::directory_iterator("/usr/lib/cups/filter"))
            fs::create_symlink(entry.path(), serverBin / "filter" / entry.path().filename());
        fs::create_symlink(FILTER_PROGRAM, serverBin / "filter" / "rastertobandout");
        std::ofstream(dir / "cups-files.conf") << "ServerBin " << serverBin.string() << "\n";
    }
    std::string Command(const std::string &output, const std::string &options) const {
        return std::string(CUPSFILTER) + " -c " + (dir_ / "cups-files.conf").string() + " -p " + PPD_FILE + " " + output +
               " " + options;
    }

  private:
    fs::path dir_;
};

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
    const Document doc = MakeDocument();
    std::ofstream(dir_ / "doc.ps") << doc.postscript;
    ASSERT_EQ(Run(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                  (dir_ / "doc.pdf").string() + " " + (dir_ / "doc.ps").string()).status, 0);
    const Chain chain(dir_);

    // The raster the filter receives, and the whole chain's printer stream.
    const auto raster = Run("(" + chain.Command("-m application/vnd.cups-raster", mode.CupsOptions()) + " " +
                            (dir_ / "doc.pdf").string() + " > " + (dir_ / "doc.ras").string() + ")");
    ASSERT_EQ(raster.status, 0) << raster.err;
    const auto stream = Run("(" + chain.Command("-m printer/foo -e", mode.CupsOptions()) + " " + (dir_ / "doc.pdf").string() +
                            " > " + (dir_ / "doc.prn").string() + ")");
    ASSERT_EQ(stream.status, 0) << stream.err;
    ASSERT_NE(stream.err.find("rastertobandout (PID"), std::string::npos) << "the filter did not run:\n" << stream.err;
    EXPECT_EQ(stream.err.find("ERROR"), std::string::npos) << stream.err;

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

    const double sigma = mode.resolution == 600 ? 4 : 2;
    const int erode = static_cast<int>(std::ceil(3 * sigma));
    std::ostringstream report;
    for (std::size_t n = 0; n < doc.pages.size(); ++n) {
        const std::string page = "page" + std::to_string(n + 1);
        WriteSideBySide(previews / (mode.name + "-" + page + ".png"), reference[n], dir_ / ("print-" + std::to_string(n + 1) + ".png"), reduce);
        std::array<Plane, kInks> print;
        std::array<int, kInks> maxLevel{};
        for (int i = 0; i < kInks; ++i) {
            print[i] = ReadLevels(levels / (page + "-" + kPlaneOfInk[i] + ".pgm"), maxLevel[i]);
            ASSERT_EQ(print[i].width, paperWidth);
            ASSERT_EQ(print[i].height, paperHeight);
        }
        std::array<double, kInks> worst{};
        const double inkLimit = render::InkSeparation(render::InkLimitPercent(mode.media)).InkLimit() / 255.0;
        std::array<std::vector<double>, kInks> greySteps;
        for (const Region &region : doc.pages[n]) {
            double total = 0;  // the print's ink over the region, all four inks
            // The region in dots on the paper, less the filter's reach at its edges.
            const int x0 = static_cast<int>(std::ceil(region.box.x * mode.resolution / 72)) + erode;
            const int y0 = static_cast<int>(std::ceil((kPageHeightPt - region.box.y - region.box.h) * mode.resolution / 72)) + erode;
            const int w = static_cast<int>(std::floor(region.box.w * mode.resolution / 72)) - 2 * erode;
            const int h = static_cast<int>(std::floor(region.box.h * mode.resolution / 72)) - 2 * erode;
            ASSERT_GT(w, 0) << region.name;
            ASSERT_GT(h, 0) << region.name;
            for (int i = 0; i < kInks; ++i) {
                const auto printed = Filtered(print[i], static_cast<float>(std::max(maxLevel[i], 1)), x0, y0, w, h, sigma);
                const auto wanted = Filtered(reference[n].coverage[i], 255.0f, x0, y0, w, h, sigma);
                double error = 0, mean = 0;
                for (std::size_t k = 0; k < printed.size(); ++k) error += std::abs(printed[k] - wanted[k]), mean += printed[k];
                error /= static_cast<double>(printed.size());
                mean /= static_cast<double>(printed.size());
                worst[i] = std::max(worst[i], error);
                EXPECT_LE(error, region.photo ? kPhotoLimit : kPatchLimit)
                    << region.name << ", ink " << kInkLetters[i] << ", levels 0-" << maxLevel[i];
                if (region.greyStep >= 0) greySteps[i].push_back(mean);
                total += mean;
            }
            // The media's ink limit holds for every colour, those that ask for more above all.
            EXPECT_LE(total, inkLimit + 0.01) << region.name;
            if (region.unlimitedInk > inkLimit + 0.05 && !mode.grey) {
                EXPECT_GT(total, inkLimit - 0.05) << region.name << " asks for " << region.unlimitedInk << " and prints at the limit";
            }
        }
        for (int i = 1; i < kInks && mode.grey; ++i)
            EXPECT_EQ(std::count_if(print[i].data.begin(), print[i].data.end(), [](std::uint8_t v) { return v != 0; }), 0)
                << "the grey choice inks " << kInkLetters[i];
        report << page << " worst tone error K " << worst[0] << " C " << worst[1] << " M " << worst[2] << " Y " << worst[3] << "\n";
        if (greySteps[0].empty()) continue;
        // The grey ramp: 32 distinct, rising total ink amounts, its colour inks in balance.
        ASSERT_EQ(greySteps[0].size(), 32u);
        double previous = -1;
        for (std::size_t s = 0; s < 32; ++s) {
            const double total = greySteps[0][s] + greySteps[1][s] + greySteps[2][s] + greySteps[3][s];
            EXPECT_GT(total, previous + 1e-3) << "grey step " << s;
            previous = total;
            const double c = greySteps[1][s], m = greySteps[2][s], y = greySteps[3][s];
            EXPECT_LE(std::max({c, m, y}) - std::min({c, m, y}), kGreyBalanceLimit) << "grey step " << s << ": C " << c << " M " << m << " Y " << y;
        }
    }
    std::printf("%s\n%s", mode.name.c_str(), report.str().c_str());
    std::ofstream(previews / (mode.name + ".txt")) << report.str();
}

INSTANTIATE_TEST_SUITE_P(EveryPlaneFormat, PrintQuality, ::testing::ValuesIn(Modes()),
                         [](const ::testing::TestParamInfo<Mode> &info) { return info.param.name; });

}  // namespace
