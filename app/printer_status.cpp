// Why a printer stopped. PAPPL 1.3.1 logs a device's complaint and nothing more: a device that
// cannot be opened leaves the printer "stopped" with the reason "paused" (as if someone had
// paused it) and the message "Stopped.", while the job thread tries again every 5 seconds; a
// device that fails in mid-job leaves no trace on the printer at all.
//
// Here the executable stands in for four functions of the framework (framework_internals.h):
// papplLogDevice, through which every device's complaint on a job's thread passes (the framework's
// device open and the devices' own papplDeviceError), records it as the job's printer's trouble;
// _papplPrinterCopyStateNoLock, which writes the printer's state into every IPP answer and event,
// adds the trouble's reason keyword and gives its text as printer-state-message; and the printer's
// page header and status block of the web interface show it. The trouble is kept here, not in the
// printer's reason bits: the framework holds the printer's lock while it opens the device, and
// its bits know no -report or -error severity. It ends when the device takes a job again.
#include "printer_status.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework_internals.h"

namespace bandoutapp {

namespace {

struct Trouble {
    int printerId = 0;  // a printer made later at the same address is another printer
    const char *reason = nullptr;
    std::string message;
};

std::mutex gMutex;
std::map<pappl_printer_t *, Trouble> gTrouble;

// The job thread's printer, and whether its device has taken the job.
struct ThreadPrinter {
    pappl_printer_t *printer = nullptr;
    bool deviceOpen = false;
};
thread_local ThreadPrinter tThread;

using LogDevice = void (*)(const char *, void *);
using CopyState = void (*)(pappl_printer_t *, ipp_tag_t, ipp_t *, pappl_client_t *, cups_array_t *);
using PrinterHeader = void (*)(pappl_client_t *, pappl_printer_t *, const char *, int, const char *, const char *);
using StatusBlock = void (*)(pappl_printer_t *, pappl_client_t *);

template <typename Function> Function Framework(const char *name) { return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name)); }

LogDevice FrameworkLogDevice() {
    static const auto f = Framework<LogDevice>("papplLogDevice");
    return f;
}
CopyState FrameworkCopyState() {
    static const auto f = Framework<CopyState>("_papplPrinterCopyStateNoLock");
    return f;
}
PrinterHeader FrameworkPrinterHeader() {
    static const auto f = Framework<PrinterHeader>("papplClientHTMLPrinterHeader");
    return f;
}
StatusBlock FrameworkStatusBlock() {
    static const auto f = Framework<StatusBlock>("_papplPrinterWebIteratorCallback");
    return f;
}

void Record(pappl_printer_t *printer, const char *reason, const char *message) {
    std::lock_guard lock(gMutex);
    gTrouble[printer] = {papplPrinterGetID(printer), reason, message};
}

ipp_attribute_t *LastAttribute(ipp_t *ipp) {
    ipp_attribute_t *last = nullptr;
    for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp)) last = attr;
    return last;
}

// The attribute of that name among those after `from` (or all, when from is null): those just
// written for this printer, in a message that may hold other printers' before them.
ipp_attribute_t *After(ipp_t *ipp, const ipp_attribute_t *from, std::string_view name) {
    bool past = from == nullptr;
    for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp)) {
        if (!past) {
            past = attr == from;
            continue;
        }
        if (const char *n = ippGetName(attr); n && name == n) return attr;
    }
    return nullptr;
}

// What a person reads of the trouble on the web pages.
void PutNotice(pappl_client_t *client, pappl_printer_t *printer) {
    std::string reason;
    const std::string message = DeviceTrouble(printer, &reason);
    if (message.empty()) return;
    if (reason == kUnreachableReason)
        papplClientHTMLPrintf(client, "<div class=\"banner\">The printer cannot be reached: %s. Its jobs wait and print once it answers.</div>\n",
                              message.c_str());
    else
        papplClientHTMLPrintf(client, "<div class=\"banner\">The printer stopped taking the last job: %s.</div>\n", message.c_str());
}

}  // namespace

PrinterThread::PrinterThread(pappl_printer_t *printer) { tThread = {printer, false}; }
PrinterThread::~PrinterThread() { tThread = {}; }

void DeviceTookJob(pappl_printer_t *printer) {
    tThread.deviceOpen = true;
    std::lock_guard lock(gMutex);
    gTrouble.erase(printer);
}

std::string DeviceTrouble(pappl_printer_t *printer, std::string *reason) {
    std::lock_guard lock(gMutex);
    const auto found = gTrouble.find(printer);
    if (found == gTrouble.end() || found->second.printerId != papplPrinterGetID(printer)) return {};
    if (reason) *reason = found->second.reason;
    return found->second.message;
}

std::string PrinterStatusProblem() {
    struct Stand {
        const char *name;
        void *ours, *framework;
    };
    const Stand stands[] = {
        {"papplLogDevice", reinterpret_cast<void *>(&papplLogDevice), reinterpret_cast<void *>(FrameworkLogDevice())},
        {"_papplPrinterCopyStateNoLock", reinterpret_cast<void *>(&_papplPrinterCopyStateNoLock),
         reinterpret_cast<void *>(FrameworkCopyState())},
        {"papplClientHTMLPrinterHeader", reinterpret_cast<void *>(&papplClientHTMLPrinterHeader),
         reinterpret_cast<void *>(FrameworkPrinterHeader())},
        {"_papplPrinterWebIteratorCallback", reinterpret_cast<void *>(&_papplPrinterWebIteratorCallback),
         reinterpret_cast<void *>(FrameworkStatusBlock())},
    };
    for (const Stand &stand : stands)
        if (!stand.framework || dlsym(RTLD_DEFAULT, stand.name) != stand.ours)
            return std::string("the executable's ") + stand.name + " does not stand in for the framework's (app/interposed.list)";
    return {};
}

}  // namespace bandoutapp

using namespace bandoutapp;

extern "C" __attribute__((visibility("default"))) void papplLogDevice(const char *message, void *data) {
    FrameworkLogDevice()(message, data);
    if (tThread.printer && message && *message)
        Record(tThread.printer, tThread.deviceOpen ? kWriteFailedReason : kUnreachableReason, message);
}

extern "C" __attribute__((visibility("default"))) void _papplPrinterCopyStateNoLock(pappl_printer_t *printer, ipp_tag_t group, ipp_t *ipp,
                                                                                    pappl_client_t *client, cups_array_t *requested) {
    std::string reason;
    const std::string message = DeviceTrouble(printer, &reason);
    if (message.empty()) {
        FrameworkCopyState()(printer, group, ipp, client, requested);
        return;
    }
    ipp_attribute_t *before = LastAttribute(ipp);
    FrameworkCopyState()(printer, group, ipp, client, requested);
    // The framework's values are its static strings, which libcups does not copy when one is
    // set: each attribute is written afresh instead.
    if (ipp_attribute_t *text = After(ipp, before, "printer-state-message")) {
        ippDeleteAttribute(ipp, text);
        ippAddString(ipp, group, IPP_TAG_TEXT, "printer-state-message", nullptr, message.c_str());
    }
    if (ipp_attribute_t *reasons = After(ipp, before, "printer-state-reasons")) {
        // "none" is what the framework writes when its own reasons are clear.
        std::vector<std::string> values;
        for (int i = 0; i < ippGetCount(reasons); ++i)
            if (const char *value = ippGetString(reasons, i, nullptr); value && std::string_view(value) != "none") values.emplace_back(value);
        values.push_back(reason);
        std::vector<const char *> pointers;
        for (const std::string &value : values) pointers.push_back(value.c_str());
        ippDeleteAttribute(ipp, reasons);
        ippAddStrings(ipp, group, IPP_TAG_KEYWORD, "printer-state-reasons", static_cast<int>(pointers.size()), nullptr, pointers.data());
    }
}

extern "C" __attribute__((visibility("default"))) void papplClientHTMLPrinterHeader(pappl_client_t *client, pappl_printer_t *printer,
                                                                                    const char *title, int refresh, const char *label,
                                                                                    const char *path) {
    FrameworkPrinterHeader()(client, printer, title, refresh, label, path);
    PutNotice(client, printer);
}

// The system's home page, one block a printer (the printer's own page calls the framework's
// block directly, below the header and its notice).
extern "C" __attribute__((visibility("default"))) void _papplPrinterWebIteratorCallback(pappl_printer_t *printer, pappl_client_t *client) {
    FrameworkStatusBlock()(printer, client);
    PutNotice(client, printer);
}
