// Seeds of the image readers: one small picture (colour ramps, a grey ramp and an alpha ramp) in
// every form `bandout render` reads: PNG as libpng writes it (grey, grey and alpha, RGB, RGBA, 8 and
// 16 bits, a palette), and PBM, PGM, PPM and PAM, plain and raw, 8 and 16 bits, several images in
// one file.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "seed_writers.h"

namespace fuzzing {

namespace {

constexpr int kWidth = 12, kHeight = 8;

// Red across, green down, blue and alpha against both.
struct Rgba {
    std::uint8_t r, g, b, a;
};

Rgba PixelAt(int x, int y) {
    return {static_cast<std::uint8_t>(x * 255 / (kWidth - 1)), static_cast<std::uint8_t>(y * 255 / (kHeight - 1)),
            static_cast<std::uint8_t>((x + y) * 255 / (kWidth + kHeight - 2)),
            static_cast<std::uint8_t>(255 - (x * y * 255) / ((kWidth - 1) * (kHeight - 1)))};
}

// The picture's samples, channels per pixel as asked (1 grey, 2 grey and alpha, 3, 4), 8 or 16 bits.
SeedBytes Samples(int channels, bool sixteen, bool bigEndian = true) {
    SeedBytes bytes;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba p = PixelAt(x, y);
            const std::uint8_t grey = static_cast<std::uint8_t>((p.r * 3 + p.g * 6 + p.b) / 10);
            std::vector<std::uint8_t> values;
            if (channels <= 2) values = {grey};
            else values = {p.r, p.g, p.b};
            if (channels == 2 || channels == 4) values.push_back(p.a);
            for (const std::uint8_t v : values) {
                if (!sixteen) {
                    bytes.push_back(v);
                } else if (bigEndian) {
                    bytes.insert(bytes.end(), {v, static_cast<std::uint8_t>(v ^ 0x5A)});
                } else {
                    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(v ^ 0x5A), v});
                }
            }
        }
    return bytes;
}

SeedBytes Png(png_uint_32 format, const SeedBytes &samples, const SeedBytes &colourMap = {}, int colours = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colours);
    png_alloc_size_t size = 0;
    const void *map = colourMap.empty() ? nullptr : colourMap.data();
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, map)) {
        std::fprintf(stderr, "fuzz_seeds: libpng cannot write a seed (%s)\n", image.message);
        std::exit(1);
    }
    SeedBytes encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, samples.data(), 0, map)) std::exit(1);
    encoded.resize(size);
    return encoded;
}

SeedBytes Text(const std::string &text) { return {text.begin(), text.end()}; }

SeedBytes Joined(SeedBytes head, const SeedBytes &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::string Dimensions() { return std::to_string(kWidth) + " " + std::to_string(kHeight); }

// Plain samples: decimal numbers, a line per image row.
std::string PlainSamples(const SeedBytes &samples, int perPixel) {
    std::string text;
    for (std::size_t i = 0; i < samples.size(); ++i)
        text += std::to_string(samples[i]) + ((i + 1) % static_cast<std::size_t>(kWidth * perPixel) ? " " : "\n");
    return text;
}

// A pixel of the bilevel images: ink where the grey is dark.
bool Ink(int x, int y) {
    const Rgba p = PixelAt(x, y);
    return p.r + p.g + p.b < 3 * 128;
}

SeedBytes Pbm(bool raw) {
    std::string text = (raw ? "P4\n" : "P1\n# a comment line\n") + Dimensions() + "\n";
    SeedBytes bytes = Text(text);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t byte = 0;
        for (int x = 0; x < kWidth; ++x) {
            if (!raw) {
                bytes.push_back(Ink(x, y) ? '1' : '0');
                continue;
            }
            byte = static_cast<std::uint8_t>(byte | (Ink(x, y) ? 0x80 >> (x % 8) : 0));
            if (x % 8 == 7 || x == kWidth - 1) {
                bytes.push_back(byte);
                byte = 0;
            }
        }
        if (!raw) bytes.push_back('\n');
    }
    return bytes;
}

SeedBytes Pam(int depth, const char *tupleType, int maxval) {
    const std::string header = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) + "\nDEPTH " +
                               std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE " + tupleType +
                               "\nENDHDR\n";
    if (depth == 1 && maxval == 1) {
        SeedBytes bytes = Text(header);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) bytes.push_back(Ink(x, y) ? 0 : 1);
        return bytes;
    }
    return Joined(Text(header), Samples(depth, maxval > 255));
}

}  // namespace

void WriteImageSeeds(const std::filesystem::path &directory) {
    const auto seed = [&](const std::string &name, const SeedBytes &bytes) { WriteSeed(directory / name, bytes); };
    seed("grey.png", Png(PNG_FORMAT_GRAY, Samples(1, false)));
    seed("grey-alpha.png", Png(PNG_FORMAT_GA, Samples(2, false)));
    seed("rgb.png", Png(PNG_FORMAT_RGB, Samples(3, false)));
    seed("rgba.png", Png(PNG_FORMAT_RGBA, Samples(4, false)));
    // libpng's linear formats take 16-bit samples in the machine's order.
    seed("rgb16.png", Png(PNG_FORMAT_LINEAR_RGB, Samples(3, true, false)));
    seed("grey-alpha16.png", Png(PNG_FORMAT_LINEAR_Y_ALPHA, Samples(2, true, false)));
    // A palette of eight colours; every pixel an index into it.
    SeedBytes indices, palette;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) indices.push_back(static_cast<std::uint8_t>((x / 3 + y / 4 * 4) % 8));
    for (int i = 0; i < 8; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i * 36), static_cast<std::uint8_t>(255 - i * 30),
                                       static_cast<std::uint8_t>((i * 97) % 256)});
    seed("palette.png", Png(PNG_FORMAT_RGB_COLORMAP, indices, palette, 8));

    seed("plain.pbm", Pbm(false));
    seed("raw.pbm", Pbm(true));
    seed("plain.pgm", Text("P2\n" + Dimensions() + "\n255\n" + PlainSamples(Samples(1, false), 1)));
    seed("raw.pgm", Joined(Text("P5 " + Dimensions() + " 255\n"), Samples(1, false)));
    seed("raw16.pgm", Joined(Text("P5\n" + Dimensions() + "\n65535\n"), Samples(1, true)));
    seed("plain.ppm", Text("P3\n# ramps\n" + Dimensions() + "\n255\n" + PlainSamples(Samples(3, false), 3)));
    seed("raw.ppm", Joined(Text("P6\n" + Dimensions() + "\n255\n"), Samples(3, false)));
    seed("raw16.ppm", Joined(Text("P6 " + Dimensions() + " 65535\n"), Samples(3, true)));
    seed("bilevel.pam", Pam(1, "BLACKANDWHITE", 1));
    seed("grey-alpha.pam", Pam(2, "GRAYSCALE_ALPHA", 255));
    seed("rgb.pam", Pam(3, "RGB", 255));
    seed("rgba16.pam", Pam(4, "RGB_ALPHA", 65535));
    // Several images, one page each, in one file.
    seed("three-images.pnm", Joined(Joined(Pbm(true), Joined(Text("P5 " + Dimensions() + " 255\n"), Samples(1, false))),
                                    Pam(3, "RGB", 255)));
}

}  // namespace fuzzing
