// What the printer application's fuzz targets share: a client's request read as PAPPL reads it
// (libcups' ippReadIO, the document following the attributes), the print options PAPPL 1.3 makes
// from the job's attributes and the driver's defaults (papplJobCreatePrintOptions, for the
// attributes the page modes read), and a job printed page by page through the host pipeline as
// the driver's callbacks print it, its stream read back at the end.
#pragma once

#include <cups/ipp.h>
#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "job_output.h"
#include "line_budget.h"
#include "page_buffers.h"

namespace fuzzing {

using Request = std::unique_ptr<ipp_t, void (*)(ipp_t *)>;

// The request at the start of the bytes, and how many bytes it took; null when libcups cannot read one.
Request ReadRequest(std::span<const std::uint8_t> bytes, std::size_t &used);

// The job's print options: media-col (media-size-name or media-size, media-source, media-type) or
// media, print-color-mode (auto resolved by whether the document is in colour), print-quality and
// printer-resolution, each as PAPPL looks it up, the driver's default where the job gives none;
// the header is the one PAPPL makes for a page it rasterises itself. False where PAPPL refuses
// the job before it is printed: a size the driver does not offer, a print-quality, colour mode or
// resolution of the wrong form, a quality it does not know (PAPPL's validation of a job's
// attributes, which lets any media-type and media-source through).
bool PrintOptionsOf(ipp_t *attributes, bool colourDocument, pappl_pr_options_t &options);

// A job of the driver: its pages printed through the host pipeline with the page's mode, the bytes
// written kept. Every call the driver makes must succeed for a mode the page modes give.
class PrintedJob {
  public:
    PrintedJob();
    // Starts a page in the mode; rows then come with PutRow while the budget lasts.
    void StartPage(const host::PageMode &mode);
    // False once the input's pixels are spent: the page is cut off there.
    bool TakeRow();
    void PutRow(std::span<const std::uint8_t> row, int y);
    void EndPage();
    // Shuts the session down and reads the stream back.
    void Finish();

  private:
    std::vector<std::uint8_t> printed_;
    host::JobOutput session_;
    host::PageBuffers buffers_;
    host::PageMode mode_;
    LineBudget budget_;
};

}  // namespace fuzzing
