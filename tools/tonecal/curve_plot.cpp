/*
 * Draws tone curves as an SVG chart, returned as one string. CurveChart appends the elements from
 * back to front, since SVG paints later elements over earlier ones: background, titles, grid,
 * frame, identity line, curves and then the legend. Positions go through X and Y, which turn an
 * input level and an output value in sixteenths of a level into image units, and through Number,
 * which writes them as text. Titles and curve labels pass through Escaped, so they may hold markup
 * characters.
 */
#include "curve_plot.h"

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

constexpr double kWidth = 760, kHeight = 560;
constexpr double kLeft = 70, kRight = 200, kTop = 64, kBottom = 56;  // margins; the legend sits on the right
// What the margins leave: 760 - 70 - 200 = 490 wide and 560 - 64 - 56 = 440 high.
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
constexpr double kFullScale = 4080;  // the identity's last entry: level 255 in sixteenths

// Colour-blind-safe hues that stay apart on white; slot k takes hue k.
constexpr const char *kPalette[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7", "#D55E00", "#56B4E9", "#8C6D1F"};

// One decimal place keeps the text short; the buffer is ample for coordinates of this chart's
// size.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Level 0 lands on the left edge at 70, level 255 on the right edge at 560.
double X(double level) { return kLeft + level / 255.0 * kPlotWidth; }
// SVG's y axis points down, so the value is subtracted from the bottom edge: 0 lies at 504 and
// 4080 at 64. The clamp is a little wider than the scale, so a curve that overshoots visibly
// leaves the frame, yet stays between about 29.5 and 510.9, inside the image.
double Y(double sixteenths) { return kTop + kPlotHeight - std::clamp(sixteenths, -64.0, 4400.0) / kFullScale * kPlotHeight; }

// Works byte by byte; the bytes of multi-byte UTF-8 characters match none of the cases and pass
// through unchanged. Replacing in a single pass keeps the ampersands it adds from being escaped
// again.
std::string Escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// With no curves the result is still a complete chart, with the grid, the identity line and its
// legend row. An XML parser needs the declaration at the very start, so nothing may be added
// before it.
std::string CurveChart(const std::string &title, const std::string &subtitle, const std::vector<PlotCurve> &curves) {
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" + Number(kHeight) +
           "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) + "\" font-family=\"sans-serif\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Number(kLeft) + "\" y=\"28\" font-size=\"18\" font-weight=\"bold\">" + Escaped(title) + "</text>\n";
    svg += "<text x=\"" + Number(kLeft) + "\" y=\"48\" font-size=\"12\" fill=\"#555\">" + Escaped(subtitle) + "</text>\n";

    // Grid and tick labels every 32 levels, with the last line at 255.
    svg += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    // Runs to 256 so that there is a ninth step, which min pulls back to 255, the edge of the
    // plot. The same level serves both axes; for Y it is multiplied by 16, so level 128 becomes
    // 2048.
    for (int level = 0; level <= 256; level += 32) {
        const int at = std::min(level, 255);
        svg += "<line x1=\"" + Number(X(at)) + "\" y1=\"" + Number(kTop) + "\" x2=\"" + Number(X(at)) + "\" y2=\"" +
               Number(kTop + kPlotHeight) + "\"/>\n";
        svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(Y(at * 16.0)) + "\" x2=\"" + Number(kLeft + kPlotWidth) +
               "\" y2=\"" + Number(Y(at * 16.0)) + "\"/>\n";
    }
    svg += "</g>\n<g font-size=\"11\" fill=\"#333\">\n";
    // A second pass over the same steps, because the labels belong to a group with its own font
    // size and fill. The steps must match those of the grid, or labels and lines drift apart.
    for (int level = 0; level <= 256; level += 32) {
        const int at = std::min(level, 255);
        svg += "<text x=\"" + Number(X(at)) + "\" y=\"" + Number(kTop + kPlotHeight + 16) + "\" text-anchor=\"middle\">" +
               std::to_string(at) + "</text>\n";
        // SVG places text by its baseline, so the added 4 lowers the label until its middle is
        // about level with the grid line.
        svg += "<text x=\"" + Number(kLeft - 8) + "\" y=\"" + Number(Y(at * 16.0) + 4) + "\" text-anchor=\"end\">" +
               std::to_string(at) + "</text>\n";
    }
    svg += "</g>\n";
    svg += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(kPlotWidth) + "\" height=\"" +
           Number(kPlotHeight) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    svg += "<text x=\"" + Number(kLeft + kPlotWidth / 2) + "\" y=\"" + Number(kHeight - 16) +
           "\" font-size=\"13\" text-anchor=\"middle\">input level</text>\n";
    svg += "<text transform=\"translate(22 " + Number(kTop + kPlotHeight / 2) +
           ") rotate(-90)\" font-size=\"13\" text-anchor=\"middle\">output level</text>\n";

    // The identity, for reference, under the curves.
    svg += "<line x1=\"" + Number(X(0)) + "\" y1=\"" + Number(Y(0)) + "\" x2=\"" + Number(X(255)) + "\" y2=\"" + Number(Y(4080)) +
           "\" stroke=\"#999\" stroke-width=\"1\" stroke-dasharray=\"2 3\"/>\n";

    constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];
    for (const PlotCurve &curve : curves) {
        // Colour numbers past the palette wrap around: 7 takes the first hue again.
        const char *colour = kPalette[static_cast<std::size_t>(curve.colour) % kPaletteSize];
        svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" stroke-opacity=\"0.85\" stroke-linejoin=\"round\"";
        if (curve.dashed) svg += " stroke-dasharray=\"7 4\"";
        svg += " points=\"";
        // The index of an entry is its input level, so 256 entries span the plot exactly and
        // longer curves would run on to the right of it. A curve without entries gives an empty
        // point list, which draws nothing.
        for (std::size_t i = 0; i < curve.entries.size(); ++i) {
            if (i) svg += ' ';
            svg += Number(X(static_cast<double>(i))) + "," + Number(Y(curve.entries[i]));
        }
        svg += "\"/>\n";
    }

    // The legend: one swatch per curve, then the reference.
    const double legendX = kLeft + kPlotWidth + 20;
    // Rows start at 72 and lie 20 apart. The image does not grow with them, so the number of
    // curves that fit is limited by its fixed height.
    double legendY = kTop + 8;
    svg += "<g font-size=\"12\">\n";
    for (const PlotCurve &curve : curves) {
        // Must pick the hue just as the polyline loop does, or a swatch would not match its curve;
        // the same holds for the dash pattern.
        const char *colour = kPalette[static_cast<std::size_t>(curve.colour) % kPaletteSize];
        svg += "<line x1=\"" + Number(legendX) + "\" y1=\"" + Number(legendY) + "\" x2=\"" + Number(legendX + 28) + "\" y2=\"" +
               Number(legendY) + "\" stroke=\"" + colour + "\" stroke-width=\"2.5\"" +
               (curve.dashed ? " stroke-dasharray=\"7 4\"" : "") + "/>\n";
        svg += "<text x=\"" + Number(legendX + 36) + "\" y=\"" + Number(legendY + 4) + "\">" + Escaped(curve.label) + "</text>\n";
        legendY += 20;
    }
    // legendY has moved past the last curve by now, so the identity gets the next free row, drawn
    // with the same grey and dashes as its line in the plot.
    svg += "<line x1=\"" + Number(legendX) + "\" y1=\"" + Number(legendY) + "\" x2=\"" + Number(legendX + 28) + "\" y2=\"" +
           Number(legendY) + "\" stroke=\"#999\" stroke-width=\"1\" stroke-dasharray=\"2 3\"/>\n";
    svg += "<text x=\"" + Number(legendX + 36) + "\" y=\"" + Number(legendY + 4) + "\" fill=\"#555\">identity</text>\n";
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace tools
