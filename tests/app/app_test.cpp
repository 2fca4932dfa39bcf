// The printer application end to end: started on a free port in the test's directory, driven by
// CUPS's ipptool (its IPP Everywhere conformance test and jobs of every document format) and by a
// private cupsd with a driverless queue; every stream the file: device writes is decoded by
// `bandout decode` and measured against the document's separated raster with the print-quality
// measures.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_server.h"
#include "program_test_support.h"
#include "quality_measures.h"

namespace {

namespace fs = std::filesystem;
using app_test::AppServer;
using quality::Plane;
using render::kInks;

// A5 exactly, so that the page and the paper agree to the dot.
constexpr double kA5WidthPt = 148 / 25.4 * 72, kA5HeightPt = 210 / 25.4 * 72;
constexpr const char *kA5 = "iso_a5_148x210mm";

// An 8-bit raster page: RGB (3 bytes a pixel) or grey.
struct Raster {
    int width = 0, height = 0, channels = 3;
    std::vector<std::uint8_t> pixels;
};

// A binary PPM or PGM as pdftoppm writes it.
bool ReadPnm(const fs::path &path, Raster &raster) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int top = 0;
    in >> magic >> raster.width >> raster.height >> top;
    in.get();
    raster.channels = magic == "P6" ? 3 : 1;
    raster.pixels.resize(static_cast<std::size_t>(raster.width) * raster.height * raster.channels);
    in.read(reinterpret_cast<char *>(raster.pixels.data()), static_cast<std::streamsize>(raster.pixels.size()));
    return (magic == "P6" || magic == "P5") && top == 255 && in;
}

// The separated coverage of a raster on paper of the given size, the raster at its top left.
std::array<Plane, kInks> Separate(const Raster &raster, int width, int height, std::int16_t media) {
    std::array<Plane, kInks> coverage;
    for (Plane &plane : coverage) plane = {width, height, std::vector<std::uint8_t>(std::size_t(width) * height, 0)};
    const render::InkSeparation separation(render::InkLimitPercent(media));
    std::vector<std::uint8_t> kcmy(std::size_t(raster.width) * kInks);
    for (int y = 0; y < std::min(height, raster.height); ++y) {
        const std::span row(&raster.pixels[std::size_t(y) * raster.width * raster.channels], std::size_t(raster.width) * raster.channels);
        if (raster.channels == 3) separation.RgbLine(row, kcmy);
        else separation.GreyLine(row, kcmy);
        for (int x = 0; x < std::min(width, raster.width); ++x)
            for (int i = 0; i < kInks; ++i) coverage[i].data[std::size_t(y) * width + x] = kcmy[std::size_t(x) * kInks + i];
    }
    return coverage;
}

// PWG raster (or, with CUPS_RASTER_WRITE_APPLE, Apple raster) of pages, cut or padded (white) to
// the paper's size.
bool WriteRaster(const fs::path &path, const std::vector<Raster> &pages, const char *media, int resolution,
                 cups_mode_t mode = CUPS_RASTER_WRITE_PWG) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t *out = cupsRasterOpen(fd, mode);
    bool ok = out != nullptr;
    for (const Raster &page : pages) {
        cups_page_header2_t header;
        ok = ok && cupsRasterInitPWGHeader(&header, pwgMediaForPWG(media), page.channels == 3 ? "srgb_8" : "sgray_8", resolution,
                                           resolution, "one-sided", "normal");
        header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages.size());
        ok = ok && cupsRasterWriteHeader2(out, &header);
        std::vector<std::uint8_t> row(header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            std::fill(row.begin(), row.end(), std::uint8_t{255});
            if (static_cast<int>(y) < page.height)
                std::copy_n(&page.pixels[std::size_t(y) * page.width * page.channels],
                            std::min<std::size_t>(row.size(), std::size_t(page.width) * page.channels), row.begin());
            ok = cupsRasterWritePixels(out, row.data(), header.cupsBytesPerLine) == header.cupsBytesPerLine;
        }
    }
    if (out) cupsRasterClose(out);
    close(fd);
    return ok;
}

// A PNG of the raster through libpng's simplified writer, which gives no resolution.
bool WritePng(const fs::path &path, const Raster &raster) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(raster.width);
    image.height = static_cast<png_uint_32>(raster.height);
    image.format = raster.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    return png_image_write_to_file(&image, path.c_str(), 0, raster.pixels.data(), 0, nullptr) != 0;
}

// The raster turned a quarter clockwise: its left edge becomes the top.
Raster TurnedClockwise(const Raster &raster) {
    Raster turned{raster.height, raster.width, raster.channels, std::vector<std::uint8_t>(raster.pixels.size())};
    for (int row = 0; row < turned.height; ++row)
        for (int column = 0; column < turned.width; ++column)
            std::copy_n(&raster.pixels[(std::size_t(raster.height - 1 - column) * raster.width + row) * raster.channels], raster.channels,
                        &turned.pixels[(std::size_t(row) * turned.width + column) * turned.channels]);
    return turned;
}

struct JobStatus {
    std::string state, reasons, message;
};

class AppTest : public program_test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        server_.emplace(dir_);
        ASSERT_TRUE(server_->Ready()) << program_test::ReadText(dir_ / "app.out");
    }
    void TearDown() override {
        server_.reset();
        ProgramTest::TearDown();
    }

    // Runs one IPP operation of ipptool's test language against the printer; the output of -tv.
    // A document goes in a chunked body, or with its length given (-L) when `sendLength`. The
    // answer to a Print-Job of PWG or Apple raster comes once the job has printed, which on a
    // loaded machine (the sanitizer builds) can take longer than ipptool's own minute.
    program_test::ProgramRun Ipp(const std::string &operation, const std::string &attributes, const std::string &file = "",
                                 const std::string &expect = "STATUS successful-ok", bool sendLength = false) {
        const fs::path test = dir_ / "request.test";
        std::ofstream(test) << "{\nNAME \"" << operation << "\"\nOPERATION " << operation
                            << "\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
                               "ATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\n"
                               "ATTR name requesting-user-name $user\n"
                            << attributes << (file.empty() ? "" : "\nFILE " + file) << "\n" << expect << "\n}\n";
        return RunCommand(std::string("ipptool -T 240 -tv ") + (sendLength ? "-L " : "") + server_->Uri() + " " + test.string());
    }

    // The value ipptool prints for an attribute: "name (type) = value" up to the line's end. (Plain
    // string searches: GCC 12 warns falsely inside std::regex under the sanitizers.)
    static std::string Value(const std::string &output, const std::string &name) {
        for (std::size_t at = output.find(name + " ("); at != std::string::npos; at = output.find(name + " (", at + 1)) {
            const std::size_t close = output.find(") = ", at);
            if (close == std::string::npos || output.find('\n', at) < close) continue;
            const std::size_t begin = close + 4, end = output.find('\n', begin);
            return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
        return "";
    }

    // Submits a document with Print-Job; the job's id, 0 when the printer refused it.
    int Print(const fs::path &document, const std::string &format, const std::string &jobAttributes, bool sendLength = false) {
        const auto run = Ipp("Print-Job", "ATTR mimeMediaType document-format " + format + "\nGROUP job-attributes-tag\n" + jobAttributes,
                             document.string(), "STATUS successful-ok", sendLength);
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string id = Value(run.out, "job-id");
        return id.empty() ? 0 : std::stoi(id);
    }

    JobStatus Status(int job) {
        const auto run = Ipp("Get-Job-Attributes", "ATTR integer job-id " + std::to_string(job));
        return {Value(run.out, "job-state"), Value(run.out, "job-state-reasons"), Value(run.out, "job-state-message")};
    }

    // Waits for the job to end: completed, aborted or canceled.
    JobStatus Wait(int job, int seconds = 120) {
        JobStatus status;
        for (int i = 0; i < seconds * 10; ++i) {
            status = Status(job);
            if (status.state == "completed" || status.state == "aborted" || status.state == "canceled") return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return status;
    }

    // Decodes a job's stream into the levels of every ink; false when the stream does not decode.
    bool Decode(int job, int quality, int width, int height, const fs::path &levels) {
        const auto run = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + server_->Stream(job).string() + " -q " +
                                    std::to_string(quality) + " -m 0 --width " + std::to_string(width) + " --height " +
                                    std::to_string(height) + " --dump-levels " + levels.string());
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0;
    }

    // The test document as a PDF, and pdftoppm's rendering of it at the resolution (grey or RGB).
    fs::path MakePdf() {
        std::ofstream(dir_ / "doc.ps") << quality::MakeDocument(kA5WidthPt, kA5HeightPt).postscript;
        const auto run = RunCommand(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                                    (dir_ / "doc.pdf").string() + " " + (dir_ / "doc.ps").string());
        EXPECT_EQ(run.status, 0) << run.err;
        return dir_ / "doc.pdf";
    }
    std::vector<Raster> Render(const fs::path &pdf, int resolution, bool grey, int pages) {
        const auto run = RunCommand("pdftoppm -r " + std::to_string(resolution) + (grey ? " -gray " : " ") + pdf.string() + " " +
                                    (dir_ / "ref").string());
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<Raster> rasters(static_cast<std::size_t>(pages));
        for (int n = 0; n < pages; ++n)
            EXPECT_TRUE(ReadPnm(dir_ / ("ref-" + std::to_string(n + 1) + (grey ? ".pgm" : ".ppm")), rasters[std::size_t(n)])) << n;
        return rasters;
    }

    // Decodes the job's A5 stream and measures each page against the reference rendering of the
    // test document: tone errors and the grey ramp within the quality test's limits, the pages
    // asked for and no more.
    void MeasurePages(const std::string &name, int job, int qualityCode, int resolution, bool grey, const std::vector<Raster> &reference,
                      int pages) {
        pwg_media_t *a5 = pwgMediaForPWG(kA5);
        const int width = a5->width * resolution / 2540, height = a5->length * resolution / 2540;
        ASSERT_TRUE(Decode(job, qualityCode, width, height, dir_ / "levels"));
        const auto regions = quality::MakeDocument(kA5WidthPt, kA5HeightPt).pages;
        for (int n = 0; n < pages; ++n) {
            std::array<Plane, kInks> print;
            std::array<int, kInks> maxLevel{};
            ASSERT_TRUE(quality::ReadPrint(dir_ / "levels", n + 1, print, maxLevel)) << "page " << n + 1;
            ASSERT_EQ(print[0].width, width);
            ASSERT_EQ(print[0].height, height);
            const std::string report = quality::CheckPage(print, maxLevel, Separate(reference[std::size_t(n)], width, height, 0),
                                                          regions[std::size_t(n)], {resolution, kA5HeightPt, 0, grey});
            std::printf("%s page %d:%s", name.c_str(), n + 1, report.c_str());
        }
        // A page more than the document has (an image holds the first page alone) is not printed.
        std::array<Plane, kInks> extra;
        std::array<int, kInks> maxLevel{};
        EXPECT_FALSE(quality::ReadPrint(dir_ / "levels", pages + 1, extra, maxLevel));
    }

    std::optional<AppServer> server_;
};

// ---------------------------------------------------------------------------------------------
// CUPS's IPP Everywhere conformance test, with each kind of document it prints.

class Conformance : public AppTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Conformance, IppEverywhereTestPasses) {
    const fs::path pdf = MakePdf();
    fs::path document = pdf;
    if (GetParam() == "jpeg") {
        ASSERT_EQ(RunCommand("pdftoppm -r 100 -f 1 -l 1 -singlefile -jpeg " + pdf.string() + " " + (dir_ / "doc").string()).status, 0);
        document = dir_ / "doc.jpg";
    } else if (GetParam() == "pwg" || GetParam() == "urf") {
        document = dir_ / ("doc." + GetParam());
        ASSERT_TRUE(WriteRaster(document, Render(pdf, 300, false, 1), kA5, 300,
                                GetParam() == "urf" ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG));
    }
    const auto run = RunCommand("ipptool -t -f " + document.string() + " " + server_->Uri() + " ipp-everywhere.test");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(server_->Running());
}

INSTANTIATE_TEST_SUITE_P(Documents, Conformance, ::testing::Values("pdf", "jpeg", "pwg", "urf"));

// ---------------------------------------------------------------------------------------------
// Jobs of every document format, decoded and measured against pdftoppm's rendering of the
// document separated by the rendering library.

struct JobCase {
    std::string name;
    std::string format;      // pdf, png, png48 (16-bit, by Ghostscript), jpeg, pwg, urf (Apple raster)
    int resolution = 300;
    bool grey = false;       // print-color-mode monochrome (PDF) or an sgray_8 raster (PWG, URF)
    const char *quality = "4";  // print-quality: 3 draft, 4 normal, 5 high
    int qualityCode = 5;
    int pages = 2;           // images hold the first page alone
    int imageResolution = 0; // PNG, JPEG: the resolution of the image (and in its file), if not the job's
    bool landscape = false;  // PNG: the page turned a quarter clockwise, with no resolution in the file,
                             // printed orientation-requested landscape
};

void PrintTo(const JobCase &c, std::ostream *out) { *out << c.name; }

class PrintedTones : public AppTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(PrintedTones, DecodedStreamFollowsTheDocument) {
    const JobCase &c = GetParam();
    const fs::path pdf = MakePdf();
    const std::vector<Raster> reference = Render(pdf, c.resolution, c.grey, c.pages);
    fs::path document = pdf;
    std::string format = "application/pdf";
    if (c.format == "pwg" || c.format == "urf") {
        document = dir_ / ("doc." + c.format);
        ASSERT_TRUE(WriteRaster(document, reference, kA5, c.resolution,
                                c.format == "urf" ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG));
        format = c.format == "urf" ? "image/urf" : "image/pwg-raster";
        ASSERT_EQ(program_test::ReadText(document).substr(0, 7), c.format == "urf" ? "UNIRAST" : "RaS2Pwg");
    } else if (c.format == "png48") {
        // 16 bits a sample, with an ICC profile and no gamma of its own, as Ghostscript writes it.
        document = dir_ / "image.png", format = "image/png";
        ASSERT_EQ(RunCommand(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png48 -r" + std::to_string(c.resolution) +
                             " -dFirstPage=1 -dLastPage=1 -sOutputFile=" + document.string() + " " + pdf.string()).status, 0);
    } else if (c.landscape) {
        document = dir_ / "image.png", format = "image/png";
        ASSERT_TRUE(WritePng(document, TurnedClockwise(reference[0])));
    } else if (c.format == "png" || c.format == "jpeg") {
        // The first page as an image of the paper's size, printed at its own size: at the job's
        // resolution one pixel a dot, at another scaled to it.
        const std::string option = c.format == "png" ? " -png" : " -jpeg -jpegopt quality=100";
        ASSERT_EQ(RunCommand("pdftoppm -r " + std::to_string(c.imageResolution ? c.imageResolution : c.resolution) +
                             " -f 1 -l 1 -singlefile" + option + " " + pdf.string() + " " + (dir_ / "image").string()).status, 0);
        document = dir_ / (c.format == "png" ? "image.png" : "image.jpg");
        format = c.format == "png" ? "image/png" : "image/jpeg";
    }
    const int job = Print(document, format,
                          std::string("ATTR keyword media ") + kA5 + "\nATTR resolution printer-resolution " + std::to_string(c.resolution) +
                              "dpi\nATTR enum print-quality " + c.quality + "\nATTR keyword print-color-mode " +
                              (c.grey ? "monochrome" : "color") + "\nATTR keyword print-scaling none" +
                              (c.landscape ? "\nATTR enum orientation-requested 4" : ""));
    ASSERT_GT(job, 0);
    const JobStatus status = Wait(job);
    ASSERT_EQ(status.state, "completed") << status.reasons << ": " << status.message;

    MeasurePages(c.name, job, c.qualityCode, c.resolution, c.grey, reference, c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PrintedTones,
    ::testing::Values(JobCase{"Pdf300Normal", "pdf"}, JobCase{"Pdf600High", "pdf", 600, false, "5", 0},
                      JobCase{"Pdf300DraftMonochrome", "pdf", 300, true, "3", 15}, JobCase{"Png300", "png", 300, false, "4", 5, 1},
                      JobCase{"Jpeg300", "jpeg", 300, false, "4", 5, 1}, JobCase{"PwgRgb300", "pwg"},
                      JobCase{"PwgGrey300", "pwg", 300, true}, JobCase{"UrfRgb300", "urf"}, JobCase{"UrfGrey300", "urf", 300, true},
                      JobCase{.name = "Png150At300", .format = "png", .pages = 1, .imageResolution = 150},
                      JobCase{.name = "Jpeg150At300", .format = "jpeg", .pages = 1, .imageResolution = 150},
                      JobCase{.name = "PngLandscape300", .format = "png", .pages = 1, .landscape = true},
                      JobCase{.name = "Png16Bit300", .format = "png48", .pages = 1}),
    [](const ::testing::TestParamInfo<JobCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// A real CUPS client: a private cupsd with a driverless queue made from the printer's own IPP
// attributes (lpadmin -m everywhere), a PDF printed with lp, the stream decoded and measured.

TEST_F(AppTest, PdfFromACupsDriverlessQueuePrintsTheDocumentsTones) {
    if (std::string(CUPSD).empty()) GTEST_SKIP() << "cupsd not found (cups-daemon)";
    app_test::CupsDaemon cups(CUPSD, dir_ / "cups");
    ASSERT_TRUE(cups.Ready()) << program_test::ReadText(dir_ / "cups" / "cupsd.out") << program_test::ReadText(cups.ErrorLog());
    const std::string host = " -h " + cups.Server();
    const auto add = RunCommand("lpadmin" + host + " -p t -E -v " + server_->Uri() + " -m everywhere");
    ASSERT_EQ(add.status, 0) << add.out << add.err << program_test::ReadText(cups.ErrorLog());
    const fs::path pdf = MakePdf();
    // The queue's PDF goes to the application as it is, printed at its default of 600 dpi.
    const std::vector<Raster> reference = Render(pdf, 600, false, 2);
    const auto print = RunCommand("lp" + host + " -d t -o media=" + kA5 + " -o print-quality=4 -o print-color-mode=color " +
                                  pdf.string());
    ASSERT_EQ(print.status, 0) << print.out << print.err;

    // CUPS's job ends once the application has taken the document and printed it (at 600 dpi:
    // minutes on a loaded machine under the sanitizers).
    bool done = false;
    for (int i = 0; i < 2400 && !done; ++i) {
        done = RunCommand("lpstat" + host + " -W completed -o t").out.find("t-1 ") != std::string::npos;
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(done) << RunCommand("lpstat" + host + " -l -o t -p t").out << program_test::ReadText(cups.ErrorLog());
    const JobStatus status = Wait(1);
    ASSERT_EQ(status.state, "completed") << status.reasons << ": " << status.message;
    const auto attributes = Ipp("Get-Job-Attributes", "ATTR integer job-id 1");
    EXPECT_EQ(Value(attributes.out, "document-format-supplied"), "application/pdf") << attributes.out;
    MeasurePages("Cups", 1, 5, 600, false, reference, 2);
}

// ---------------------------------------------------------------------------------------------
// Validate-Job: the options the printer takes and those it refuses.

TEST_F(AppTest, ValidateJobAcceptsThePrintersOptionsAndRefusesOthers) {
    struct Case {
        const char *attributes;
        bool accepted;
    };
    const Case cases[] = {
        {"ATTR keyword media iso_a4_210x297mm\nATTR resolution printer-resolution 600dpi\nATTR enum print-quality 5", true},
        {"ATTR keyword media na_legal_8.5x14in\nATTR keyword print-color-mode monochrome\nATTR enum print-quality 3", true},
        {"ATTR collection media-col {\nMEMBER keyword media-source main-roll\nMEMBER keyword media-type media-7\n}", true},
        {"ATTR keyword media iso_a3_297x420mm", false},
        {"ATTR resolution printer-resolution 1200dpi", false},
        {"ATTR keyword print-color-mode bi-level", false},
    };
    for (const Case &c : cases) {
        const auto run = Ipp("Validate-Job", std::string("ATTR mimeMediaType document-format application/pdf\nGROUP job-attributes-tag\n") +
                                                 c.attributes, "", "");
        const std::size_t at = run.out.find("status-code = ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::size_t begin = at + 14;
        const std::string status = run.out.substr(begin, run.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", begin) - begin);
        EXPECT_EQ(status == "successful-ok", c.accepted) << c.attributes << "\n" << run.out;
    }
}

// ---------------------------------------------------------------------------------------------
// Bad input and cancellation: a job fails or ends alone, the application goes on serving.

TEST_F(AppTest, DamagedDocumentsFailTheirJobWithAReasonAndTheNextJobPrints) {
    // A PDF with no cross-reference table and nothing but noise after its first object, and one
    // cut off before its first page ends; PNGs and JPEGs cut short or damaged inside their image
    // data; a PWG raster that ends in mid-page.
    const fs::path pdf = MakePdf();
    ASSERT_TRUE(WriteRaster(dir_ / "doc.pwg", Render(pdf, 300, false, 1), kA5, 300));
    std::string noise = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R";
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) % 251);
    std::ofstream(dir_ / "noise.pdf", std::ios::binary) << noise;
    const std::string whole = program_test::ReadText(pdf);
    std::ofstream(dir_ / "cut.pdf", std::ios::binary) << whole.substr(0, 600);
    for (const char *kind : {"png", "jpeg"})
        ASSERT_EQ(RunCommand("pdftoppm -r 100 -f 1 -l 1 -singlefile -" + std::string(kind) + " " + pdf.string() + " " +
                             (dir_ / "doc").string()).status, 0);
    const std::string png = program_test::ReadText(dir_ / "doc.png"), jpeg = program_test::ReadText(dir_ / "doc.jpg");
    std::ofstream(dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
    std::string flipped = png;
    flipped[flipped.size() / 2] = static_cast<char>(~flipped[flipped.size() / 2]);  // the image data's checksum fails
    std::ofstream(dir_ / "flipped.png", std::ios::binary) << flipped;
    std::ofstream(dir_ / "cut.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    std::string scrambled = jpeg;
    for (std::size_t i = 0; i < 256; ++i) scrambled[scrambled.size() / 2 + i] = static_cast<char>(i * 37);  // markers among the data
    std::ofstream(dir_ / "scrambled.jpg", std::ios::binary) << scrambled;
    const std::string raster = program_test::ReadText(dir_ / "doc.pwg");
    std::ofstream(dir_ / "cut.pwg", std::ios::binary) << raster.substr(0, raster.size() / 2);

    struct Case {
        const char *file, *format;
        const char *named;              // what the job's message names
        const char *next, *nextFormat;  // a sound document, printed next
        bool partial;                   // pages were printed up to the damage, ending in whole bands
    };
    // The raster that ends in mid-page goes with its length given: in a chunked body PAPPL's
    // reader waits on past the end for the client, until the connection's 60-second timeout,
    // before the job fails the same way.
    const Case cases[] = {
        {"noise.pdf", "application/pdf", "PDF", "doc.pwg", "image/pwg-raster", false},
        {"cut.pdf", "application/pdf", "PDF", "doc.pwg", "image/pwg-raster", false},
        {"cut.png", "image/png", "PNG", "doc.png", "image/png", false},
        {"flipped.png", "image/png", "PNG", "doc.png", "image/png", false},
        {"cut.jpg", "image/jpeg", "JPEG", "doc.jpg", "image/jpeg", false},
        {"scrambled.jpg", "image/jpeg", "JPEG", "doc.jpg", "image/jpeg", false},
        {"cut.pwg", "image/pwg-raster", "raster", "doc.pwg", "image/pwg-raster", true},
    };
    for (const Case &c : cases) {
        const int job = Print(dir_ / c.file, c.format, "", c.partial);
        ASSERT_GT(job, 0) << c.file;
        const JobStatus status = Wait(job);
        EXPECT_EQ(status.state, "aborted") << c.file;
        EXPECT_NE(status.reasons.find("document-format-error"), std::string::npos) << c.file << ": " << status.reasons;
        EXPECT_NE(status.message.find(c.named), std::string::npos) << c.file << ": " << status.message;
        if (c.partial) EXPECT_TRUE(Decode(job, 5, 1748, 2480, dir_ / "levels")) << c.file;
        else EXPECT_FALSE(fs::exists(server_->Stream(job)) && fs::file_size(server_->Stream(job)) > 0) << c.file;
        ASSERT_TRUE(server_->Running()) << c.file;
        // The next job prints.
        const int next =
            Print(dir_ / c.next, c.nextFormat, std::string("ATTR keyword media ") + kA5 + "\nATTR resolution printer-resolution 300dpi");
        ASSERT_GT(next, 0);
        EXPECT_EQ(Wait(next).state, "completed") << "after " << c.file;
        EXPECT_TRUE(Decode(next, 5, 1748, 2480, dir_ / "levels")) << "after " << c.file;
    }
}

TEST_F(AppTest, JobCancelledMidPageEndsWithAWellFormedStream) {
    const fs::path pdf = MakePdf();
    const int job = Print(pdf, "application/pdf",
                          std::string("ATTR keyword media ") + kA5 + "\nATTR resolution printer-resolution 600dpi\nATTR integer copies 20");
    ASSERT_GT(job, 0);
    // Cancelled once the stream has begun: some bands are out, the page is not.
    const fs::path part = server_->Stream(job).string() + ".part";
    for (int i = 0; i < 600 && !(fs::exists(part) && fs::file_size(part) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(part));
    const auto cancel = Ipp("Cancel-Job", "ATTR integer job-id " + std::to_string(job));
    ASSERT_EQ(cancel.status, 0) << cancel.out;
    EXPECT_EQ(Wait(job).state, "canceled");
    ASSERT_TRUE(fs::exists(server_->Stream(job)));
    const auto decode = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + server_->Stream(job).string() +
                                   " -q 5 -m 0 --width 3496 --height 4960 --dump-levels " + (dir_ / "levels").string());
    EXPECT_EQ(decode.status, 0) << decode.out << decode.err;
    // Far fewer than the 40 pages asked for came out.
    std::array<Plane, kInks> print;
    std::array<int, kInks> maxLevel{};
    EXPECT_TRUE(quality::ReadPrint(dir_ / "levels", 1, print, maxLevel));
    EXPECT_FALSE(quality::ReadPrint(dir_ / "levels", 40, print, maxLevel));
    EXPECT_TRUE(server_->Running());
}

}  // namespace
