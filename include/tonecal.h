/*
 * tonecal: the calibration module of the printer driver.
 *
 * A host asks for the table database of one device and one set of per-colour adjustment values;
 * the module keeps calibrated copies of the source database in a target directory, recorded in an
 * index file there, and hands back the file name of the database the driver is to use.
 */
#ifndef TONECAL_H
#define TONECAL_H

#include <stddef.h>
#include <stdint.h>
#if !defined(_WIN32) && !defined(__cplusplus)
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define TONECAL_CALL __stdcall
#else
#define TONECAL_CALL
#endif

#if defined(_WIN32)
#define TONECAL_EXPORT
#else
#define TONECAL_EXPORT __attribute__((visibility("default")))
#endif

/* Statuses of ZRCalibration (signed 16-bit). */
enum {
    kCalibrationOk = 0,
    kCalibrationNotAllowed = -128, /* device class or an adjustment value in use is not supported */
    kCalibrationNoMemory = -108,
    kCalibrationFileFailed = -138  /* a file could not be opened, read, created or written */
};

/* Directory strings: NUL-terminated UTF-16. */
#if defined(_WIN32)
typedef wchar_t TonecalPathChar;
#else
typedef char16_t TonecalPathChar;
#endif

/* The device and the key of its index record; only read. */
typedef struct DeviceInfo {
    int16_t deviceNumber; /* first number of the record key; its decimal form names the index file */
    int16_t deviceClass;  /* decides which adjustment values are read */
    int32_t key1;
    int32_t key2;
    int32_t key3;
} DeviceInfo;

enum { kDatabaseNameSize = 16, kIndexPrefixSize = 5 };

/*
 * The host's name buffer: narrow names in fixed fields. A 16-byte name is the text up to its first
 * NUL, or all 16 bytes when none is NUL.
 */
typedef struct DatabaseNames {
    char sourceName[kDatabaseNameSize];   /* in: file name of the source table database */
    char resultName[kDatabaseNameSize];   /* out: the database to use, written on every return */
    char indexPrefix[kIndexPrefixSize];   /* in: the first five characters of the index file's name */
} DatabaseNames;

/*
 * Hands back in names->resultName the database to use for this device and these adjustment values:
 * a calibrated copy in targetDir, or the source database name when no calibration applies or the
 * call fails.
 */
TONECAL_EXPORT int16_t TONECAL_CALL ZRCalibration(const DeviceInfo *device, DatabaseNames *names,
                                                  const int16_t *adjustments, const TonecalPathChar *sourceDir,
                                                  const TonecalPathChar *targetDir);

#ifdef __cplusplus
}
#endif

/* The one test for failure: every failure status is negative. */
#ifdef __cplusplus
constexpr bool CalibrationFailed(int16_t status) { return status < 0; }
#else
static inline int CalibrationFailed(int16_t status) { return status < 0; }
#endif

#ifdef __cplusplus
#define TONECAL_STATIC_ASSERT static_assert
#else
#define TONECAL_STATIC_ASSERT _Static_assert
#endif

TONECAL_STATIC_ASSERT(sizeof(DeviceInfo) == 16, "DeviceInfo is 16 bytes");
TONECAL_STATIC_ASSERT(offsetof(DeviceInfo, deviceClass) == 2, "deviceClass at 2");
TONECAL_STATIC_ASSERT(offsetof(DeviceInfo, key1) == 4, "key1 at 4");
TONECAL_STATIC_ASSERT(offsetof(DeviceInfo, key2) == 8, "key2 at 8");
TONECAL_STATIC_ASSERT(offsetof(DeviceInfo, key3) == 12, "key3 at 12");
TONECAL_STATIC_ASSERT(sizeof(DatabaseNames) == 37, "DatabaseNames is 37 bytes");
TONECAL_STATIC_ASSERT(offsetof(DatabaseNames, resultName) == 16, "resultName at 16");
TONECAL_STATIC_ASSERT(offsetof(DatabaseNames, indexPrefix) == 32, "indexPrefix at 32");
TONECAL_STATIC_ASSERT(sizeof(TonecalPathChar) == 2, "directories are UTF-16");

#endif /* TONECAL_H */
