/*
 * bandout: the raster output module of the printer driver.
 *
 * A host opens a session, initialises it with a job parameter record, gives it one raster line of
 * every colour plane per call and sends on the command pieces that each call hands back. The
 * records below cross the boundary between host and module; their byte layouts are fixed.
 */
#ifndef BANDOUT_H
#define BANDOUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define BANDOUT_CALL __stdcall
#else
#define BANDOUT_CALL
#endif

#if defined(_WIN32)
#define BANDOUT_EXPORT
#else
#define BANDOUT_EXPORT __attribute__((visibility("default")))
#endif

/* Statuses of the exports (OutputClose returns nothing). */
enum {
    kOutputOk = 0x0000,
    kOutputSessionCreated = 0x0104,
    kOutputOpenFailed = 0x8104,
    kListOutstanding = 0xFF00,
    kTableOrBufferFailed = 0xFF80,
    kBadParameters = 0xFF94
};

/* Every failure has the top bit set; success (kOutputOk) and kOutputSessionCreated do not. */
enum { kOutputFailureBit = 0x8000 };

/* Versions of the job parameter record that a session accepts. */
enum { kFirstParameterVersion = 132, kLastParameterVersion = 135 };

/* Identifiers of the two built-in tables, resources of type "ZRTABLE" of the module itself. */
enum { kTernaryTableId = 16010, kModeTableId = 16012 };

/* The host's handle variable: it holds the address of the session after OutputOpen. */
typedef void *OutputHandle;

/*
 * The job parameter record: 192 bytes, read only during the call that receives it. Only the named
 * fields are read; every other byte is carried along unread. `module` is pointer-sized and so lies
 * unaligned at offset 148 on 64-bit builds: the record is byte-packed.
 */
#pragma pack(push, 1)
typedef struct JobParameters {
    int16_t version;       /* 132 to 135 are accepted */
    int16_t media;         /* selects the mode-table column */
    uint8_t reserved4[10];
    int16_t extraLevels;   /* 0 makes quality 15 print 1 bit per pixel */
    uint8_t reserved16[2];
    int16_t resolution;    /* 300 or 600 decide the lines per band */
    uint8_t reserved20[6];
    int16_t continuous;    /* 1 selects continuous mode */
    uint8_t reserved28[66];
    int16_t quality;       /* 0, 5, 10 or 15 selects the mode-table row */
    uint8_t reserved96[52];
    void *module;          /* module whose "ZRTABLE" resources hold the built-in tables */
    uint8_t reservedTail[192 - 148 - sizeof(void *)];
} JobParameters;
#pragma pack(pop)

/* One plane's line of a raster line. */
typedef struct PlaneLine {
    uint8_t *pixels;   /* the line's bytes, rewritten in place; null when the plane has no line */
    int16_t width;     /* pixels in the line */
    int16_t leftSkip;  /* pixels at the left end that are not printed */
    int16_t rightSkip; /* pixels at the right end that are not printed */
    int16_t reserved;
} PlaneLine;

/* One raster line of every plane: K, Y, M, C, then the light inks y, m, c filled by the module. */
typedef struct RasterLine {
    int32_t lineNumber;
    PlaneLine planeLines[7];
} RasterLine;

/* One piece of command bytes handed to the host. */
typedef struct CommandEntry {
    const uint8_t *bytes;
    uint16_t length;
    uint16_t reserved;
} CommandEntry;

enum { kCommandListCapacity = 72 };

/* The pieces that one call hands back, to be sent in order before OutputComplete. */
typedef struct CommandList {
    uint16_t count;
    uint16_t reserved;
    CommandEntry *entries; /* designates entry[0] whenever the list is handed back */
    CommandEntry entry[kCommandListCapacity];
} CommandList;

BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputOpen(OutputHandle *handle);
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputInit(OutputHandle *handle, const JobParameters *params);
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputInitTwo(OutputHandle *handle, const JobParameters *params,
                                                   int16_t version);
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputInitPart(OutputHandle *handle, const JobParameters *params);
BANDOUT_EXPORT void BANDOUT_CALL OutputClose(OutputHandle *handle);

/* One raster line of every plane; the list variable receives the pieces to send. */
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputProduce(OutputHandle *handle, RasterLine *line, CommandList **list);
/* Ends a page in normal mode (in continuous mode: ends the job). */
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputFlush(OutputHandle *handle, CommandList **list);
/* Ends a page in continuous mode after length raster lines. */
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputFormFeed(OutputHandle *handle, CommandList **list, int32_t length);
/* Acknowledges the list handed back last, once its pieces were sent; unused is not read. */
BANDOUT_EXPORT uint16_t BANDOUT_CALL OutputComplete(OutputHandle *handle, uint32_t unused);

#ifdef __cplusplus
}
#endif

/* The one test for failure, for the module and its hosts alike. */
#ifdef __cplusplus
constexpr bool OutputFailed(uint16_t status) { return (status & kOutputFailureBit) != 0; }
#else
static inline int OutputFailed(uint16_t status) { return (status & kOutputFailureBit) != 0; }
#endif

/* The record layouts are part of the interface: 32-bit builds have the documented bytes, 64-bit
 * builds the natural layout of the same fields. */
#ifdef __cplusplus
#define BANDOUT_STATIC_ASSERT static_assert
#else
#define BANDOUT_STATIC_ASSERT _Static_assert
#endif

BANDOUT_STATIC_ASSERT(sizeof(JobParameters) == 192, "JobParameters is 192 bytes");
BANDOUT_STATIC_ASSERT(offsetof(JobParameters, media) == 2, "media at 2");
BANDOUT_STATIC_ASSERT(offsetof(JobParameters, extraLevels) == 14, "extraLevels at 14");
BANDOUT_STATIC_ASSERT(offsetof(JobParameters, resolution) == 18, "resolution at 18");
BANDOUT_STATIC_ASSERT(offsetof(JobParameters, continuous) == 26, "continuous at 26");
BANDOUT_STATIC_ASSERT(offsetof(JobParameters, quality) == 94, "quality at 94");
BANDOUT_STATIC_ASSERT(offsetof(JobParameters, module) == 148, "module at 148");

#if UINTPTR_MAX == 0xFFFFFFFFu
BANDOUT_STATIC_ASSERT(sizeof(PlaneLine) == 12, "PlaneLine is 12 bytes");
BANDOUT_STATIC_ASSERT(sizeof(RasterLine) == 88, "RasterLine is 88 bytes");
BANDOUT_STATIC_ASSERT(offsetof(RasterLine, planeLines) == 4, "entry j at 4 + 12 j");
BANDOUT_STATIC_ASSERT(offsetof(PlaneLine, width) == 4, "width after a 4-byte address");
BANDOUT_STATIC_ASSERT(sizeof(CommandEntry) == 8, "CommandEntry is 8 bytes");
BANDOUT_STATIC_ASSERT(sizeof(CommandList) == 584, "CommandList is 584 bytes");
BANDOUT_STATIC_ASSERT(offsetof(CommandList, entries) == 4, "entries at 4");
BANDOUT_STATIC_ASSERT(offsetof(CommandList, entry) == 8, "entry k at 8 + 8 k");
#else
BANDOUT_STATIC_ASSERT(sizeof(PlaneLine) == 16, "PlaneLine is 16 bytes");
BANDOUT_STATIC_ASSERT(sizeof(RasterLine) == 120, "RasterLine is 120 bytes");
BANDOUT_STATIC_ASSERT(offsetof(RasterLine, planeLines) == 8, "entry j at 8 + 16 j");
BANDOUT_STATIC_ASSERT(offsetof(PlaneLine, width) == 8, "width after an 8-byte address");
BANDOUT_STATIC_ASSERT(sizeof(CommandEntry) == 16, "CommandEntry is 16 bytes");
BANDOUT_STATIC_ASSERT(sizeof(CommandList) == 1168, "CommandList is 1168 bytes");
BANDOUT_STATIC_ASSERT(offsetof(CommandList, entries) == 8, "entries at 8");
BANDOUT_STATIC_ASSERT(offsetof(CommandList, entry) == 16, "entry k at 16 + 16 k");
#endif
BANDOUT_STATIC_ASSERT(offsetof(PlaneLine, leftSkip) == offsetof(PlaneLine, width) + 2, "leftSkip");
BANDOUT_STATIC_ASSERT(offsetof(PlaneLine, rightSkip) == offsetof(PlaneLine, width) + 4, "rightSkip");
BANDOUT_STATIC_ASSERT(offsetof(CommandEntry, length) == sizeof(void *), "length after the pointer");

#endif /* BANDOUT_H */
