// The supplies page: the executable's own _papplPrinterWebSupplies, which libpappl registers as
// every printer's /supplies page in place of its own (framework_internals.h). PAPPL 1.3.1 draws
// each supply as a bar as long as its level, so the level -1 of a printer that does not report
// its levels (a stream goes to it one way) shows as an empty bar: a cartridge that has run dry.
// Here a level the printer reports is drawn as before, with its figure, and one it does not is
// written "unknown".
#include "supplies_page.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>

#include "framework_internals.h"

namespace bandoutapp {

namespace {

constexpr int kMaxSupplies = 32;

// The colour of a supply's bar, in the order of pappl_supply_color_t.
constexpr std::array<const char *, PAPPL_SUPPLY_COLOR_YELLOW + 1> kBarColours = {
    "#999", "#222", "#0FF", "#777", "#0C0", "#7FF", "#CCC", "#FCF", "#F0F", "#F70", "#707", "#FF0"};

const char *BarColour(pappl_supply_color_t colour) {
    const auto index = static_cast<std::size_t>(colour);
    return index < kBarColours.size() ? kBarColours[index] : kBarColours[0];
}

}  // namespace

std::string SuppliesPageProblem() {
    if (!dlsym(RTLD_NEXT, "_papplPrinterWebSupplies") ||
        dlsym(RTLD_DEFAULT, "_papplPrinterWebSupplies") != reinterpret_cast<void *>(&_papplPrinterWebSupplies))
        return "the executable's _papplPrinterWebSupplies does not stand in for the framework's (app/interposed.list)";
    return {};
}

}  // namespace bandoutapp

using namespace bandoutapp;

extern "C" __attribute__((visibility("default"))) void _papplPrinterWebSupplies(pappl_client_t *client, pappl_printer_t *printer) {
    std::array<pappl_supply_t, kMaxSupplies> supplies{};
    const int count = papplPrinterGetSupplies(printer, static_cast<int>(supplies.size()), supplies.data());
    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
    bool unknown = false;
    papplClientHTMLPuts(client, "          <table class=\"meter\" summary=\"Supplies\">\n            <tbody>\n");
    for (int i = 0; i < std::min(count, kMaxSupplies); ++i) {
        const pappl_supply_t &supply = supplies[static_cast<std::size_t>(i)];
        if (supply.level < 0 || supply.level > 100) {
            unknown = true;
            papplClientHTMLPrintf(client, "              <tr><th>%s</th><td colspan=\"4\">level unknown</td></tr>\n", supply.description);
            continue;
        }
        papplClientHTMLPrintf(client,
                              "              <tr><th>%s</th><td colspan=\"4\"><span class=\"bar\" style=\"background: %s; padding: 0px %.1f%%;\" "
                              "title=\"%d%%\"></span><span class=\"bar\" style=\"background: transparent; padding: 0px %.1f%%;\" "
                              "title=\"%d%%\"></span> %d%%</td></tr>\n",
                              supply.description, BarColour(supply.color), supply.level * 0.5, supply.level, 50.0 - supply.level * 0.5,
                              supply.level, supply.level);
    }
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
    if (unknown)
        papplClientHTMLPuts(client, "          <p>The printer does not report how much ink is left: the levels are unknown, not empty.</p>\n");
    papplClientHTMLPrinterFooter(client);
}
