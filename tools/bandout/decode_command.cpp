// Page boundaries. In a normal-mode stream every page begins with its page header (ESC ( I), so
// each header starts a page. In a continuous job only the first page's header comes before its
// bands: every later header is the one a form feed sends before the band that ends its page, so
// such a header closes the page after the band that follows it (if a band follows before the next
// header). The stream carries no page length: when a form feed hands out no band (its page's last
// band was blank or lay beyond the feed length), the next page's first band is read as the foot of
// the page before; `bandout render` feeds whole bands by default so that this does not happen.
#include "decode_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "page_reader.h"
#include "page_source.h"
#include "paper_model.h"
#include "plane_format.h"
#include "png_output.h"
#include "stream_reader.h"
#include "stream_tally.h"

namespace tools {

// The plane formats and how their bytes read back into levels.
using render::FormatOf;
using render::FormatsForJob;
using render::JobFormats;
using render::kPlaneLetters;
using render::MergeLightSplit;
using render::PixelsOfStreamLine;
using render::PlaneFormat;
using render::StreamLineBytes;
using render::UnpackPlain;
using render::UnpackTernary;
namespace {

using Commands = std::span<const stream::Command>;

using stream::Fail;

// Index of the command after the band that follows the header at index header, or header + 1 when
// another header or the end comes first.
std::size_t EndOfClosingBand(const std::vector<stream::Command> &commands, std::size_t header, int selected) {
    int blocks = 0;
    for (std::size_t k = header + 1; k < commands.size(); ++k) {
        const stream::Command &command = commands[k];
        if (command.letter == stream::kStartLetter) break;
        if (command.letter == stream::kPlaneSelectionLetter) selected = static_cast<int>(command.planes.size());
        if (command.letter == stream::kRasterBlockLetter && selected > 0 && ++blocks == selected) return k + 1;
    }
    return header + 1;
}

bool SplitPages(const std::vector<stream::Command> &commands, bool continuous, std::vector<Commands> &pages,
                stream::ReadError &error) {
    if (commands.empty()) return Fail(error, 0, "the stream holds no commands");
    if (commands[0].letter != stream::kStartLetter)
        return Fail(error, commands[0].offset, "the stream does not begin with a page header (ESC ( I)");
    const Commands all(commands);
    std::size_t start = 0;
    int selected = 0;
    for (std::size_t i = 1; i < commands.size(); ++i) {
        if (commands[i].letter == stream::kPlaneSelectionLetter) selected = static_cast<int>(commands[i].planes.size());
        if (commands[i].letter != stream::kStartLetter) continue;
        if (!continuous) {
            pages.push_back(all.subspan(start, i - start));
            start = i;
            continue;
        }
        const std::size_t end = EndOfClosingBand(commands, i, selected);
        for (std::size_t k = i + 1; k < end; ++k)
            if (commands[k].letter == stream::kPlaneSelectionLetter) selected = static_cast<int>(commands[k].planes.size());
        // The header's band height belongs to the page it closes.
        std::size_t close = end;
        if (close < commands.size() && close == i + 1 && commands[close].letter == stream::kBandHeightLetter) ++close;
        pages.push_back(all.subspan(start, close - start));
        start = close;
        i = close - 1;
    }
    if (start < commands.size()) pages.push_back(all.subspan(start));
    return true;
}

// The format each plane of the stream is sent in: the job's formats, with a seven-plane stream read
// as Y, M and C split into dark and light inks whatever the job's options say.
bool StreamFormats(const DecodeOptions &options, int planesSeen, JobFormats &formats, std::string &note,
                   std::string &error) {
    formats = FormatsForJob(options.quality, options.media, options.extraLevels);
    const bool modeSplits = formats[1].lightSplit;
    if (planesSeen == 7 && !modeSplits) {
        for (std::size_t p = 1; p < formats.size(); ++p) formats[p] = FormatOf(modes::PlaneMode{4, false, true});
        note = "the stream selects seven planes: Y, M and C are read as split into dark and light inks";
    } else if (planesSeen == 4 && modeSplits) {
        error = "the stream selects four planes, but quality " + std::to_string(options.quality) + " with media " +
                std::to_string(options.media) + " splits Y, M and C into seven; give the --quality and --media of the job";
        return false;
    }
    return true;
}

// The format of stream plane q: the light planes 4 to 6 travel like their dark planes 1 to 3.
const PlaneFormat &FormatOfStreamPlane(const JobFormats &formats, int q) {
    return formats[static_cast<std::size_t>(q < modes::kColourPlanes ? q : q - 3)];
}

struct RebuiltPage {
    int width = 1, height = 1;
    bool widthFromStream = false, heightFromStream = false;  // not given, so taken from the stream
    std::vector<std::uint8_t> levels[modes::kColourPlanes];  // K, Y, M, C: the levels the host rendered
    // What the job's mode cannot explain in the stream's planes, one line per plane and kind.
    std::vector<std::string> mismatches;
};

// The stream carries no page size. Unless it is given, the page is as wide as its longest line and
// as long as the bands it received, sent or skipped. A given width also bounds the lines: no host
// line of that width becomes a longer stream line in the mode's format, so a longer one, like a
// ternary byte above 242, shows a stream made in another mode (or a width too small).
bool Rebuild(const stream::PageImage &image, const JobFormats &formats, const DecodeOptions &options, RebuiltPage &page,
             std::string &error) {
    std::size_t longest[stream::kMaxStreamPlanes] = {};  // bytes of each stream plane's longest line
    std::size_t width = 0, inkedHeight = 0;
    for (int q = 0; q < stream::kMaxStreamPlanes; ++q) {
        inkedHeight = std::max(inkedHeight, image.lines[q].size());
        for (const auto &line : image.lines[q]) longest[q] = std::max(longest[q], line.size());
        width = std::max(width, PixelsOfStreamLine(longest[q], FormatOfStreamPlane(formats, q)));
    }
    if (width > static_cast<std::size_t>(kMaxPageWidth)) {
        error = "a raster line covers " + std::to_string(width) + " pixels, more than a printed line can (" +
                std::to_string(kMaxPageWidth) + ")";
        return false;
    }
    const long long bandLines = image.bands * image.linesPerBand;
    page.widthFromStream = options.pageWidth == 0;
    page.heightFromStream = options.pageHeight == 0;
    if (page.heightFromStream && bandLines > kMaxPageHeight) {
        error = "its " + std::to_string(image.bands) + " bands reach line " + std::to_string(bandLines) +
                ", beyond the longest page (" + std::to_string(kMaxPageHeight) + " lines)";
        return false;
    }
    page.width = page.widthFromStream ? static_cast<int>(std::max<std::size_t>(width, 1)) : options.pageWidth;
    page.height = page.heightFromStream ? static_cast<int>(std::max<long long>(bandLines, 1)) : options.pageHeight;

    const std::string notThisMode = "not a stream of quality " + std::to_string(options.quality) + ", media " +
                                    std::to_string(options.media) + ", extra levels " + std::to_string(options.extraLevels);
    if (!page.widthFromStream)
        for (int q = 0; q < stream::kMaxStreamPlanes; ++q) {
            const PlaneFormat &format = FormatOfStreamPlane(formats, q);
            const std::size_t most = StreamLineBytes(page.width, format);
            if (longest[q] > most)
                page.mismatches.push_back(std::string("plane ") + kPlaneLetters[q] + ": lines of up to " +
                                          std::to_string(longest[q]) + " bytes, where a line of " + std::to_string(page.width) +
                                          " pixels in format " + FormatName(format) + " has " + std::to_string(most) + ": " +
                                          notThisMode + ", or --width is too small; the rest of each line is left out");
        }

    const std::size_t height = std::min(inkedHeight, static_cast<std::size_t>(page.height));
    const auto w = static_cast<std::size_t>(page.width);
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        const PlaneFormat &format = formats[static_cast<std::size_t>(p)];
        auto &levels = page.levels[p];
        levels.assign(w * static_cast<std::size_t>(page.height), 0);
        int invalidTernaryBytes = 0;
        for (std::size_t y = 0; y < height; ++y) {
            const std::span<std::uint8_t> row(levels.data() + w * y, w);
            const int line = static_cast<int>(y);
            if (format.lightSplit) MergeLightSplit(image.Line(p, line), image.Line(p + 3, line), row);
            else if (format.ternaryPack) invalidTernaryBytes += UnpackTernary(image.Line(p, line), row);
            else UnpackPlain(image.Line(p, line), format.bitsPerPixel, row);
        }
        if (invalidTernaryBytes)
            page.mismatches.push_back(std::string("plane ") + kPlaneLetters[p] + ": " + std::to_string(invalidTernaryBytes) +
                                      " bytes above 242, which ternary packing never makes: " + notThisMode +
                                      "; they are read as blank");
    }
    return true;
}

// The paper model's colour of every pixel (paper_model.h), averaged over reduce x reduce blocks.
std::vector<std::uint8_t> Composite(const RebuiltPage &page, const JobFormats &formats, int reduce, int &outWidth,
                                    int &outHeight) {
    outWidth = (page.width + reduce - 1) / reduce;
    outHeight = (page.height + reduce - 1) / reduce;
    std::vector<double> sum(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) * 3, 0.0);
    std::vector<int> count(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight), 0);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width) + static_cast<std::size_t>(x);
            const PaperColour paper =
                PaperOfLevels(formats, page.levels[0][at], page.levels[1][at], page.levels[2][at], page.levels[3][at]);
            const std::size_t out = static_cast<std::size_t>(y / reduce) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(x / reduce);
            sum[3 * out] += paper.r;
            sum[3 * out + 1] += paper.g;
            sum[3 * out + 2] += paper.b;
            ++count[out];
        }
    std::vector<std::uint8_t> rgb(sum.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(std::clamp(sum[i] / count[i / 3] * 255.0 + 0.5, 0.0, 255.0));
    return rgb;
}

// Every plane as sent, one grey picture each: ink dark on white paper, light planes apart.
bool WritePlanePictures(const stream::PageImage &image, const JobFormats &formats, int planeCount, int width, int height,
                        const std::string &directory, int pageNumber, std::string &error) {
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(w), grey(w * static_cast<std::size_t>(height));
    for (int q = 0; q < planeCount; ++q) {
        const PlaneFormat &format = FormatOfStreamPlane(formats, q);
        const int bits = format.lightSplit ? 2 : format.bitsPerPixel;
        const int top = format.ternaryPack ? 2 : (1 << bits) - 1;
        for (int y = 0; y < height; ++y) {
            if (format.ternaryPack) (void)UnpackTernary(image.Line(q, y), row);
            else UnpackPlain(image.Line(q, y), bits, row);
            for (std::size_t x = 0; x < w; ++x)
                grey[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(255 - row[x] * 255 / top);
        }
        const std::string name = "page" + std::to_string(pageNumber) + "-" + std::to_string(q) + "-" + kPlaneLetters[q] + ".png";
        if (!WritePng((std::filesystem::path(directory) / name).string(), width, height, 1, grey, error)) return false;
    }
    return true;
}

std::string PreviewPath(const std::string &preview, int pageNumber, int pageCount) {
    if (pageCount == 1) return preview;
    const std::filesystem::path path(preview);
    return (path.parent_path() / (path.stem().string() + "-" + std::to_string(pageNumber) + path.extension().string())).string();
}

void Report(int pageNumber, const stream::PageImage &image, const RebuiltPage &page, const StreamTally &tally, int planeCount) {
    std::string source;
    if (page.widthFromStream) source = "width of the longest line";
    if (page.heightFromStream)
        source += (source.empty() ? "" : ", ") + std::string("height of the ") + std::to_string(image.bands) +
                  (image.bands == 1 ? " band" : " bands") + " received";
    if (!source.empty()) source = " (" + source + "; --width and --height give the page's size)";
    std::printf("page %d: %d lines per band, %d x %d pixels%s\n", pageNumber, image.linesPerBand, page.width, page.height,
                source.c_str());
    std::printf("  bands sent %lld, raster skips %lld (%lld blank bands), plane selections %lld, %lld bytes\n",
                tally.bandsSent, tally.skipCommands, tally.skippedBands, tally.selections, tally.bytes);
    std::printf("  blocks (empty) and bytes per plane:");
    for (int q = 0; q < planeCount; ++q)
        std::printf(" %c %lld (%lld) %lld", kPlaneLetters[q], tally.blocks[static_cast<std::size_t>(q)],
                    tally.emptyBlocks[static_cast<std::size_t>(q)], tally.blockBytes[static_cast<std::size_t>(q)]);
    std::printf("\n");
    for (const std::string &mismatch : page.mismatches)
        std::fprintf(stderr, "bandout decode: warning: page %d, %s\n", pageNumber, mismatch.c_str());
}

bool MakeDirectory(const std::string &directory, std::string &error) {
    if (directory.empty()) return true;
    std::error_code code;
    std::filesystem::create_directories(directory, code);
    if (code) error = directory + ": cannot create (" + code.message() + ")";
    return !code;
}

}  // namespace

int RunDecode(const DecodeOptions &options) {
    const auto fail = [&](const std::string &message) {
        std::fprintf(stderr, "bandout decode: %s\n", message.c_str());
        return 1;
    };
    if (options.reduce < 1 || options.reduce > 64) return fail("--reduce must be 1 to 64");
    if (options.pageWidth < 0 || options.pageWidth > kMaxPageWidth) return fail("--width must be 0 to " + std::to_string(kMaxPageWidth));
    if (options.pageHeight < 0 || options.pageHeight > kMaxPageHeight) return fail("--height must be 0 to " + std::to_string(kMaxPageHeight));
    std::ifstream in(options.input, std::ios::binary);
    if (!in) return fail(options.input + ": cannot open");
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(options.input + ": cannot read");
    const auto malformed = [&](const stream::ReadError &e) {
        return fail(options.input + ": malformed stream at byte " + std::to_string(e.offset) + ": " + e.message);
    };

    std::vector<stream::Command> commands;
    stream::ReadError readError;
    if (!stream::ReadCommands(input, commands, readError)) return malformed(readError);
    std::vector<Commands> pageCommands;
    if (!SplitPages(commands, options.continuous, pageCommands, readError)) return malformed(readError);

    // Every page is read before anything is written, so a fault late in the stream leaves no output.
    std::vector<stream::PageImage> images(pageCommands.size());
    std::vector<StreamTally> tallies(pageCommands.size());
    stream::StreamContext context;
    int selected = 0, planesSeen = 0;
    for (std::size_t i = 0; i < pageCommands.size(); ++i) {
        if (!stream::ReadPage(pageCommands[i], input, images[i], readError, context)) return malformed(readError);
        tallies[i].Add(pageCommands[i], selected);
        planesSeen = std::max(planesSeen, tallies[i].planesSeen);
    }
    JobFormats formats;
    std::string note, error;
    if (!StreamFormats(options, planesSeen, formats, note, error)) return fail(options.input + ": " + error);
    const int planeCount = formats[1].lightSplit ? 7 : 4;
    if (!MakeDirectory(options.planesDirectory, error) || !MakeDirectory(options.levelsDirectory, error)) return fail(error);

    std::printf("%s: %zu bytes, %zu commands, %zu page%s, %d planes\n", options.input.c_str(), input.size(), commands.size(),
                images.size(), images.size() == 1 ? "" : "s", planeCount);
    if (!note.empty()) std::printf("%s\n", note.c_str());
    const int pageCount = static_cast<int>(images.size());
    for (int i = 0; i < pageCount; ++i) {
        const int pageNumber = i + 1;
        RebuiltPage page;
        if (!Rebuild(images[static_cast<std::size_t>(i)], formats, options, page, error))
            return fail(options.input + ": page " + std::to_string(pageNumber) + ": " + error);
        Report(pageNumber, images[static_cast<std::size_t>(i)], page, tallies[static_cast<std::size_t>(i)], planeCount);
        if (!options.preview.empty()) {
            int width = 0, height = 0;
            const auto rgb = Composite(page, formats, options.reduce, width, height);
            const std::string path = PreviewPath(options.preview, pageNumber, pageCount);
            if (!WritePng(path, width, height, 3, rgb, error)) return fail(error);
            std::printf("  preview: %s (%d x %d)\n", path.c_str(), width, height);
        }
        if (!options.planesDirectory.empty() &&
            !WritePlanePictures(images[static_cast<std::size_t>(i)], formats, planeCount, page.width, page.height,
                                options.planesDirectory, pageNumber, error))
            return fail(error);
        if (!options.levelsDirectory.empty())
            for (int p = 0; p < modes::kColourPlanes; ++p) {
                const std::string path = (std::filesystem::path(options.levelsDirectory) /
                                          ("page" + std::to_string(pageNumber) + "-" + kPlaneLetters[p] + ".pgm")).string();
                if (!WriteLevelDump(path, page.width, page.height, formats[static_cast<std::size_t>(p)].maxLevel,
                                    page.levels[p], error))
                    return fail(error);
            }
    }
    return 0;
}

}  // namespace tools
