// The printer application's queues under load: jobs submitted at the same moment to one printer,
// several clients printing PDF, JPEG and PWG raster to two printers of one application, and raster
// jobs queued behind a printing job. Every job must complete, every stream decode and match the
// stream of the same document byte for byte, and the log must show each printer printing one job
// at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sched.h>

#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace app_test;

struct Document {
    std::string name, format;
    fs::path file;
    int pages = 1;
};

// A job as submitted: which document to which printer.
struct Submitted {
    int job = 0;
    std::size_t document = 0, printer = 0;
};

// One printer of the application: its name, where its jobs go and where their streams come out.
struct Printer {
    std::string name, uri;
    fs::path output;
};

// What the log says of a job's stream: how often it began, and where it began and ended (lines of
// the log).
struct Span {
    int begins = 0;
    std::size_t begin = 0, end = 0;
};

constexpr const char *kJobAttributes = "ATTR keyword media iso_a5_148x210mm\nATTR resolution printer-resolution 300dpi";
constexpr int kA5Width = 1748, kA5Height = 2480;  // dots at 300 dpi

class Load : public AppTest {
  protected:
    // The test document as a two-page PDF, its first page as a small JPEG and as a 300 dpi PWG
    // raster: the three paths of the application (poppler, its image reader, the raster filter).
    std::vector<Document> MakeDocuments() {
        const fs::path pdf = MakePdf();
        EXPECT_EQ(RunCommand("pdftoppm -r 50 -f 1 -l 1 -singlefile -jpeg " + pdf.string() + " " + (dir_ / "doc").string()).status, 0);
        EXPECT_TRUE(WriteRaster(dir_ / "doc.pwg", Render(pdf, 300, false, 1), kA5, 300));
        return {{"PDF", "application/pdf", pdf, 2}, {"JPEG", "image/jpeg", dir_ / "doc.jpg", 1}, {"PWG", "image/pwg-raster", dir_ / "doc.pwg", 1}};
    }

    // A second printer, made over IPP with Create-Printer by an administrator, printing into a
    // folder of its own inside the output directory (the service user's, as the application runs).
    Printer AddPrinter(const std::string &name) {
        const fs::path output = server_->Output() / name;
        fs::create_directories(output);
        struct stat owner {};
        EXPECT_EQ(stat(server_->Output().c_str(), &owner), 0);
        EXPECT_EQ(chown(output.c_str(), owner.st_uid, owner.st_gid), 0);
        EXPECT_EQ(Send(CreatePrinter(name, "file://" + output.string()), "/ipp/system", administrator_.name, TestUser::kPassword),
                  IPP_STATUS_OK);
        return {name, "ipp://localhost:" + std::to_string(server_->Port()) + "/ipp/print/" + name, output};
    }

    TestUser administrator_{"boloadadm", true};

    // Submits the jobs from one thread each, all let go at the same moment.
    std::vector<Submitted> SubmitAtOnce(const std::vector<std::vector<Submitted>> &clients, const std::vector<Document> &documents,
                                        const std::vector<Printer> &printers) {
        std::vector<std::vector<Submitted>> done(clients);
        std::latch start(static_cast<std::ptrdiff_t>(clients.size()));
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < clients.size(); ++c)
            threads.emplace_back([&, c] {
                start.arrive_and_wait();
                for (Submitted &job : done[c]) {
                    const Document &document = documents[job.document];
                    job.job = Print(document.file, document.format, kJobAttributes, false, printers[job.printer].uri);
                }
            });
        for (std::thread &thread : threads) thread.join();
        std::vector<Submitted> all;
        for (const auto &client : done) all.insert(all.end(), client.begin(), client.end());
        return all;
    }

    // Every job accepted and completed, its stream the same bytes as every other stream of its
    // document, each document's stream decoding to its pages; no stream left half-written.
    void CheckStreams(const std::vector<Submitted> &jobs, const std::vector<Document> &documents, const std::vector<Printer> &printers) {
        std::map<std::size_t, std::string> streamOf;  // document -> the first of its streams
        std::size_t streams = 0;
        for (const Submitted &job : jobs) {
            ASSERT_GT(job.job, 0) << documents[job.document].name << " was refused";
            const JobStatus status = Wait(job.job, 120, printers[job.printer].uri);
            ASSERT_EQ(status.state, "completed") << "job " << job.job << ": " << status.reasons << ": " << status.message;
            const fs::path file = printers[job.printer].output / ("job-" + std::to_string(job.job) + ".prn");
            const std::string stream = program_test::ReadText(file);
            ASSERT_FALSE(stream.empty()) << "job " << job.job;
            const auto [first, added] = streamOf.emplace(job.document, stream);
            EXPECT_TRUE(first->second == stream) << "job " << job.job << " (" << documents[job.document].name
                                                 << ") differs from the other streams of its document";
            if (added) {
                ASSERT_TRUE(DecodesToPages(file, documents[job.document].pages)) << documents[job.document].name;
            }
        }
        for (const Printer &printer : printers)
            for (const auto &entry : fs::directory_iterator(printer.output)) {
                if (entry.is_directory()) continue;  // another printer's folder inside the first's
                EXPECT_EQ(entry.path().extension(), ".prn") << entry.path();
                ++streams;
            }
        EXPECT_EQ(streams, jobs.size());
    }

    // The stream decodes, with the document's pages and no more.
    bool DecodesToPages(const fs::path &stream, int pages) {
        const fs::path levels = dir_ / ("levels-" + stream.parent_path().filename().string() + "-" + stream.stem().string());
        if (!Decode(0, 5, kA5Width, kA5Height, levels, stream)) return false;
        std::array<quality::Plane, render::kInks> print;
        std::array<int, render::kInks> maxLevel{};
        EXPECT_TRUE(quality::ReadPrint(levels, pages, print, maxLevel)) << stream;
        EXPECT_FALSE(quality::ReadPrint(levels, pages + 1, print, maxLevel)) << stream;
        return true;
    }

    // From the log: where the stream of each job of each printer began and ended, and how many
    // jobs the framework started.
    std::map<std::pair<std::string, int>, Span> Spans(int &started) {
        std::map<std::pair<std::string, int>, Span> spans;
        std::istringstream log(program_test::ReadText(server_->Log()));
        std::size_t number = 0;
        started = 0;
        for (std::string line; std::getline(log, line); ++number) {
            const std::size_t at = line.find("] [Job ");
            if (at == std::string::npos) continue;
            const int job = std::atoi(line.c_str() + at + 7);
            const std::string message = line.substr(line.find("] ", at + 2) + 2);
            if (message == "Starting print job.") ++started;
            const std::size_t quote = message.find(" on printer '");
            if (quote == std::string::npos) continue;
            const std::string printer = message.substr(quote + 13, message.size() - quote - 15);
            Span &span = spans[{printer, job}];
            if (message.rfind("Stream begins", 0) == 0) ++span.begins, span.begin = number;
            else if (message.rfind("Stream ends", 0) == 0) span.end = number;
        }
        return spans;
    }

    // Every job started once, and no two jobs of one printer printing at once; the number of pairs
    // of jobs of different printers that were printed at the same time.
    int CheckOneJobAtATime(const std::vector<Submitted> &jobs, const std::vector<Printer> &printers) {
        int started = 0;
        auto spans = Spans(started);
        EXPECT_EQ(started, static_cast<int>(jobs.size()));
        int parallel = 0;
        for (const Submitted &a : jobs) {
            const Span &span = spans[{printers[a.printer].name, a.job}];
            EXPECT_EQ(span.begins, 1) << "job " << a.job << " of " << printers[a.printer].name;
            EXPECT_GT(span.end, span.begin) << "job " << a.job << " of " << printers[a.printer].name;
            for (const Submitted &b : jobs) {
                if (a.printer > b.printer || (a.printer == b.printer && a.job >= b.job)) continue;
                const Span &other = spans[{printers[b.printer].name, b.job}];
                const bool overlap = !(span.end < other.begin || other.end < span.begin);
                if (a.printer == b.printer)
                    EXPECT_FALSE(overlap) << "jobs " << a.job << " and " << b.job << " of " << printers[a.printer].name
                                          << " were printed at the same time";
                else if (overlap)
                    ++parallel;
            }
        }
        return parallel;
    }

    // The application still serves, and ThreadSanitizer (in the tsan build) found nothing.
    void CheckApplication() {
        EXPECT_TRUE(server_->Running());
        for (const fs::path &file : {dir_ / "app.out", server_->Log()})
            EXPECT_EQ(program_test::ReadText(file).find("ThreadSanitizer"), std::string::npos) << program_test::ReadText(file);
    }
};

TEST_F(Load, TwoJobsAtOnceToOnePrinterPrintOneAfterTheOther) {
    const std::vector<Document> documents = MakeDocuments();
    const std::vector<Printer> printers = {{"bandout", server_->Uri(), server_->Output()}};
    // On one processor the thread that submits a job runs on past the start of the job's thread,
    // which is where two submissions at the same moment used to start a job twice.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<int>(sched_getcpu()), &one);
    ASSERT_EQ(sched_setaffinity(server_->Pid(), sizeof one, &one), 0);
    std::vector<Submitted> jobs;
    for (std::size_t burst = 0; burst < 20; ++burst) {
        // JPEG and PWG raster by turns: the raster of the second client used to be refused as busy.
        const Submitted job{0, 1 + burst % 2, 0};
        const std::vector<Submitted> submitted = SubmitAtOnce({{job}, {job}}, documents, printers);
        for (const Submitted &s : submitted) EXPECT_EQ(Wait(s.job).state, "completed") << "burst " << burst;
        jobs.insert(jobs.end(), submitted.begin(), submitted.end());
    }
    CheckStreams(jobs, documents, printers);
    CheckOneJobAtATime(jobs, printers);
    CheckApplication();
}

TEST_F(Load, FourClientsPrintMixedDocumentsToTwoPrinters) {
    if (!administrator_.Made()) GTEST_SKIP() << "a second printer takes an administrator, whom only root can make here";
    const std::vector<Document> documents = MakeDocuments();
    const std::vector<Printer> printers = {{"bandout", server_->Uri(), server_->Output()}, AddPrinter("second")};
    std::vector<std::vector<Submitted>> clients(4);
    for (std::size_t c = 0; c < clients.size(); ++c)
        for (std::size_t i = 0; i < 5; ++i) clients[c].push_back({0, (c + i) % documents.size(), (c + i / 2) % printers.size()});
    const std::vector<Submitted> jobs = SubmitAtOnce(clients, documents, printers);
    CheckStreams(jobs, documents, printers);
    // The two printers printed side by side.
    EXPECT_GT(CheckOneJobAtATime(jobs, printers), 0);
    CheckApplication();
}

TEST_F(Load, RasterJobsWaitForThePrintingJobAndKeepTheirHold) {
    const std::vector<Document> documents = MakeDocuments();
    const Document &pdf = documents[0], &pwg = documents[2];
    const int printing = Print(pdf.file, pdf.format, std::string(kJobAttributes) + "\nATTR integer copies 20");
    ASSERT_GT(printing, 0);
    for (int i = 0; i < 600 && Status(printing).state != "processing"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Taken while another job prints, not refused as busy, and left in the queue.
    const int queued = Print(pwg.file, pwg.format, kJobAttributes);
    ASSERT_GT(queued, 0);
    EXPECT_EQ(Status(queued).state, "pending");
    EXPECT_EQ(Status(printing).state, "processing");
    const int held = Print(pwg.file, pwg.format, std::string(kJobAttributes) + "\nATTR keyword job-hold-until indefinite");
    ASSERT_GT(held, 0);
    ASSERT_EQ(Ipp("Cancel-Job", "ATTR integer job-id " + std::to_string(printing)).status, 0);
    EXPECT_EQ(Wait(printing).state, "canceled");
    EXPECT_EQ(Wait(queued).state, "completed");
    // The held job stays held with the printer idle, until it is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Status(held).state, "pending-held");
    ASSERT_EQ(Ipp("Release-Job", "ATTR integer job-id " + std::to_string(held)).status, 0);
    EXPECT_EQ(Wait(held).state, "completed");
    const std::string stream = program_test::ReadText(server_->Stream(queued));
    EXPECT_TRUE(DecodesToPages(server_->Stream(queued), 1));
    EXPECT_TRUE(stream == program_test::ReadText(server_->Stream(held)));
    CheckApplication();
}

}  // namespace
