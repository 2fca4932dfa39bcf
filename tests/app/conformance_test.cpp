// The printer application against CUPS's own ipptool suites: ipp-everywhere.test with a document of
// every format the printer lists, ipp-1.1, ipp-2.0 and ipp-2.1, the single-operation tests of
// cancelling and creating jobs, and held jobs of every format. A run is judged test by test against
// what its files hold and what the printer's attributes let run, not by ipptool's exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "ipptool_suite.h"

namespace {

namespace fs = std::filesystem;
using namespace app_test;

constexpr const char *kStreamFormat = "application/vnd.bandout-stream";
// Every format the printer lists in document-format-supported, each run with a document of its own.
const std::vector<std::string> kFormats = {"application/octet-stream", "image/pwg-raster", "image/urf", kStreamFormat,
                                           "application/pdf", "image/jpeg", "image/png"};

// What fails whatever the application does, with exactly the expectations that fail; the README's
// printer-application section says why.
const std::vector<KnownFailure> kKnownFailures = {
    // PAPPL 1.3 has no Restart-Job, Purge-Jobs or Set-Job-Attributes, and keeps a subscription's
    // last 100 events however old they are, so it has no event life to give.
    {"ipp-2.1.test",
     "PWG 5100.12 section 6.3 - Required Printer Description Attributes",
     {"ippget-event-life", "operations-supported WITH-VALUE \"0x000E\"", "operations-supported WITH-VALUE \"0x0012\"",
      "operations-supported WITH-VALUE \"0x0014\""}},
};

// A test page's content: a ramp across one inch, half an inch high, the rest of the page white.
Raster SamplePatch(int resolution, int channels) {
    Raster patch{resolution, resolution / 2, channels, {}};
    for (int y = 0; y < patch.height; ++y)
        for (int x = 0; x < patch.width; ++x)
            for (int c = 0; c < channels; ++c) patch.pixels.push_back(static_cast<std::uint8_t>((x * 255 / patch.width + 85 * c) % 256));
    return patch;
}

// A test's name from its format or suite, as gtest takes it.
std::string ParamName(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

bool Lists(const IppAttributes &printer, const std::string &name, const std::string &value) {
    const auto found = printer.find(name);
    return found != printer.end() && std::find(found->second.begin(), found->second.end(), value) != found->second.end();
}

class Conformance : public AppTest {
  protected:
    // The printer's attributes as it gives them for a document format (none: whatever the format).
    IppAttributes PrinterAttributes(const std::string &format = "") {
        return ReadAttributes(Ipp("Get-Printer-Attributes", (format.empty() ? "" : "ATTR mimeMediaType document-format " + format + "\n") +
                                                                std::string("ATTR keyword requested-attributes all,media-col-database")).out);
    }

    // CUPS's test files linked into the test's folder: ipptool looks for the documents a file
    // names beside it, where the test writes them.
    fs::path SuiteFile(const std::string &file) {
        const fs::path folder = dir_ / "suite";
        fs::create_directories(folder);
        for (const auto &entry : fs::directory_iterator(kIpptoolFolder))
            if (entry.path().extension() == ".test" && !fs::exists(folder / entry.path().filename()))
                fs::create_symlink(entry.path(), folder / entry.path().filename());
        return folder / file;
    }

    // The PostScript and PDF test document on A4 or Letter (two pages).
    fs::path WriteDocument(const fs::path &path, bool letter) {
        const fs::path ps = path.extension() == ".ps" ? path : fs::path(path).replace_extension(".source.ps");
        std::ofstream(ps) << quality::MakeDocument(letter ? 612 : 595.28, letter ? 792 : 841.89).postscript;
        if (path != ps) {
            EXPECT_EQ(RunCommand(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + path.string() +
                                 " " + ps.string()).status, 0);
        }
        return path;
    }

    // Every document the suite's files name. ipptool reads each when it reads its test, also in
    // tests it then skips: a raster sample of a resolution or type the printer does not list is
    // an empty file, never sent.
    void MakeDocuments(const std::vector<SuiteTest> &tests, const IppAttributes &printer) {
        const fs::path folder = dir_ / "suite";
        for (const SuiteTest &test : tests)
            for (const std::string &file : test.files) {
                const fs::path path = folder / file;
                if (fs::exists(path)) continue;
                fs::create_directories(path.parent_path());
                const std::string name = path.filename().string(), extension = path.extension().string();
                if (extension == ".pwg") {
                    // pwg-raster-samples-<resolution>dpi/<type>/<document>-<type>-<resolution>dpi.pwg
                    const std::string folderName = path.parent_path().parent_path().filename().string();
                    const int resolution = std::atoi(folderName.c_str() + folderName.rfind('-') + 1);
                    std::string type = path.parent_path().filename().string();
                    std::replace(type.begin(), type.end(), '-', '_');
                    if (!Lists(printer, "pwg-raster-document-resolution-supported", std::to_string(resolution) + "dpi") ||
                        !Lists(printer, "pwg-raster-document-type-supported", type)) {
                        std::ofstream{path};
                        continue;
                    }
                    ASSERT_TRUE(type == "srgb_8" || type == "sgray_8") << "no writer for the listed raster type " << type;
                    const char *media = name.find("4x6") != std::string::npos   ? "na_index-4x6_4x6in"
                                        : name.find("letter") != std::string::npos ? "na_letter_8.5x11in"
                                                                                   : "iso_a4_210x297mm";
                    const std::vector<Raster> pages(name.rfind("document-", 0) == 0 ? 2 : 1, SamplePatch(resolution, type == "srgb_8" ? 3 : 1));
                    ASSERT_TRUE(WriteRaster(path, pages, media, resolution)) << file;
                } else if (extension == ".pdf" || extension == ".ps") {
                    WriteDocument(path, name.find("letter") != std::string::npos);
                } else if (extension == ".jpg") {
                    const fs::path pdf = WriteDocument(dir_ / "image-source.pdf", false);
                    ASSERT_EQ(RunCommand("pdftoppm -r 50 -f 1 -l 1 -singlefile -jpeg " + std::string(name == "gray.jpg" ? "-gray " : "") +
                                         pdf.string() + " " + fs::path(path).replace_extension().string()).status, 0);
                } else {
                    FAIL() << "no way to make " << file;
                }
            }
    }

    // A document of the format, for ipptool's -f; empty when the test has none for it.
    fs::path DocumentOf(const std::string &format) {
        if (format == "application/pdf") return MakePdf();
        if (format == "application/octet-stream") {
            // ipptool sends a file of a name it does not know as application/octet-stream: the
            // printer finds the PDF in it.
            fs::copy_file(MakePdf(), dir_ / "document.bin", fs::copy_options::overwrite_existing);
            return dir_ / "document.bin";
        }
        if (format == "image/jpeg") {
            EXPECT_EQ(RunCommand("pdftoppm -r 100 -f 1 -l 1 -singlefile -jpeg " + MakePdf().string() + " " + (dir_ / "document").string()).status, 0);
            return dir_ / "document.jpg";
        }
        if (format == "image/png") {
            EXPECT_TRUE(WritePng(dir_ / "document.png", SamplePatch(300, 3)));
            return dir_ / "document.png";
        }
        if (format == "image/pwg-raster" || format == "image/urf") {
            const fs::path path = dir_ / (format == "image/urf" ? "document.urf" : "document.pwg");
            EXPECT_TRUE(WriteRaster(path, {SamplePatch(300, 3)}, kA5, 300, format == "image/urf" ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG));
            return path;
        }
        if (format == kStreamFormat) {
            const fs::path path = dir_ / "document.prn";
            EXPECT_EQ(RunCommand(std::string(BANDOUT_PROGRAM) + " render -o " + path.string() + " -r 300 --scale 0.2").status, 0);
            return path;
        }
        return {};
    }

    // Runs a suite with every test in it (-I: on past a failure), the document given as the format.
    SuiteVerdict RunSuite(const std::string &file, const fs::path &document, const std::string &format, bool makeDocuments = true) {
        const fs::path path = SuiteFile(file);
        std::vector<SuiteTest> tests;
        ReadSuite(path, tests);
        // What the printer offers (copies, for one) depends on the format asked about.
        std::map<std::string, IppAttributes> byFormat;
        for (const SuiteTest &test : tests)
            if (test.operation == "Get-Printer-Attributes" && !byFormat.count(test.documentFormat))
                byFormat[test.documentFormat] = PrinterAttributes(test.documentFormat == "$filetype" ? format : test.documentFormat);
        const IppAttributes printer = PrinterAttributes();
        if (makeDocuments) MakeDocuments(tests, printer);
        // PAPPL gives printer-up-time 0 in its first second, where the least the standard allows is 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const auto run = RunCommand("ipptool -I -t -T 240 -f " + document.string() + " -d filetype=" + format + " " + server_->Uri() +
                                    " " + path.string());
        SuiteVerdict verdict = JudgeRun(tests, PlanSuite(tests, byFormat), ReadResults(run.out), kKnownFailures);
        if (!verdict.problems.empty()) verdict.problems += run.err;
        std::printf("%s with %s: %d tests passed of the %d it holds, %d of them required\n", file.c_str(), format.c_str(), verdict.passed,
                    static_cast<int>(tests.size()), verdict.required);
        return verdict;
    }
};

TEST_F(Conformance, RunsCoverEveryFormatThePrinterLists) {
    std::vector<std::string> listed = PrinterAttributes()["document-format-supported"], formats = kFormats;
    std::sort(listed.begin(), listed.end());
    std::sort(formats.begin(), formats.end());
    EXPECT_EQ(listed, formats);
}

class EverywhereRun : public Conformance, public ::testing::WithParamInterface<std::string> {};

TEST_P(EverywhereRun, IppEverywhereTestRunsWhole) {
    const fs::path document = DocumentOf(GetParam());
    ASSERT_FALSE(document.empty()) << "no document of " << GetParam();
    const SuiteVerdict verdict = RunSuite("ipp-everywhere.test", document, GetParam());
    EXPECT_EQ(verdict.problems, "");
    EXPECT_GE(verdict.passed, verdict.required);
    EXPECT_TRUE(server_->Running());
}

INSTANTIATE_TEST_SUITE_P(Formats, EverywhereRun, ::testing::ValuesIn(kFormats), ParamName);

class SuiteRun : public Conformance, public ::testing::WithParamInterface<std::string> {};

TEST_P(SuiteRun, PassesWhole) {
    const SuiteVerdict verdict = RunSuite(GetParam() + ".test", MakePdf(), "application/pdf");
    EXPECT_EQ(verdict.problems, "");
    EXPECT_GE(verdict.passed, verdict.required);
}

INSTANTIATE_TEST_SUITE_P(Suites, SuiteRun, ::testing::Values("ipp-1.1", "ipp-2.0", "ipp-2.1"), ParamName);

// Without the documents its files name, ipptool stops reading a file at the first one it cannot
// read and still exits 0: the judgement of the run must not pass it.
TEST_F(Conformance, RunThatStopsEarlyFails) {
    const SuiteVerdict verdict = RunSuite("ipp-everywhere.test", MakePdf(), "application/pdf", false);
    EXPECT_NE(verdict.problems.find("ipptool reported"), std::string::npos) << verdict.problems;
    EXPECT_LT(verdict.passed, verdict.required);
}

// ---------------------------------------------------------------------------------------------
// Held jobs: every format waits for Release-Job, then prints.

class HeldJob : public Conformance, public ::testing::WithParamInterface<std::string> {};

TEST_P(HeldJob, WaitsForReleaseAndSaysWhy) {
    const fs::path document = DocumentOf(GetParam());
    ASSERT_FALSE(document.empty()) << "no document of " << GetParam();
    const int job = Print(document, GetParam(), std::string("ATTR keyword media ") + kA5 + "\nATTR keyword job-hold-until indefinite");
    ASSERT_GT(job, 0);
    const JobStatus held = Status(job);
    EXPECT_EQ(held.state, "pending-held");
    EXPECT_EQ(held.message, "Job held.");
    EXPECT_EQ(held.reasons, "job-hold-until-specified");
    EXPECT_EQ(Value(Ipp("Get-Job-Attributes", "ATTR integer job-id " + std::to_string(job)).out, "job-hold-until"), "indefinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Status(job).state, "pending-held");
    EXPECT_FALSE(fs::exists(server_->Stream(job)));

    ASSERT_EQ(Ipp("Release-Job", "ATTR integer job-id " + std::to_string(job)).status, 0);
    const JobStatus done = Wait(job);
    ASSERT_EQ(done.state, "completed") << done.reasons << ": " << done.message;
    ASSERT_TRUE(fs::exists(server_->Stream(job)));
    if (GetParam() == kStreamFormat) EXPECT_EQ(program_test::ReadText(server_->Stream(job)), program_test::ReadText(document));
    else EXPECT_GT(fs::file_size(server_->Stream(job)), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, HeldJob, ::testing::ValuesIn(kFormats), ParamName);

// ---------------------------------------------------------------------------------------------
// The single-operation tests.

// cancel-current-job.test cancels the first job not yet done that Get-Jobs gives: on an idle
// printer there is none, and its first test fails on that alone (ipptool stops there).
TEST_F(Conformance, CancelCurrentJobCancelsTheJobInProgress) {
    const std::string command = "ipptool -t " + server_->Uri() + " " + SuiteFile("cancel-current-job.test").string();
    const auto idle = ReadResults(RunCommand(command).out);
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].verdict, "FAIL");
    EXPECT_EQ(idle[0].expected, std::vector<std::string>{"job-id"});

    const int job = Print(DocumentOf("application/pdf"), "application/pdf", "ATTR keyword job-hold-until indefinite");
    ASSERT_GT(job, 0);
    const auto busy = ReadResults(RunCommand(command).out);
    ASSERT_EQ(busy.size(), 2u);
    EXPECT_EQ(busy[0].verdict, "PASS");
    EXPECT_EQ(busy[1].verdict, "PASS");
    EXPECT_EQ(Wait(job).state, "canceled");
}

// create-job-timeout.test asks for a start and an end banner (job-sheets unclassified,unclassified),
// a scheduler's extension: the standard's job-sheets has one value, and PAPPL refuses two. The
// printer prints no banners and says so; one banner asked for is ignored, and the job prints.
TEST_F(Conformance, CreateJobWithTwoBannersIsRefusedAndOneIsIgnored) {
    EXPECT_EQ(PrinterAttributes()["job-sheets-supported"], std::vector<std::string>{"none"});
    const auto results = ReadResults(RunCommand("ipptool -t " + server_->Uri() + " " + SuiteFile("create-job-timeout.test").string()).out);
    ASSERT_EQ(results.size(), 1u);  // ipptool stops at the first failure
    EXPECT_EQ(results[0].expected,
              (std::vector<std::string>{"STATUS successful-ok (got client-error-attributes-or-values-not-supported)", "job-id", "job-uri"}));

    struct Case {
        const char *sheets, *status;
    };
    for (const Case c : {Case{"unclassified", "successful-ok-ignored-or-substituted-attributes"}, Case{"none", "successful-ok"}}) {
        const auto create = Ipp("Create-Job", std::string("GROUP job-attributes-tag\nATTR name job-sheets ") + c.sheets, "",
                                std::string("STATUS ") + c.status);
        ASSERT_EQ(create.status, 0) << create.out;
        const int job = std::stoi(Value(create.out, "job-id"));
        const auto send = Ipp("Send-Document", "ATTR integer job-id " + std::to_string(job) +
                                                   "\nATTR mimeMediaType document-format application/pdf\nATTR boolean last-document true",
                              DocumentOf("application/pdf").string());
        ASSERT_EQ(send.status, 0) << send.out;
        EXPECT_EQ(Wait(job).state, "completed") << c.sheets;
    }
}

// PAPPL lists what Set-Printer-Attributes changes under a name of its own, which it does not even
// answer with; the printer gives the list under the standard name, and says that no attribute of
// a job can be set.
TEST_F(Conformance, SettableAttributesAreListedUnderTheStandardNames) {
    IppAttributes printer = PrinterAttributes();
    EXPECT_EQ(printer["job-settable-attributes-supported"], std::vector<std::string>{"none"});
    ASSERT_TRUE(Lists(printer, "printer-settable-attributes-supported", "print-quality-default"));
    EXPECT_EQ(printer["print-quality-default"], std::vector<std::string>{"normal"});
    // Changing a printer is an administrator's.
    const TestUser administrator("boconfadm", true);
    if (!administrator.Made()) GTEST_SKIP() << "setting an attribute takes an administrator, whom only root can make here";
    ipp_t *set = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    ippAddString(set, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server_->Uri().c_str());
    ippAddInteger(set, IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-default", IPP_QUALITY_DRAFT);
    ASSERT_EQ(Send(set, "/ipp/print", administrator.name, TestUser::kPassword), IPP_STATUS_OK);
    EXPECT_EQ(PrinterAttributes()["print-quality-default"], std::vector<std::string>{"draft"});
}

}  // namespace
