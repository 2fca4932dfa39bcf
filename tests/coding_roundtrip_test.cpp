// Round trips: random lines of every pixel format are prepared and coded into a band, and the
// block is decoded twice, by the stream reader and, where the build has libtiff (Linux), by
// libtiff's PackBits decoder, which knows nothing of this module (0x80 is a no-op there, so a whole
// block decodes to its lines joined).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "block.h"
#include "line_preparation.h"
#include "page_setup.h"
#include "session_fixture.h"
#include "stream_reader.h"

#ifdef BANDOUT_TEST_WITH_LIBTIFF
#include <tiffio.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the decoder must give back for a prepared line: zeros up to its first inked byte, then its
// bytes up to the last; nothing for a blank line.
Bytes ExpectedLine(const LineExtent &state, const std::uint8_t *pixels) {
    if (!state.inked) return {};
    Bytes line(static_cast<std::size_t>(state.firstByte), 0);
    line.insert(line.end(), pixels + state.firstByte, pixels + state.lastByte + 1);
    return line;
}

// A random line of width pixels at the given depth, in one of three textures.
Bytes RandomLine(std::mt19937 &random, int bits, int width) {
    Bytes line((static_cast<std::size_t>(width) * bits + 7) / 8);
    switch (random() % 3) {
    case 0:  // dense dither over every value
        for (auto &byte : line) byte = static_cast<std::uint8_t>(random());
        break;
    case 1:  // a small alphabet: runs, pairs and literals of every length
        for (std::size_t i = 0; i < line.size();) {
            const std::uint8_t value = static_cast<std::uint8_t>((random() % 3) * 0x55);
            for (std::size_t run = 1 + random() % 140; run > 0 && i < line.size(); --run) line[i++] = value;
        }
        break;
    default:  // sparse: a few marks on white
        for (int marks = static_cast<int>(random() % 6); marks > 0; --marks)
            line[random() % line.size()] = static_cast<std::uint8_t>(random());
    }
    return line;
}

#ifdef BANDOUT_TEST_WITH_LIBTIFF
Bytes DecodeWithLibtiff(const Bytes &coded, std::size_t decodedSize) {
    // ctest runs the formats as separate processes side by side: one file each.
    const std::string path = ::testing::TempDir() + "coding_roundtrip_" + std::to_string(getpid()) + ".tif";
    TIFF *out = TIFFOpen(path.c_str(), "w");
    if (!out) return {};
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(decodedSize));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t *>(coded.data()), static_cast<tmsize_t>(coded.size()));
    TIFFClose(out);

    TIFF *in = TIFFOpen(path.c_str(), "r");
    if (!in) return {};
    Bytes decoded(decodedSize);
    const tmsize_t n = TIFFReadEncodedStrip(in, 0, decoded.data(), static_cast<tmsize_t>(decoded.size()));
    TIFFClose(in);
    std::remove(path.c_str());
    if (n < 0) return {};
    decoded.resize(static_cast<std::size_t>(n));
    return decoded;
}
#endif

class CodingRoundTrip : public ::testing::TestWithParam<std::int16_t> {};

// Bands of random lines up to 3000 pixels wide, then one band of lines up to the widest.
constexpr int kBands = 12;

TEST_P(CodingRoundTrip, BandsDecodeToThePreparedLines) {
    PageSession session(GetParam(), 0, 600);
    std::mt19937 random(static_cast<unsigned>(GetParam()) + 1);
    const int lines = session->linesPerBand;
    for (int band = 0; band < kBands; ++band) {
        std::vector<std::vector<Bytes>> expected(static_cast<std::size_t>(session->planeCount));
        for (int i = 0; i < session->planeCount; ++i) ResetBlock(session->planes[i].band);
        for (int y = 0; y < lines; ++y) {
            RasterLine record{};
            record.lineNumber = band * lines + y;
            std::vector<Bytes> host(4);
            for (int j = 0; j < 4; ++j) {
                if (random() % 8 == 0) continue;  // no line for this plane
                const int width = 1 + static_cast<int>(random() % (band == kBands - 1 ? 32767 : 3000));
                const int leftSkip = static_cast<int>(random() % (width / 2 + 1));
                const int rightSkip = static_cast<int>(random() % (width - leftSkip));
                host[j] = RandomLine(random, 8 >> session->planes[j].pixelShift, width);
                record.planeLines[j] = {host[j].data(), static_cast<std::int16_t>(width),
                                        static_cast<std::int16_t>(leftSkip), static_cast<std::int16_t>(rightSkip), 0};
            }
            PrepareLines(*session, record);
            for (int i = 0; i < session->planeCount; ++i) {
                const LineExtent &state = session->planes[i].incoming.extent;
                const bool taken = AppendLineWithinBlock(state, session->planes[i].band, record.planeLines[i].pixels,
                                                         lines - 1 - y);
                if (taken) {
                    expected[i].push_back(ExpectedLine(state, record.planeLines[i].pixels));
                } else {  // only the widest lines can fill a block; the band goes on with a blank line
                    ASSERT_EQ(band, kBands - 1);
                    ASSERT_TRUE(AppendBlankLine(session->planes[i].band));
                    expected[i].push_back({});
                }
            }
        }
        for (int i = 0; i < session->planeCount; ++i) {
            const BufferNode &block = session->planes[i].band;
            const std::span<const std::uint8_t> bytes(block.start, block.cursor);
            std::vector<stream::Command> commands;
            stream::ReadError error;
            ASSERT_TRUE(stream::ReadCommands(bytes, commands, error)) << error.offset << ": " << error.message;
            ASSERT_EQ(commands.size(), 1u);
            ASSERT_EQ(commands[0].letter, 'F');
            std::vector<Bytes> decoded;
            ASSERT_TRUE(stream::DecodeRasterLines(commands[0].parameter, kBlockHeaderSize, decoded, error))
                << error.offset << ": " << error.message;
            ASSERT_EQ(decoded, expected[i]) << "band " << band << " plane " << i;

#ifdef BANDOUT_TEST_WITH_LIBTIFF
            Bytes joined;
            for (const Bytes &line : expected[i]) joined.insert(joined.end(), line.begin(), line.end());
            if (joined.empty()) continue;
            const Bytes data(commands[0].parameter.begin(), commands[0].parameter.end());
            EXPECT_EQ(DecodeWithLibtiff(data, joined.size()), joined) << "band " << band << " plane " << i;
#endif
        }
    }
}

// Quality 5: K 1 bit, Y M C 2 bits; quality 10: M and C packed; quality 0: seven planes split
// from 4-bit lines.
INSTANTIATE_TEST_SUITE_P(EveryPixelFormat, CodingRoundTrip, ::testing::Values<std::int16_t>(5, 10, 0));

}  // namespace
