// PNG files go through libpng's simplified reader, which does the depth, palette, grey and alpha
// conversions; the PNM family is parsed here, every header value and raster length checked against
// the bytes that are there.
#include "image_input.h"


#include <png.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace tools {
namespace {

// Decoded pages are held whole; larger images would have to be printed in parts.
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;

using Pixels = std::vector<std::uint8_t>;

// Takes long long so that header values are compared before they are narrowed to int. The side
// limits come before the multiplication, which keeps the product small enough for a 64-bit size.
// At the full width of 32767 pixels the byte limit decides: 10923 lines need 1,073,741,823 bytes
// and pass, 10924 do not.
bool CheckSize(long long width, long long height, const std::string &what, std::string &error) {
    if (width < 1 || height < 1) {
        error = what + ": image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (width > kMaxPageWidth) {
        error = what + ": image is " + std::to_string(width) + " pixels wide; a printed line holds at most " +
                std::to_string(kMaxPageWidth);
        return false;
    }
    if (height > kMaxPageHeight) {
        error = what + ": image is " + std::to_string(height) + " lines high; a page holds at most " +
                std::to_string(kMaxPageHeight);
        return false;
    }
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 > kMaxImageBytes) {
        error = what + ": image of " + std::to_string(width) + " x " + std::to_string(height) + " is too large";
        return false;
    }
    return true;
}

// Wraps decoded RGB in a page whose row function owns the pixels. The buffer sits behind a shared
// pointer because std::function copies its closure when the page is copied; the copies then share
// one buffer, which lives as long as the last of them.
PageSource PageOf(int width, int height, std::string name, Pixels rgb) {
    auto pixels = std::make_shared<const Pixels>(std::move(rgb));
    PageSource page;
    page.width = width;
    page.height = height;
    page.name = std::move(name);
    // The row number must be within 0 to height - 1, since subspan does not check it. The closure
    // captures the width and not the page, so the page may be moved freely.
    page.row = [pixels, width](int y, const render::InkSeparation &separation, std::span<std::uint8_t> kcmy) {
        const std::size_t stride = static_cast<std::size_t>(width) * 3;
        separation.RgbLine(std::span(*pixels).subspan(static_cast<std::size_t>(y) * stride, stride), kcmy);
    };
    return page;
}

bool ReadPng(std::span<const std::uint8_t> file, const std::string &path, std::vector<PageSource> &pages,
             std::string &error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        error = path + ": not a readable PNG file (" + image.message + ")";
        return false;
    }
    if (!CheckSize(image.width, image.height, path, error)) {
        png_image_free(&image);
        return false;
    }
    // Deflate never packs more than 1032 bytes into one, and a row holds at least its filter byte
    // and a bit a pixel: a file too short for the size its header claims is refused before its
    // pixels are allocated.
    constexpr std::uint64_t kDeflateBestRatio = 1032;
    const std::uint64_t leastRowBytes = 1 + (std::uint64_t{image.width} + 7) / 8;
    if (std::uint64_t{image.height} * leastRowBytes > kDeflateBestRatio * file.size()) {
        error = path + ": damaged PNG file (too short for an image of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + ")";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    Pixels rgb(PNG_IMAGE_SIZE(image));
    const png_color paper{255, 255, 255};  // alpha is laid over white
    if (!png_image_finish_read(&image, &paper, rgb.data(), 0, nullptr)) {
        error = path + ": damaged PNG file (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    pages.push_back(PageOf(static_cast<int>(image.width), static_cast<int>(image.height), path, std::move(rgb)));
    return true;
}

// A cursor over the bytes of a PNM file.
class PnmParser {
  public:
    PnmParser(std::span<const std::uint8_t> bytes, const std::string &path) : bytes_(bytes), path_(path) {}

    // Moves the cursor as well as testing it: whitespace and comments are consumed first.
    // ReadImage expects the cursor right on the 'P' of the next image, so this has to be called
    // before it.
    bool AtEnd() {
        SkipSpace();
        return at_ >= bytes_.size();
    }

    bool ReadImage(std::vector<PageSource> &pages, std::string &error) {
        const std::size_t start = at_;
        what_ = path_ + " (image " + std::to_string(pages.size() + 1) + " at byte " + std::to_string(start) + ")";
        if (at_ + 2 > bytes_.size() || bytes_[at_] != 'P' || bytes_[at_ + 1] < '1' || bytes_[at_ + 1] > '7')
            return Fail("not a PNG or PNM image", error);
        kind_ = bytes_[at_ + 1] - '0';
        at_ += 2;
        long long width = 0, height = 0, maxval = 1, depth = 1;
        if (kind_ == 7) {
            if (!ReadPamHeader(width, height, depth, maxval, error)) return false;
        } else {
            if (!ReadNumber(width, error) || !ReadNumber(height, error)) return false;
            if (kind_ != 1 && kind_ != 4 && !ReadNumber(maxval, error)) return false;
            depth = (kind_ == 3 || kind_ == 6) ? 3 : 1;
            if (kind_ >= 4 && kind_ <= 6) {
                // One whitespace byte ends the header of a raw image.
                if (at_ >= bytes_.size() || !std::isspace(bytes_[at_])) return Fail("header not ended", error);
                ++at_;
            }
        }
        if (maxval < 1 || maxval > 65535) return Fail("maximum value " + std::to_string(maxval) + " is not 1 to 65535", error);
        if (depth < 1 || depth > 4) return Fail("depth " + std::to_string(depth) + " is not 1 to 4", error);
        if (!CheckSize(width, height, what_, error)) return false;
        // PBM marks ink with 1; PAM's black-and-white tuples, like every other sample, mark white with 1.
        const bool inkIsOne = kind_ == 1 || kind_ == 4;
        const int maxValue = static_cast<int>(maxval);

        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
        // The page is only made for a raster the file can hold: a few header bytes must not claim
        // a gigabyte of pixels.
        if (RasterBytesAtLeast(pixels * static_cast<std::size_t>(depth), rowBytes * static_cast<std::size_t>(height), maxval) >
            bytes_.size() - at_)
            return Fail("raster data ends early", error);
        Pixels rgb(pixels * 3);
        std::vector<int> sample(static_cast<std::size_t>(depth));
        for (long long y = 0; y < height; ++y) {
            for (long long x = 0; x < width; ++x) {
                if (kind_ == 4) {
                    const std::size_t byte = at_ + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x / 8);
                    if (byte >= bytes_.size()) return Fail("raster data ends early", error);
                    sample[0] = (bytes_[byte] >> (7 - x % 8)) & 1;
                } else {
                    for (auto &s : sample)
                        if (!ReadSample(s, maxValue, error)) return false;
                }
                std::uint8_t out[3];
                Convert(sample, static_cast<int>(depth), inkIsOne ? 1 : maxValue, inkIsOne, out);
                std::memcpy(&rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3], out, 3);
            }
        }
        if (kind_ == 4) at_ += rowBytes * static_cast<std::size_t>(height);
        pages.push_back(PageOf(static_cast<int>(width), static_cast<int>(height), what_, std::move(rgb)));
        return true;
    }

  private:
    // The fewest bytes that hold a raster of so many samples: a raw sample takes one or two bytes
    // (raw PBM eight pixels a byte), a plain one a digit and a space, except plain PBM's digits,
    // which need no space.
    std::size_t RasterBytesAtLeast(std::size_t samples, std::size_t packedBytes, long long maxval) const {
        switch (kind_) {
        case 1: return samples;
        case 2:
        case 3: return 2 * samples - 1;
        case 4: return packedBytes;
        default: return samples * (maxval > 255 ? 2 : 1);
        }
    }

    // Returns false so that a caller can report and leave in one statement. The byte named is the
    // cursor position, which for a raw bitmap raster is its start.
    bool Fail(const std::string &message, std::string &error) {
        error = what_ + ": " + message + " (byte " + std::to_string(at_) + ")";
        return false;
    }

    // A comment is skipped up to its line end, and the next round takes the line end itself as
    // whitespace. Comments and blanks may therefore alternate freely.
    void SkipSpace() {
        while (at_ < bytes_.size()) {
            if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
            } else if (std::isspace(bytes_[at_])) {
                ++at_;
            } else {
                break;
            }
        }
    }

    // Leaves the cursor on the first byte that is not a digit. ReadImage relies on this to find
    // the single whitespace byte that ends a raw header.
    bool ReadNumber(long long &value, std::string &error) {
        SkipSpace();
        if (at_ >= bytes_.size() || !std::isdigit(bytes_[at_])) return Fail("expected a number in the header", error);
        value = 0;
        while (at_ < bytes_.size() && std::isdigit(bytes_[at_])) {
            value = value * 10 + (bytes_[at_++] - '0');
            // Tested after each digit, so the value before a multiplication is at most
            // 1,000,000,000 and the result at most 10,000,000,009, far from overflowing.
            if (value > 1'000'000'000) return Fail("number too large in the header", error);
        }
        return true;
    }

    // Stops at whitespace without consuming it, and gives an empty word at the end of the data.
    std::string ReadWord() {
        SkipSpace();
        std::string word;
        while (at_ < bytes_.size() && !std::isspace(bytes_[at_])) word += static_cast<char>(bytes_[at_++]);
        return word;
    }

    // The fields may come in any order, and a repeated one takes its last value. ReadNumber yields
    // no negative values, so -1 is free to mark a field that has not been seen.
    bool ReadPamHeader(long long &width, long long &height, long long &depth, long long &maxval, std::string &error) {
        width = height = depth = maxval = -1;
        for (;;) {
            if (AtEnd()) return Fail("header has no ENDHDR", error);
            const std::string key = ReadWord();
            if (key == "ENDHDR") break;
            if (key == "WIDTH") { if (!ReadNumber(width, error)) return false; }
            else if (key == "HEIGHT") { if (!ReadNumber(height, error)) return false; }
            else if (key == "DEPTH") { if (!ReadNumber(depth, error)) return false; }
            else if (key == "MAXVAL") { if (!ReadNumber(maxval, error)) return false; }
            else if (key == "TUPLTYPE") ReadWord();  // the depth alone says how to read a tuple
            else return Fail("unknown header line " + key, error);
        }
        // ReadWord stopped right behind ENDHDR. The raster begins after this one line end, so no
        // other whitespace is skipped.
        if (at_ >= bytes_.size() || bytes_[at_] != '\n') return Fail("ENDHDR not followed by a new line", error);
        ++at_;
        if (width < 0 || height < 0 || depth < 0 || maxval < 0) return Fail("header lacks WIDTH, HEIGHT, DEPTH or MAXVAL", error);
        return true;
    }

    // Reads one sample in the form the kind calls for: a single digit, a decimal number or one or
    // two bytes. Raw bitmaps do not come here, as ReadImage picks out their bits itself.
    bool ReadSample(int &sample, int maxval, std::string &error) {
        if (kind_ <= 3) {
            if (kind_ == 1) {
                // Plain PBM digits need no separating space.
                SkipSpace();
                if (at_ >= bytes_.size() || (bytes_[at_] != '0' && bytes_[at_] != '1'))
                    return Fail("expected a 0 or 1 in the raster", error);
                sample = bytes_[at_++] - '0';
                return true;
            }
            long long value = 0;
            if (!ReadNumber(value, error)) return false;
            if (value > maxval) return Fail("sample above the maximum value", error);
            sample = static_cast<int>(value);
            return true;
        }
        // Above 255 a sample takes two bytes, high byte first: 0x01 0x2C is 300.
        const std::size_t width = maxval > 255 ? 2 : 1;
        if (at_ + width > bytes_.size()) return Fail("raster data ends early", error);
        sample = width == 2 ? (bytes_[at_] << 8 | bytes_[at_ + 1]) : bytes_[at_];
        at_ += width;
        if (sample > maxval) return Fail("sample above the maximum value", error);
        return true;
    }

    // Scales the samples of one pixel to 8-bit RGB over white paper.
    static void Convert(const std::vector<int> &sample, int depth, int maxval, bool inkIsOne, std::uint8_t out[3]) {
        // Adding half the maximum rounds to nearest: with maximum 7, sample 2 becomes (510 + 3) /
        // 7 = 73, where plain division would give 72.
        const auto scale = [maxval](int v) { return (v * 255 + maxval / 2) / maxval; };
        int r, g, b, alpha = 255;
        if (depth >= 3) {
            r = scale(sample[0]); g = scale(sample[1]); b = scale(sample[2]);
            if (depth == 4) alpha = scale(sample[3]);
        } else {
            r = g = b = inkIsOne ? (sample[0] ? 0 : 255) : scale(sample[0]);
            if (depth == 2) alpha = scale(sample[1]);
        }
        // Blends with white in proportion to alpha: black at alpha 128 becomes (255 * 127 + 127) /
        // 255 = 127, and at alpha 0 the paper's 255 remains.
        const auto over = [alpha](int v) { return static_cast<std::uint8_t>((v * alpha + 255 * (255 - alpha) + 127) / 255); };
        out[0] = over(r); out[1] = over(g); out[2] = over(b);
    }

    std::span<const std::uint8_t> bytes_;
    const std::string &path_;
    std::string what_;
    std::size_t at_ = 0;
    int kind_ = 0;
};

}  // namespace

bool ReadImagePages(const std::string &path, std::vector<PageSource> &pages, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot read";
        return false;
    }
    return ReadImageBytes(file, path, pages, error);
}

bool ReadImageBytes(std::span<const std::uint8_t> file, const std::string &name, std::vector<PageSource> &pages,
                    std::string &error) {
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= 8 && std::memcmp(file.data(), kPngSignature, 8) == 0) return ReadPng(file, name, pages, error);
    PnmParser parser(file, name);
    if (parser.AtEnd()) {
        error = name + ": empty file, not an image";
        return false;
    }
    do {
        if (!parser.ReadImage(pages, error)) return false;
    } while (!parser.AtEnd());
    return true;
}

}  // namespace tools
