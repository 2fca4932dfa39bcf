// The printer application end to end: started on a free port in the test's directory, driven by
// CUPS's ipptool (jobs of every document format) and by a private cupsd with a driverless queue;
// every stream the file: device writes is decoded by `bandout decode` and measured against the
// document's separated raster with the print-quality measures.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace app_test;
using quality::Plane;
using render::kInks;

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
    // The raster that ends in mid-page goes with its length given, the other documents in a
    // chunked body (ipptool's way): the application spools both kinds of body before it prints.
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
        // A failed job leaves no finished print: what it wrote is kept aside, nothing when it wrote nothing.
        EXPECT_FALSE(fs::exists(server_->Stream(job))) << c.file;
        if (c.partial) EXPECT_TRUE(Decode(job, 5, 1748, 2480, dir_ / "levels", server_->Stream(job, ".failed"))) << c.file;
        else EXPECT_FALSE(fs::exists(server_->Stream(job, ".failed"))) << c.file;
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
    // The cancelled job's stream is kept aside, under a name no one takes for a finished print.
    EXPECT_FALSE(fs::exists(server_->Stream(job)));
    ASSERT_TRUE(fs::exists(server_->Stream(job, ".canceled")));
    const auto decode = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + server_->Stream(job, ".canceled").string() +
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
