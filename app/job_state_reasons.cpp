// A job's state as clients read it: the executable's own _papplJobCopyStateNoLock, which libpappl
// calls in place of its own (framework_internals.h), so that a held job says why it is held.
//
// PAPPL 1.3.1 marks a job whose job-hold-until asked for a hold with job-hold-until-specified, the
// last of its reason bits, but its _papplJobCopyStateNoLock (job-ipp.c) lists the bits from
// aborted-by-system to warnings-detected, one short of that one. A held job with no other reason
// therefore gets a job-state-reasons of no values, which libcups does not add at all, and the
// client sees none. Here the framework writes the state as before and the missing reason is added
// to what it wrote.
#include <dlfcn.h>

#include <string_view>

#include "framework_internals.h"
#include "job_guard.h"

namespace {

using CopyState = void (*)(pappl_job_t *, ipp_tag_t, ipp_t *, cups_array_t *);

CopyState FrameworkCopyState() {
    static const auto copy = reinterpret_cast<CopyState>(dlsym(RTLD_NEXT, "_papplJobCopyStateNoLock"));
    return copy;
}

constexpr const char *kReasons = "job-state-reasons";
constexpr const char *kHoldReason = "job-hold-until-specified";

// The job-state-reasons among the attributes after `from` (or all, when from is null): those the
// framework has just added for this job, in a message that may hold other jobs' before them.
ipp_attribute_t *ReasonsAfter(ipp_t *ipp, const ipp_attribute_t *from) {
    bool past = from == nullptr;
    for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp)) {
        if (!past) {
            past = attr == from;
            continue;
        }
        if (const char *name = ippGetName(attr); name && std::string_view(name) == kReasons) return attr;
    }
    return nullptr;
}

ipp_attribute_t *LastAttribute(ipp_t *ipp) {
    ipp_attribute_t *last = nullptr;
    for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp)) last = attr;
    return last;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void _papplJobCopyStateNoLock(pappl_job_t *job, ipp_tag_t group, ipp_t *ipp,
                                                                                cups_array_t *requested) {
    const bool asked = !requested || cupsArrayFind(requested, const_cast<char *>(kReasons));
    if (!asked || !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED)) {
        FrameworkCopyState()(job, group, ipp, requested);
        return;
    }
    ipp_attribute_t *before = LastAttribute(ipp);
    FrameworkCopyState()(job, group, ipp, requested);
    if (ipp_attribute_t *reasons = ReasonsAfter(ipp, before)) {
        for (int i = 0; i < ippGetCount(reasons); ++i)
            if (std::string_view(ippGetString(reasons, i, nullptr)) == kHoldReason) return;
        ippSetString(ipp, &reasons, ippGetCount(reasons), kHoldReason);
    } else {
        ippAddString(ipp, group, IPP_CONST_TAG(IPP_TAG_KEYWORD), kReasons, nullptr, kHoldReason);
    }
}

namespace bandoutapp {

bool JobStateReasonsReady() {
    return FrameworkCopyState() &&
           dlsym(RTLD_DEFAULT, "_papplJobCopyStateNoLock") == reinterpret_cast<void *>(&_papplJobCopyStateNoLock);
}

}  // namespace bandoutapp
