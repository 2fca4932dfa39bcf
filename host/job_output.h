// The send-and-complete loop of a job: the output handle opened with the job, the job and its pages
// started in their modes, raster lines handed to the library and every command piece it returns
// written through the host's writer, the pages ended and the job shut down.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "bandout.h"
#include "job_mode.h"
#include "open_handle.h"
#include "page_geometry.h"

namespace host {

// Writes the whole of a command piece; false when it cannot, with errno telling why.
using PieceWriter = std::function<bool(std::span<const std::uint8_t>)>;

class JobOutput {
  public:
    explicit JobOutput(PieceWriter writer) : writer_(std::move(writer)) {}
    JobOutput(const JobOutput &) = delete;
    JobOutput &operator=(const JobOutput &) = delete;

    // Finds the output library's module and opens the handle, once; StartPage does it when it has not
    // been done.
    bool Open(std::string &error);
    // A continuous job keeps the mode of its first page, so a page in another mode ends that job
    // and starts a new one; a page in normal mode is set up afresh by OutputInitPart anyway.
    bool StartPage(const JobMode &mode, const PageSpan &span, std::string &error);
    bool OutputLine(RasterLine &line, std::string &error);
    // Ends the page: with OutputFlush in normal mode, with a form feed of feedLength lines on a roll
    // (whole bands: a band that reaches past the feed length is not sent). A page that was given no
    // line (all blank) is given one blank line first: a blank page is still a page, with its header
    // in the stream and its sheet ejected.
    bool EndPage(std::int32_t feedLength, std::string &error);
    bool ShutDown(std::string &error);

  private:
    bool EndJob(std::string &error);
    bool Send(std::uint16_t status, const char *call, std::string &error);

    PieceWriter writer_;
    std::optional<OpenHandle> handle_;  // opened with the first page
    bool started_ = false;  // OutputInit done and the job not yet ended
    void *module_ = nullptr;
    JobParameters params_{};
    JobMode mode_{};
    PageSpan span_{};
    bool pageHasLine_ = false;  // a line of the page in progress reached the library
    CommandList *list_ = nullptr;
};

}  // namespace host
