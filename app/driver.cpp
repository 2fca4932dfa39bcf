#include "driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "file_device.h"
#include "ink_adjustments.h"
#include "job_mode.h"
#include "job_output.h"
#include "page_buffers.h"
#include "page_mode.h"
#include "printer_status.h"
#include "shutdown.h"
#include "socket_device.h"

namespace bandoutapp {

namespace {

using host::PageMode;
using host::RasterInput;

// The first size is also the one DriverCallback reports as loaded in both sources, so the order of
// this list decides the default paper.
constexpr const char *kMediaSizes[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in", "iso_a5_148x210mm"};
// Cut sheets come from the tray, continuous paper from the roll: a job on the roll feeds its
// pages without gaps, each ending at a whole band.
constexpr const char *kSheetSource = "main";
// ModeOfPage recognises continuous paper by the substring "roll" in the source name, so a new name
// for this source has to keep it.
constexpr const char *kRollSource = "main-roll";
// An eighth of an inch is 3.175 mm, rounded up here to 318.
constexpr int kMargin = 318;  // hundredths of a millimetre on every side: an eighth of an inch

// Everything one job keeps between the callbacks.
struct JobState {
    // The session's output function captures the device pointer, so the device has to stay open
    // for as long as this state sends anything.
    explicit JobState(pappl_device_t *device)
        : session([device](std::span<const std::uint8_t> piece) {
              // A short write counts as a failure just like -1: the rest of the piece is not tried
              // again.
              if (papplDeviceWrite(device, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size())) return true;
              // A short write can leave errno at zero; EIO makes sure that code reading errno
              // after the failure finds an error there.
              if (errno == 0) errno = EIO;
              return false;
          }) {}

    // The library's output of a finished line.
    host::LineSink Sink(std::string &error) {
        return [this, &error](RasterLine &line) { return session.OutputLine(line, error); };
    }

    host::JobOutput session;
    host::PageBuffers buffers;
    host::JobCalibration calibration;
    PageMode mode;
    bool greyFromRgb = false;  // a monochrome page of an RGB raster
    std::vector<std::uint8_t> grey;
    unsigned rows = 0;  // rows of the page received so far
    bool failed = false;
    bool stopped = false;  // ended early because the application is stopping
};

JobState *StateOf(pappl_job_t *job) { return static_cast<JobState *>(papplJobGetData(job)); }

// How a job's stream ends on a file: device. A job the driver failed is failed even though PAPPL
// then marks it cancelled to stop it; one cancelled by a client ends without a failure of ours.
JobEnd EndOf(pappl_job_t *job, bool ok) {
    if (!ok) return JobEnd::kFailed;
    return papplJobIsCanceled(job) ? JobEnd::kCanceled : JobEnd::kCompleted;
}

// Job numbers are counted per printer, so the log says which printer a job's stream goes to, from
// its first byte to its last.
void LogStream(pappl_job_t *job, const char *what) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s on printer '%s'.", what, papplPrinterGetName(papplJobGetPrinter(job)));
}

// A job's stream begins on its device. A socket: printer that went away since the last job is
// waited for; the application stopping meanwhile ends the job unprinted.
bool BeginStream(pappl_job_t *job, pappl_device_t *device) {
    LogStream(job, "Stream begins");
    if (!SocketDeviceBeginJob(device, job)) {
        if (!papplJobIsCanceled(job)) FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, kStoppedMessage);
        return false;
    }
    DeviceTookJob(papplJobGetPrinter(job));
    FileDeviceBeginJob(device, papplJobGetID(job));
    return true;
}

// The stream ends; false when it, or its end on the device, failed. A socket: printer that did
// not take the whole stream fails the job with what its connection said.
bool EndStream(pappl_job_t *job, pappl_device_t *device, bool ok) {
    FileDeviceEndJob(device, EndOf(job, ok));
    if (!SocketDeviceEndJob(device) && ok) {
        const std::string trouble = DeviceTrouble(papplJobGetPrinter(job));
        FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, trouble.empty() ? "the printer did not take the whole stream" : trouble);
        ok = false;
    }
    LogStream(job, "Stream ends");
    return ok;
}

// The job is calibrated before its stream begins, so that a job whose adjustments cannot be read
// leaves nothing on the device.
bool StartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    host::Adjustments adjustments{};
    if (std::string error; !JobAdjustments(job, *options, adjustments, error)) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
        return false;
    }
    host::JobCalibration calibration = CalibrateJob(job, adjustments);
    if (!BeginStream(job, device)) return false;
    auto *state = new JobState(device);
    state->calibration = std::move(calibration);
    papplJobSetData(job, state);
    return true;
}

bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned page) {
    JobState *state = StateOf(job);
    if (StopRequested()) {
        state->failed = true;
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, kStoppedMessage);
        return false;
    }
    std::string error;
    if (!ModeOfPage(*options, state->mode, state->greyFromRgb, error)) {
        state->failed = true;
        FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "page " + std::to_string(page) + ": " + error);
        return false;
    }
    if (!state->session.StartPage(state->mode.Job(), state->mode.Span(), error)) {
        state->failed = true;
        FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "page " + std::to_string(page) + ": " + error);
        return false;
    }
    // Each page prints with the curves of its own mode; a mode the tables cannot calibrate says so
    // once.
    const std::string warned = state->calibration.warning;
    state->buffers.Prepare(state->mode, host::CurvesForMode(state->calibration, state->mode.resolution, state->mode.quality, state->mode.media));
    ReportCalibrationWarning(job, state->calibration, warned);
    state->rows = 0;
    state->grey.assign(state->greyFromRgb ? static_cast<std::size_t>(state->mode.width) : 0, 0);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing page %u (%d x %d pixels at %d dpi, quality %d, media %d%s)", page,
                state->mode.width, state->mode.height, state->mode.resolution, state->mode.quality, state->mode.media,
                state->mode.continuous ? ", roll" : "");
    return true;
}

// The application is stopping: the page ends with the rows it has, in whole bands so that the
// sheet is ejected, and the job's stream is closed at once. PAPPL's own raster loop may read on
// (and a stalled client may keep it waiting); nothing more goes out.
void StopJob(pappl_job_t *job, JobState &state, pappl_device_t *device) {
    state.stopped = state.failed = true;
    std::string error;
    if (!state.buffers.FinishPage(state.Sink(error)) || !state.session.EndPage(state.mode.FeedLength(), error) || !state.session.ShutDown(error))
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    FileDeviceEndJob(device, JobEnd::kFailed);
    (void)SocketDeviceEndJob(device);
    FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, kStoppedMessage);
}

bool WriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y, const unsigned char *line) {
    JobState *state = StateOf(job);
    if (state->failed) return false;
    if (StopRequested()) {
        StopJob(job, *state, device);
        return false;
    }
    state->rows = std::max(state->rows, y + 1);
    std::span<const std::uint8_t> row(line, options->header.cupsBytesPerLine);
    if (state->greyFromRgb) {
        GreyOfRgb(row, state->grey);
        row = state->grey;
    }
    std::string error;
    if (!state->buffers.PutRow(state->mode, row, static_cast<int>(y), state->Sink(error))) {
        state->failed = true;
        FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, error);
        return false;
    }
    return true;
}

// A page cut short still ends with whole bands, so the printer ejects it. Unless the job was
// cancelled, a page is cut short only by a raster document that ends in mid-page, which PAPPL
// aborts with no reason given: the job fails here with one.
bool EndPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device, unsigned page) {
    JobState *state = StateOf(job);
    if (state->failed) return false;
    if (StopRequested()) {
        StopJob(job, *state, device);
        return false;
    }
    std::string error;
    if (!state->buffers.FinishPage(state->Sink(error)) || !state->session.EndPage(state->mode.FeedLength(), error)) {
        state->failed = true;
        FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, error);
        return false;
    }
    const auto height = static_cast<unsigned>(state->mode.height);
    if (state->rows < height && !papplJobIsCanceled(job)) {
        state->failed = true;
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                "page " + std::to_string(page) + " of the raster document ends after " + std::to_string(state->rows) + " of its " +
                    std::to_string(height) + " lines");
        return false;
    }
    return true;
}

bool EndJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    std::unique_ptr<JobState> state(StateOf(job));
    papplJobSetData(job, nullptr);
    bool ok = state && !state->failed;
    if (state) {
        std::string error;
        if (!state->session.ShutDown(error) && ok) {
            FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, error);
            ok = false;
        }
    }
    return EndStream(job, device, ok);
}

// A finished printer stream goes to the device as it is.
bool PrintFile(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
    const char *filename = papplJobGetFilename(job);
    if (!filename) return false;  // cancelled before it started
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(filename, "rb"), std::fclose);
    if (!file) {
        FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, std::string("cannot open the job's file: ") + std::strerror(errno));
        return false;
    }
    if (!BeginStream(job, device)) return false;
    std::vector<char> buffer(65536);
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;)
        ok = papplDeviceWrite(device, buffer.data(), n) == static_cast<ssize_t>(n);
    if (!ok) FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "cannot write to the printer");
    return EndStream(job, device, ok);
}

void Identify(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
    // The message may be null, which %s must not be given.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "(no message)");
}

void MediaCol(pappl_media_col_t &col, const char *size, const char *source) {
    col = pappl_media_col_t{};
    pwg_media_t *pwg = pwgMediaForPWG(size);
    std::snprintf(col.size_name, sizeof col.size_name, "%s", size);
    col.size_width = pwg ? pwg->width : 0;
    col.size_length = pwg ? pwg->length : 0;
    col.left_margin = col.right_margin = col.top_margin = col.bottom_margin = kMargin;
    std::snprintf(col.source, sizeof col.source, "%s", source);
    std::snprintf(col.type, sizeof col.type, "%s", MediaTypeKeyword(host::kDefaultMedia).c_str());
    if (std::strcmp(source, kRollSource) == 0) col.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

}  // namespace

// The weights add up to 256, so white stays white: (255 * 256 + 128) >> 8 is 255. Adding 128
// rounds to nearest; pure red gives (77 * 255 + 128) >> 8 = 77. Conversion stops at the end of the
// shorter row, counting whole pixels, and leaves any grey bytes beyond that unchanged.
void GreyOfRgb(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> grey) {
    // Rec. 601 luma weights in 1/256.
    for (std::size_t i = 0; i < grey.size() && 3 * i + 2 < rgb.size(); ++i)
        grey[i] = static_cast<std::uint8_t>((77u * rgb[3 * i] + 150u * rgb[3 * i + 1] + 29u * rgb[3 * i + 2] + 128u) >> 8);
}

// Only records the failure in the log and on the job; the caller still has to return false to stop
// the work. The text goes through "%s" because it can hold percent signs, from a file name or a
// library message for instance.
void FailJob(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "%s", message.c_str());
}

void SetInkSupplies(pappl_printer_t *printer, void *) {
    struct Ink {
        pappl_supply_color_t colour;
        const char *name;
    };
    constexpr Ink kInks[] = {{PAPPL_SUPPLY_COLOR_BLACK, "Black ink"},
                             {PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink"},
                             {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink"},
                             {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink"}};
    // Sized from kInks, as are the loop and the count passed on, so an ink is added by adding its
    // row.
    pappl_supply_t supplies[std::size(kInks)]{};
    for (std::size_t i = 0; i < std::size(kInks); ++i) {
        supplies[i].color = kInks[i].colour;
        std::snprintf(supplies[i].description, sizeof supplies[i].description, "%s", kInks[i].name);
        supplies[i].is_consumed = true;
        supplies[i].level = -1;  // the stream goes one way: the printer's levels are not known
        supplies[i].type = PAPPL_SUPPLY_TYPE_INK;
    }
    papplPrinterSetSupplies(printer, static_cast<int>(std::size(kInks)), supplies);
}

bool DriverCallback(pappl_system_t *, const char *driverName, const char *, const char *, pappl_pr_driver_data_t *data,
                    ipp_t **attrs, void *) {
    if (std::strcmp(driverName, kDriverName) != 0) return false;
    // What IPP Everywhere asks of every printer beyond what the driver data holds. Overrides are
    // advertised as the standard requires; every page prints with the job's own options.
    *attrs = ippNew();
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    static const char *const overrides[] = {"document-number", "pages"};
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr, overrides);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    // PAPPL offers no Set-Job-Attributes, so no attribute of a job can be changed once it is made:
    // the printer says so rather than leaving clients to guess.
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-settable-attributes-supported", nullptr, "none");
    // PAPPL 1.3 lists what Set-Printer-Attributes changes under "printer-settable-attributes", a
    // name clients do not look for; the standard name carries the same list: PAPPL's fixed one and
    // the defaults of the ink adjustments, as this driver has no label modes, darkness, speeds or
    // Wi-Fi to add to it.
    static const std::vector<std::string> settableNames = [] {
        std::vector<std::string> names = {
            "copies-default", "document-format-default", "media-col-default", "media-col-ready", "media-default", "media-ready",
            "multiple-document-handling-default", "orientation-requested-default", "print-color-mode-default",
            "print-content-optimize-default", "print-quality-default", "printer-geo-location", "printer-location",
            "printer-organization", "printer-organizational-unit", "printer-resolution-default"};
        for (const std::string &adjustment : AdjustmentAttributes()) names.push_back(adjustment + "-default");
        return names;
    }();
    std::vector<const char *> printerSettable;
    for (const std::string &name : settableNames) printerSettable.push_back(name.c_str());
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-settable-attributes-supported",
                  static_cast<int>(printerSettable.size()), nullptr, printerSettable.data());
    AddAdjustmentAttributes(*data, *attrs);
    data->has_supplies = true;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->printfile_cb = PrintFile;
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    data->identify_cb = Identify;
    data->format = kStreamFormat;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kDriverDescription);
    data->ppm = 8;
    data->ppm_color = 6;
    data->kind = static_cast<pappl_kind_t>(PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO);
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->color_supported = static_cast<pappl_color_mode_t>(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME);
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = static_cast<pappl_raster_type_t>(PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8);
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = static_cast<int>(host::kResolutions.size());
    for (int i = 0; i < data->num_resolution; ++i)
        data->x_resolution[i] = data->y_resolution[i] = host::kResolutions[static_cast<std::size_t>(i)];
    data->x_default = data->y_default = host::kDefaultResolution;
    data->left_right = data->bottom_top = kMargin;
    data->num_media = 0;
    for (const char *size : kMediaSizes) data->media[data->num_media++] = size;
    data->num_source = 2;
    data->source[0] = kSheetSource;
    data->source[1] = kRollSource;
    MediaCol(data->media_ready[0], kMediaSizes[0], kSheetSource);
    MediaCol(data->media_ready[1], kMediaSizes[0], kRollSource);
    data->media_default = data->media_ready[0];
    data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
    // The keywords live as long as the program: the driver data points at them.
    static const std::vector<std::string> types = [] {
        std::vector<std::string> names;
        for (std::int16_t media : modes::kMediaCodes) names.push_back(MediaTypeKeyword(media));
        return names;
    }();
    data->num_type = 0;
    for (const std::string &type : types) data->type[data->num_type++] = type.c_str();
    return true;
}

}  // namespace bandoutapp
