#include "job_output.h"

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "library_module.h"
#include "mode_tables.h"

namespace host {

bool JobOutput::Open(std::string &error) {
    if (handle_) return true;
    module_ = OutputLibraryModule();
    if (!module_) return Fail(error, "cannot find the module handle of the output library");
    handle_.emplace();
    if (!handle_->Opened()) return Fail(error, "cannot open an output session");
    return true;
}

bool JobOutput::StartPage(const JobMode &mode, const PageSpan &span, std::string &error) {
    if (started_ && mode_.continuous && !SameMode(mode_, mode) && !EndJob(error)) return false;
    if (!Open(error)) return false;
    params_ = ParametersFor(mode, module_);
    if (!started_) {
        if (const std::uint16_t status = OutputInit(handle_->Handle(), &params_); OutputFailed(status))
            return Fail(error, "the output library refused the job's mode (status " + StatusText(status) + ")");
        started_ = true;
    }
    if (const std::uint16_t status = OutputInitPart(handle_->Handle(), &params_); OutputFailed(status))
        return Fail(error, "the output library cannot set up the page (status " + StatusText(status) + ")");
    mode_ = mode;
    span_ = span;
    pageHasLine_ = false;
    return true;
}

bool JobOutput::OutputLine(RasterLine &line, std::string &error) {
    pageHasLine_ = true;
    return Send(OutputProduce(handle_->Handle(), &line, &list_), "OutputProduce", error);
}

bool JobOutput::EndPage(std::int32_t feedLength, std::string &error) {
    // The library opens a page (its header) with the page's first line, and a line without ink
    // goes out as nothing more: one blank line makes an all-blank page a header and, in continuous
    // mode, its form feed, where otherwise it would vanish or, first in a roll job, leave its form
    // feed's header to be read as the close of the next page.
    if (!pageHasLine_) {
        RasterLine blank{};
        blank.lineNumber = span_.firstLine;
        for (int p = 0; p < modes::kColourPlanes; ++p)
            blank.planeLines[p] = PlaneLine{nullptr, static_cast<std::int16_t>(span_.lineWidth), 0, 0, 0};
        if (!OutputLine(blank, error)) return false;
    }
    if (!mode_.continuous) return Send(OutputFlush(handle_->Handle(), &list_), "OutputFlush", error);
    return Send(OutputFormFeed(handle_->Handle(), &list_, feedLength), "OutputFormFeed", error);
}

bool JobOutput::ShutDown(std::string &error) {
    const bool ended = !started_ || EndJob(error);
    handle_.reset();
    return ended;
}

// A continuous job ends with OutputFlush, which hands back nothing but releases the buffers.
bool JobOutput::EndJob(std::string &error) {
    started_ = false;
    return !mode_.continuous || Send(OutputFlush(handle_->Handle(), &list_), "OutputFlush", error);
}

bool JobOutput::Send(std::uint16_t status, const char *call, std::string &error) {
    if (OutputFailed(status)) return Fail(error, std::string(call) + " failed with status " + StatusText(status));
    int writeError = 0;
    const bool written = SendAndComplete(handle_->Handle(), *list_, [&](const std::uint8_t *bytes, std::size_t length) {
        if (writer_(std::span<const std::uint8_t>(bytes, length))) return true;
        writeError = errno;
        return false;
    });
    if (!written) return Fail(error, std::string("cannot write to the printer: ") + std::strerror(writeError));
    return true;
}

}  // namespace host
