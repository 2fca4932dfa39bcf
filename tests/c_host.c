/* A plain C host built against an installed copy of the library: it finds the module that holds
 * the built-in tables by loading the library by name, as a driver host does, and sets a job up. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <bandout.h>

int main(void) {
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
