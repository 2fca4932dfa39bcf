// Writes the printer's PPD. Its resolutions, media and qualities are those of the output module's
// mode table and the filter's header conventions (header_mapping.h), and each choice's code sets
// the raster format the filter reads, so the PPD is generated at build time rather than kept by hand.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
    if (!choice.extraLevels) text += ", no extra levels";
    return text + " (" + std::to_string(choice.bitsPerColour) + " bit" + (choice.bitsPerColour > 1 ? "s" : "") + " per colour)";
}

void WritePpd(std::ostream &out) {
    out << "*PPD-Adobe: \"4.3\"\n"
        << "*% Generated from the output module's mode table by bandout_ppd_generator; do not edit.\n"
        << "*% Raster values become the levels of each plane's format by rounding to the nearest level.\n"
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
        << "*DefaultColorSpace: CMYK\n"
        << "*FileSystem: False\n"
        << "*Throughput: \"1\"\n"
        << "*LandscapeOrientation: Plus90\n"
        << "*TTRasterizer: Type42\n"
        << "*cupsVersion: 2.4\n"
        << "*cupsModelNumber: 0\n"
        << "*cupsManualCopies: True\n"
        << "*cupsFilter: \"application/vnd.cups-raster 0 " << kFilter << "\"\n\n";

    WritePaperSizes(out);

    // Banded KCMY: the filter gets every colour of a row together and never holds a whole page.
    OpenOption(out, "ColorModel", "Colour Mode", 10, "KCMY");
    Choice(out, "ColorModel", "KCMY", "Colour",
           "<</cupsColorSpace " + std::to_string(CUPS_CSPACE_KCMY) + "/cupsColorOrder " + std::to_string(CUPS_ORDER_BANDED) +
               ">>setpagedevice");
    CloseOption(out, "ColorModel");

    OpenOption(out, "Resolution", "Resolution", 20, std::to_string(cupsfilter::kDefaultResolution) + "dpi");
    for (int dpi : cupsfilter::kResolutions)
        Choice(out, "Resolution", std::to_string(dpi) + "dpi", std::to_string(dpi) + " dpi",
               "<</HWResolution[" + std::to_string(dpi) + " " + std::to_string(dpi) + "]>>setpagedevice");
    CloseOption(out, "Resolution");

    OpenOption(out, "MediaType", "Media Type", 20, cupsfilter::MediaKeyword(cupsfilter::kDefaultMedia));
    for (std::int16_t media : modes::kMediaCodes)
        Choice(out, "MediaType", cupsfilter::MediaKeyword(media), "Media " + std::to_string(media),
               "<</MediaType(" + cupsfilter::MediaKeyword(media) + ")/cupsMediaType " + std::to_string(media) +
                   ">>setpagedevice");
    CloseOption(out, "MediaType");

    // The quality travels in cupsCompression and sets the raster depth Ghostscript renders.
    std::string defaultQuality;
    for (const auto &choice : cupsfilter::kQualityChoices)
        if (choice.quality == cupsfilter::kDefaultQuality && choice.extraLevels) defaultQuality = cupsfilter::QualityKeyword(choice);
    OpenOption(out, "PrintQuality", "Print Quality", 20, defaultQuality);
    for (const auto &choice : cupsfilter::kQualityChoices)
        Choice(out, "PrintQuality", cupsfilter::QualityKeyword(choice), QualityText(choice),
               "<</cupsCompression " + std::to_string(choice.quality) + "/cupsBitsPerColor " +
                   std::to_string(choice.bitsPerColour) + "/cupsInteger" + std::to_string(cupsfilter::kNoExtraLevelsField) +
                   " " + (choice.extraLevels ? "0" : "1") + ">>setpagedevice");
    CloseOption(out, "PrintQuality");

    OpenOption(out, "PaperFeed", "Paper Feed", 20, "Sheet");
    Choice(out, "PaperFeed", "Sheet", "Cut sheets",
           "<</cupsInteger" + std::to_string(cupsfilter::kContinuousField) + " 0>>setpagedevice");
    Choice(out, "PaperFeed", "Roll", "Continuous roll",
           "<</cupsInteger" + std::to_string(cupsfilter::kContinuousField) + " 1>>setpagedevice");
    CloseOption(out, "PaperFeed");

    out << "*DefaultFont: Courier\n"
        << "*Font Courier: Standard \"(002.004S)\" Standard ROM\n"
        << "*% End of the PPD\n";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ppd\n", argc ? argv[0] : "bandout_ppd_generator");
        return 2;
    }
    std::ostringstream text;
    WritePpd(text);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
