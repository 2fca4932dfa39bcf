// Who gets into the printer application: administration refused to clients without an
// administrator's password (IPP and the web pages), jobs cancelled by their owner alone, file:
// devices kept inside the output directory, the application's files closed to other users, and
// a request nested too deep for libcups's reader refused with the server serving on.
#include <cups/cups.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace app_test;

// The name ipptool gives as requesting-user-name ($user), which owns the fixture's jobs.
std::string LoginName() {
    if (const char *user = std::getenv("CUPS_USER"); user && *user) return user;
    const passwd *entry = getpwuid(getuid());
    return entry ? entry->pw_name : "";
}

class SecurityTest : public AppTest {
  protected:
    ipp_t *PrinterRequest(ipp_op_t op) {
        ipp_t *request = ippNewRequest(op);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server_->Uri().c_str());
        return request;
    }
    // The HTTP status of a GET of the web interface, with user:password when given, over TLS
    // (the application's self-signed certificate taken as it is) when `scheme` is https.
    int Get(const std::string &path, const std::string &credentials = "", const std::string &scheme = "http") {
        const auto run = RunCommand("curl -sk -o /dev/null -w '%{http_code}' " + (credentials.empty() ? "" : "-u '" + credentials + "' ") +
                                    scheme + "://localhost:" + std::to_string(server_->Port()) + path);
        return run.out.empty() ? 0 : std::stoi(run.out);
    }

    // A stream the file: device writes as it is (the printer's own format), printed as `user`
    // (by default the user whose jobs the fixture's ipptool reads: one reads one's own jobs alone).
    int PrintStream(const std::string &user = LoginName(), bool held = false) {
        const fs::path stream = dir_ / "doc.prn";
        std::ofstream(stream) << "stream bytes";
        ipp_t *request = PrinterRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/vnd.bandout-stream");
        if (held) ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
        http_t *http = httpConnect2("localhost", server_->Port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
        if (!http) return 0;
        cupsSetUser(user.c_str());
        ipp_t *answer = cupsDoFileRequest(http, WithUser(request, user), "/ipp/print", stream.c_str());
        const int job = ippGetInteger(ippFindAttribute(answer, "job-id", IPP_TAG_INTEGER), 0);
        ippDelete(answer);
        httpClose(http);
        return job;
    }
};

// The operations that change the printer or the system for everyone.
struct AdminCase {
    const char *name;
    ipp_op_t op;
    bool system;
};
constexpr AdminCase kAdminCases[] = {
    {"Pause-Printer", IPP_OP_PAUSE_PRINTER, false},           {"Resume-Printer", IPP_OP_RESUME_PRINTER, false},
    {"Disable-Printer", IPP_OP_DISABLE_PRINTER, false},       {"Enable-Printer", IPP_OP_ENABLE_PRINTER, false},
    {"Set-Printer-Attributes", IPP_OP_SET_PRINTER_ATTRIBUTES, false}, {"Cancel-Jobs", IPP_OP_CANCEL_JOBS, false},
    {"Hold-New-Jobs", IPP_OP_HOLD_NEW_JOBS, false},
    {"Create-Printer", IPP_OP_CREATE_PRINTER, true},          {"Delete-Printer", IPP_OP_DELETE_PRINTER, true},
    {"Set-System-Attributes", IPP_OP_SET_SYSTEM_ATTRIBUTES, true}, {"Pause-All-Printers", IPP_OP_PAUSE_ALL_PRINTERS, true},
    {"Disable-All-Printers", IPP_OP_DISABLE_ALL_PRINTERS, true}, {"Shutdown-All-Printers", IPP_OP_SHUTDOWN_ALL_PRINTERS, true},
};

TEST_F(SecurityTest, AdministrationWithoutAPasswordIsRefusedAndChangesNothing) {
    for (const AdminCase &c : kAdminCases) {
        ipp_t *request = c.system ? SystemRequest(c.op) : PrinterRequest(c.op);
        if (c.op == IPP_OP_DELETE_PRINTER) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", 1);
        if (c.op == IPP_OP_SET_PRINTER_ATTRIBUTES)
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "somewhere else");
        EXPECT_EQ(Send(request, c.system ? "/ipp/system" : "/ipp/print"), kPasswordAsked) << c.name;
    }
    ASSERT_TRUE(server_->Running());
    // The printer is still there, idle, accepting jobs, where it was; and printing stays open.
    const auto run = Ipp("Get-Printer-Attributes", "");
    EXPECT_EQ(Value(run.out, "printer-state"), "idle") << run.out;
    EXPECT_EQ(Value(run.out, "printer-is-accepting-jobs"), "true") << run.out;
    EXPECT_EQ(Value(run.out, "printer-location").find("somewhere"), std::string::npos) << run.out;
    const int job = PrintStream();
    ASSERT_GT(job, 0);
    EXPECT_EQ(Wait(job).state, "completed");
    EXPECT_EQ(program_test::ReadText(server_->Stream(job)), "stream bytes");
}

TEST_F(SecurityTest, AJobIsCancelledByItsOwnerAloneWithoutAPassword) {
    const std::string owner = LoginName();
    const int job = PrintStream(owner, true);
    ASSERT_GT(job, 0);
    ipp_t *byOther = PrinterRequest(IPP_OP_CANCEL_JOB);
    ippAddInteger(byOther, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    EXPECT_EQ(Send(byOther, "/ipp/print", owner + "-not"), kPasswordAsked);
    EXPECT_EQ(Status(job).state, "pending-held");
    ipp_t *byOwner = PrinterRequest(IPP_OP_CANCEL_JOB);
    ippAddInteger(byOwner, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    EXPECT_EQ(Send(byOwner, "/ipp/print", owner), IPP_STATUS_OK);
    EXPECT_EQ(Wait(job).state, "canceled");
    EXPECT_FALSE(fs::exists(server_->Stream(job)));
}

TEST_F(SecurityTest, WebSettingsAndTheLogNeedALogin) {
    EXPECT_EQ(Get("/"), 200);  // the status page stays open
    for (const char *page : {"/config", "/logfile.txt", "/logs", "/addprinter"}) EXPECT_EQ(Get(page), 401) << page;
    EXPECT_EQ(Get("/logfile.txt", "root:not-the-password"), 401);
    // The same port speaks TLS, with a certificate the application made for itself.
    EXPECT_EQ(Get("/", "", "https"), 200);
    EXPECT_EQ(Get("/logfile.txt", "", "https"), 401);
}

TEST_F(SecurityTest, TheApplicationsFilesAreClosedToOtherUsers) {
    const int job = PrintStream();
    ASSERT_GT(job, 0);
    ASSERT_EQ(Wait(job).state, "completed");
    for (const fs::path &path : {server_->Stream(job), server_->State(), server_->Log(), server_->Output(), server_->Spool()}) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & S_IRWXO, 0u) << path << " mode " << std::oct << (info.st_mode & 07777);
    }
    if (geteuid() != 0) return;
    // Started by root, the application goes on as lp, who owns what it writes.
    std::ifstream status("/proc/" + std::to_string(server_->Pid()) + "/status");
    std::string line;
    while (std::getline(status, line) && line.rfind("Uid:", 0) != 0) {}
    const uid_t lp = getpwnam("lp")->pw_uid;
    EXPECT_EQ(line, "Uid:\t" + std::to_string(lp) + "\t" + std::to_string(lp) + "\t" + std::to_string(lp) + "\t" + std::to_string(lp));
    struct stat info {};
    ASSERT_EQ(stat(server_->Stream(job).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, lp);
}

// A printer whose file: device names a folder outside the output directory (an application
// restarted with another output directory) writes nothing there: the device does not open, and
// PAPPL holds the job and retries every few seconds, as for a printer that is off.
TEST_F(SecurityTest, AFileDeviceOutsideTheOutputDirectoryWritesNothing) {
    // A job makes the application save its state, the printer on file://.../out with it.
    const int first = PrintStream();
    ASSERT_GT(first, 0);
    ASSERT_EQ(Wait(first).state, "completed");
    for (int i = 0; i < 100 && program_test::ReadText(server_->State()).find("file://") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::remove(server_->Stream(first));
    server_.reset();
    server_.emplace(dir_, "elsewhere");
    ASSERT_TRUE(server_->Ready()) << program_test::ReadText(dir_ / "app.out");
    const int job = PrintStream();
    ASSERT_GT(job, 0);
    for (int i = 0; i < 100 && program_test::ReadText(server_->Log()).find("not inside the output directory") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(Status(job).state, "completed");
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    EXPECT_NE(program_test::ReadText(server_->Log()).find("not inside the output directory"), std::string::npos);
}

// An IPP request of nothing but collections nested in collections, its length given.
std::string NestedRequest(int levels) {
    auto attribute = [](std::string &out, int tag, const std::string &name, const std::string &value) {
        out += static_cast<char>(tag);
        out += static_cast<char>(name.size() >> 8), out += static_cast<char>(name.size() & 0xff), out += name;
        out += static_cast<char>(value.size() >> 8), out += static_cast<char>(value.size() & 0xff), out += value;
    };
    std::string ipp("\x02\x00\x00\x0b\x00\x00\x00\x01\x01", 9);  // IPP/2.0 Get-Printer-Attributes, operation group
    attribute(ipp, 0x47, "attributes-charset", "utf-8");
    attribute(ipp, 0x48, "attributes-natural-language", "en");
    attribute(ipp, 0x45, "printer-uri", "ipp://localhost/ipp/print");
    attribute(ipp, 0x34, "nested", "");
    for (int i = 1; i < levels; ++i) attribute(ipp, 0x4a, "", "member"), attribute(ipp, 0x34, "", "");
    for (int i = 0; i < levels; ++i) attribute(ipp, 0x37, "", "");
    ipp += '\x03';
    return ipp;
}

// The status line of the answer to a request posted over a plain socket.
std::string PostRaw(int port, const std::string &body) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return "";
    }
    const std::string message = "POST /ipp/print HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t at = 0; at < message.size();) {
        const ssize_t n = send(fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may answer and close before it has read everything
        at += static_cast<std::size_t>(n);
    }
    char answer[256] = {};
    const ssize_t n = recv(fd, answer, sizeof answer - 1, 0);
    close(fd);
    const std::string text(answer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return text.substr(0, text.find("\r\n"));
}

TEST_F(SecurityTest, CollectionsNestedTooDeepAreRefusedAndTheServerServesOn) {
    struct Case {
        int levels;
        const char *status;
    };
    // 32 levels and fewer are read; 7,500 levels once overran a client thread's stack inside
    // libcups, and the length of 100,000 levels is cut off by the refusal, not read whole.
    const Case cases[] = {{3, "HTTP/1.1 200 OK"}, {32, "HTTP/1.1 200 OK"}, {33, "HTTP/1.1 400 Bad Request"},
                          {7500, "HTTP/1.1 400 Bad Request"}, {100000, "HTTP/1.1 400 Bad Request"}};
    for (const Case &c : cases) {
        EXPECT_EQ(PostRaw(server_->Port(), NestedRequest(c.levels)), c.status) << c.levels;
        ASSERT_TRUE(server_->Running()) << c.levels;
    }
    const auto run = Ipp("Get-Printer-Attributes", "");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Value(run.out, "printer-state"), "idle");
}

// ---------------------------------------------------------------------------------------------
// With an administrator: a throwaway user in lpadmin and one outside it, made for the test when
// it runs as root (and removed at its end); skipped otherwise.

class AdminSecurityTest : public SecurityTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making users takes root";
        SecurityTest::SetUp();
        ASSERT_TRUE(adminUser_.Made() && otherUser_.Made());
    }
    static constexpr const char *kPassword = TestUser::kPassword;
    TestUser adminUser_{"bosecadm", true}, otherUser_{"bosecusr", false};
    const std::string &admin_ = adminUser_.name, &other_ = otherUser_.name;
};

TEST_F(AdminSecurityTest, AnAdministratorAdministersAndNoOneElse) {
    EXPECT_EQ(Send(PrinterRequest(IPP_OP_PAUSE_PRINTER), "/ipp/print", admin_, "wrong"), kPasswordAsked);
    EXPECT_EQ(Send(PrinterRequest(IPP_OP_PAUSE_PRINTER), "/ipp/print", other_, kPassword), IPP_STATUS_ERROR_FORBIDDEN);
    EXPECT_EQ(Value(Ipp("Get-Printer-Attributes", "").out, "printer-state"), "idle");
    EXPECT_EQ(Send(PrinterRequest(IPP_OP_PAUSE_PRINTER), "/ipp/print", admin_, kPassword), IPP_STATUS_OK);
    EXPECT_EQ(Value(Ipp("Get-Printer-Attributes", "").out, "printer-state"), "stopped");
    EXPECT_EQ(Send(PrinterRequest(IPP_OP_RESUME_PRINTER), "/ipp/print", admin_, kPassword), IPP_STATUS_OK);
    EXPECT_EQ(Get("/logfile.txt", admin_ + ":" + kPassword), 206);  // PAPPL sends the log as partial content
    EXPECT_EQ(Get("/logfile.txt", other_ + ":" + kPassword), 403);
}

TEST_F(AdminSecurityTest, CreatePrinterTakesFileDevicesInsideTheOutputDirectoryAlone) {
    // The folders belong to the user the application runs as, so that only where they lie counts.
    struct stat owner {};
    ASSERT_EQ(stat(server_->Output().c_str(), &owner), 0);
    for (const fs::path &folder : {dir_ / "outside", server_->Output() / "proofs"}) {
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), owner.st_uid, owner.st_gid), 0);
    }
    fs::create_directory_symlink(dir_ / "outside", server_->Output() / "link");
    struct Case {
        std::string uri;
        ipp_status_t status;
    };
    const std::string out = server_->Output().string();
    const Case cases[] = {
        {"file://" + (dir_ / "outside").string(), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"file:///etc", IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"file://" + out + "/../outside", IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"file://" + out + "/link", IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"file://" + out + "/link/deeper", IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
        {"file://" + out + "/proofs", IPP_STATUS_OK},
    };
    int n = 0;
    for (const Case &c : cases)
        EXPECT_EQ(Send(CreatePrinter("p" + std::to_string(++n), c.uri), "/ipp/system", admin_, kPassword), c.status) << c.uri;
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
}

}  // namespace
