// Functions inside libpappl 1.3.1 that the application calls or stands in for (job_guard.cpp,
// job_state_reasons.cpp, control_socket.cpp, printer_status.cpp, supplies_page.cpp, main.cpp).
// They are not in PAPPL's public headers; these prototypes copy the framework's own. The library
// exports them all and reaches those stood in for through its symbol tables (the job thread's
// start address from its GOT, the document copy through its PLT), so the executable's definitions
// of them, exported with app/interposed.list, take their place for the whole process.
#pragma once

#include <pappl/pappl.h>

extern "C" {

// Stood in for: the body of a job's thread, and the end of Print-Job and Send-Document that
// receives the document (job_guard.cpp reaches the framework's own with dlsym(RTLD_NEXT)).
void *_papplJobProcess(pappl_job_t *job);
void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job);
// Stood in for: a job's state, message and reasons as a response lists them
// (job_state_reasons.cpp).
void _papplJobCopyStateNoLock(pappl_job_t *job, ipp_tag_t group, ipp_t *ipp, cups_array_t *requested);

// Stood in for: a document's submission, which sets the job's file name and state (job_guard.cpp
// takes the state's save lock around the framework's own).
void _papplJobSubmitFile(pappl_job_t *job, const char *filename);

// Stood in for: the local socket of a sub-command's server, and the connection to it
// (control_socket.cpp).
char *_papplMainloopGetServerPath(const char *base_name, uid_t uid, char *buffer, size_t bufsize);
http_t *_papplMainloopConnect(const char *base_name, bool auto_start);

// Stood in for: a printer's state as IPP answers and events give it, the log of a device's
// complaint, the header of a printer's web pages and its block on the system's home page
// (printer_status.cpp), and the printer's supplies page (supplies_page.cpp). The first is called
// through the library's PLT, the log function and the pages by their address from its GOT.
void _papplPrinterCopyStateNoLock(pappl_printer_t *printer, ipp_tag_t group, ipp_t *ipp, pappl_client_t *client, cups_array_t *requested);
void _papplPrinterWebIteratorCallback(pappl_printer_t *printer, pappl_client_t *client);
void _papplPrinterWebSupplies(pappl_client_t *client, pappl_printer_t *printer);

// Stood in for: the check of a new job's document and job attributes, and the setting of a
// printer's defaults, public but called by the framework through its PLT (ink_adjustments.cpp).
bool _papplJobValidateDocumentAttributes(pappl_client_t *client);

// Called as they are: the framework's own device schemes, which it adds only while no scheme is
// registered at all (main.cpp adds them after the application's own).
void _papplDeviceAddFileScheme(void);
void _papplDeviceAddNetworkSchemes(void);
void _papplDeviceAddUSBScheme(void);

// Called as they are.
void _papplPrinterCheckJobs(pappl_printer_t *printer);
void _papplJobCopyAttributesNoLock(pappl_job_t *job, pappl_client_t *client, cups_array_t *requested);
void _papplClientFlushDocumentData(pappl_client_t *client);

}
