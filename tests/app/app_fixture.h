// What the tests of the printer application share: rasters of the test document, PWG and Apple
// raster and PNG writers, and a fixture that starts an application for each test and drives it with
// ipptool (one IPP operation, Print-Job, a job's status, waiting for its end, decoding its stream).
#pragma once

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_server.h"
#include "program_test_support.h"
#include "quality_measures.h"

namespace app_test {

namespace fs = std::filesystem;
using quality::Plane;
using render::kInks;

// A5 exactly, so that the page and the paper agree to the dot.
inline constexpr double kA5WidthPt = 148 / 25.4 * 72, kA5HeightPt = 210 / 25.4 * 72;
inline constexpr const char *kA5 = "iso_a5_148x210mm";

// An 8-bit raster page: RGB (3 bytes a pixel) or grey.
struct Raster {
    int width = 0, height = 0, channels = 3;
    std::vector<std::uint8_t> pixels;
};

// A binary PPM or PGM as pdftoppm writes it.
inline bool ReadPnm(const fs::path &path, Raster &raster) {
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
inline std::array<Plane, kInks> Separate(const Raster &raster, int width, int height, std::int16_t media) {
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
inline bool WriteRaster(const fs::path &path, const std::vector<Raster> &pages, const char *media, int resolution,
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
inline bool WritePng(const fs::path &path, const Raster &raster) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(raster.width);
    image.height = static_cast<png_uint_32>(raster.height);
    image.format = raster.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    return png_image_write_to_file(&image, path.c_str(), 0, raster.pixels.data(), 0, nullptr) != 0;
}

// The raster turned a quarter clockwise: its left edge becomes the top.
inline Raster TurnedClockwise(const Raster &raster) {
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

// The password of the credentials a test has set for libcups, given once: libcups asks again
// for as long as it is handed one, and a wrong one would be tried forever. None means no
// authentication.
inline thread_local std::string tPassword;
inline thread_local bool tAsked = false;
inline const char *Password(const char *, http_t *, const char *, const char *, void *) {
    if (tAsked || tPassword.empty()) return nullptr;
    tAsked = true;
    return tPassword.c_str();
}

// What libcups reports when the server asked for a password and the client had none (or no other)
// to give: the server's 401.
inline constexpr ipp_status_t kPasswordAsked = IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;

// The request with the user's name among its operation attributes, ahead of any other group (IPP
// allows each group once, in order); the request given is consumed.
inline ipp_t *WithUser(ipp_t *built, const std::string &user) {
    ipp_t *request = ippNew();
    ippSetOperation(request, ippGetOperation(built));
    ippSetRequestId(request, 1);
    const auto operation = [](void *, ipp_t *, ipp_attribute_t *attr) { return ippGetGroupTag(attr) == IPP_TAG_OPERATION ? 1 : 0; };
    const auto others = [](void *, ipp_t *, ipp_attribute_t *attr) { return ippGetGroupTag(attr) != IPP_TAG_OPERATION ? 1 : 0; };
    ippCopyAttributes(request, built, 0, operation, nullptr);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
    ippCopyAttributes(request, built, 0, others, nullptr);
    ippDelete(built);
    return request;
}

// A throwaway user with a password, in the administrators' group (lpadmin) or not, for tests
// that log in to the application; made only when the tests run as root (Made() says whether it
// was), and removed when it goes.
class TestUser {
  public:
    static constexpr const char *kPassword = "Pr1nt-Adm1n";

    TestUser(const std::string &prefix, bool administrator) : name(prefix + std::to_string(getpid() % 100000)) {
        if (geteuid() != 0) return;
        made_ = std::system(("useradd -M -N " + std::string(administrator ? "-G lpadmin " : "") + name + " >/dev/null 2>&1").c_str()) == 0;
        if (made_) made_ = std::system(("printf '%s:" + std::string(kPassword) + "\\n' " + name + " | chpasswd").c_str()) == 0;
    }
    ~TestUser() {
        if (geteuid() == 0) (void)std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
    }
    TestUser(const TestUser &) = delete;
    TestUser &operator=(const TestUser &) = delete;
    bool Made() const { return made_; }

    const std::string name;

  private:
    bool made_ = false;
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

    // Sends one IPP request over TCP as `user` (its requesting-user-name too), with `password`
    // given when the server asks for one; the IPP status of the answer (an HTTP refusal appears
    // as not-authenticated or forbidden).
    ipp_status_t Send(ipp_t *built, const std::string &resource, const std::string &user = "anyone", const std::string &password = "") {
        ipp_t *request = WithUser(built, user);
        http_t *http = httpConnect2("localhost", server_->Port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
        if (!http) {
            ippDelete(request);
            return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        }
        cupsSetUser(user.c_str());
        tPassword = password, tAsked = false;
        cupsSetPasswordCB2(Password, nullptr);
        ippDelete(cupsDoRequest(http, request, resource.c_str()));
        httpClose(http);
        return cupsLastError();
    }
    ipp_t *SystemRequest(ipp_op_t op) {
        ipp_t *request = ippNewRequest(op);
        const std::string uri = "ipp://localhost:" + std::to_string(server_->Port()) + "/ipp/system";
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, uri.c_str());
        return request;
    }
    ipp_t *CreatePrinter(const std::string &name, const std::string &deviceUri) {
        ipp_t *request = SystemRequest(IPP_OP_CREATE_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr, "print");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr, "bandout");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr, deviceUri.c_str());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
        return request;
    }

    // Runs one IPP operation of ipptool's test language against the printer (or the printer or
    // system at `uri`); the output of -tv. A document goes in a chunked body, or with its length given (-L)
    // when `sendLength`. A request has a file of its own, so that clients on several threads may
    // send requests at once.
    program_test::ProgramRun Ipp(const std::string &operation, const std::string &attributes, const std::string &file = "",
                                 const std::string &expect = "STATUS successful-ok", bool sendLength = false,
                                 const std::string &uri = "") {
        const fs::path test = dir_ / ("request-" + std::to_string(nextRequest_++) + ".test");
        const std::string target = uri.empty() ? server_->Uri() : uri;
        const bool system = target.size() >= 11 && target.compare(target.size() - 11, 11, "/ipp/system") == 0;
        std::ofstream(test) << "{\nNAME \"" << operation << "\"\nOPERATION " << operation
                            << "\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\n"
                               "ATTR naturalLanguage attributes-natural-language en\nATTR uri "
                            << (system ? "system-uri" : "printer-uri") << " $uri\n"
                               "ATTR name requesting-user-name $user\n"
                            << attributes << (file.empty() ? "" : "\nFILE " + file) << "\n" << expect << "\n}\n";
        auto run = RunCommand(std::string("ipptool -T 240 -tv ") + (sendLength ? "-L " : "") + target + " " + test.string());
        fs::remove(test);
        return run;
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

    // Submits a document with Print-Job (to the printer at `uri`, or the application's first); the
    // job's id, 0 when the printer refused it.
    int Print(const fs::path &document, const std::string &format, const std::string &jobAttributes, bool sendLength = false,
              const std::string &uri = "") {
        const auto run = Ipp("Print-Job", "ATTR mimeMediaType document-format " + format + "\nGROUP job-attributes-tag\n" + jobAttributes,
                             document.string(), "STATUS successful-ok", sendLength, uri);
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string id = Value(run.out, "job-id");
        return id.empty() ? 0 : std::stoi(id);
    }

    JobStatus Status(int job, const std::string &uri = "") {
        const auto run = Ipp("Get-Job-Attributes", "ATTR integer job-id " + std::to_string(job), "", "STATUS successful-ok", false, uri);
        return {Value(run.out, "job-state"), Value(run.out, "job-state-reasons"), Value(run.out, "job-state-message")};
    }

    // Waits for the job (of the printer at `uri`, or the first) to end: completed, aborted or
    // canceled; or for the application to stop.
    JobStatus Wait(int job, int seconds = 120, const std::string &uri = "") {
        JobStatus status;
        for (int i = 0; i < seconds * 10; ++i) {
            status = Status(job, uri);
            if (status.state == "completed" || status.state == "aborted" || status.state == "canceled" || !server_->Running())
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return status;
    }

    // Decodes a job's stream (or the stream in `stream`) into the levels of every ink; false when
    // the stream does not decode.
    bool Decode(int job, int quality, int width, int height, const fs::path &levels, const fs::path &stream = "") {
        const auto run = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + (stream.empty() ? server_->Stream(job) : stream).string() +
                                    " -q " + std::to_string(quality) + " -m 0 --width " + std::to_string(width) + " --height " +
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

    // Decodes the job's A5 stream (or the stream in `stream`) and measures each page against the
    // reference rendering of the test document: tone errors and the grey ramp within the quality
    // test's limits, the pages asked for and no more.
    void MeasurePages(const std::string &name, int job, int qualityCode, int resolution, bool grey, const std::vector<Raster> &reference,
                      int pages, const fs::path &stream = "") {
        pwg_media_t *a5 = pwgMediaForPWG(kA5);
        const int width = a5->width * resolution / 2540, height = a5->length * resolution / 2540;
        ASSERT_TRUE(Decode(job, qualityCode, width, height, dir_ / "levels", stream));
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

  private:
    std::atomic<unsigned> nextRequest_{0};
};

}  // namespace app_test
