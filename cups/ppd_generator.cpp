// Writes the printer's PPD. Its resolutions, media and qualities are those of the output module's
// mode table and the filter's header conventions (header_mapping.h), and each choice's code sets
// the raster format the filter reads, so the PPD is generated at build time rather than kept by hand.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "calibration_options.h"
#include "header_mapping.h"

namespace {

struct PaperSize {
    const char *keyword;
    const char *text;
    int width, length;  // points
};

constexpr PaperSize kPaperSizes[] = {
    {"A4", "A4", 595, 842},
    {"Letter", "US Letter", 612, 792},
    {"Legal", "US Legal", 612, 1008},
    {"A5", "A5", 420, 595},
};
constexpr const char *kDefaultPaper = "A4";
constexpr int kMargin = 9;  // points on every side: an eighth of an inch

constexpr const char *kModel = "Bandout Colour Inkjet";
constexpr const char *kFilter = "rastertobandout";

void OpenOption(std::ostream &out, const char *keyword, const char *text, int order, const std::string &defaultChoice) {
    out << "*OpenUI *" << keyword << "/" << text << ": PickOne\n"
        << "*OrderDependency: " << order << " AnySetup *" << keyword << "\n"
        << "*Default" << keyword << ": " << defaultChoice << "\n";
}

void Choice(std::ostream &out, const char *keyword, const std::string &choice, const std::string &text,
            const std::string &code) {
    out << "*" << keyword << " " << choice << "/" << text << ": \"" << code << "\"\n";
}

void CloseOption(std::ostream &out, const char *keyword) { out << "*CloseUI: *" << keyword << "\n\n"; }

std::string PageSizeCode(const PaperSize &size) {
    return "<</PageSize[" + std::to_string(size.width) + " " + std::to_string(size.length) + "]/ImagingBBox null>>setpagedevice";
}

void WritePaperSizes(std::ostream &out) {
    for (const char *keyword : {"PageSize", "PageRegion"}) {
        OpenOption(out, keyword, "Media Size", 10, kDefaultPaper);
        for (const PaperSize &size : kPaperSizes) Choice(out, keyword, size.keyword, size.text, PageSizeCode(size));
        CloseOption(out, keyword);
    }
    out << "*DefaultImageableArea: " << kDefaultPaper << "\n";
    for (const PaperSize &size : kPaperSizes)
        out << "*ImageableArea " << size.keyword << "/" << size.text << ": \"" << kMargin << " " << kMargin << " "
            << size.width - kMargin << " " << size.length - kMargin << "\"\n";
    out << "*DefaultPaperDimension: " << kDefaultPaper << "\n";
    for (const PaperSize &size : kPaperSizes)
        out << "*PaperDimension " << size.keyword << "/" << size.text << ": \"" << size.width << " " << size.length << "\"\n";
    out << "\n";
}

std::string QualityText(const cupsfilter::QualityChoice &choice) {
    std::string text = "Quality " + std::to_string(choice.quality);
    return choice.extraLevels ? text : text + ", no extra levels";
}

std::string QualityCode(std::int16_t quality, std::int16_t extraLevels) {
    return "<</cupsCompression " + std::to_string(quality) + "/cupsInteger" + std::to_string(cupsfilter::kNoExtraLevelsField) +
           " " + (extraLevels ? "0" : "1") + ">>setpagedevice";
}

std::string RasterCode(cups_cspace_t space) {
    return "<</cupsColorSpace " + std::to_string(space) + "/cupsColorOrder " + std::to_string(CUPS_ORDER_CHUNKED) +
           "/cupsBitsPerColor 8>>setpagedevice";
}

// Where the filter finds the table database and keeps its calibrated copies. An installed PPD
// names the installed tables and leaves the copies to CUPS's cache; the build tree's PPD names the
// build's tables and a cache inside the build tree, so that jobs run from the build calibrate
// without the driver installed and never write into the system's cache.
struct CalibrationPlaces {
    std::string tables = BANDOUT_TABLES_DIRECTORY;
    std::string cache;  // empty: CUPS's cache
};

void WritePpd(std::ostream &out, const CalibrationPlaces &places) {
    out << "*PPD-Adobe: \"4.3\"\n"
        << "*% Generated from the output module's mode table by bandout_ppd_generator; do not edit.\n"
        << "*% The filter separates the RGB or grey raster into the inks and halftones them.\n"
        << "*FormatVersion: \"4.3\"\n"
        << "*FileVersion: \"" << BANDOUT_VERSION << "\"\n"
        << "*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n"
        << "*PCFileName: \"BANDOUT.PPD\"\n"
        << "*Manufacturer: \"Generic\"\n"
        << "*Product: \"(" << kModel << ")\"\n"
        << "*ModelName: \"Generic " << kModel << "\"\n"
        << "*ShortNickName: \"Generic " << kModel << "\"\n"
        << "*NickName: \"Generic " << kModel << ", bandout " << BANDOUT_VERSION << "\"\n"
        << "*PSVersion: \"(3010.000) 0\"\n"
        << "*LanguageLevel: \"3\"\n"
        << "*ColorDevice: True\n"
        << "*DefaultColorSpace: RGB\n"
        << "*FileSystem: False\n"
        << "*Throughput: \"1\"\n"
        << "*LandscapeOrientation: Plus90\n"
        << "*TTRasterizer: Type42\n"
        << "*cupsVersion: 2.4\n"
        << "*cupsModelNumber: 0\n"
        << "*cupsManualCopies: True\n"
        << "*cupsFilter: \"application/vnd.cups-raster 0 " << kFilter << "\"\n\n";

    WritePaperSizes(out);

    // Continuous tone, which the filter separates and halftones itself: 8-bit RGB for colour, 8-bit
    // grey for black ink alone. CUPS tells clients the colour modes from these two choice names.
    OpenOption(out, "ColorModel", "Colour Mode", 10, "RGB");
    Choice(out, "ColorModel", "RGB", "Colour", RasterCode(CUPS_CSPACE_RGB));
    Choice(out, "ColorModel", "Gray", "Grey (black ink only)", RasterCode(CUPS_CSPACE_W));
    CloseOption(out, "ColorModel");

    OpenOption(out, "Resolution", "Resolution", 20, std::to_string(host::kDefaultResolution) + "dpi");
    for (int dpi : host::kResolutions)
        Choice(out, "Resolution", std::to_string(dpi) + "dpi", std::to_string(dpi) + " dpi",
               "<</HWResolution[" + std::to_string(dpi) + " " + std::to_string(dpi) + "]>>setpagedevice");
    CloseOption(out, "Resolution");

    OpenOption(out, "MediaType", "Media Type", 20, cupsfilter::MediaKeyword(host::kDefaultMedia));
    for (std::int16_t media : modes::kMediaCodes)
        Choice(out, "MediaType", cupsfilter::MediaKeyword(media), "Media " + std::to_string(media),
               "<</MediaType(" + cupsfilter::MediaKeyword(media) + ")/cupsMediaType " + std::to_string(media) +
                   ">>setpagedevice");
    CloseOption(out, "MediaType");

    // The quality travels in cupsCompression. Clients name it draft, normal or high (cupsPrintQuality,
    // which CUPS maps to IPP print-quality); Print Quality picks any quality code of the table and,
    // set to anything but Auto, wins, since its code comes later.
    OpenOption(out, "cupsPrintQuality", "Quality", 20, "Normal");
    for (const auto &named : host::kNamedQualities)
        Choice(out, "cupsPrintQuality", named.name, std::string(named.name) + " (quality " + std::to_string(named.quality) + ")",
               QualityCode(named.quality, 1));
    CloseOption(out, "cupsPrintQuality");

    OpenOption(out, "PrintQuality", "Print Quality Code", 30, "Auto");
    Choice(out, "PrintQuality", "Auto", "As the quality says", "");
    for (const auto &choice : cupsfilter::kQualityChoices)
        Choice(out, "PrintQuality", cupsfilter::QualityKeyword(choice), QualityText(choice),
               QualityCode(choice.quality, choice.extraLevels));
    CloseOption(out, "PrintQuality");

    OpenOption(out, "PaperFeed", "Paper Feed", 20, "Sheet");
    Choice(out, "PaperFeed", "Sheet", "Cut sheets",
           "<</cupsInteger" + std::to_string(cupsfilter::kContinuousField) + " 0>>setpagedevice");
    Choice(out, "PaperFeed", "Roll", "Continuous roll",
           "<</cupsInteger" + std::to_string(cupsfilter::kContinuousField) + " 1>>setpagedevice");
    CloseOption(out, "PaperFeed");

    // Calibration: one adjustment per ink, applied through the table database the PPD names.
    out << "*OpenGroup: Adjustments/Adjustments\n\n";
    for (const auto &option : cupsfilter::kAdjustmentOptions) {
        OpenOption(out, option.keyword, option.text, 40, cupsfilter::kDefaultAdjustment);
        for (const auto &choice : cupsfilter::kAdjustmentChoices) Choice(out, option.keyword, choice.keyword, choice.text, "");
        CloseOption(out, option.keyword);
    }
    out << "*CloseGroup: Adjustments\n\n";
    out << "*" << cupsfilter::kTablesAttribute << ": \"" << places.tables << "\"\n";
    if (!places.cache.empty()) out << "*" << cupsfilter::kCacheAttribute << ": \"" << places.cache << "\"\n";

    out << "*DefaultFont: Courier\n"
        << "*Font Courier: Standard \"(002.004S)\" Standard ROM\n"
        << "*% End of the PPD\n";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.ppd [TABLES_DIR [CACHE_DIR]]\n", argc ? argv[0] : "bandout_ppd_generator");
        return 2;
    }
    CalibrationPlaces places;
    if (argc > 2) places.tables = argv[2];
    if (argc > 3) places.cache = argv[3];
    // A PPD string holds no double quote, and a directory must be named in full.
    for (const std::string &place : {places.tables, places.cache})
        if (place.find('"') != std::string::npos || (!place.empty() && place[0] != '/')) {
            std::fprintf(stderr, "%s: not an absolute directory a PPD can name\n", place.c_str());
            return 2;
        }
    std::ostringstream text;
    WritePpd(text, places);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
