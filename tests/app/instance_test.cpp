// Instances of the printer application side by side: each server's control socket, log and spool
// beside its own state file, sub-commands reaching the server their options name and starting
// none, nothing left behind by a stopped server, every option's value checked before anything
// starts, --help listing the options, and the log a file whose web page is for administrators.
#include <pwd.h>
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

// Options that leave the fixture's control socket, spool and log to the application's defaults,
// which lie beside the state file.
const std::vector<std::string> kBesideTheState = {"control-socket=", "spool-directory=", "log-file="};

class InstanceTest : public program_test::ProgramTest {
  protected:
    // A folder with a short path: a socket's path must fit its address, which the folder of the
    // test, named for it, would not.
    void SetUp() override {
        ProgramTest::SetUp();
        short_ = fs::temp_directory_path() / ("bo-inst-" + std::to_string(getpid()));
        fs::remove_all(short_);
        fs::create_directories(short_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(short_);
        ProgramTest::TearDown();
    }

    // A folder for a server's state file, which the service user (lp, when the tests run as root)
    // may write: the server makes its control socket there once it has become that user.
    fs::path ServerFolder(const std::string &name) {
        const fs::path folder = short_ / name;
        fs::create_directories(folder);
        if (geteuid() == 0) {
            const passwd *lp = getpwnam("lp");
            EXPECT_TRUE(lp && chown(folder.c_str(), lp->pw_uid, lp->pw_gid) == 0);
        }
        return folder;
    }

    // PAPPL's main loop leaves the options it parsed unfreed when a sub-command returns, which the
    // leak checker of the sanitizer build reports at exit: the sub-commands run without it, the
    // servers keep it.
    program_test::ProgramRun App(const std::string &arguments) {
        return RunCommand("ASAN_OPTIONS=detect_leaks=0 " + AppProgram() + " " + arguments);
    }

    // The curl status of a GET of the server's web page, and its body.
    std::pair<int, std::string> Get(int port, const std::string &page, const std::string &credentials) {
        const fs::path body = dir_ / "page.txt";
        const auto run = RunCommand("curl -s -o " + body.string() + " -w '%{http_code}' " +
                                    (credentials.empty() ? "" : "-u '" + credentials + "' ") + "http://localhost:" + std::to_string(port) +
                                    page);
        return {run.out.empty() ? 0 : std::stoi(run.out), program_test::ReadText(body)};
    }

    fs::path short_;
};

bool IsSocket(const fs::path &path, mode_t *mode = nullptr) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    if (mode) *mode = info.st_mode & 07777;
    return true;
}

// Processes of this build's application that are servers a sub-command started on its own.
int PrivateServers() {
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = program_test::ReadText(entry.path() / "cmdline");
        if (cmdline.rfind(AppProgram(), 0) == 0 && cmdline.find("private-server") != std::string::npos) ++count;
    }
    return count;
}

TEST_F(InstanceTest, TwoServersWithTheirOwnStateFilesEachAnswerTheirOwnSubcommands) {
    const fs::path a = ServerFolder("a"), b = ServerFolder("b");
    AppServer first(a, "out", kBesideTheState), second(b, "out", kBesideTheState);
    ASSERT_TRUE(first.Ready()) << program_test::ReadText(a / "app.out");
    ASSERT_TRUE(second.Ready()) << program_test::ReadText(b / "app.out");
    for (const fs::path &folder : {a, b}) {
        mode_t mode = 0;
        EXPECT_TRUE(IsSocket(folder / "app.sock", &mode)) << folder;
        EXPECT_EQ(mode, 0600u) << folder;
        EXPECT_TRUE(fs::is_directory(folder / "app.spool")) << folder;
        EXPECT_NE(program_test::ReadText(folder / "app.log").find("Listening for connections on '" + (folder / "app.sock").string()),
                  std::string::npos)
            << folder;
    }
    const auto add = App("add -d second -m bandout -v file://" + (b / "out").string() + " -o state-file=" + (b / "app.state").string());
    ASSERT_EQ(add.status, 0) << add.out << add.err;
    struct Case {
        std::string option, printers;
    };
    const Case cases[] = {
        {"state-file=" + (a / "app.state").string(), "bandout\n"},
        {"state-file=" + (b / "app.state").string(), "bandout\nsecond\n"},
        {"control-socket=" + (a / "app.sock").string(), "bandout\n"},
        {"control-socket=" + (b / "app.sock").string(), "bandout\nsecond\n"},
    };
    for (const Case &c : cases) {
        const auto run = App("printers -o " + c.option);
        EXPECT_EQ(run.status, 0) << c.option << run.err;
        EXPECT_EQ(run.out, c.printers) << c.option;
    }
    // A second server on a state file already served is refused before it takes the socket.
    AppServer again(a, "out", kBesideTheState);
    EXPECT_FALSE(again.Running());
    EXPECT_NE(program_test::ReadText(a / "app.out").find("a server is already running at " + (a / "app.sock").string()), std::string::npos);
    EXPECT_EQ(App("printers -o state-file=" + (a / "app.state").string()).out, "bandout\n");
}

TEST_F(InstanceTest, ASubcommandWithoutItsServerFailsAndStartsNone) {
    const fs::path document = short_ / "doc.prn";
    std::ofstream(document) << "stream bytes";
    const fs::path socket = short_ / "none.sock";
    const std::string where = " -o state-file=" + (short_ / "none.state").string();
    const std::vector<std::string> subcommands = {"printers",  "status", "shutdown", "jobs", "default", "cancel -a", "pause -d bandout",
                                                  "add -d x -m bandout -v file:///tmp", "submit " + document.string()};
    for (const std::string &subcommand : subcommands) {
        const auto run = App(subcommand + where);
        EXPECT_EQ(run.status, 1) << subcommand << run.out << run.err;
        EXPECT_NE(run.err.find("bandout-app: no server is running at " + socket.string()), std::string::npos) << subcommand << run.err;
        EXPECT_FALSE(fs::exists(socket)) << subcommand;
    }
    EXPECT_EQ(PrivateServers(), 0);
}

TEST_F(InstanceTest, AStoppedServerLeavesNoTemporaryFolderOrSocketBehind) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "running the server as another user takes root and setpriv";
    TestUser user("boinst", false);
    ASSERT_TRUE(user.Made());
    const passwd *entry = getpwnam(user.name.c_str());
    ASSERT_NE(entry, nullptr);
    const uid_t uid = entry->pw_uid;
    const fs::path home = short_ / "home";
    fs::create_directories(home);
    ASSERT_EQ(chown(home.c_str(), uid, entry->pw_gid), 0);
    // The user's server with every default: its state and log in ~/.config, its spool folder
    // temporary, its socket the user's own in the temporary folder.
    const int port = FreePort();
    Child server;
    ASSERT_TRUE(server.Start({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(entry->pw_gid),
                              "--init-groups", "/usr/bin/env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string(), AppProgram(), "server",
                              "-o", "server-port=" + std::to_string(port)},
                             short_ / "user.out"));
    for (int i = 0; i < 200 && server.Running() && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Accepts(port)) << program_test::ReadText(short_ / "user.out");
    const std::string log = program_test::ReadText(home / ".config" / "bandout-app.log");
    const std::string marker = "Spooling in ";
    const std::size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << log;
    const fs::path spool = log.substr(at + marker.size(), log.find(", removed at exit", at) - at - marker.size());
    const fs::path socket = fs::temp_directory_path() / ("bandout-app" + std::to_string(uid) + ".sock");
    EXPECT_EQ(spool.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(fs::is_directory(spool)) << spool;
    EXPECT_TRUE(IsSocket(socket)) << socket;
    EXPECT_TRUE(fs::exists(home / ".config" / "bandout-app.state"));
    server.Stop();
    EXPECT_FALSE(fs::exists(spool)) << spool;
    EXPECT_FALSE(fs::exists(socket)) << socket;
}

TEST_F(InstanceTest, AnOptionsBadValueEndsTheApplicationBeforeItStarts) {
    const fs::path file = short_ / "a-file";
    std::ofstream(file) << "kept";
    const std::string longName = "/" + std::string(120, 's');
    struct Case {
        std::string subcommand, options, said;  // what the message begins with, after "bandout-app: -o "
    };
    const Case cases[] = {
        {"server", "server-port=abc", "server-port takes"},
        {"server", "server-port=0", "server-port takes"},
        {"server", "server-port=65536", "server-port takes"},
        {"server", "server-port=-1", "server-port takes"},
        {"server", "log-level=verbose", "log-level takes"},
        {"server", "log-file=" + short_.string(), "log-file takes"},
        {"server", "tls=maybe", "tls takes"},
        {"server", "tls=yes' -o 'listen-hostname=printer.example", "tls=yes takes"},
        {"server", "user=bo-no-such-user", "user takes"},
        {"server", "admin-group=bo-no-such-group", "admin-group takes"},
        {"server", "auth-service=bo-no-such-service", "auth-service takes"},
        {"server", "auth-service=../shadow", "auth-service takes"},
        {"server", "listen-hostname=bad_host", "listen-hostname takes"},
        {"server", "state-file=" + short_.string(), "state-file takes"},
        {"server", "spool-directory=" + file.string(), "spool-directory takes"},
        {"server", "output-directory=" + file.string(), "output-directory takes"},
        {"server", "tables-directory=" + file.string(), "tables-directory takes"},
        {"server", "control-socket=relative.sock", "control-socket takes"},
        {"server", "control-socket=" + file.string(), "control-socket takes"},
        {"server", "control-socket=" + longName, "control-socket takes"},
        {"server", "state-file=" + (short_ / std::string(110, 'n')).string() + ".state", "control-socket takes"},
        {"server", "no-such-option=1", "no-such-option is not an option"},
        {"printers", "control-socket=relative.sock", "control-socket takes"},
        {"printers", "state-file=" + short_.string(), "state-file takes"},
    };
    const std::string fallback = " -o state-file=" + (short_ / "bad.state").string() + " -o server-port=" + std::to_string(FreePort());
    for (const Case &c : cases) {
        const auto run = App(c.subcommand + fallback + " -o '" + c.options + "'");
        EXPECT_EQ(run.status, 2) << c.options << run.err;
        EXPECT_EQ(run.err.rfind("bandout-app: -o " + c.said, 0), 0u) << c.options << run.err;
    }
    // Nothing was made: no state, log, spool, socket or calibration folder, and the file named as a socket is whole.
    for (const char *name : {"bad.state", "bad.log", "bad.spool", "bad.sock", "bad.calibration"}) EXPECT_FALSE(fs::exists(short_ / name)) << name;
    EXPECT_EQ(program_test::ReadText(file), "kept");
}

// What --help gives for an option: the value on the "default:" line after the option's own.
std::string DefaultIn(const std::string &help, const std::string &option) {
    const std::size_t at = help.find("\n  " + option + " ");
    const std::string marker = "default: ";
    const std::size_t value = at == std::string::npos ? std::string::npos : help.find(marker, at);
    if (value == std::string::npos) return "(not listed)";
    return help.substr(value + marker.size(), help.find('\n', value) - value - marker.size());
}

TEST_F(InstanceTest, HelpListsTheSubcommandsAndEveryOptionWithItsDefault) {
    struct Option {
        const char *name, *rootDefault;
    };
    const Option options[] = {
        {"server-port", "8631"},
        {"listen-hostname", "localhost"},
        {"log-file", "/var/log/bandout-app/bandout-app.log"},
        {"log-level", "info"},
        {"spool-directory", "/var/spool/bandout-app"},
        {"state-file", "/var/lib/bandout-app/bandout-app.state"},
        {"output-directory", "/var/spool/bandout-app/output"},
        {"control-socket", "/run/bandout-app/bandout-app.sock"},
        {"tables-directory", BANDOUT_INSTALLED_TABLES},
        {"auth-service", "login"},
        {"admin-group", "lpadmin"},
        {"user", "lp"},
        {"tls", "only"},
    };
    for (const char *asked : {"--help", "-h", "server --help"}) {
        const auto run = App(asked);
        EXPECT_EQ(run.status, 0) << asked << run.err;
        for (const char *subcommand : {"Sub-commands:", "\n  server ", "\n  printers ", "\n  submit "})
            EXPECT_NE(run.out.find(subcommand), std::string::npos) << asked << subcommand;
        for (const Option &option : options) {
            const std::string given = DefaultIn(run.out, option.name);
            if (geteuid() == 0) {
                EXPECT_EQ(given, option.rootDefault) << asked << " " << option.name;
            } else {
                EXPECT_NE(given, "(not listed)") << asked << " " << option.name;
            }
        }
    }
}

TEST_F(InstanceTest, TheLogIsAFileByDefaultAndItsPageIsForAdministratorsAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "making users takes root";
    TestUser admin("boinsadm", true), other("boinsusr", false);
    ASSERT_TRUE(admin.Made() && other.Made());
    const std::string adminLogin = admin.name + ":" + TestUser::kPassword, otherLogin = other.name + ":" + TestUser::kPassword;
    struct Case {
        std::string logOption;  // "log-file=" leaves the default
        bool toFile;
    };
    for (const Case &c : {Case{"log-file=", true}, Case{"log-file=-", false}}) {
        const fs::path folder = dir_ / (c.toFile ? "default" : "stderr");
        fs::create_directories(folder);
        AppServer server(folder, "out", {c.logOption});
        ASSERT_TRUE(server.Ready()) << program_test::ReadText(folder / "app.out");
        const std::string line = "Listening for connections on 'localhost:" + std::to_string(server.Port()) + "'";
        EXPECT_EQ(program_test::ReadText(folder / "app.log").find(line) != std::string::npos, c.toFile) << c.logOption;
        EXPECT_EQ(program_test::ReadText(folder / "app.out").find(line) != std::string::npos, !c.toFile) << c.logOption;
        if (!c.toFile) {
            EXPECT_EQ(Get(server.Port(), "/logs", adminLogin).first, 404);
            continue;
        }
        const auto page = Get(server.Port(), "/logs", adminLogin);
        EXPECT_EQ(page.first, 200);
        EXPECT_NE(page.second.find("logfile.txt"), std::string::npos) << page.second;
        const auto text = Get(server.Port(), "/logfile.txt", adminLogin);
        EXPECT_EQ(text.first, 206);
        EXPECT_NE(text.second.find(line), std::string::npos);
        for (const char *refused : {"/logs", "/logfile.txt"}) {
            const auto asOther = Get(server.Port(), refused, otherLogin);
            EXPECT_EQ(asOther.first, 403) << refused;
            EXPECT_EQ(asOther.second.find(line), std::string::npos) << refused;
            EXPECT_EQ(Get(server.Port(), refused, "").first, 401) << refused;
        }
    }
}

}  // namespace
