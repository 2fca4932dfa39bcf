// The printer application's devices: a socket: printer beside the file: one, a printer that
// cannot be reached (its reason and message over IPP and on its web page, its jobs kept until it
// answers), a printer that drops the connection in mid-job, and the supplies page of a printer
// whose ink levels are not known.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace app_test;

// A printer on a port of 127.0.0.1: each connection read to its end into a buffer of its own.
// With `dropAfter`, a connection is reset once that many bytes have come, the rest unread.
class Listener {
  public:
    explicit Listener(int port, std::size_t dropAfter = 0) : port_(port), dropAfter_(dropAfter) {}
    ~Listener() { Stop(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool Start() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 4) != 0) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        stop_ = false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    // No longer listening: a connection is refused.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // The connections that have ended, in the order they came.
    std::vector<std::string> Connections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }

  private:
    void Serve() {
        while (!stop_) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) continue;
            const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string data;
            char buffer[65536];
            for (ssize_t n; (n = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
                data.append(buffer, static_cast<std::size_t>(n));
                if (dropAfter_ && data.size() >= dropAfter_) break;
            }
            close(connection);
            std::lock_guard lock(mutex_);
            connections_.push_back(std::move(data));
        }
    }

    int port_, fd_ = -1;
    std::size_t dropAfter_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> connections_;
};

struct PrinterState {
    std::string state, reasons, message;
};

// Small and quick: the test document at 300 dpi, draft.
const std::string kJobAttributes = std::string("ATTR keyword media ") + kA5 +
                                   "\nATTR resolution printer-resolution 300dpi\nATTR enum print-quality 3\nATTR keyword print-color-mode ";
constexpr int kDraftQualityCode = 15;
constexpr auto kFindDevices = static_cast<ipp_op_t>(0x402b);  // the framework's PAPPL-find-devices

class Devices : public AppTest {
  protected:
    // A printer made over IPP by an administrator, printing to 127.0.0.1:port; its IPP URI.
    std::string AddSocketPrinter(const std::string &name, int port) {
        EXPECT_EQ(Send(CreatePrinter(name, "socket://127.0.0.1:" + std::to_string(port)), "/ipp/system", administrator_.name,
                       TestUser::kPassword),
                  IPP_STATUS_OK);
        return "ipp://localhost:" + std::to_string(server_->Port()) + "/ipp/print/" + name;
    }
    int PrintDocument(const fs::path &pdf, const std::string &colourMode, const std::string &uri = "") {
        return Print(pdf, "application/pdf", kJobAttributes + colourMode, false, uri);
    }
    PrinterState State(const std::string &uri) {
        const auto run = Ipp("Get-Printer-Attributes",
                             "ATTR keyword requested-attributes printer-state,printer-state-reasons,printer-state-message", "",
                             "STATUS successful-ok", false, uri);
        return {Value(run.out, "printer-state"), Value(run.out, "printer-state-reasons"), Value(run.out, "printer-state-message")};
    }
    // Waits (up to a minute) until the printer's reasons hold `reason`.
    PrinterState WaitForReason(const std::string &uri, const std::string &reason) {
        PrinterState state;
        for (int i = 0; i < 600 && (state = State(uri)).reasons.find(reason) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return state;
    }
    // A page of the web interface, over plain HTTP on this machine.
    std::string WebPage(const std::string &path) {
        return RunCommand("curl -s http://localhost:" + std::to_string(server_->Port()) + path).out;
    }
    // The stream a file: printer writes for the document in that colour mode.
    std::string FileStream(const fs::path &pdf, const std::string &colourMode) {
        const int job = PrintDocument(pdf, colourMode);
        EXPECT_EQ(Wait(job).state, "completed");
        return program_test::ReadText(server_->Stream(job));
    }

    TestUser administrator_{"bodevadm", true};
};

TEST_F(Devices, SocketPrinterGetsTheFilePrintersStreamByteForByte) {
    if (!administrator_.Made()) GTEST_SKIP() << "making a printer takes an administrator, made only as root";
    const int port = FreePort();
    Listener printer(port);
    ASSERT_TRUE(printer.Start());
    const std::string uri = AddSocketPrinter("net", port);
    const fs::path pdf = MakePdf();
    const std::string expected = FileStream(pdf, "color");
    ASSERT_FALSE(expected.empty());

    const int job = PrintDocument(pdf, "color", uri);
    ASSERT_GT(job, 0);
    const JobStatus status = Wait(job, 120, uri);
    ASSERT_EQ(status.state, "completed") << status.reasons << ": " << status.message;
    // The job is done once the printer has closed its side: the stream has all arrived.
    const auto connections = printer.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0] == expected) << connections[0].size() << " bytes over the connection, " << expected.size() << " in the file";
    std::ofstream(dir_ / "socket.prn", std::ios::binary) << connections[0];
    MeasurePages("Socket", job, kDraftQualityCode, 300, false, Render(pdf, 300, false, 2), 2, dir_ / "socket.prn");
}

TEST_F(Devices, UnreachablePrinterSaysWhyKeepsItsJobsAndPrintsThemOnceWhenBack) {
    if (!administrator_.Made()) GTEST_SKIP() << "making a printer takes an administrator, made only as root";
    const fs::path pdf = MakePdf();
    const std::string colour = FileStream(pdf, "color"), grey = FileStream(pdf, "monochrome");
    ASSERT_NE(colour, grey);
    const int port = FreePort();  // nothing listens there yet
    const std::string uri = AddSocketPrinter("away", port);
    const std::vector<std::pair<std::string, const std::string *>> documents = {{"color", &colour}, {"monochrome", &grey}, {"color", &colour}};
    std::vector<int> jobs;
    for (const auto &[mode, stream] : documents) jobs.push_back(PrintDocument(pdf, mode, uri));
    for (int job : jobs) ASSERT_GT(job, 0);

    const std::string why = "Unable to connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused";
    const PrinterState stopped = WaitForReason(uri, "offline-report");
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_NE(stopped.reasons.find("offline-report"), std::string::npos) << stopped.reasons;
    EXPECT_EQ(stopped.message, why);
    const std::string page = WebPage("/away/");
    EXPECT_NE(page.find(why), std::string::npos) << page;
    EXPECT_NE(WebPage("/").find(why), std::string::npos);
    // The other printer is not touched by it.
    EXPECT_EQ(State(server_->Uri()).reasons, "none");
    for (int job : jobs) {
        const std::string state = Status(job, uri).state;
        EXPECT_TRUE(state == "pending" || state == "processing") << "job " << job << " is " << state;
    }

    Listener printer(port);
    ASSERT_TRUE(printer.Start());
    for (int job : jobs) {
        const JobStatus status = Wait(job, 120, uri);
        EXPECT_EQ(status.state, "completed") << "job " << job << ": " << status.reasons << ": " << status.message;
    }
    // Each job once, in the order they came, each stream whole and on a connection of its own.
    const auto connections = printer.Connections();
    ASSERT_EQ(connections.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i)
        EXPECT_TRUE(connections[i] == *documents[i].second) << "connection " << i << ": " << connections[i].size() << " bytes, "
                                                             << documents[i].second->size() << " expected";
    const PrinterState back = State(uri);
    EXPECT_EQ(back.reasons, "none");
    EXPECT_EQ(back.state, "idle");
    EXPECT_EQ(WebPage("/away/").find("Unable to connect"), std::string::npos);
}

TEST_F(Devices, PrinterThatDropsTheConnectionFailsThatJobAloneAndSaysWhy) {
    if (!administrator_.Made()) GTEST_SKIP() << "making a printer takes an administrator, made only as root";
    const fs::path pdf = MakePdf();
    const std::string expected = FileStream(pdf, "color");
    const int port = FreePort();
    std::string uri;
    {
        // The printer takes a little of the stream and resets the connection.
        Listener dropping(port, 1000);
        ASSERT_TRUE(dropping.Start());
        uri = AddSocketPrinter("flaky", port);
        const int job = PrintDocument(pdf, "color", uri);
        const JobStatus status = Wait(job, 120, uri);
        EXPECT_EQ(status.state, "aborted") << status.reasons << ": " << status.message;
        const PrinterState failed = State(uri);
        EXPECT_NE(failed.reasons.find("other-error"), std::string::npos) << failed.reasons;
        EXPECT_EQ(failed.message.rfind("Unable to write to 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << failed.message;
        EXPECT_NE(WebPage("/flaky/").find(failed.message), std::string::npos);
    }
    Listener printer(port);
    ASSERT_TRUE(printer.Start());
    const int next = PrintDocument(pdf, "color", uri);
    EXPECT_EQ(Wait(next, 120, uri).state, "completed");
    const auto connections = printer.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0] == expected) << connections[0].size() << " bytes, " << expected.size() << " expected";
    EXPECT_EQ(State(uri).reasons, "none");
}

// Looking for printers asks every scheme: USB, DNS-SD (with no DNS-SD daemon the framework has
// no client, which Avahi's lookups assert on) and SNMP. The answer lists what was found, or that
// nothing was, and the application goes on.
TEST_F(Devices, LookingForPrintersAnswersAndTheApplicationGoesOn) {
    if (!administrator_.Made()) GTEST_SKIP() << "looking for printers takes an administrator, made only as root";
    const ipp_status_t status = Send(SystemRequest(kFindDevices), "/ipp/system", administrator_.name, TestUser::kPassword);
    EXPECT_TRUE(status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND) << ippErrorString(status);
    EXPECT_TRUE(server_->Running());
    ASSERT_TRUE(server_->Running());
    EXPECT_EQ(Wait(PrintDocument(MakePdf(), "color")).state, "completed");
}

TEST_F(Devices, SuppliesPageSaysTheInkLevelsAreUnknown) {
    const auto run = Ipp("Get-Printer-Attributes", "ATTR keyword requested-attributes marker-levels,marker-names");
    EXPECT_EQ(Value(run.out, "marker-levels"), "-1,-1,-1,-1") << run.out;
    const std::string page = WebPage("/bandout/supplies");
    for (const char *ink : {"Black ink", "Cyan ink", "Magenta ink", "Yellow ink"})
        EXPECT_NE(page.find(std::string("<th>") + ink + "</th><td colspan=\"4\">level unknown</td>"), std::string::npos) << ink << "\n" << page;
    EXPECT_NE(page.find("the levels are unknown"), std::string::npos);
    EXPECT_EQ(page.find("class=\"bar\""), std::string::npos) << "a level drawn that the printer never gave";
}

}  // namespace
