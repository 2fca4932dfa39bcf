/*
 * Puts numbers on halftoned pictures: blur, averages and deviations, the share of coarse noise,
 * directional patterns and colour noise. The two spectral measures subtract the picture's mean and
 * go through PowerSpectrum, which transforms rows and then columns with a radix-2 transform. That
 * needs power-of-two sizes, so both return NaN for sizes that do not fit. The power is not
 * normalised for the window's size, which cancels out because both report ratios.
 */
#include "halftone_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace measures {
namespace {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass that test too, hence n > 0.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// In place, radix 2; values.size() a power of two.
void Transform(std::span<Complex> values) {
    const std::size_t n = values.size();
    // Reorders the values by bit-reversed index, which the in-place stages below need. j counts up
    // with its carry running from the top bit down: for n = 8 it goes 4, 2, 6 as i goes 1, 2, 3.
    // Swapping only when i < j handles each pair once; a second swap would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    // Each stage joins neighbouring transforms of half the length into one of the full length,
    // starting from single values. turn advances by multiplication, so sine and cosine are
    // computed once per stage.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * kPi / static_cast<double>(length);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            Complex turn(1, 0);
            for (std::size_t k = 0; k < length / 2; ++k, turn *= step) {
                // Both values are read before either is written, as the results take their places.
                const Complex a = values[start + k], b = values[start + k + length / 2] * turn;
                values[start + k] = a + b;
                values[start + k + length / 2] = a - b;
            }
        }
    }
}

// |F|^2 of the w x h window at (x0, y0) less offset, row by row; w and h powers of two.
std::vector<double> PowerSpectrum(const Picture &picture, int x0, int y0, int w, int h, double offset) {
    std::vector<Complex> field(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) field[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = picture.At(x0 + x, y0 + y) - offset;
    for (int y = 0; y < h; ++y) Transform(std::span(field).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(w), static_cast<std::size_t>(w)));
    // Transform works on adjacent values, so each column is copied out and back.
    std::vector<Complex> column(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) column[static_cast<std::size_t>(y)] = field[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        Transform(column);
        for (int y = 0; y < h; ++y) field[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = column[static_cast<std::size_t>(y)];
    }
    std::vector<double> power(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) power[i] = std::norm(field[i]);
    return power;
}

// The signed frequency of transform index i of n, in cycles per pixel.
double Frequency(int i, int n) { return (i < n / 2 ? i : i - n) / static_cast<double>(n); }

std::vector<double> Kernel(double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    for (int i = -radius; i <= radius; ++i) kernel[static_cast<std::size_t>(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
    return kernel;
}

}  // namespace

Picture Window(const Picture &picture, int x0, int y0, int w, int h) {
    Picture window(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) window.At(x, y) = picture.At(x0 + x, y0 + y);
    return window;
}

// A two-dimensional Gaussian is the product of two one-dimensional ones, so a pass along the rows
// and one down the columns give the full blur at far less cost. A sigma of 0 or less returns the
// picture unchanged.
Picture LowPass(const Picture &picture, double sigma) {
    if (sigma <= 0) return picture;
    const std::vector<double> kernel = Kernel(sigma);
    const int radius = static_cast<int>(kernel.size() / 2);
    // One pass along a line of n values, from and to a stride apart.
    const auto pass = [&](const double *in, double *out, int n, std::size_t stride) {
        for (int i = 0; i < n; ++i) {
            // At an edge the kernel is cut off and the sum divided by the weight that remains, so
            // a flat picture stays flat up to its border. With radius 3, pixel 0 uses entries 3 to
            // 6.
            const int from = std::max(i - radius, 0), to = std::min(i + radius, n - 1);
            double sum = 0, weight = 0;
            for (int j = from; j <= to; ++j) {
                const double k = kernel[static_cast<std::size_t>(j - i + radius)];
                sum += k * in[static_cast<std::size_t>(j) * stride];
                weight += k;
            }
            out[static_cast<std::size_t>(i) * stride] = sum / weight;
        }
    };
    // The passes need separate pictures: a pixel written in place would be read again as a
    // neighbour of the next ones.
    Picture across(picture.width, picture.height), out(picture.width, picture.height);
    const auto w = static_cast<std::size_t>(picture.width);
    for (int y = 0; y < picture.height; ++y)
        pass(picture.values.data() + static_cast<std::size_t>(y) * w, across.values.data() + static_cast<std::size_t>(y) * w, picture.width, 1);
    for (int x = 0; x < picture.width; ++x)
        pass(across.values.data() + static_cast<std::size_t>(x), out.values.data() + static_cast<std::size_t>(x), picture.height, w);
    return out;
}

double Mean(const Picture &picture) {
    double sum = 0;
    for (double v : picture.values) sum += v;
    return picture.values.empty() ? 0 : sum / static_cast<double>(picture.values.size());
}

// The deviation is taken from the picture's own mean, so a uniform shift in tone does not count as
// noise.
double Rms(const Picture &picture) {
    const double mean = Mean(picture);
    double sum = 0;
    for (double v : picture.values) sum += (v - mean) * (v - mean);
    return picture.values.empty() ? 0 : std::sqrt(sum / static_cast<double>(picture.values.size()));
}

// Errors are summed without sign and cannot cancel: pixels 0 and 1 against a target of 0.5 give
// 0.5, although their mean hits the target.
double MeanAbsoluteError(const Picture &picture, double target) {
    double sum = 0;
    for (double v : picture.values) sum += std::abs(v - target);
    return picture.values.empty() ? 0 : sum / static_cast<double>(picture.values.size());
}

// Both pictures must have the same size, since values are paired by index.
Picture Difference(const Picture &a, const Picture &b) {
    Picture out(a.width, a.height);
    for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] = a.values[i] - b.values[i];
    return out;
}

double LowFrequencyShare(const Picture &picture, double cutoff) {
    if (!PowerOfTwo(picture.width) || !PowerOfTwo(picture.height)) return std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> power = PowerSpectrum(picture, 0, 0, picture.width, picture.height, Mean(picture));
    double below = 0, total = 0;
    for (int v = 0; v < picture.height; ++v)
        for (int u = 0; u < picture.width; ++u) {
            if (u == 0 && v == 0) continue;
            const double p = power[static_cast<std::size_t>(v) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(u)];
            total += p;
            // Frequencies are signed, so in a width of 8 index 7 counts as -1/8, as low as index
            // 1. The highest radius is about 0.707, in the corner; a cutoff above that takes in
            // all the power.
            if (std::hypot(Frequency(u, picture.width), Frequency(v, picture.height)) < cutoff) below += p;
        }
    // Rounding leaves a flat picture a little power of the order of 1e-30.
    return total > 1e-20 * static_cast<double>(power.size()) ? below / total : 0;
}

// Averages the spectra of whole tiles, then compares the power around each ring of equal
// frequency. Noise alike in all directions spreads it evenly, while lines or a grid gather it in a
// few spots and raise the result. Pixels beyond the last whole tile are left out: a width of 300
// with segment 128 uses 256 columns.
double AnisotropyDb(const Picture &picture, int segment, double low, double high) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The size test also guarantees at least one tile, so the division by tiles below is never by
    // zero.
    if (!PowerOfTwo(segment) || picture.width < segment || picture.height < segment) return nan;
    const double mean = Mean(picture);
    const auto s = static_cast<std::size_t>(segment);
    std::vector<double> average(s * s, 0.0);
    int tiles = 0;
    for (int y0 = 0; y0 + segment <= picture.height; y0 += segment)
        for (int x0 = 0; x0 + segment <= picture.width; x0 += segment, ++tiles) {
            const std::vector<double> power = PowerSpectrum(picture, x0, y0, segment, segment, mean);
            for (std::size_t i = 0; i < power.size(); ++i) average[i] += power[i];
        }
    // Rings one frequency step wide, by the nearest whole radius in steps.
    const int rings = segment;
    std::vector<double> sum(static_cast<std::size_t>(rings), 0.0), squares(static_cast<std::size_t>(rings), 0.0);
    std::vector<int> count(static_cast<std::size_t>(rings), 0);
    for (int v = 0; v < segment; ++v)
        for (int u = 0; u < segment; ++u) {
            if (u == 0 && v == 0) continue;
            // Scaled to frequency steps: u = 3, v = 4 lands in ring 5 when segment is 16. The
            // corner lies at about 0.71 times segment, inside the rings allotted.
            const double radius = std::hypot(Frequency(u, segment), Frequency(v, segment)) * segment;
            const auto ring = static_cast<std::size_t>(std::lround(radius));
            if (ring >= sum.size()) continue;
            const double p = average[static_cast<std::size_t>(v) * s + static_cast<std::size_t>(u)] / tiles;
            sum[ring] += p;
            squares[ring] += p * p;
            ++count[ring];
        }
    // The result is the mean of the rings' decibels. A ring whose deviation equals its mean adds
    // 0, one with a tenth of that adds -20, and the floor of 1e-6 stands for -60.
    double db = 0;
    int used = 0;
    for (std::size_t ring = 1; ring < sum.size(); ++ring) {
        const double f = static_cast<double>(ring) / segment;
        if (f < low || f > high || count[ring] < 2) continue;
        const double ringMean = sum[ring] / count[ring];
        if (ringMean <= 1e-20) continue;
        // Mean of the squares less the square of the mean; rounding can push it just below 0,
        // where the logarithm would fail.
        const double variance = std::max(squares[ring] / count[ring] - ringMean * ringMean, 0.0);
        // A ring whose power is the same all round has no anisotropy to take a logarithm of; it
        // counts as far below any pattern that can be measured.
        db += 10 * std::log10(std::max(variance / (ringMean * ringMean), 1e-6));
        ++used;
    }
    // NaN when no ring between low and high could be used.
    return used ? db / used : nan;
}

// Levels lie row by row, so with width 10 a first inked pixel at index 23 gives row 2. A blank
// plane gives -1.
int FirstInkedRow(std::span<const std::uint8_t> levels, int width) {
    const auto w = static_cast<std::size_t>(width);
    for (std::size_t at = 0; at < levels.size(); ++at)
        if (levels[at]) return static_cast<int>(at / w);
    return -1;
}

// Noise that is equal in R, G and B cancels in the two differences and shows only in the
// luminance, so the second figure measures colour alone. All three pictures must have the same
// size.
ColourNoise ColourNoiseOf(const Picture &r, const Picture &g, const Picture &b) {
    Picture luminance(r.width, r.height), redGreen(r.width, r.height), greenBlue(r.width, r.height);
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        luminance.values[i] = Luminance(r.values[i], g.values[i], b.values[i]);
        redGreen.values[i] = r.values[i] - g.values[i];
        greenBlue.values[i] = g.values[i] - b.values[i];
    }
    const double rg = Rms(redGreen), gb = Rms(greenBlue);
    return {Rms(luminance), std::sqrt((rg * rg + gb * gb) / 2)};
}

}  // namespace measures
