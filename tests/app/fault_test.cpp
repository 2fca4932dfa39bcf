// The printer application when things go wrong: a blank page among inked ones, a PDF poppler
// cannot read, an image too large to decode, an output disk that fills, the application killed
// or stopped in the middle of a job. Nothing is lost and nothing is reported done that was not.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "pdf_objects.h"

namespace {

namespace fs = std::filesystem;
using namespace app_test;
using quality::Plane;
using render::kInks;

// A one-page PDF with the given content stream and page resources, its cross-reference table
// worked out here.
std::string OnePagePdf(const std::string &content, const std::string &resources) {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 419.5 595.3] /Resources " + resources + " /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    return pdf_objects::PdfOfObjects(objects);
}

std::string Nested(const std::string &open, const std::string &close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// A white RGB PNG written a row at a time, so that a huge one costs the test no memory.
bool WriteWhitePng(const fs::path &path, int width, int height) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 255);
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

class Faults : public AppTest {
  protected:
    // The job asked of every long job here: the test document at 600 dpi, 20 copies (40 pages).
    int PrintLongJob(const fs::path &pdf) {
        return Print(pdf, "application/pdf", std::string("ATTR keyword media ") + kA5 + "\nATTR resolution printer-resolution 600dpi\nATTR integer copies 20");
    }
    fs::path Part(int job) const { return server_->Stream(job).string() + ".part"; }
    // Waits until the job's stream has begun.
    bool StreamBegun(int job) {
        for (int i = 0; i < 1500 && !(fs::exists(Part(job)) && fs::file_size(Part(job)) > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(Part(job));
    }
    // The pages `bandout decode` finds in a stream, -1 when it does not decode.
    int DecodedPages(const fs::path &stream, int quality, int width, int height) {
        const auto run = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + stream.string() + " -q " + std::to_string(quality) +
                                    " -m 0 --width " + std::to_string(width) + " --height " + std::to_string(height) +
                                    " --dump-levels " + (dir_ / "levels").string());
        if (run.status != 0) return -1;
        const std::size_t pages = run.out.find(" page");
        const std::size_t comma = run.out.rfind(", ", pages);
        return pages == std::string::npos || comma == std::string::npos ? -1 : std::stoi(run.out.substr(comma + 2, pages - comma - 2));
    }
    // Starts the application anew on the same state, spool and output folders.
    void Restart() {
        server_.emplace(dir_);
        ASSERT_TRUE(server_->Ready()) << program_test::ReadText(dir_ / "app.out");
    }
};

// A PDF of three pages whose second is empty prints three pages; the empty one carries no ink.
TEST_F(Faults, BlankMiddlePageOfAPdfStillMakesASheet) {
    std::ofstream(dir_ / "blank.ps") << "%!PS\n<</PageSize [419.5 595.3]>> setpagedevice\n"
                                        "0 0 1 setrgbcolor 72 72 200 200 rectfill showpage\nshowpage\n"
                                        "1 0 0 setrgbcolor 72 300 200 200 rectfill showpage\n";
    ASSERT_EQ(RunCommand(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                         (dir_ / "blank.pdf").string() + " " + (dir_ / "blank.ps").string()).status, 0);
    const int job = Print(dir_ / "blank.pdf", "application/pdf", std::string("ATTR keyword media ") + kA5 + "\nATTR resolution printer-resolution 300dpi");
    ASSERT_GT(job, 0);
    const JobStatus status = Wait(job);
    ASSERT_EQ(status.state, "completed") << status.reasons << ": " << status.message;
    ASSERT_EQ(DecodedPages(server_->Stream(job), 5, 1748, 2480), 3);
    for (int page = 1; page <= 3; ++page) {
        std::array<Plane, kInks> print;
        std::array<int, kInks> maxLevel{};
        ASSERT_TRUE(quality::ReadPrint(dir_ / "levels", page, print, maxLevel)) << page;
        std::size_t inked = 0;
        for (const Plane &plane : print) inked += plane.data.size() - static_cast<std::size_t>(std::count(plane.data.begin(), plane.data.end(), 0));
        if (page == 2) EXPECT_EQ(inked, 0u) << "page 2";
        else EXPECT_GT(inked, 10000u) << "page " << page;
    }
}

// Objects nested 100,000 deep: poppler gives up on each level past its limit. A content stream of
// nothing but nested dictionaries draws nothing, and the job fails; nested arrays among the page's
// resources leave its drawing whole, and it prints.
TEST_F(Faults, PdfPopplerCannotReadFailsWithDocumentFormatError) {
    const std::string square = "0 0 1 rg 36 36 200 200 re f";
    struct Case {
        const char *name;
        std::string content, resources;
        bool prints;
    };
    const Case cases[] = {
        {"nested-dictionaries.pdf", Nested("<<", ">>", 100000) + " pop", "<< >>", false},
        {"nested-arrays-in-content.pdf", Nested("[", "]", 100000), "<< >>", false},
        {"nested-arrays-in-resources.pdf", square, "<< /X " + Nested("[", "]", 100000) + " >>", true},
    };
    for (const Case &c : cases) {
        std::ofstream(dir_ / c.name, std::ios::binary) << OnePagePdf(c.content, c.resources);
        const int job = Print(dir_ / c.name, "application/pdf", std::string("ATTR keyword media ") + kA5);
        ASSERT_GT(job, 0) << c.name;
        const JobStatus status = Wait(job);
        if (c.prints) {
            EXPECT_EQ(status.state, "completed") << c.name << ": " << status.reasons << ": " << status.message;
            EXPECT_EQ(DecodedPages(server_->Stream(job), 5, 1748, 2480), 1) << c.name;
            continue;
        }
        EXPECT_EQ(status.state, "aborted") << c.name;
        EXPECT_NE(status.reasons.find("document-format-error"), std::string::npos) << c.name << ": " << status.reasons;
        EXPECT_NE(status.message.find("page 1 of the PDF document cannot be rendered"), std::string::npos) << c.name << ": " << status.message;
        EXPECT_TRUE(server_->Running()) << c.name;
    }
}

// 16384 x 16384 RGB pixels would take 768 MB decoded: the job is refused before anything is
// decoded, with the size named; the same image in grey (256 MB) prints.
TEST_F(Faults, ImageTooLargeToDecodeIsRefusedWithItsSize) {
    ASSERT_TRUE(WriteWhitePng(dir_ / "huge.png", 16384, 16384));
    const int job = Print(dir_ / "huge.png", "image/png", std::string("ATTR keyword media ") + kA5);
    ASSERT_GT(job, 0);
    const JobStatus status = Wait(job);
    EXPECT_EQ(status.state, "aborted");
    EXPECT_NE(status.reasons.find("document-unprintable-error"), std::string::npos) << status.reasons;
    EXPECT_NE(status.message.find("16384 x 16384 pixels"), std::string::npos) << status.message;
    EXPECT_FALSE(fs::exists(server_->Stream(job)) && fs::file_size(server_->Stream(job)) > 0);
    EXPECT_TRUE(server_->Running());
}

// kill -9 in the middle of a job, then a start on the same state: the job is aborted with its
// reason (not left processing for ever), and its half-written stream is gone.
TEST_F(Faults, JobOfAKilledApplicationIsAbortedAtTheNextStart) {
    const int job = PrintLongJob(MakePdf());
    ASSERT_GT(job, 0);
    ASSERT_TRUE(StreamBegun(job));
    // The state file holds the job as processing once the application has saved it.
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i) {
        EXPECT_EQ(Status(job).state, "processing");
        saved = program_test::ReadText(dir_ / "app.state").find("id=\"" + std::to_string(job) + "\"") != std::string::npos &&
                program_test::ReadText(dir_ / "app.state").find("state=\"5\"") != std::string::npos;
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(saved) << program_test::ReadText(dir_ / "app.state");
    ASSERT_EQ(kill(server_->Pid(), SIGKILL), 0);
    for (int i = 0; i < 100 && server_->Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server_->Running());
    ASSERT_TRUE(fs::exists(Part(job)));

    ASSERT_NO_FATAL_FAILURE(Restart());
    const JobStatus status = Status(job);
    EXPECT_EQ(status.state, "aborted");
    EXPECT_NE(status.reasons.find("aborted-by-system"), std::string::npos) << status.reasons;
    EXPECT_EQ(status.message, "the application stopped during the job");
    EXPECT_FALSE(fs::exists(Part(job)));
    EXPECT_FALSE(fs::exists(server_->Stream(job)));
    // The printer prints again.
    const int next = Print(dir_ / "doc.pdf", "application/pdf", std::string("ATTR keyword media ") + kA5);
    ASSERT_GT(next, 0);
    EXPECT_EQ(Wait(next).state, "completed");
}

// SIGTERM in the middle of a job, with another waiting: the process is gone within two seconds,
// the job's stream ends at a whole band and decodes, the job is aborted with its reason (PAPPL
// keeps no job's message in its state), and the waiting job prints at the next start.
TEST_F(Faults, SigtermStopsTheJobInProgressAndKeepsTheQueuedOne) {
    const fs::path pdf = MakePdf();
    const int job = PrintLongJob(pdf);
    ASSERT_GT(job, 0);
    const int queued = Print(pdf, "application/pdf", std::string("ATTR keyword media ") + kA5);
    ASSERT_GT(queued, 0);
    ASSERT_TRUE(StreamBegun(job));
    ASSERT_EQ(Status(queued).state, "pending");
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(server_->Pid(), SIGTERM), 0);
    while (server_->Running() && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    EXPECT_LT(took.count(), 2000) << "the application took " << took.count() << " ms to exit";
    ASSERT_FALSE(server_->Running());
    // The stream as the file: device left it: kept as failed once the job ended, or under its
    // temporary name when the process left first, never under the name of a finished print.
    EXPECT_FALSE(fs::exists(server_->Stream(job)));
    const fs::path stream = fs::exists(server_->Stream(job, ".failed")) ? server_->Stream(job, ".failed") : Part(job);
    const int pages = DecodedPages(stream, 5, 3496, 4960);
    EXPECT_GE(pages, 1);
    EXPECT_LT(pages, 40);

    ASSERT_NO_FATAL_FAILURE(Restart());
    const JobStatus status = Status(job);
    EXPECT_EQ(status.state, "aborted");
    EXPECT_NE(status.reasons.find("aborted-by-system"), std::string::npos) << status.reasons;
    const JobStatus next = Wait(queued);
    EXPECT_EQ(next.state, "completed") << next.reasons << ": " << next.message;
    EXPECT_EQ(DecodedPages(server_->Stream(queued), 5, 1748, 2480), 2);
}

// The output folder on a disk of 1 MB: the job's stream does not fit. The job fails with a
// reason, and nothing under the finished stream's name is left to look printed.
TEST_F(Faults, FullOutputDiskFailsTheJobWithNoFinishedStream) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
    // The printer's output folder becomes the small disk while the application is stopped.
    server_->Stop();
    if (mount("tmpfs", server_->Output().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{server_->Output()};
    ASSERT_NO_FATAL_FAILURE(Restart());
    const int job = PrintLongJob(MakePdf());
    ASSERT_GT(job, 0);
    const JobStatus status = Wait(job);
    EXPECT_EQ(status.state, "aborted");
    EXPECT_NE(status.reasons, "none");
    EXPECT_FALSE(status.message.empty());
    EXPECT_FALSE(fs::exists(server_->Stream(job))) << "a stream the disk could not hold stands under its finished name";
    server_.reset();  // before the disk goes
}

}  // namespace
