// The ink adjustments (app/ink_adjustments.h). PAPPL 1.3.1 carries a driver's vendor attributes
// from a job to the driver and keeps their defaults in the state file and on the web page of
// printing defaults, but checks neither: a job's value reaches the driver as it came, and a default
// set over IPP or through the web form is taken as any integer (or, when it is none, the old
// default is dropped). The application therefore stands in for two of the framework's functions,
// exported through app/interposed.list: the check of a new job's attributes, which Print-Job,
// Create-Job and Validate-Job call once the client may print, and the setting of a printer's
// defaults, which both Set-Printer-Attributes and the web form call once the client may administer.
#include "ink_adjustments.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <system_error>

#include "framework_internals.h"

namespace bandoutapp {

namespace {

std::string gTablesDirectory, gCalibrationRoot;

// The value of an adjustment as text (a job's vendor option, a default from a form or a request).
bool ParseAdjustment(const char *text, std::int16_t &value) {
    const std::string_view view(text ? text : "");
    int parsed = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
    if (error != std::errc() || end != view.data() + view.size() || view.empty()) return false;
    if (std::find(host::kAdjustmentValues.begin(), host::kAdjustmentValues.end(), parsed) == host::kAdjustmentValues.end()) return false;
    value = static_cast<std::int16_t>(parsed);
    return true;
}

std::string ValuesText() {
    std::string text;
    for (std::size_t i = 0; i < host::kAdjustmentValues.size(); ++i)
        text += (i == 0 ? "" : i + 1 == host::kAdjustmentValues.size() ? " or " : ", ") + std::to_string(host::kAdjustmentValues[i]);
    return text;
}

// A request's adjustment is one integer of the values offered.
bool AcceptedAttribute(ipp_attribute_t *attr) {
    if (ippGetCount(attr) != 1 || ippGetValueTag(attr) != IPP_TAG_INTEGER) return false;
    const int value = ippGetInteger(attr, 0);
    return std::find(host::kAdjustmentValues.begin(), host::kAdjustmentValues.end(), value) != host::kAdjustmentValues.end();
}

using ValidateDocument = bool (*)(pappl_client_t *);
using SetDriverDefaults = bool (*)(pappl_printer_t *, pappl_pr_driver_data_t *, int, cups_option_t *);

// The framework's own definitions, behind the executable's.
struct Framework {
    ValidateDocument validateDocument = nullptr;
    SetDriverDefaults setDriverDefaults = nullptr;
};

const Framework &Originals() {
    static const Framework framework = [] {
        Framework f;
        f.validateDocument = reinterpret_cast<ValidateDocument>(dlsym(RTLD_NEXT, "_papplJobValidateDocumentAttributes"));
        f.setDriverDefaults = reinterpret_cast<SetDriverDefaults>(dlsym(RTLD_NEXT, "papplPrinterSetDriverDefaults"));
        return f;
    }();
    return framework;
}

}  // namespace

const std::array<std::string, host::kInkSlots> &AdjustmentAttributes() {
    static const std::array<std::string, host::kInkSlots> names = [] {
        std::array<std::string, host::kInkSlots> all;
        for (std::size_t slot = 0; slot < all.size(); ++slot) all[slot] = std::string(host::kSlotInkNames[slot]) + "-adjustment";
        return all;
    }();
    return names;
}

void AddAdjustmentAttributes(pappl_pr_driver_data_t &data, ipp_t *attrs) {
    const std::array<int, host::kAdjustmentValues.size()> values = [] {
        std::array<int, host::kAdjustmentValues.size()> all{};
        std::copy(host::kAdjustmentValues.begin(), host::kAdjustmentValues.end(), all.begin());
        return all;
    }();
    data.num_vendor = 0;
    for (const std::string &name : AdjustmentAttributes()) {
        data.vendor[data.num_vendor++] = name.c_str();  // the names live as long as the program
        ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (name + "-supported").c_str(), static_cast<int>(values.size()),
                       values.data());
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (name + "-default").c_str(), 0);
    }
}

std::string AdjustmentChecksProblem() {
    const Framework &framework = Originals();
    if (!framework.validateDocument || !framework.setDriverDefaults)
        return "this version of PAPPL has no _papplJobValidateDocumentAttributes or papplPrinterSetDriverDefaults to stand in for";
    if (dlsym(RTLD_DEFAULT, "_papplJobValidateDocumentAttributes") != reinterpret_cast<void *>(&_papplJobValidateDocumentAttributes) ||
        dlsym(RTLD_DEFAULT, "papplPrinterSetDriverDefaults") != reinterpret_cast<void *>(&papplPrinterSetDriverDefaults))
        return "the executable does not export its _papplJobValidateDocumentAttributes and papplPrinterSetDriverDefaults "
               "(app/interposed.list)";
    return {};
}

void SetCalibrationFolders(const std::string &tablesDirectory, const std::string &calibrationRoot) {
    gTablesDirectory = tablesDirectory;
    gCalibrationRoot = calibrationRoot;
}

bool JobAdjustments(pappl_job_t *job, const pappl_pr_options_t &options, host::Adjustments &adjustments, std::string &error) {
    const std::unique_ptr<ipp_t, void (*)(ipp_t *)> defaults(papplPrinterGetDriverAttributes(papplJobGetPrinter(job)), ippDelete);
    for (std::size_t slot = 0; slot < adjustments.size(); ++slot) {
        const std::string &name = AdjustmentAttributes()[slot];
        std::string text;
        if (const char *value = cupsGetOption(name.c_str(), options.num_vendor, options.vendor)) text = value;
        else if (ipp_attribute_t *fallback = ippFindAttribute(defaults.get(), (name + "-default").c_str(), IPP_TAG_INTEGER))
            text = std::to_string(ippGetInteger(fallback, 0));
        else text = "0";
        if (!ParseAdjustment(text.c_str(), adjustments[slot]))
            return error = name + " " + text + " is not an adjustment (" + ValuesText() + ")", false;
    }
    return true;
}

host::JobCalibration CalibrateJob(pappl_job_t *job, const host::Adjustments &adjustments) {
    const std::string target = gCalibrationRoot + "/" + std::to_string(papplPrinterGetID(papplJobGetPrinter(job)));
    host::JobCalibration calibration = host::CalibrateJob(adjustments, {gTablesDirectory, target});
    ReportCalibrationWarning(job, calibration, "");
    if (calibration.calibrated) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Calibrated with %s", calibration.database.c_str());
    return calibration;
}

void ReportCalibrationWarning(pappl_job_t *job, const host::JobCalibration &calibration, const std::string &before) {
    if (calibration.warning.empty() || calibration.warning == before) return;
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", calibration.warning.c_str());
    papplJobSetMessage(job, "%s", calibration.warning.c_str());
}

}  // namespace bandoutapp

using namespace bandoutapp;

// A new job's attributes: the framework's checks, then each adjustment the request names.
extern "C" __attribute__((visibility("default"))) bool _papplJobValidateDocumentAttributes(pappl_client_t *client) {
    bool valid = Originals().validateDocument && Originals().validateDocument(client);
    ipp_t *request = papplClientGetRequest(client);
    for (const std::string &name : AdjustmentAttributes())
        if (ipp_attribute_t *attr = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO); attr && !AcceptedAttribute(attr)) {
            papplClientRespondIPPUnsupported(client, attr);
            valid = false;
        }
    return valid;
}

// A printer's new defaults: refused whole when an adjustment among them is not one offered.
extern "C" __attribute__((visibility("default"))) bool papplPrinterSetDriverDefaults(pappl_printer_t *printer,
                                                                                  pappl_pr_driver_data_t *data, int num_vendor,
                                                                                  cups_option_t *vendor) {
    for (const std::string &name : AdjustmentAttributes()) {
        const char *value = cupsGetOption(name.c_str(), num_vendor, vendor);
        std::int16_t parsed = 0;
        if (value && !ParseAdjustment(value, parsed)) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Refused %s-default %s: the values are %s.", name.c_str(), value,
                            ValuesText().c_str());
            return false;
        }
    }
    return Originals().setDriverDefaults && Originals().setDriverDefaults(printer, data, num_vendor, vendor);
}
