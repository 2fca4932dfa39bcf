#include "image_filter.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "driver.h"
#include "image_readers.h"
#include "rendered_pages.h"

namespace bandoutapp {

namespace {

// A dot's place between two neighbouring pixels along one side of the image: the nearer one, the
// next one, and the next one's weight in 256ths.
struct Sample {
    int near = 0, next = 0;
    unsigned weight = 0;
};

// Dot `dot` of a run of `dots` dots that shows `pixels` pixels: dot centres map to pixel centres,
// so that a run as long as the image takes every pixel as it is.
Sample SampleAt(long long dot, long long dots, int pixels) {
    const long long position = std::clamp((2 * dot + 1) * pixels * 256 / (2 * dots) - 128, 0LL, (pixels - 1) * 256LL);
    Sample sample;
    sample.near = static_cast<int>(position >> 8);
    sample.next = std::min(sample.near + 1, pixels - 1);
    sample.weight = static_cast<unsigned>(position & 255);
    return sample;
}

unsigned Mix(unsigned a, unsigned b, unsigned weight) { return a * (256 - weight) + b * weight; }

// The image on the paper: its box in dots (reaching past the paper where the image is cropped),
// turned as orientation-requested asks, and sampled bilinearly where it is scaled.
class PlacedImage {
  public:
    PlacedImage(const DecodedImage &image, const pappl_pr_options_t &options) : image_(image) {
        const cups_page_header2_t &header = options.header;
        const int paperWidth = static_cast<int>(header.cupsWidth), paperHeight = static_cast<int>(header.cupsHeight);
        const int xdpi = static_cast<int>(header.HWResolution[0]), ydpi = static_cast<int>(header.HWResolution[1]);

        // Steps through the decoded pixels for one pixel across (u) and down (v) the turned image,
        // from its top left corner. Landscape is a quarter turn anticlockwise: the image's right
        // edge runs along the top of the paper.
        ipp_orient_t orientation = options.orientation_requested;
        if (orientation == IPP_ORIENT_NONE)
            orientation = image.width > image.height && paperWidth < paperHeight ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT;
        const std::ptrdiff_t w = image.width, h = image.height;
        switch (orientation) {
        case IPP_ORIENT_LANDSCAPE:
            origin_ = w - 1, stepU_ = w, stepV_ = -1;
            break;
        case IPP_ORIENT_REVERSE_LANDSCAPE:
            origin_ = (h - 1) * w, stepU_ = -w, stepV_ = 1;
            break;
        case IPP_ORIENT_REVERSE_PORTRAIT:
            origin_ = h * w - 1, stepU_ = -1, stepV_ = -w;
            break;
        default:
            origin_ = 0, stepU_ = 1, stepV_ = w;
            break;
        }
        const bool turned = orientation == IPP_ORIENT_LANDSCAPE || orientation == IPP_ORIENT_REVERSE_LANDSCAPE;
        across_ = turned ? image.height : image.width;
        down_ = turned ? image.width : image.height;

        // Fill covers the whole paper; the other scalings keep to the printable area.
        pappl_scaling_t scaling = options.print_scaling;
        long long areaLeft = 0, areaTop = 0, areaWidth = paperWidth, areaHeight = paperHeight;
        if (scaling != PAPPL_SCALING_FILL) {
            areaLeft = options.media.left_margin * xdpi / 2540;
            areaTop = options.media.top_margin * ydpi / 2540;
            areaWidth -= areaLeft + options.media.right_margin * xdpi / 2540;
            areaHeight -= areaTop + options.media.bottom_margin * ydpi / 2540;
        }
        // Its own size at the resolution it gives; one pixel a dot when it gives none.
        long long width = image.ppi > 0 ? static_cast<long long>(across_) * xdpi / image.ppi : across_;
        long long height = image.ppi > 0 ? static_cast<long long>(down_) * ydpi / image.ppi : down_;
        if (scaling == PAPPL_SCALING_AUTO || scaling == PAPPL_SCALING_AUTO_FIT)
            scaling = image.ppi > 0 && width <= areaWidth && height <= areaHeight ? PAPPL_SCALING_NONE : PAPPL_SCALING_FIT;
        if (scaling != PAPPL_SCALING_NONE && areaWidth > 0 && areaHeight > 0) {
            // Fit meets the area's nearer sides, fill its farther ones; the image keeps its shape.
            const bool wider = static_cast<long long>(across_) * areaHeight >= static_cast<long long>(down_) * areaWidth;
            if (wider == (scaling == PAPPL_SCALING_FIT)) {
                width = areaWidth;
                height = std::max(1LL, (down_ * areaWidth + across_ / 2) / across_);
            } else {
                height = areaHeight;
                width = std::max(1LL, (across_ * areaHeight + down_ / 2) / down_);
            }
        }
        width = std::max(1LL, width), height = std::max(1LL, height);
        left_ = areaLeft + (areaWidth - width) / 2;
        top_ = areaTop + (areaHeight - height) / 2;
        height_ = height;
        width_ = width;

        // The dots of the box that are on the paper, each with its place in the image.
        firstDot_ = static_cast<int>(std::clamp(left_, 0LL, static_cast<long long>(paperWidth)));
        const int endDot = static_cast<int>(std::clamp(left_ + width, 0LL, static_cast<long long>(paperWidth)));
        for (int x = firstDot_; x < endDot; ++x) columns_.push_back(SampleAt(x - left_, width, across_));
    }

    // RGB row y of the paper: white, with the image where it lies.
    void Row(unsigned y, std::span<std::uint8_t> rgb) const {
        std::fill(rgb.begin(), rgb.end(), std::uint8_t{255});
        const long long row = static_cast<long long>(y) - top_;
        if (row < 0 || row >= height_) return;
        const Sample v = SampleAt(row, height_, down_);
        if (image_.channels == 3) Blend<3>(v, rgb);
        else Blend<1>(v, rgb);
    }

    std::string Describe() const {
        return std::to_string(width_) + " x " + std::to_string(height_) + " dots at (" + std::to_string(left_) + ", " +
               std::to_string(top_) + ")";
    }

  private:
    template <int kChannels>
    void Blend(const Sample &v, std::span<std::uint8_t> rgb) const {
        const std::uint8_t *pixels = image_.pixels.data();
        const std::ptrdiff_t nearRow = origin_ + v.near * stepV_, nextRow = origin_ + v.next * stepV_;
        std::uint8_t *to = rgb.data() + 3 * static_cast<std::size_t>(firstDot_);
        for (const Sample &u : columns_) {
            const std::uint8_t *p00 = pixels + kChannels * (nearRow + u.near * stepU_);
            const std::uint8_t *p10 = pixels + kChannels * (nearRow + u.next * stepU_);
            const std::uint8_t *p01 = pixels + kChannels * (nextRow + u.near * stepU_);
            const std::uint8_t *p11 = pixels + kChannels * (nextRow + u.next * stepU_);
            for (int c = 0; c < 3; ++c) {
                const int i = kChannels == 3 ? c : 0;
                const unsigned value = Mix(Mix(p00[i], p10[i], u.weight), Mix(p01[i], p11[i], u.weight), v.weight);
                *to++ = static_cast<std::uint8_t>((value + 32768) >> 16);
            }
        }
    }

    const DecodedImage &image_;
    std::ptrdiff_t origin_ = 0, stepU_ = 1, stepV_ = 0;
    int across_ = 0, down_ = 0;  // the turned image's pixels
    long long left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int firstDot_ = 0;
    std::vector<Sample> columns_;
};

using ImageReader = ReadResult (*)(const char *, const ImageLimits &, DecodedImage &);

// The decoded pixels a job may hold. The image is decoded whole because its placement reads any
// of its rows for any row of the paper (a turned image reads a column of it for every row); so the
// size a job may print is the size whose pixels fit, which keeps a job's memory within 512 MB
// with the page buffers and the application beside it: 16384 x 9557 RGB, 16384 x 16384 grey.
constexpr std::size_t kMaxDecodedBytes = std::size_t{448} << 20;

bool PrintImage(pappl_job_t *job, pappl_device_t *device, const char *kind, ImageReader read) {
    // A job cancelled before it started has no file left.
    const char *filename = papplJobGetFilename(job);
    if (!filename || papplJobIsCanceled(job)) return false;
    ImageLimits limits;
    limits.bytes = std::min(kMaxDecodedBytes,
                            papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &limits.width, &limits.height));
    DecodedImage image;
    if (const ReadResult result = read(filename, limits, image); !result.ok) {
        FailJob(job, result.reason, result.message);
        return false;
    }
    papplJobSetImpressions(job, 1);
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t *)> options(
        papplJobCreatePrintOptions(job, 1, image.channels == 3), papplJobDeletePrintOptions);
    if (!options) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "out of memory");
        return false;
    }
    const PlacedImage placed(image, *options);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s image of %d x %d pixels (%s, %d ppi) printed as %s", kind, image.width, image.height,
                image.channels == 3 ? "RGB" : "grey", image.ppi, placed.Describe().c_str());
    SheetSource source;
    source.prepare = [](unsigned) { return true; };
    source.row = [&placed](unsigned y, std::span<std::uint8_t> rgb) { placed.Row(y, rgb); };
    return PrintSheets(job, device, *options, static_cast<unsigned>(std::max(options->copies, 1)), source);
}

template <ImageReader kRead>
bool ImageFilter(pappl_job_t *job, pappl_device_t *device, void *kind) {
    try {
        return PrintImage(job, device, static_cast<const char *>(kind), kRead);
    } catch (const std::bad_alloc &) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, std::string("out of memory for the ") + static_cast<const char *>(kind) + " image");
        return false;
    }
}

}  // namespace

void RegisterImageFilters(pappl_system_t *system) {
    static char png[] = "PNG", jpeg[] = "JPEG";
    papplSystemAddMIMEFilter(system, "image/png", kStreamFormat, ImageFilter<ReadPngImage>, png);
    papplSystemAddMIMEFilter(system, "image/jpeg", kStreamFormat, ImageFilter<ReadJpegImage>, jpeg);
}

}  // namespace bandoutapp
