// The measures of a halftoned print's texture and colour noise: a Gaussian low-pass as the eye
// sees at reading distance, the graininess and tone error left after it, the share of a pattern's
// power at low frequencies, the anisotropy of its spectrum, where a tint's first dots fall, and the
// luminance and chroma noise of a colour picture. Pictures hold values from 0 to 1.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace measures {

struct Picture {
    int width = 0, height = 0;
    std::vector<double> values;  // row by row

    Picture() = default;
    Picture(int w, int h, double fill = 0) : width(w), height(h), values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    double &At(int x, int y) { return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    double At(int x, int y) const { return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// The window of w x h values from (x0, y0).
Picture Window(const Picture &picture, int x0, int y0, int w, int h);

// A Gaussian low-pass of the given sigma in pixels, reaching 3 sigma. Near the picture's edges the
// weights that fall inside it are scaled back up to 1, so a flat picture stays flat to its borders
// and an edge is not darkened by paper that is not there.
Picture LowPass(const Picture &picture, double sigma);

double Mean(const Picture &picture);
// Root mean square of the values about their mean.
double Rms(const Picture &picture);
// Mean of |value - target|.
double MeanAbsoluteError(const Picture &picture, double target);
// a - b value by value (pictures of one size).
Picture Difference(const Picture &a, const Picture &b);

// The share of the variance of the picture about its mean that lies at radial frequencies below
// cutoff (cycles per pixel), from its 2-D Fourier transform; width and height must be powers of
// two. 0 for a flat picture.
double LowFrequencyShare(const Picture &picture, double cutoff);

// The anisotropy of the radially averaged power spectrum: the power spectra of the picture's
// segment x segment tiles (segment a power of two; the picture's own mean taken off) are averaged,
// and each ring of frequencies from low to high cycles per pixel gives the variance of the power
// along the ring over the square of its mean. Returned in dB, averaged over the rings. An isotropic
// pattern measured over K tiles reads about -10 log10(K) dB (the spread the estimate keeps); power
// gathered in one direction reads well above 0 dB. Not a number for a flat picture.
double AnisotropyDb(const Picture &picture, int segment, double low, double high);

// The first row of a plane of levels (width per row) that holds a dot, or -1 for a blank plane.
int FirstInkedRow(std::span<const std::uint8_t> levels, int width);

// The noise of a colour picture given as its red, green and blue (pictures of one size): the root
// mean square about the mean of the luminance (Rec. 709 weights) and of the two colour differences
// R - G and G - B, the latter as one figure (the root of their mean square).
struct ColourNoise {
    double luminance = 0, chroma = 0;
};
ColourNoise ColourNoiseOf(const Picture &r, const Picture &g, const Picture &b);

// Rec. 709 luminance of a colour, 0 to 1.
constexpr double Luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

}  // namespace measures
