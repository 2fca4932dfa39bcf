// Whole jobs through the exports, decoded back with the stream reader and compared, line by line
// and plane by plane, with what the host gave after the module's conversions. The conversions are
// modelled here pixel by pixel, independently of the module's byte-wise code.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <string>

#include "fault_injection.h"
#include "job_recorder.h"
#include "mode_tables.h"
#include "page_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::JobRecorder;
using testing_support::MakeJob;
using testing_support::OwnedLine;

// Pixels run from the high bits of each byte down. Pixel 5 at 2 bits starts at bit 10, so it is
// read from byte 1 with a shift of 8 - 2 - 2 = 4. The depth must divide 8 (1, 2 or 4 here), since
// a pixel is taken from one byte only.
int GetPixel(const Bytes &bytes, int i, int bits) {
    const int bit = i * bits;
    return (bytes[static_cast<std::size_t>(bit / 8)] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

// Ors the value in, so the target pixel must still be zero and the value must fit in the given
// bits; a second write to the same pixel would merge the two values.
void SetPixel(Bytes &bytes, int i, int bits, int value) {
    const int bit = i * bits;
    bytes[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(value << (8 - bits - bit % 8));
}

// Drops trailing zero bytes, so a blank line becomes empty and compares equal to a plane that was
// given no line at all.
Bytes Trimmed(Bytes bytes) {
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    return bytes;
}

// Five 2-bit pixels to a byte as one base-3 number; a group holding a 3 packs to 0.
Bytes ReferenceTernary(const Bytes &line, int bytesUsed) {
    const int pixels = bytesUsed * 4;
    // Rounds up to whole groups of five: 3 bytes hold 12 pixels and pack to 3 bytes, the last
    // group having two real pixels and three zeros.
    Bytes packed(static_cast<std::size_t>((pixels + 4) / 5), 0);
    for (int group = 0; group * 5 < pixels; ++group) {
        int value = 0;
        bool hasThree = false;
        for (int k = 0; k < 5; ++k) {
            const int i = group * 5 + k;
            const int pixel = i < pixels ? GetPixel(line, i, 2) : 0;
            // A 3 is no base-3 digit. Without one the largest group is 242, which fits a byte;
            // five 3s would reach 363.
            hasThree |= pixel == 3;
            // The first pixel is the most significant digit: 2, 1, 0, 0, 1 gives 162 + 27 + 0 + 0
            // + 1 = 190.
            value = value * 3 + pixel;
        }
        packed[static_cast<std::size_t>(group)] = hasThree ? 0 : static_cast<std::uint8_t>(value);
    }
    return packed;
}

// The light split: each 4-bit value gives a dark and a light 2-bit pixel; values 1, 3 and 5
// alternate between two light levels, each with its own flag, restarting on every line.
void ReferenceSplit(const Bytes &line, int bytesUsed, Bytes &dark, Bytes &light) {
    const int pixels = bytesUsed * 2;
    dark.assign(static_cast<std::size_t>((pixels + 3) / 4), 0);
    light.assign(dark.size(), 0);
    // Indexed by pixel value, so the three alternating values do not disturb each other. Pixels 1,
    // 1, 3, 1 give light 2, 1, 2, 2 and dark 0, 0, 1, 0.
    bool flip[8] = {};
    for (int i = 0; i < pixels; ++i) {
        // The random lines use all sixteen 4-bit values; those above 7 count as 7, which also
        // keeps the index into flip in range.
        int value = std::min(GetPixel(line, i, 4), 7);
        int darkPixel = 0, lightPixel = 0;
        switch (value) {
            case 0: break;
            case 1: lightPixel = flip[1] ? 1 : 2; break;
            case 2: lightPixel = 3; break;
            case 3: darkPixel = 1; lightPixel = flip[3] ? 1 : 2; break;
            case 4: darkPixel = 1; lightPixel = 3; break;
            case 5: darkPixel = 3; lightPixel = flip[5] ? 1 : 2; break;
            default: darkPixel = 3; lightPixel = 3; break;
        }
        if (value == 1 || value == 3 || value == 5) flip[value] = !flip[value];
        SetPixel(dark, i, 2, darkPixel);
        SetPixel(light, i, 2, lightPixel);
    }
}

// The instantiation below fills these fields by position, so their order matters.
struct Mode {
    std::int16_t quality, media, resolution, continuous, extraLevels;
};

std::string Describe(const Mode &mode) {
    return "quality " + std::to_string(mode.quality) + " media " + std::to_string(mode.media) + " resolution " +
           std::to_string(mode.resolution) + (mode.continuous ? " continuous" : "") + " extraLevels " +
           std::to_string(mode.extraLevels);
}

// One page of random lines and what each plane's decoded lines must be.
class RandomPage {
  public:
    // Draws everything from the caller's generator, so the pages of a job differ from each other
    // while a rerun repeats them exactly.
    RandomPage(const Mode &mode, std::mt19937 &random, int lines) {
        for (int p = 0; p < 4; ++p)
            planes_[p] = modes::LookUpPlaneMode(modes::kModeTable.data(), mode.quality, mode.media, mode.extraLevels, p);
        sevenPlanes_ = planes_[1].lightSplit;
        int lineNumber = -1;
        for (int n = 0; n < lines; ++n) {
            // One line in ten may jump up to 199 lines ahead, which leaves whole bands empty; the
            // others skip at most two.
            const int gap = random() % 10 == 0 ? static_cast<int>(random() % 200) : static_cast<int>(random() % 3);
            // Starting from -1, the numbers strictly increase and may begin at 0, so no line
            // replaces another in expected_.
            lineNumber += 1 + gap;
            lines_.push_back(MakeLine(lineNumber, random));
        }
    }

    std::size_t Size() const { return lines_.size(); }
    OwnedLine &Line(std::size_t i) { return lines_[i]; }
    int LastLine() const { return lines_.back().line.lineNumber; }
    int PlaneCount() const { return sevenPlanes_ ? 7 : 4; }

    // Expected decoded bytes of every plane of every given line, by line number.
    const std::map<int, std::array<Bytes, 7>> &Expected() const { return expected_; }

  private:
    OwnedLine MakeLine(int lineNumber, std::mt19937 &random) {
        OwnedLine owned(lineNumber);
        std::array<Bytes, 7> expected;
        for (int p = 0; p < 4; ++p) {
            if (random() % 6 == 0) continue;  // no line for this plane
            const int bits = planes_[p].bitsPerPixel;
            const auto width = static_cast<std::int16_t>(1 + random() % 700);
            // The left skip stays below the width, while the right skip may take all that remains,
            // so a plane can be skipped entirely.
            const auto leftSkip = static_cast<std::int16_t>(random() % 4 == 0 ? random() % width : 0);
            const auto rightSkip = static_cast<std::int16_t>(random() % 4 == 0 ? random() % (width - leftSkip + 1) : 0);
            const bool allSkipped = leftSkip + rightSkip >= width;
            Bytes bytes(static_cast<std::size_t>((width * bits + 7) / 8), 0);
            const int density = static_cast<int>(random() % 4);  // 0: blank line
            // Skipped pixels stay zero, so the expected bytes need no separate masking for the
            // skips.
            for (int i = leftSkip; i < width - rightSkip && density; ++i)
                if (static_cast<int>(random() % 4) < density) SetPixel(bytes, i, bits, static_cast<int>(random() % (1 << bits)));
            // Kept because the bytes are moved into the owned line next, and the reference
            // conversions still need them.
            const Bytes given = bytes;
            owned.Plane(p, std::move(bytes), width);
            owned.line.planeLines[p].leftSkip = leftSkip;
            owned.line.planeLines[p].rightSkip = static_cast<std::int16_t>(allSkipped ? width - leftSkip : rightSkip);
            if (allSkipped) continue;

            const int shift = modes::PixelShift(bits);
            // Counts bytes up to the one holding the last pixel before the right skip. Width 10,
            // right skip 3 and shift 2 give (6 >> 2) + 1 = 2.
            const int bytesUsed = ((width - owned.line.planeLines[p].rightSkip - 1) >> shift) + 1;
            if (sevenPlanes_ && p > 0) {
                // Planes 1 to 3 put their dark half in their own slot and their light half three
                // slots up, in 4 to 6; plane 0 is not split.
                ReferenceSplit(given, bytesUsed, expected[p], expected[p + 3]);
                expected[p] = Trimmed(expected[p]);
                expected[p + 3] = Trimmed(expected[p + 3]);
            } else if (!sevenPlanes_ && planes_[p].ternaryPack) {
                expected[p] = Trimmed(ReferenceTernary(given, bytesUsed));
            } else {
                expected[p] = Trimmed(Bytes(given.begin(), given.begin() + bytesUsed));
            }
        }
        expected_[lineNumber] = expected;
        return owned;
    }

    modes::PlaneMode planes_[4];
    bool sevenPlanes_ = false;
    // Each line's plane pointers refer to its own storage. Growing the vector moves the lines and
    // keeps those buffers in place; a copied line would still point into the original's storage.
    std::vector<OwnedLine> lines_;
    std::map<int, std::array<Bytes, 7>> expected_;
};

// A fatal failure here returns from this function only, and the calling test goes on to its next
// page.
void ExpectPageDecodesTo(const Bytes &stream, stream::StreamContext &context, const RandomPage &page) {
    std::vector<stream::Command> commands;
    stream::ReadError error;
    ASSERT_TRUE(stream::ReadCommands(stream, commands, error)) << error.message << " at " << error.offset;
    stream::PageImage image;
    ASSERT_TRUE(stream::ReadPage(commands, stream, image, error, context)) << error.message << " at " << error.offset;
    for (int plane = 0; plane < 7; ++plane) {
        // Walks every line number up to the last, not just the given ones, so data decoded into a
        // gap fails as well.
        for (int y = 0; y <= page.LastLine(); ++y) {
            const auto found = page.Expected().find(y);
            // The conditional yields a temporary copy in both cases, and binding it to the
            // reference keeps it alive for the comparison.
            const Bytes &expected = found == page.Expected().end() ? Bytes{} : found->second[plane];
            const Bytes &decoded = image.Line(plane, y);
            ASSERT_EQ(decoded, expected) << "plane " << plane << " line " << y;
        }
    }
}

class WholeJob : public ::testing::TestWithParam<Mode> {};

TEST_P(WholeJob, DecodesBackToThePreparedPlanesOfEveryPage) {
    const Mode mode = GetParam();
    // A fixed seed for each mode makes a failure repeatable.
    std::mt19937 random(static_cast<unsigned>(mode.quality * 1000 + mode.media * 10 + mode.resolution + mode.continuous));
    JobRecorder job(MakeJob({.quality = mode.quality, .media = mode.media, .resolution = mode.resolution,
                             .continuous = mode.continuous != 0, .extraLevels = mode.extraLevels}));
    // Shared by all pages of the job, as the reader carries its state from one page to the next.
    stream::StreamContext context;
    long liveAfterFirstPage = -1;
    const int linesPerBand = modes::LinesPerBand(mode.resolution, mode.continuous);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(Describe(mode) + " page " + std::to_string(p));
        // The recorder's constructor has already started the first page.
        if (p) {
            ASSERT_EQ(job.NextPage(), kOutputOk);
        }
        RandomPage page(mode, random, 40 + p * 30);
        ASSERT_EQ(job.Session().planeCount, page.PlaneCount());
        for (std::size_t i = 0; i < page.Size(); ++i) ASSERT_EQ(job.Produce(page.Line(i).line), kOutputOk) << i;
        if (mode.continuous) {
            // A feed that reaches past the band of the last line hands that band out.
            const int feed = (page.LastLine() / linesPerBand + 1) * linesPerBand + static_cast<int>(random() % 50);
            ASSERT_EQ(job.FormFeed(feed), kOutputOk);
        } else {
            ASSERT_EQ(job.Flush(), kOutputOk);
        }
        ExpectPageDecodesTo(job.Page(static_cast<std::size_t>(p)), context, page);
        // Measured with the session still open, so the baseline includes the buffers it keeps
        // between pages.
        if (p == 0) liveAfterFirstPage = platform::LiveAllocations();
        EXPECT_EQ(platform::LiveAllocations(), liveAfterFirstPage) << "a page ends holding what the first held";
    }
    if (mode.continuous) {
        // Continuous pages end with a form feed, so the job gets its only flush here, after which
        // plane 0 must hold no band.
        ASSERT_EQ(job.Flush(), kOutputOk);
        EXPECT_EQ(job.Session().planes[0].band.start, nullptr);
    }
}

// No name generator is given, so GoogleTest numbers the cases by position; the trace in the test
// body tells which mode failed.
INSTANTIATE_TEST_SUITE_P(EveryPlaneFormat, WholeJob,
                         ::testing::Values(Mode{7, 0, 300, 0, 1},   // 1 bit, 8 lines per band
                                           Mode{5, 1, 600, 0, 1},   // plain 2 bit, 16 lines per band
                                           Mode{10, 0, 360, 0, 1},  // ternary M and C, 1 line per band
                                           Mode{15, 0, 600, 0, 0},  // quality 15 without extra levels
                                           Mode{15, 8, 300, 0, 1},  // ternary M and C
                                           Mode{0, 0, 300, 0, 1},   // seven planes
                                           Mode{0, 22, 360, 0, 1},  // seven planes, 1 line per band
                                           Mode{0, 0, 600, 1, 1},   // seven planes, continuous
                                           Mode{10, 0, 300, 1, 1},  // ternary, continuous
                                           Mode{5, 29, 600, 1, 1}));

}  // namespace
