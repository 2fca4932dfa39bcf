// The names the printer application still prints with, on the host pipeline (host/), until the
// application itself moves onto it.
#pragma once

#include <string>

#include "header_mapping.h"
#include "job_output.h"
#include "page_buffers.h"
#include "page_geometry.h"

namespace cupsfilter {

using host::kDefaultMedia;
using host::kDefaultQuality;
using host::kDefaultResolution;
using host::kNamedQualities;
using host::kResolutions;
using host::LineSink;
using host::RasterInput;
inline constexpr unsigned kMaxWidth = host::kMaxLineWidth;

class OutputSession : public host::JobOutput {
  public:
    using JobOutput::JobOutput;
    bool StartPage(const PageMode &mode, std::string &error) {
        mode_ = mode;
        return JobOutput::StartPage(mode.Job(), error);
    }
    bool EndPage(std::string &error) { return JobOutput::EndPage(mode_.FeedLength(), error); }

  private:
    PageMode mode_;
};

struct PageBuffers : host::PageBuffers {
    bool FinishPage(const PageMode &, const LineSink &sink) { return host::PageBuffers::FinishPage(sink); }
};

}  // namespace cupsfilter
