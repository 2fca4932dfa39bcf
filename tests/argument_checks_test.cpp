// The checks a calibration request passes before anything is allocated: device class, adjustment
// values, skip.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "argument_checks.h"
#include "step_results.h"

namespace {

// Exercises the checks that run on a device description and its adjustment values: whether the
// class is listed, which values the class uses, whether those are allowed, and whether one of them
// asks for a skip. Device builds the input, with only the class varying between tests. The first
// tests take the class check, the mapping and the value check one at a time. The later ones run
// CheckAdjustments and IsSkipRequested on the same request, since each gives its own answer
// whatever the other says.
DeviceInfo Device(std::int16_t deviceClass) { return DeviceInfo{7, deviceClass, 1, 2, 3}; }

TEST(DeviceClass, OnlyTheListedClassIsSupported) {
    // 257 is 0x0101, so a comparison cut down to one byte would take it for class 1.
    for (std::int16_t deviceClass : {0, 2, 3, 4, 5, 6, 7, -1, 257}) {
        const DeviceInfo device = Device(deviceClass);
        EXPECT_EQ(CheckDeviceClass(&device), kNotAllowed) << deviceClass;
    }
    const DeviceInfo supported = Device(1);
    EXPECT_EQ(CheckDeviceClass(&supported), kOk);
    EXPECT_EQ(CheckDeviceClass(nullptr), kNotAllowed);
    // The list decides, not the mapping: a list naming class 2 accepts it.
    constexpr std::array<std::int16_t, 2> classes = {4, 2};
    const DeviceInfo two = Device(2);
    EXPECT_EQ(CheckDeviceClass(&two, DeviceClassList{classes}), kOk);
}

TEST(MapAdjustments, ClassDecidesWhichValuesAreUsedForWhichSlot) {
    // Each value is its index plus 10, so a pair shows both the entry it was read from and the
    // slot it was given.
    const std::int16_t values[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    for (std::int16_t deviceClass : {1, 3, 4, 5, 6}) {
        const UsedAdjustments used = MapAdjustments(Device(deviceClass), values);
        ASSERT_EQ(used.count, 6) << deviceClass;
        for (std::int16_t k = 0; k < 6; ++k) {
            EXPECT_EQ(used.pairs[static_cast<std::size_t>(k)].value, 10 + k);
            EXPECT_EQ(used.pairs[static_cast<std::size_t>(k)].slot, k);
        }
    }
    const UsedAdjustments two = MapAdjustments(Device(2), values);
    ASSERT_EQ(two.count, 1);
    // Class 2 has a single pair, and it keeps its original position: entry 3, value 13, goes to
    // slot 3 and not to slot 0.
    EXPECT_EQ(two.pairs[0].value, 13);
    EXPECT_EQ(two.pairs[0].slot, 3);
    EXPECT_EQ(MapAdjustments(Device(0), values).count, 0);
    EXPECT_EQ(MapAdjustments(Device(7), values).count, 0);
    // A missing array gives the same empty result as an unknown class, so the count alone cannot
    // tell the two apart.
    EXPECT_EQ(MapAdjustments(Device(1), nullptr).count, 0);
}

TEST(AdjustmentValue, AllowedAreUnchangedSkipAndCurveValues) {
    for (std::int16_t value : {0, -8, -3, 3}) EXPECT_EQ(CheckAdjustmentValue(value), kOk) << value;
    // The neighbours of the allowed values are here, and both ends of the 16-bit range; -32768 has
    // no positive counterpart in that width.
    for (std::int16_t value : {7, 1, -1, 2, -2, 4, -4, 8, 16, -32768, 32767}) {
        EXPECT_EQ(CheckAdjustmentValue(value), kNotAllowed) << value;
    }
    AdjustmentValueTable noSkip = kAdjustmentValues;
    // With the marker off, -8 is an ordinary value and has to be in the curve list to pass.
    noSkip.hasSkipValue = false;
    EXPECT_EQ(CheckAdjustmentValue(-8, noSkip), kNotAllowed);
    noSkip.curveValues = {-8, 3};
    EXPECT_EQ(CheckAdjustmentValue(-8, noSkip), kOk);
}

struct RequestCase {
    const char *what;
    std::int16_t deviceClass;
    std::array<std::int16_t, 8> values;
    Status check;    // CheckAdjustments
    bool skip;       // IsSkipRequested
};

TEST(RequestChecks, ValuesInUseDecideCheckAndSkip) {
    const RequestCase cases[] = {
        {"all unchanged", 1, {0, 0, 0, 0, 0, 0, 0, 0}, kOk, false},
        {"curve values", 1, {3, -3, 0, 3, -3, 0, 0, 0}, kOk, false},
        {"a 7 among them", 1, {3, -3, 0, 0, 0, 7, 0, 0}, kNotAllowed, false},
        {"one skip", 1, {0, 3, -8, 0, 0, 0, 0, 0}, kOk, true},
        // The value check comes first in a call, so this request is refused, not skipped.
        {"invalid and a skip", 1, {-8, 0, 0, 0, 5, 0, 0, 0}, kNotAllowed, true},
        {"beyond the sixth", 1, {0, 0, 0, 0, 0, 0, -8, 7}, kOk, false},
        {"class 2 reads entry 3 only", 2, {7, 7, 7, -8, 7, 7, 7, 7}, kOk, true},
        {"class 2 refuses entry 3", 2, {0, 0, 0, 9, 0, 0, 0, 0}, kNotAllowed, false},
        {"unknown class reads nothing", 9, {7, -8, 7, 7, 7, 7, 7, 7}, kOk, false},
    };
    for (const auto &c : cases) {
        const DeviceInfo device = Device(c.deviceClass);
        EXPECT_EQ(CheckAdjustments(&device, c.values.data()), c.check) << c.what;
        EXPECT_EQ(IsSkipRequested(&device, c.values.data()), c.skip) << c.what;
    }
}

TEST(RequestChecks, ClassOneReadsExactlySixValues) {
    // Six values on the heap and not one more: a seventh read would be caught by the address checker.
    const auto values = std::make_unique<std::int16_t[]>(6);
    const std::int16_t given[6] = {3, 0, -3, 0, 0, -8};
    std::copy(std::begin(given), std::end(given), values.get());
    const DeviceInfo device = Device(1);
    EXPECT_EQ(CheckAdjustments(&device, values.get()), kOk);
    EXPECT_TRUE(IsSkipRequested(&device, values.get()));
}

TEST(RequestChecks, MissingInputsAreRefusedNotRead) {
    const DeviceInfo device = Device(1);
    EXPECT_EQ(CheckAdjustments(&device, nullptr), kNotAllowed);
    EXPECT_EQ(CheckAdjustments(nullptr, nullptr), kNotAllowed);
    EXPECT_FALSE(IsSkipRequested(&device, nullptr));
    const DeviceInfo unknown = Device(0);
    EXPECT_EQ(CheckAdjustments(&unknown, nullptr), kOk);  // nothing is used, nothing is missing
}

TEST(RequestChecks, WithoutASkipMarkerNothingIsSkipped) {
    AdjustmentValueTable noSkip = kAdjustmentValues;
    noSkip.hasSkipValue = false;
    const DeviceInfo device = Device(1);
    const std::int16_t values[6] = {-8, -8, -8, -8, -8, -8};
    EXPECT_FALSE(IsSkipRequested(&device, values, noSkip));
    EXPECT_EQ(CheckAdjustments(&device, values, noSkip), kNotAllowed);
}

}  // namespace
