// The calibrated tone curves of a job, the same for every host: the calibration library makes (or
// finds) the copy of the installed table database for the job's adjustments in the host's
// per-printer target directory, and the job's mode takes its four curves from that copy. When the
// tables cannot be had the job prints with the identity curves and a warning the host reports; the
// skip value prints uncalibrated without one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "database_reader.h"
#include "ink_curves.h"
#include "ink_slots.h"

namespace host {

// What a host tells the library of the printer: its device number (which names the index file
// with the prefix) and the device class whose adjustments are read.
inline constexpr std::int16_t kPrinterDeviceNumber = 1;
inline constexpr std::int16_t kPrinterDeviceClass = 1;
inline constexpr char kIndexPrefix[] = "TONEC";
// The adjustment values a user picks from, and the one that asks for no calibration at all.
inline constexpr std::array<std::int16_t, 3> kAdjustmentValues = {-3, 0, 3};
inline constexpr std::int16_t kSkipCalibration = -8;

using Adjustments = std::array<std::int16_t, kInkSlots>;  // in slot order: C, M, Y, K

// Where a job's tables come from and where its copies go. The target directory is the printer's
// own (the CUPS filter's under CUPS's cache for each queue, the application's under its state
// directory); it is created when missing and must belong to the user the host runs as.
struct CalibrationPlaces {
    std::string tablesDirectory;  // holds the installed database
    std::string targetDirectory;
};

struct JobCalibration {
    bool calibrated = false;  // the curves come from a copy made for these adjustments
    std::string database;     // the database the curves were read from; empty when none was
    std::string warning;      // why the job prints uncalibrated; empty when it does not, or was asked to
    std::vector<std::uint8_t> bytes;
    tools::DatabaseInfo info;
};

// The record key: key1 the adjustments as base-3 digits (slot 0 the lowest), key2 a number made from
// the source database's identification, so that each set of values and each edition of the tables
// has its own copy.
[[nodiscard]] std::int32_t AdjustmentKey(const Adjustments &adjustments);
[[nodiscard]] std::int32_t DatabaseKey(const std::string &identification);

// Calibrates for one job; calls on one target directory are serialised by a lock file in it, so
// jobs of one printer may calibrate at the same time.
[[nodiscard]] JobCalibration CalibrateJob(const Adjustments &adjustments, const CalibrationPlaces &places);

// The curves of a mode (resolution, quality, media) from the job's database, by ink; the identity,
// with a warning added to the job's, when the database names no usable tone table for it.
[[nodiscard]] render::InkCurves CurvesForMode(JobCalibration &job, int resolution, std::int16_t quality, std::int16_t media);

// "C,M,Y,K" (each -3, 0 or 3, or -8 for none) into adjustments; false with a message.
[[nodiscard]] bool ParseAdjustments(const std::string &text, Adjustments &adjustments, std::string &error);

}  // namespace host
