// The printer application end to end: a bandout-app server on a free port of localhost with a
// printer on a file: device, PDF and JPEG jobs submitted to it with ipptool.
//   AppPdfJob/3 pages at 600 dpi   wall time from the submission of the job to the last byte of
//                                  its stream (the file: device renames the finished stream)
//   AppPdfJob/20 pages at 300 dpi  the same, with pages per minute as a counter
//   AppJpegJob/600 dpi             the first page as a JPEG of 300 pixels an inch (2480 x 3508),
//                                  read by the application's own reader and scaled to fit A4
// Each run's counters hold the server's own CPU time per page (user + system, from
// /proc/<pid>/stat before and after the job: poppler's rendering, separation, halftoning, coding
// and writing together), and beside it PopplerRender gives poppler's rendering alone of the same
// pages in this process, at the resolution and with the hints the application's PDF filter uses.
//
// The document: A4 pages of colour gradients, tinted boxes and text, made by Ghostscript.
#include <benchmark/benchmark.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app_server.h"

namespace {

namespace fs = std::filesystem;

fs::path WorkDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "app_bench";
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A PDF of the given number of A4 pages, made once.
fs::path Document(int pages) {
    const fs::path pdf = WorkDir() / ("doc-" + std::to_string(pages) + ".pdf");
    if (fs::exists(pdf)) return pdf;
    const fs::path ps = WorkDir() / ("doc-" + std::to_string(pages) + ".ps");
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 11 scalefont setfont\n";
    for (int page = 1; page <= pages; ++page) {
        // Gradients down the page in three hues, tinted boxes and lines of text.
        out << "0 1 199 { /i exch def i 200 div 1 i 200 div sub " << (page % 3) * 0.3
            << " setrgbcolor 40 i 2 mul 60 add 170 2 rectfill 1 i 200 div sub 0.6 i 200 div setrgbcolor 215 i 2 mul 60 add 170 2 "
               "rectfill i 200 div dup dup setrgbcolor 390 i 2 mul 60 add 165 2 rectfill } for\n"
               "0 1 11 { /j exch def j 12 div 0.5 1 j 12 div sub setrgbcolor j 45 mul 40 add 480 40 120 rectfill } for\n"
               "0 setgray 0 1 19 { /k exch def 40 780 k 14 mul sub moveto (Page "
            << page << ": the quick brown fox jumps over the lazy dog, 0123456789.) show } for\nshowpage\n";
    }
    out.close();
    const std::string command = std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() +
                                " " + ps.string();
    if (std::system(command.c_str()) != 0) return {};
    return pdf;
}

// User + system CPU time of a process in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Server {
  public:
    Server() : dir_(WorkDir() / "server"), app_(dir_) {}
    app_test::AppServer &App() { return app_; }
    fs::path Dir() const { return dir_; }

  private:
    fs::path dir_;
    app_test::AppServer app_;
};

Server &TheServer() {
    static Server server;
    return server;
}

// The first page of the document as a JPEG of 300 pixels an inch, made once.
fs::path Photo() {
    const fs::path jpeg = WorkDir() / "page.jpg";
    if (fs::exists(jpeg)) return jpeg;
    const fs::path pdf = Document(3);
    const std::string command = std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -dJPEGQ=90 -r300 " +
                                "-dFirstPage=1 -dLastPage=1 -sOutputFile=" + jpeg.string() + " " + pdf.string();
    if (pdf.empty() || std::system(command.c_str()) != 0) return {};
    return jpeg;
}

// Submits a document with Print-Job on A4 at the resolution; false when ipptool fails.
bool Submit(const fs::path &document, const char *format, int resolution) {
    const fs::path test = WorkDir() / "print.test";
    std::ofstream(test) << "{\nNAME \"Print-Job\"\nOPERATION Print-Job\nGROUP operation-attributes-tag\n"
                           "ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n"
                           "ATTR uri printer-uri $uri\nATTR name requesting-user-name $user\n"
                           "ATTR mimeMediaType document-format "
                        << format << "\nGROUP job-attributes-tag\nATTR keyword media iso_a4_210x297mm\nATTR resolution printer-resolution "
                        << resolution << "dpi\nATTR enum print-quality 4\nFILE " << document.string() << "\nSTATUS successful-ok\n}\n";
    const std::string command = "ipptool -q " + TheServer().App().Uri() + " " + test.string();
    return std::system(command.c_str()) == 0;
}

// Prints the document of `pages` pages once an iteration.
void TimeJobs(benchmark::State &state, const fs::path &document, const char *format, int pages, int resolution) {
    Server &server = TheServer();
    if (document.empty() || !server.App().Ready()) {
        state.SkipWithError("no document or no server");
        return;
    }
    static int job = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds(server.App().Pid());
        const auto start = std::chrono::steady_clock::now();
        if (!Submit(document, format, resolution)) {
            state.SkipWithError("Print-Job failed");
            return;
        }
        const fs::path stream = server.App().Stream(++job);
        while (!fs::exists(stream)) {
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
                state.SkipWithError("the stream did not come");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += ProcessCpuSeconds(server.App().Pid()) - cpuBefore;
        fs::remove(stream);
    }
    const double allPages = static_cast<double>(pages) * static_cast<double>(state.iterations());
    state.counters["app_cpu_s/page"] = cpu / allPages;
    state.counters["pages_per_min"] = allPages * 60 / wall;
}

void BM_AppPdfJob(benchmark::State &state) {
    const int pages = static_cast<int>(state.range(0)), resolution = static_cast<int>(state.range(1));
    TimeJobs(state, Document(pages), "application/pdf", pages, resolution);
}
BENCHMARK(BM_AppPdfJob)->Args({3, 600})->Args({20, 300})->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

void BM_AppJpegJob(benchmark::State &state) { TimeJobs(state, Photo(), "image/jpeg", 1, static_cast<int>(state.range(0))); }
BENCHMARK(BM_AppJpegJob)->Arg(600)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// poppler's rendering of the same pages in this process, as the application's PDF filter renders
// them (antialiased ARGB at the job's resolution); CPU time per page.
void BM_PopplerRender(benchmark::State &state) {
    const int resolution = static_cast<int>(state.range(0));
    const fs::path pdf = Document(3);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pdf.string()));
    if (!document) {
        state.SkipWithError("the document does not load");
        return;
    }
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    int page = 0;
    const double cpuBefore = ProcessCpuSeconds(getpid());
    for (auto _ : state) {
        std::unique_ptr<poppler::page> p(document->create_page(page++ % document->pages()));
        poppler::image image = renderer.render_page(p.get(), resolution, resolution);
        benchmark::DoNotOptimize(image.const_data());
    }
    state.counters["cpu_s/page"] = (ProcessCpuSeconds(getpid()) - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PopplerRender)->Arg(600)->Arg(300)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
