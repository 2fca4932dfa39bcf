/* A plain C host built against an installed copy of the libraries. It finds the module that holds
 * the built-in tables by loading the output library by name, as a driver host does, and sets a job
 * up; then it asks the calibration library for a device class it does not serve, which is refused
 * before any file is touched and hands the source name back. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <bandout.h>
#include <tonecal.h>

static int SetUpJob(void) {
    void *module = dlopen("libbandout.so", RTLD_NOW);
    if (!module) {
        fprintf(stderr, "cannot load libbandout.so: %s\n", dlerror());
        return 1;
    }
    OutputHandle handle = NULL;
    if (OutputOpen(&handle) != kOutputSessionCreated) return 1;
    JobParameters params;
    memset(&params, 0, sizeof params);
    params.version = 132;
    params.resolution = 600;
    params.module = module;
    uint16_t status = OutputInit(&handle, &params);
    OutputClose(&handle);
    printf("OutputInit status 0x%04X\n", status);
    return status == kOutputOk ? 0 : 1;
}

static int RefusedCalibration(void) {
    const DeviceInfo device = {7, 2, 1, 2, 3}; /* class 2: not a class this library calibrates */
    DatabaseNames names;
    memset(&names, 0, sizeof names);
    strcpy(names.sourceName, "tables.db");
    memcpy(names.indexPrefix, "TONEC", kIndexPrefixSize);
    const int16_t adjustments[7] = {3, -3, 0, 0, 0, 0, 0};
    static const TonecalPathChar directory[] = {'.', 0};
    int16_t status = ZRCalibration(&device, &names, adjustments, directory, directory);
    printf("ZRCalibration status %d, result %.16s\n", status, names.resultName);
    return status == kCalibrationNotAllowed && strcmp(names.resultName, "tables.db") == 0 ? 0 : 1;
}

int main(void) { return SetUpJob() | RefusedCalibration(); }
