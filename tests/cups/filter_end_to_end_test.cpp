// Whole print jobs through the CUPS filter from ink-level rasters. Ghostscript renders PostScript
// pages written here into KCMY CUPS raster, set up by the code of the generated PPD's choices; the
// filter turns the raster into a printer stream; `bandout decode` reads the stream back into the
// levels of K, Y, M and C. Those must equal the raster's own values taken to levels by the
// documented rule (nearest level of the plane's format), pixel for pixel, on every page. Also:
// headers the filter refuses, a job cancelled while the filter waits for more raster, and the
// filter's memory staying flat over a long job. (The
// RGB and grey rasters the PPD asks for are measured by the print-quality test.)
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "program_test_support.h"
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::ReadText;
using Outcome = program_test::ProgramRun;

// The code of a PPD choice, as a queue would send it ahead of the document.
std::string ChoiceCode(const std::string &option, const std::string &choice) {
    std::istringstream ppd(ReadText(PPD_FILE));
    const std::string prefix = "*" + option + " " + choice;
    for (std::string line; std::getline(ppd, line);) {
        if (line.rfind(prefix, 0) != 0 || (line[prefix.size()] != '/' && line[prefix.size()] != ':')) continue;
        const std::size_t open = line.find('"'), close = line.rfind('"');
        if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
    }
    ADD_FAILURE() << "the PPD has no choice " << choice << " of " << option;
    return "";
}

// The printer options of a job, by their PPD keywords.
struct JobChoices {
    std::string quality = "Q5";
    std::string media = "Media0";
    std::string resolution = "300dpi";
    std::string feed = "Sheet";

    // KCMY banded at the depth of the quality's deepest plane over every media, so the raster's
    // values are ink levels that pass through at the plane's own depth; the rest from the PPD.
    std::string SetupCode() const {
        const int bits = quality == "Q0" ? 4 : quality == "Q15Bilevel" ? 1 : 2;
        return "<</cupsColorSpace 8/cupsColorOrder 1/cupsBitsPerColor " + std::to_string(bits) + ">>setpagedevice " +
               ChoiceCode("Resolution", resolution) + " " + ChoiceCode("MediaType", media) + " " +
               ChoiceCode("PrintQuality", quality) + " " + ChoiceCode("PaperFeed", feed);
    }
    // The job's mode as `bandout decode` is told it.
    std::string DecodeOptions() const {
        const int q = std::atoi(quality.c_str() + 1), m = std::atoi(media.c_str() + 5);
        const bool bilevel = quality.find("Bilevel") != std::string::npos;
        return "-q " + std::to_string(q) + " -m " + std::to_string(m) + " -x " + (bilevel ? "0" : "1") +
               (feed == "Roll" ? " -c" : "");
    }
};

// A small page of 108 x 72 points: solid and graded patches of each ink, a mixed colour, text and
// a strip along the foot (so that every page ends with an inked band). Page n shifts the patches.
std::string PageText(int n) {
    std::ostringstream ps;
    ps << "%%Page: " << n << " " << n << "\n"
       << "0 0 0 1 setcmykcolor 0 0 108 2 rectfill\n";
    const char *inks[] = {"1 0 0 0", "0 1 0 0", "0 0 1 0", "0 0 0 1"};
    for (int k = 0; k < 4; ++k) {
        const int x = 4 + 25 * k + n;
        ps << inks[k] << " setcmykcolor " << x << " 52 10 14 rectfill\n";
        // Ten tints of the ink, from none to full.
        for (int t = 0; t < 10; ++t)
            ps << "[" << inks[k] << "] {" << t << " 9 div mul} forall setcmykcolor " << x + 12 << " " << 8 + 4 * t
               << " 10 4 rectfill\n";
    }
    ps << "0.3 0.6 0.2 0.1 setcmykcolor " << 6 + 3 * n << " 10 30 18 rectfill\n"
       << "/Helvetica findfont 9 scalefont setfont 0 0.7 0.9 0.2 setcmykcolor 8 40 moveto (Page " << n << ") show\n"
       << "showpage\n";
    return ps.str();
}

std::string Document(int pages) {
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n<</PageSize[108 72]>>setpagedevice\n";
    for (int n = 1; n <= pages; ++n) ps += PageText(n);
    return ps + "%%EOF\n";
}

// A raster page read independently of the filter: each pixel's value per host plane K, Y, M, C.
struct RasterPage {
    int width = 0, height = 0, bits = 0;
    std::array<std::vector<std::uint8_t>, 4> values;
};

std::vector<RasterPage> ReadRaster(const fs::path &path) {
    std::vector<RasterPage> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t header;
    while (raster && cupsRasterReadHeader2(raster, &header)) {
        RasterPage page;
        page.width = static_cast<int>(header.cupsWidth);
        page.height = static_cast<int>(header.cupsHeight);
        page.bits = static_cast<int>(header.cupsBitsPerColor);
        // Host plane of each raster colour: KCMY holds K C M Y, CMYK holds C M Y K.
        const std::array<int, 4> plane = header.cupsColorSpace == CUPS_CSPACE_KCMY ? std::array<int, 4>{0, 3, 2, 1}
                                                                                   : std::array<int, 4>{3, 2, 1, 0};
        const bool planar = header.cupsColorOrder == CUPS_ORDER_PLANAR;
        const std::size_t colourBytes = planar ? header.cupsBytesPerLine : header.cupsBytesPerLine / 4;
        const std::size_t pixels = static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height);
        for (auto &values : page.values) values.assign(pixels, 0);
        std::vector<std::uint8_t> line(header.cupsBytesPerLine);
        const int lines = planar ? 4 * page.height : page.height;
        for (int i = 0; i < lines; ++i) {
            if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
            for (int colour = planar ? i / page.height : 0; colour < (planar ? i / page.height + 1 : 4); ++colour) {
                const int y = planar ? i % page.height : i;
                const std::uint8_t *bytes = line.data() + (planar ? 0 : static_cast<std::size_t>(colour) * colourBytes);
                for (int x = 0; x < page.width; ++x) {
                    const int bit = x * page.bits;
                    const int value = (bytes[bit / 8] >> (8 - page.bits - bit % 8)) & ((1 << page.bits) - 1);
                    page.values[static_cast<std::size_t>(plane[static_cast<std::size_t>(colour)])]
                               [static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width) + static_cast<std::size_t>(x)] =
                        static_cast<std::uint8_t>(value);
                }
            }
        }
        pages.push_back(std::move(page));
    }
    if (raster) cupsRasterClose(raster);
    close(fd);
    return pages;
}

// A level dump of `bandout decode`: binary PGM whose maximum is the plane's highest level.
struct Levels {
    int width = 0, height = 0, maxLevel = 0;
    std::vector<std::uint8_t> data;
};

Levels ReadLevels(const fs::path &path) {
    Levels levels;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> levels.width >> levels.height >> levels.maxLevel;
    in.get();
    EXPECT_EQ(magic, "P5") << path;
    levels.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return levels;
}

constexpr char kPlaneLetters[] = "KYMC";

class CupsFilter : public program_test::ProgramTest {
  protected:
    // The filter runs with the build tree's PPD, as CUPS runs it with the queue's.
    void SetUp() override {
        ProgramTest::SetUp();
        setenv("PPD", PPD_FILE, 1);
    }

    Outcome Run(const std::string &command) { return RunCommand(command); }

    fs::path Path(const std::string &name) const { return dir_ / name; }

    void Write(const std::string &name, const std::string &text) { std::ofstream(Path(name), std::ios::binary) << text; }

    // Ghostscript's CUPS raster device renders the document after the given setup code.
    void Render(const std::string &setupCode, const std::string &document, const fs::path &raster) {
        const Outcome gs = Run(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -sOutputFile=" +
                               raster.string() + " -c '" + setupCode + "' -f " + Path(document).string());
        ASSERT_EQ(gs.status, 0) << gs.err;
    }

    // The filter on a raster file, as CUPS starts it: job-id user title copies options file.
    Outcome Filter(const fs::path &raster, const fs::path &stream) {
        const Outcome run = Run(std::string(FILTER_PROGRAM) + " 7 user title 1 '' " + raster.string());
        std::ofstream(stream, std::ios::binary) << run.out;
        EXPECT_EQ(run.err.find("WARNING:"), std::string::npos) << "the job is not calibrated:\n" << run.err;
        return run;
    }

    // The stream decoded back must hold, on every page and plane, the raster's values at the
    // nearest level of the plane's format; every plane must carry ink, and every plane with more
    // than two levels more than one level, so that the comparison cannot pass on blank pages.
    void ExpectStreamHoldsRaster(const fs::path &stream, const std::vector<RasterPage> &pages, const std::string &decodeOptions) {
        ASSERT_FALSE(pages.empty());
        const fs::path levels = Path("levels");
        const Outcome decode = Run(std::string(BANDOUT_PROGRAM) + " decode " + stream.string() + " " + decodeOptions +
                                   " --width " + std::to_string(pages[0].width) + " --height " +
                                   std::to_string(pages[0].height) + " --dump-levels " + levels.string());
        ASSERT_EQ(decode.status, 0) << decode.err;
        // The filter's lines are of the mode and the page width decode is told.
        EXPECT_EQ(decode.err, "");
        const std::string count = std::to_string(pages.size()) + (pages.size() == 1 ? " page," : " pages,");
        EXPECT_NE(decode.out.find(count), std::string::npos) << decode.out;
        for (std::size_t n = 0; n < pages.size(); ++n) {
            const RasterPage &page = pages[n];
            for (std::size_t p = 0; p < 4; ++p) {
                SCOPED_TRACE("page " + std::to_string(n + 1) + " plane " + kPlaneLetters[p]);
                const Levels got = ReadLevels(levels / ("page" + std::to_string(n + 1) + "-" + kPlaneLetters[p] + ".pgm"));
                ASSERT_EQ(got.width, page.width);
                ASSERT_EQ(got.height, page.height);
                ASSERT_EQ(got.data.size(), page.values[p].size());
                const unsigned top = (1u << page.bits) - 1;
                std::size_t mismatches = 0, first = 0;
                std::vector<bool> seen(static_cast<std::size_t>(got.maxLevel) + 1, false);
                for (std::size_t i = 0; i < got.data.size(); ++i) {
                    const unsigned expected = (page.values[p][i] * static_cast<unsigned>(got.maxLevel) + top / 2) / top;
                    if (got.data[i] != expected && mismatches++ == 0) first = i;
                    if (expected <= static_cast<unsigned>(got.maxLevel)) seen[expected] = true;
                }
                EXPECT_EQ(mismatches, 0u) << "first at x " << first % static_cast<std::size_t>(page.width) << ", y "
                                          << first / static_cast<std::size_t>(page.width) << ": decoded "
                                          << int(got.data[first]) << ", raster value " << int(page.values[p][first]);
                int inkedLevels = 0;
                for (std::size_t level = 1; level < seen.size(); ++level) inkedLevels += seen[level];
                EXPECT_GE(inkedLevels, got.maxLevel > 1 ? 2 : 1) << "levels 0-" << got.maxLevel;
            }
        }
    }

    // formats: the highest level of K, Y, M and C that the job's mode prints, as "1622".
    void RunJob(const JobChoices &job, int pages, const std::string &formats) {
        SCOPED_TRACE(job.quality + " " + job.media + " " + job.resolution + " " + job.feed);
        Write("document.ps", Document(pages));
        ASSERT_NO_FATAL_FAILURE(Render(job.SetupCode(), "document.ps", Path("job.ras")));
        const std::vector<RasterPage> raster = ReadRaster(Path("job.ras"));
        ASSERT_EQ(raster.size(), static_cast<std::size_t>(pages));
        const Outcome filter = Filter(Path("job.ras"), Path("job.prn"));
        ASSERT_EQ(filter.status, 0) << filter.err;
        for (int n = 1; n <= pages; ++n)
            EXPECT_NE(filter.err.find("PAGE: " + std::to_string(n) + " 1\n"), std::string::npos) << filter.err;
        EXPECT_EQ(filter.err.find("ERROR"), std::string::npos) << filter.err;
        ExpectStreamHoldsRaster(Path("job.prn"), raster, job.DecodeOptions());
        for (std::size_t p = 0; p < 4; ++p)
            EXPECT_EQ(ReadLevels(Path("levels") / (std::string("page1-") + kPlaneLetters[p] + ".pgm")).maxLevel, formats[p] - '0')
                << kPlaneLetters[p];
    }

};

// One page in each kind of plane format the mode table holds, from PPD choices.
TEST_F(CupsFilter, LightSplitFromFourBitRaster) { RunJob({"Q0", "Media0", "300dpi", "Sheet"}, 1, "1666"); }
TEST_F(CupsFilter, TwoBitPlanesFromFourBitRaster) { RunJob({"Q0", "Media21", "600dpi", "Sheet"}, 1, "1333"); }
TEST_F(CupsFilter, PlainTwoBitPlanesAt600Dpi) { RunJob({"Q5", "Media1", "600dpi", "Sheet"}, 1, "1333"); }
TEST_F(CupsFilter, TernaryPackedMagentaAndCyan) { RunJob({"Q10", "Media0", "300dpi", "Sheet"}, 1, "1122"); }
TEST_F(CupsFilter, TernaryPackedWithExtraLevels) { RunJob({"Q15", "Media26", "300dpi", "Sheet"}, 1, "1122"); }
TEST_F(CupsFilter, OneBitWithoutExtraLevels) { RunJob({"Q15Bilevel", "Media7", "300dpi", "Sheet"}, 1, "1111"); }

TEST_F(CupsFilter, MultiPageDocumentOnCutSheets) { RunJob({"Q10", "Media1", "300dpi", "Sheet"}, 3, "1333"); }
TEST_F(CupsFilter, MultiPageDocumentOnContinuousRoll) { RunJob({"Q0", "Media0", "600dpi", "Roll"}, 3, "1666"); }

// The PPD asks for KCMY banded; the filter takes CMYK in planar order as well.
TEST_F(CupsFilter, CmykPlanarRaster) {
    Write("document.ps", Document(2));
    ASSERT_NO_FATAL_FAILURE(Render("<</HWResolution[300 300]/cupsColorSpace 6/cupsColorOrder 2/cupsBitsPerColor 2"
                                   "/cupsCompression 10/cupsMediaType 0>>setpagedevice",
                                   "document.ps", Path("job.ras")));
    const Outcome filter = Filter(Path("job.ras"), Path("job.prn"));
    ASSERT_EQ(filter.status, 0) << filter.err;
    ExpectStreamHoldsRaster(Path("job.prn"), ReadRaster(Path("job.ras")), "-q 10 -m 0");
}

// A raster in a file is mapped, from the file argument or as standard input; through a pipe it is
// read. Each way the pages' rows and the headers between them come out alike.
TEST_F(CupsFilter, RasterFromAFileOrAPipePrintsTheSameStream) {
    Write("document.ps", Document(3));
    ASSERT_NO_FATAL_FAILURE(Render(JobChoices{}.SetupCode(), "document.ps", Path("job.ras")));
    const Outcome argument = Filter(Path("job.ras"), Path("job.prn"));
    ASSERT_EQ(argument.status, 0) << argument.err;
    EXPECT_NE(argument.err.find("PAGE: 3 1\n"), std::string::npos) << argument.err;
    ASSERT_NO_FATAL_FAILURE(ExpectStreamHoldsRaster(Path("job.prn"), ReadRaster(Path("job.ras")), JobChoices{}.DecodeOptions()));
    const std::string filter = std::string(FILTER_PROGRAM) + " 7 user title 1 ''";
    for (const std::string &command : {filter + " < " + Path("job.ras").string(), "cat " + Path("job.ras").string() + " | " + filter}) {
        const Outcome run = Run(command);
        ASSERT_EQ(run.status, 0) << command << ": " << run.err;
        EXPECT_TRUE(run.out == argument.out) << command << ": the stream differs from the file argument's";
    }
}

TEST_F(CupsFilter, EightBitRasterIsRefusedWithoutOutput) {
    Write("document.ps", Document(1));
    ASSERT_NO_FATAL_FAILURE(Render(JobChoices{}.SetupCode() + " <</cupsBitsPerColor 8>>setpagedevice", "document.ps",
                                   Path("job.ras")));
    const Outcome filter = Filter(Path("job.ras"), Path("job.prn"));
    EXPECT_EQ(filter.status, 1);
    EXPECT_NE(filter.err.find("ERROR: page 1: 8 bits per colour is not printable"), std::string::npos) << filter.err;
    EXPECT_TRUE(filter.out.empty());
}

// Writes CUPS raster pages of 64 x rows pixels, KCMY banded at 2 bits, K inked in the first
// inkedRows rows; changeHeader may spoil a page's header.
class RasterWriter {
  public:
    explicit RasterWriter(int fd) : raster_(cupsRasterOpen(fd, CUPS_RASTER_WRITE)) {}
    ~RasterWriter() {
        if (raster_) cupsRasterClose(raster_);
    }
    RasterWriter(const RasterWriter &) = delete;
    RasterWriter &operator=(const RasterWriter &) = delete;

    static cups_page_header2_t Header(unsigned rows) {
        cups_page_header2_t header{};
        header.HWResolution[0] = header.HWResolution[1] = 300;
        header.cupsCompression = 5;
        header.cupsColorSpace = CUPS_CSPACE_KCMY;
        header.cupsColorOrder = CUPS_ORDER_BANDED;
        header.cupsBitsPerColor = header.cupsBitsPerPixel = 2;
        header.cupsNumColors = 4;
        header.cupsWidth = 64;
        header.cupsHeight = rows;
        header.cupsBytesPerLine = 16 * 4;
        header.NumCopies = 1;
        return header;
    }
    bool WriteHeader(cups_page_header2_t header) { return raster_ && cupsRasterWriteHeader2(raster_, &header); }
    bool WriteRow(const std::vector<std::uint8_t> &row) {
        return cupsRasterWritePixels(raster_, const_cast<std::uint8_t *>(row.data()), static_cast<unsigned>(row.size())) == row.size();
    }
    bool WriteRows(int count, bool inked) {
        std::vector<std::uint8_t> row(16 * 4, 0);
        if (inked) std::fill(row.begin(), row.begin() + 16, std::uint8_t{0xFF});  // K at value 3
        for (int i = 0; i < count; ++i)
            if (cupsRasterWritePixels(raster_, row.data(), static_cast<unsigned>(row.size())) != row.size()) return false;
        return true;
    }

  private:
    cups_raster_t *raster_;
};

TEST_F(CupsFilter, RefusedSecondPageLeavesTheFirstWholeAndFails) {
    {
        const int fd = open(Path("job.ras").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        RasterWriter writer(fd);
        ASSERT_TRUE(writer.WriteHeader(RasterWriter::Header(40)));
        ASSERT_TRUE(writer.WriteRows(40, true));
        cups_page_header2_t rgb = RasterWriter::Header(40);
        rgb.cupsColorSpace = CUPS_CSPACE_RGB;
        rgb.cupsNumColors = 3;
        ASSERT_TRUE(writer.WriteHeader(rgb));
        ASSERT_TRUE(writer.WriteRows(40, true));
        close(fd);
    }
    const Outcome filter = Filter(Path("job.ras"), Path("job.prn"));
    EXPECT_EQ(filter.status, 1);
    EXPECT_NE(filter.err.find("PAGE: 1 1\n"), std::string::npos) << filter.err;
    EXPECT_NE(filter.err.find("ERROR: page 2: 2 bits per colour is not printable"), std::string::npos) << filter.err;
    const Outcome decode = Run(std::string(BANDOUT_PROGRAM) + " decode " + Path("job.prn").string() + " -q 5");
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_NE(decode.out.find("1 page,"), std::string::npos) << decode.out;
}

// A planar page is read whole before its first row prints. A header that claims a page of two
// thousand million rows, followed by one row, must end as a raster that ends early, not with the
// filter asking for the whole claimed page (128 GB) at once.
TEST_F(CupsFilter, PlanarHeaderClaimingAHugePageTakesOnlyTheRowsThatCome) {
    {
        const int fd = open(Path("job.ras").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        RasterWriter writer(fd);
        cups_page_header2_t planar = RasterWriter::Header(2'000'000'000u);
        planar.cupsColorOrder = CUPS_ORDER_PLANAR;
        planar.cupsBitsPerPixel = 2;
        planar.cupsBytesPerLine = 16;
        planar.cupsWidth = 64;
        ASSERT_TRUE(writer.WriteHeader(planar));
        close(fd);
        // One row of bytes after the header, written by hand: the writer would want the page.
        std::ofstream(Path("job.ras"), std::ios::app | std::ios::binary) << std::string(16, '\xFF');
    }
    const Outcome filter = Filter(Path("job.ras"), Path("job.prn"));
    EXPECT_EQ(filter.status, 1);
    EXPECT_NE(filter.err.find("ERROR: page 1: the raster data ends before the page does"), std::string::npos)
        << filter.err;
}

TEST_F(CupsFilter, RasterEndingInsideAPageIsAnErrorButTheStreamStaysWhole) {
    {
        const int fd = open(Path("job.ras").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        RasterWriter writer(fd);
        ASSERT_TRUE(writer.WriteHeader(RasterWriter::Header(100)));
        ASSERT_TRUE(writer.WriteRows(30, true));
        close(fd);
    }
    const Outcome filter = Filter(Path("job.ras"), Path("job.prn"));
    EXPECT_EQ(filter.status, 1);
    EXPECT_NE(filter.err.find("ERROR: page 1: the raster data ends before the page does"), std::string::npos) << filter.err;
    const Outcome decode = Run(std::string(BANDOUT_PROGRAM) + " decode " + Path("job.prn").string() + " -q 5 --dump-levels " +
                               Path("levels").string());
    ASSERT_EQ(decode.status, 0) << decode.err;
    const Levels k = ReadLevels(Path("levels") / "page1-K.pgm");
    EXPECT_EQ(k.height, 32);  // the 30 rows given, in whole bands of 8
    EXPECT_EQ(std::count(k.data.begin(), k.data.end(), 1), 30 * 64);
}

// A blank page is a page: N pages in give N pages out, on cut sheets and on the roll, wherever the
// blank one stands. Its bytes are one page header (first on the roll, that of its line, the form
// feed's following as the first inked page's would), and the inked pages keep exactly the bytes
// they have without it between them. On the roll a form feed that hands out no band cannot be told
// from the next page's first band, so there the pages' ink is checked only with the blank page last.
TEST_F(CupsFilter, BlankPageStillMakesASheet) {
    struct Case {
        bool roll;
        int blank;  // which of the three pages is blank
    };
    const Case cases[] = {{false, 2}, {true, 2}, {false, 1}, {true, 1}, {false, 3}, {true, 3}};
    constexpr int kRows = 48;  // three bands of 16 on the roll, six of 8 on sheets
    const auto write = [&](const fs::path &path, bool roll, const std::vector<bool> &inked) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        RasterWriter writer(fd);
        cups_page_header2_t header = RasterWriter::Header(kRows);
        header.cupsInteger[0] = roll ? 1 : 0;  // the roll's field of the header mapping
        for (const bool ink : inked) {
            ASSERT_TRUE(writer.WriteHeader(header));
            ASSERT_TRUE(writer.WriteRows(kRows, ink));
        }
        close(fd);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.roll ? "roll" : "sheets") + ", blank page " + std::to_string(c.blank));
        std::vector<bool> inked = {true, true, true};
        inked[static_cast<std::size_t>(c.blank - 1)] = false;
        ASSERT_NO_FATAL_FAILURE(write(Path("blank.ras"), c.roll, inked));
        ASSERT_NO_FATAL_FAILURE(write(Path("inked.ras"), c.roll, {true, true}));
        const Outcome withBlank = Filter(Path("blank.ras"), Path("blank.prn"));
        const Outcome inkedOnly = Filter(Path("inked.ras"), Path("inked.prn"));
        ASSERT_EQ(withBlank.status, 0) << withBlank.err;
        ASSERT_EQ(inkedOnly.status, 0) << inkedOnly.err;
        EXPECT_NE(withBlank.err.find("PAGE: 3 1\n"), std::string::npos) << withBlank.err;
        const Outcome decode = Run(std::string(BANDOUT_PROGRAM) + " decode " + Path("blank.prn").string() + " -q 5" +
                                   (c.roll ? " -c" : "") + " --width 64 --height " + std::to_string(kRows) + " --dump-levels " +
                                   Path("levels").string());
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_NE(decode.out.find("3 pages,"), std::string::npos) << decode.out;
        for (int n = 1; n <= 3 && (!c.roll || c.blank == 3); ++n) {
            const Levels k = ReadLevels(Path("levels") / ("page" + std::to_string(n) + "-K.pgm"));
            EXPECT_EQ(std::count(k.data.begin(), k.data.end(), 1), n == c.blank ? 0 : kRows * 64) << "page " << n;
        }
        // Taking the blank page's headers out at one place gives the inked job's stream.
        const std::string &three = withBlank.out, &two = inkedOnly.out;
        constexpr std::size_t kHeaderBytes = 12;
        ASSERT_GT(two.size(), kHeaderBytes);
        const std::string headers = two.substr(0, kHeaderBytes);
        ASSERT_EQ(three.size(), two.size() + headers.size());
        bool found = false;
        for (std::size_t at = three.find(headers); !found && at != std::string::npos; at = three.find(headers, at + 1))
            found = std::string(three).erase(at, headers.size()) == two;
        EXPECT_TRUE(found) << "the blank page added more than its page header, or the inked pages changed";
    }
}

// Cancellation: SIGTERM while the filter waits on a stalled pipe in the middle of a page. The filter
// ends the page with the rows it has, closes the session and exits 0 with a stream that decodes.
// Starts the filter as CUPS does, reading the input pipe and writing the output pipe, its standard
// error into err; the parent keeps the pipes' other ends.
pid_t StartFilter(int (&input)[2], int (&output)[2], const std::string &err) {
    if (pipe(input) != 0 || pipe(output) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errFd, STDERR_FILENO);
        close(input[0]), close(input[1]), close(output[0]), close(output[1]), close(errFd);
        execl(FILTER_PROGRAM, FILTER_PROGRAM, "7", "user", "title", "1", "", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    return child;
}

// The printer's end of the output goes away in the middle of a job. When the job was cancelled
// (SIGTERM follows, as CUPS sends it) the filter ends quietly with 0; when nobody cancelled it, the
// failed write is an error.
TEST_F(CupsFilter, FailedWriteIsQuietOnlyWhenTheJobWasCancelled) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
        int input[2], output[2];
        const std::string err = Path("stderr.txt").string();
        const pid_t child = StartFilter(input, output, err);
        ASSERT_GT(child, 0);
        RasterWriter writer(input[1]);
        ASSERT_TRUE(writer.WriteHeader(RasterWriter::Header(200)));
        ASSERT_TRUE(writer.WriteRows(10, true));
        char header[12];
        ASSERT_EQ(read(output[0], header, sizeof header), static_cast<ssize_t>(sizeof header)) << "the page header";
        close(output[0]);
        // The next band cannot be written: the reader is gone.
        ASSERT_TRUE(writer.WriteRows(20, true));
        if (cancelled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(kill(child, SIGTERM), 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(input[1]);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        const std::string messages = ReadText(err);
        if (cancelled) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << messages;
            EXPECT_NE(messages.find("INFO: Job cancelled"), std::string::npos) << messages;
            EXPECT_EQ(messages.find("ERROR"), std::string::npos) << messages;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << messages;
            EXPECT_NE(messages.find("ERROR: page 1: cannot write to the printer"), std::string::npos) << messages;
        }
    }
}

TEST_F(CupsFilter, SigtermWhileWaitingForRasterEndsTheJobCleanly) {
    int input[2], output[2];
    const std::string err = Path("stderr.txt").string();
    const pid_t child = StartFilter(input, output, err);
    ASSERT_GT(child, 0);
    std::string stream;
    const auto readSome = [&](int milliseconds) {
        pollfd wait{output[0], POLLIN, 0};
        if (poll(&wait, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n <= 0) return false;
        stream.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    {
        RasterWriter writer(input[1]);
        ASSERT_TRUE(writer.WriteHeader(RasterWriter::Header(1000)));
        ASSERT_TRUE(writer.WriteRows(20, true));
        // The page header comes out with the first inked row: the filter is inside the page now and
        // waits for row 20, which never comes.
        ASSERT_TRUE(readSome(20000)) << "the filter wrote nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(child, SIGTERM), 0);
        while (readSome(20000)) {
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the filter was killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    close(input[1]);
    close(output[0]);
    EXPECT_NE(ReadText(err).find("INFO: Job cancelled"), std::string::npos) << ReadText(err);
    EXPECT_EQ(ReadText(err).find("ERROR"), std::string::npos) << ReadText(err);
    std::ofstream(Path("job.prn"), std::ios::binary) << stream;
    const Outcome decode = Run(std::string(BANDOUT_PROGRAM) + " decode " + Path("job.prn").string() + " -q 5 --dump-levels " +
                               Path("levels").string());
    ASSERT_EQ(decode.status, 0) << decode.err;
    // The rows the filter read before the signal (normally all 20 given), in whole bands of 8.
    const Levels k = ReadLevels(Path("levels") / "page1-K.pgm");
    const auto rows = std::count(k.data.begin(), k.data.end(), 1) / 64;
    EXPECT_GE(rows, 1);
    EXPECT_LE(rows, 20);
    EXPECT_EQ(k.height, (rows + 7) / 8 * 8);
    EXPECT_TRUE(std::all_of(k.data.begin(), k.data.begin() + rows * 64, [](std::uint8_t level) { return level == 1; }));
}

// Through a pipe, a request of a wide row is read straight into libcups' buffer and a smaller one
// (a header, the rest of a short read) through the read-ahead. The raster of 5400-byte RGB rows is
// fed in pieces of odd sizes with pauses, so that reads come back short, find the pipe empty and
// alternate between the two ways; it must print the stream its file prints.
TEST_F(CupsFilter, WideRowsFedThroughAPipeInPiecesPrintTheFilesStream) {
    std::string document = Document(2);
    const std::string narrow = "<</PageSize[108 72]>>";
    document.replace(document.find(narrow), narrow.size(), "<</PageSize[432 72]>>");  // 1800 pixels at 300 dpi
    Write("document.ps", document);
    ASSERT_NO_FATAL_FAILURE(Render(JobChoices{}.SetupCode() + " " + ChoiceCode("ColorModel", "RGB"), "document.ps", Path("job.ras")));
    const Outcome argument = Filter(Path("job.ras"), Path("job.prn"));
    ASSERT_EQ(argument.status, 0) << argument.err;
    ASSERT_NE(argument.err.find("PAGE: 2 1\n"), std::string::npos) << argument.err;
    ASSERT_NE(argument.err.find("1800 x 300 pixels"), std::string::npos) << argument.err;

    const std::string raster = ReadText(Path("job.ras")), err = Path("stderr.txt").string();
    int input[2], output[2];
    const pid_t child = StartFilter(input, output, err);
    ASSERT_GT(child, 0);
    // A filter that ends early fails the comparison rather than killing the test with SIGPIPE.
    const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&] {
        constexpr std::size_t kPieces[] = {1, 4095, 4097, 70001, 13, 5400, 262145};
        for (std::size_t i = 0, done = 0; done < raster.size(); ++i) {
            const std::size_t piece = std::min(kPieces[i % std::size(kPieces)], raster.size() - done);
            const ssize_t written = write(input[1], raster.data() + done, piece);
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
            if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(input[1]);
    });
    std::string stream;
    char buffer[65536];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) stream.append(buffer, static_cast<std::size_t>(n));
    feeder.join();
    std::signal(SIGPIPE, previousHandler);
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(err);
    EXPECT_TRUE(stream == argument.out) << "the stream differs from the file argument's";
}

// Memory over a long job: 20 A4 pages of 8-bit RGB at 300 dpi, 26 MB of raster each. The
// filter's peak resident memory must stay far below the raster's 520 MB whether the raster comes as
// the file argument, as standard input or through a pipe (it takes 19 MB from a file, 10 through a
// pipe, under 50 with the sanitizers), and every way must print the same stream.
enum class RasterInput { Argument, StandardInput, Pipe };

struct MeasuredRun {
    int status = -1;
    long peakKilobytes = 0;
};

// The peak resident memory of a running process, as its status reports it: after an exec the figure
// is the new program's alone, where the one kept for a child that has ended would include its copy
// of this process before the exec.
long PeakKilobytes(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

bool SameFiles(const fs::path &a, const fs::path &b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    std::vector<char> one(1 << 20), two(1 << 20);
    while (first && second) {
        first.read(one.data(), static_cast<std::streamsize>(one.size()));
        second.read(two.data(), static_cast<std::streamsize>(two.size()));
        if (first.gcount() != second.gcount() || !std::equal(one.begin(), one.begin() + first.gcount(), two.begin())) return false;
    }
    return !first && !second;
}

// The filter's peak resident memory, read every few milliseconds while it runs: the peak only
// grows, so the last reading before the end misses at most the last few milliseconds' growth.
MeasuredRun RunMeasured(const fs::path &raster, RasterInput input, const fs::path &stream, const std::string &err) {
    MeasuredRun run;
    int feed[2] = {-1, -1}, started[2];
    if ((input == RasterInput::Pipe && pipe(feed) != 0) || pipe2(started, O_CLOEXEC) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        close(started[0]);
        const int in = input == RasterInput::Pipe            ? feed[0]
                       : input == RasterInput::StandardInput ? open(raster.c_str(), O_RDONLY)
                                                             : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        const int out = open(stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errFd, STDERR_FILENO);
        // The pipe's writing end must be the parent's alone, or the input would never end.
        close(out), close(errFd);
        if (feed[0] >= 0) close(feed[0]), close(feed[1]);
        const char *file = input == RasterInput::Argument ? raster.c_str() : nullptr;
        execl(FILTER_PROGRAM, FILTER_PROGRAM, "7", "user", "title", "1", "", file, static_cast<char *>(nullptr));
        _exit(127);
    }
    // Until the exec closes its end of this pipe the child is still a copy of this process.
    close(started[1]);
    char none;
    while (read(started[0], &none, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        while (!ended) {
            run.peakKilobytes = std::max(run.peakKilobytes, PeakKilobytes(child));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    if (feed[0] >= 0) {
        close(feed[0]);
        const int fd = open(raster.c_str(), O_RDONLY);
        std::vector<char> chunk(1 << 20);
        for (ssize_t n; fd >= 0 && (n = read(fd, chunk.data(), chunk.size())) > 0;)
            if (write(feed[1], chunk.data(), static_cast<std::size_t>(n)) != n) break;
        if (fd >= 0) close(fd);
        close(feed[1]);
    }
    // The child stays unreaped until the watcher stops, so that its number cannot name another process.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    ended = true;
    watcher.join();
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

TEST_F(CupsFilter, PeakMemoryStaysFlatOverALongJobFromAFileOrAPipe) {
    constexpr unsigned kWidth = 2480, kHeight = 3508, kPages = 20;
    constexpr long kBoundKilobytes = 150 * 1024;  // the raster is 20 * 26 MB
    const fs::path raster = Path("long.ras");
    {
        const int fd = open(raster.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        RasterWriter writer(fd);
        cups_page_header2_t header = RasterWriter::Header(kHeight);
        header.cupsColorSpace = CUPS_CSPACE_RGB;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsBitsPerColor = 8;
        header.cupsBitsPerPixel = 24;
        header.cupsNumColors = 3;
        header.cupsWidth = kWidth;
        header.cupsBytesPerLine = 3 * kWidth;
        std::vector<std::uint8_t> row(header.cupsBytesPerLine);
        for (unsigned page = 0; page < kPages; ++page) {
            ASSERT_TRUE(writer.WriteHeader(header));
            // Colours that change along the row and down the page, so every row carries ink.
            for (unsigned y = 0; y < kHeight; ++y) {
                for (unsigned x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>((x / 3 + y + 40 * page) * (x % 3 + 1));
                ASSERT_TRUE(writer.WriteRow(row));
            }
        }
        close(fd);
    }
    ASSERT_GT(fs::file_size(raster), std::uintmax_t{kPages} * 3 * kWidth * kHeight);
    // A filter that ends early fails the comparison rather than killing the test with SIGPIPE.
    const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
    const std::string err = Path("stderr.txt").string();
    const MeasuredRun argument = RunMeasured(raster, RasterInput::Argument, Path("argument.prn"), err);
    ASSERT_EQ(argument.status, 0) << ReadText(err);
    EXPECT_NE(ReadText(err).find("PAGE: 20 1\n"), std::string::npos) << ReadText(err);
    EXPECT_LT(argument.peakKilobytes, kBoundKilobytes) << "from the file argument";
    for (const auto &[input, name] : {std::pair{RasterInput::StandardInput, "a file as standard input"},
                                      std::pair{RasterInput::Pipe, "a pipe"}}) {
        const MeasuredRun run = RunMeasured(raster, input, Path("other.prn"), err);
        ASSERT_EQ(run.status, 0) << name << ": " << ReadText(err);
        EXPECT_LT(run.peakKilobytes, kBoundKilobytes) << name;
        EXPECT_TRUE(SameFiles(Path("other.prn"), Path("argument.prn"))) << name << ": the stream differs from the file argument's";
    }
    std::signal(SIGPIPE, previousHandler);
}

}  // namespace
