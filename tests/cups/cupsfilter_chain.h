// The chain of CUPS filters as `cupsfilter` runs it from a document to a printer stream, with the
// built filter in place of an installed one: the tests that print documents through the whole
// chain (pdftopdf, Ghostscript, the filter) share it. The including test defines FILTER_PROGRAM,
// CUPSFILTER and PPD_FILE (the build tree's PPD).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace cupstest {

namespace fs = std::filesystem;

// The filter directory the chain runs from: the system's filters and the built filter beside them,
// in place of an installed filter of the same name, which the installed package would bring.
class Chain {
  public:
    explicit Chain(const fs::path &dir) : dir_(dir) {
        const fs::path serverBin = dir / "server-bin";
        fs::create_directories(serverBin / "filter");
        for (const auto &entry : fs::directory_iterator("/usr/lib/cups"))
            if (entry.path().filename() != "filter") fs::create_symlink(entry.path(), serverBin / entry.path().filename());
        for (const auto &entry : fs::directory_iterator("/usr/lib/cups/filter"))
            if (entry.path().filename() != "rastertobandout")
                fs::create_symlink(entry.path(), serverBin / "filter" / entry.path().filename());
        fs::create_symlink(FILTER_PROGRAM, serverBin / "filter" / "rastertobandout");
        std::ofstream(dir / "cups-files.conf") << "ServerBin " << serverBin.string() << "\n";
    }
    // The command that runs the chain to the given output type (`-m type`, with `-e` for the printer's
    // stream through the PPD's filter) with the queue's PPD and the job's options.
    std::string Command(const std::string &output, const std::string &options, const fs::path &ppd = PPD_FILE) const {
        return std::string(CUPSFILTER) + " -c " + (dir_ / "cups-files.conf").string() + " -p " + ppd.string() + " " + output +
               " " + options;
    }

  private:
    fs::path dir_;
};

}  // namespace cupstest
