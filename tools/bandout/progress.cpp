/*
 * Draws a status line over itself on standard error. Finish, which the destructor also calls,
 * erases it and does nothing if no line is drawn, so it may be called repeatedly.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace tools {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
}

Progress::Progress() : shown_(isatty(STDERR_FILENO) == 1), last_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Finish(); }

void Progress::Update(const std::string &label, long long done, long long total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first update draws at once; later ones within the interval are dropped.
    if (drawn_ && now - last_ < kRedrawInterval) return;
    last_ = now;
    drawn_ = true;
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    std::fprintf(stderr, "\r%s: %3d%% (%lld of %lld lines)\033[K", label.c_str(), percent, done, total);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

}  // namespace tools
