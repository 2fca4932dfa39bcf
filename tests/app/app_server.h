// A printer application started for one test: on a free port of localhost, its state, spool and
// output folder in the test's directory, and a printer on a file: device there. The guard stops it
// (SIGTERM, then SIGKILL) when it goes out of scope, also when the test fails.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace app_test {

namespace fs = std::filesystem;

// A port the kernel has just handed out and taken back.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

inline bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A child process in its own process group, stopped with the whole group.
class Child {
  public:
    Child() = default;
    ~Child() { Stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool Start(const std::vector<std::string> &argv, const fs::path &output) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (FILE *out = std::freopen(output.c_str(), "w", stdout)) dup2(fileno(out), STDERR_FILENO);
            std::vector<char *> args;
            for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid_ > 0;
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    void Stop() {
        if (!Running()) return;
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Running()) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// The application under test: the build's, or another one named by BANDOUT_APP_PROGRAM (the
// installed package's, as the package check runs these tests against it).
inline std::string AppProgram() {
    const char *other = std::getenv("BANDOUT_APP_PROGRAM");
    return other && *other ? other : APP_PROGRAM;
}

class AppServer {
  public:
    // Starts the application; Ready() tells whether it answers. Its printers' streams go to the
    // folder `output` of the test's directory, and its jobs are calibrated from the build's tables. Its control socket is in the temporary folder, where
    // the service user may make it and its path stays short; `options` ("NAME=VALUE") are given in
    // place of the fixture's own of the same name, "NAME=" leaves the fixture's out.
    explicit AppServer(const fs::path &dir, const std::string &output = "out", const std::vector<std::string> &options = {})
        : dir_(dir), output_(dir / output), port_(FreePort()),
          socket_(fs::temp_directory_path() / ("bandout-app-test-" + std::to_string(getpid()) + "-" + std::to_string(port_) + ".sock")) {
        fs::create_directories(output_);
        std::vector<std::string> given = {"server-port=" + std::to_string(port_), "state-file=" + State().string(),
                                          "output-directory=" + Output().string(), "spool-directory=" + Spool().string(),
                                          "log-file=" + Log().string(), "log-level=info", "control-socket=" + socket_.string(),
                                          std::string("tables-directory=") + BANDOUT_TABLES_DIR};
        for (const std::string &option : options) {
            const std::string name = option.substr(0, option.find('=') + 1);
            std::erase_if(given, [&](const std::string &each) { return each.rfind(name, 0) == 0; });
            if (option.size() > name.size()) given.push_back(option);
        }
        std::vector<std::string> argv = {AppProgram(), "server"};
        for (const std::string &option : given) argv.insert(argv.end(), {"-o", option});
        child_.Start(argv, dir / "app.out");
        for (int i = 0; i < 200 && child_.Running() && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~AppServer() {
        child_.Stop();
        std::error_code ignored;
        fs::remove(socket_, ignored);  // left behind by a server that had to be killed
    }
    bool Ready() { return child_.Running() && Accepts(port_); }
    bool Running() { return child_.Running(); }
    void Stop() { child_.Stop(); }
    pid_t Pid() const { return child_.Pid(); }

    int Port() const { return port_; }
    std::string Uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }
    fs::path Output() const { return output_; }
    fs::path State() const { return dir_ / "app.state"; }
    fs::path Spool() const { return dir_ / "spool"; }
    // A job's stream: `end` is "" for a completed job, ".canceled" or ".failed" for one that was not.
    fs::path Stream(int job, const std::string &end = "") const { return Output() / ("job-" + std::to_string(job) + ".prn" + end); }
    fs::path Log() const { return dir_ / "app.log"; }
    fs::path Socket() const { return socket_; }

  private:
    fs::path dir_, output_;
    int port_;
    fs::path socket_;
    Child child_;
};

// A private cupsd for one test: its configuration, spool, cache, state and logs in the test's
// directory, listening on a free port of 127.0.0.1 alone, anyone on it allowed to administer it.
// The guard stops it when it goes out of scope, also when the test fails.
class CupsDaemon {
  public:
    CupsDaemon(const std::string &cupsd, const fs::path &dir) : dir_(dir), port_(FreePort()) {
        for (const char *sub : {"spool", "cache", "state", "tmp", "log"}) fs::create_directories(dir / sub);
        // Filters run as cupsd's unprivileged user and write their temporary files here.
        fs::permissions(dir / "tmp", fs::perms::all | fs::perms::sticky_bit);
        std::ofstream(dir / "cupsd.conf") << "Listen 127.0.0.1:" << port_
                                          << "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        const std::string d = dir.string();
        std::ofstream(dir / "cups-files.conf") << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d
                                               << "/cache\nStateDir " << d << "/state\nTempDir " << d << "/tmp\nErrorLog " << d
                                               << "/log/error_log\nAccessLog " << d << "/log/access_log\nPageLog " << d
                                               << "/log/page_log\nPrintcap " << d << "/printcap\nSandboxing relaxed\nFileDevice Yes\n";
        child_.Start({cupsd, "-f", "-c", (dir / "cupsd.conf").string(), "-s", (dir / "cups-files.conf").string()},
                     dir / "cupsd.out");
        for (int i = 0; i < 200 && child_.Running() && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool Ready() { return child_.Running() && Accepts(port_); }

    // The server argument of CUPS's commands (-h).
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path ErrorLog() const { return dir_ / "log" / "error_log"; }

  private:
    fs::path dir_;
    int port_;
    Child child_;
};

}  // namespace app_test
