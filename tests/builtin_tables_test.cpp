// The built-in calibration tables: the curve sets and the shape of every curve, the generator that
// produces them, and the print-mode sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "at_run_time.h"
#include "builtin_curves.h"
#include "builtin_tables.h"
#include "curve_generator.h"
#include "reference/reference_curves.h"

namespace {

// The telling entries 64, 128 and 255 of each set's curves, value -3 then 3, slots 0 to 3; an
// identity slot is {1024, 2048, 4080} (16 x i).
struct Telling {
    std::int16_t at64, at128, at255;
};
// At 16 per entry the three points are 64 x 16 = 1024, 128 x 16 = 2048 and 255 x 16 = 4080. Sets
// 1204 to 1209 carry it in slot 3 for both values.
constexpr Telling I = {1024, 2048, 4080};

struct SetCase {
    std::int32_t id;
    // The first index is the position of the value entry (0 for -3, 1 for 3), the second the slot;
    // the test reads both by position, so the order matters.
    Telling curves[2][4];
};

// Rows stand in the order of kCurveSets, since the test pairs the two by index. Outside the
// identity slots the value 3 row lies below the value -3 row at all three points, which makes
// swapped rows easy to spot.
const SetCase kExpectedSets[] = {
    {1200, {{{436, 995, 4080}, {485, 1079, 4080}, {485, 1072, 4080}, {618, 1216, 4080}},
            {{392, 896, 3672}, {437, 971, 3672}, {437, 965, 3672}, {556, 1094, 3672}}}},
    {1201, {{{554, 1240, 4080}, {617, 1360, 4080}, {616, 1295, 4080}, {622, 1221, 4080}},
            {{499, 1116, 3672}, {555, 1224, 3672}, {554, 1166, 3672}, {560, 1099, 3672}}}},
    {1202, {{{477, 1114, 4080}, {532, 1189, 4080}, {564, 1219, 4080}, {630, 1337, 4080}},
            {{429, 1000, 3664}, {478, 1067, 3664}, {506, 1095, 3664}, {566, 1201, 3664}}}},
    {1204, {{{608, 1340, 4080}, {634, 1407, 4080}, {683, 1481, 4080}, I},
            {{536, 1182, 3600}, {560, 1241, 3600}, {603, 1307, 3600}, I}}},
    {1206, {{{902, 1762, 4080}, {828, 1647, 4080}, {782, 1600, 4080}, I},
            {{796, 1554, 3600}, {730, 1453, 3600}, {690, 1412, 3600}, I}}},
    {1207, {{{478, 949, 3264}, {462, 916, 3264}, {490, 1001, 3264}, I},
            {{422, 837, 2880}, {408, 808, 2880}, {432, 883, 2880}, I}}},
    {1208, {{{976, 1945, 4080}, {908, 1856, 4080}, {952, 1954, 4080}, I},
            {{862, 1717, 3600}, {802, 1638, 3600}, {840, 1724, 3600}, I}}},
    {1209, {{{1024, 1921, 4080}, {997, 1921, 4080}, {1010, 1922, 4080}, I},
            {{904, 1695, 3600}, {879, 1695, 3600}, {892, 1696, 3600}, I}}},
    {1216, {{{564, 1219, 4080}, {564, 1219, 4080}, {564, 1219, 4080}, {630, 1337, 4080}},
            {{506, 1095, 3664}, {506, 1095, 3664}, {506, 1095, 3664}, {566, 1201, 3664}}}},
};

TEST(CurveSets, EveryCurveHasItsShapeAndTellingValues) {
    // The loop below indexes kExpectedSets up to the size of kCurveSets, so a mismatch has to stop
    // the test before it reads past the end.
    ASSERT_EQ(std::size(kExpectedSets), kCurveSets.size());
    for (std::size_t s = 0; s < kCurveSets.size(); ++s) {
        const CurveSet &set = kCurveSets[s];
        EXPECT_EQ(set.id, kExpectedSets[s].id);
        for (std::size_t e = 0; e < kCurveValueCount; ++e) {
            const AdjustmentEntry &entry = set.entries[e];
            EXPECT_EQ(entry.value, e == 0 ? -3 : 3);
            for (std::size_t slot = 0; slot < kColourSlots; ++slot) {
                const ToneCurve *curve = entry.curves[slot];
                // Slots from 4 up must be empty. The continue also keeps the slot from indexing
                // past the four expected curves and a null curve from being dereferenced.
                if (slot >= 4) {
                    EXPECT_EQ(curve, nullptr) << set.id << " slot " << slot;
                    continue;
                }
                ASSERT_NE(curve, nullptr) << set.id << " slot " << slot;
                const Telling &telling = kExpectedSets[s].curves[e][slot];
                SCOPED_TRACE(testing::Message() << "set " << set.id << " value " << entry.value << " slot " << slot);
                EXPECT_EQ((*curve)[0], 0);
                // Equal neighbours are allowed, so flat stretches pass. With entry 0 at 0, sorted
                // order also bounds the whole curve: in set 1200 at value -3 every entry lies
                // between 0 and 4080.
                EXPECT_TRUE(std::is_sorted(curve->begin(), curve->end()));
                EXPECT_EQ((*curve)[64], telling.at64);
                EXPECT_EQ((*curve)[128], telling.at128);
                EXPECT_EQ((*curve)[255], telling.at255);
            }
        }
    }
}

// Compares both ends entry by entry, where the three telling entries alone would let a wrong bend
// near 0 or 255 pass.
TEST(CurveSets, FirstSetSlotZeroFollowsItsGivenEnds) {
    const std::int16_t head[2][8] = {{0, 6, 12, 18, 24, 30, 36, 42}, {0, 5, 11, 16, 22, 27, 32, 38}};
    // These are entries 248 to 255, so the last of each row is entry 255 and repeats the telling
    // end value: 4080 for -3, 3672 for 3.
    const std::int16_t tail[2][8] = {{3508, 3546, 3587, 3630, 3679, 3734, 3835, 4080},
                                     {3157, 3191, 3228, 3267, 3311, 3361, 3452, 3672}};
    ASSERT_EQ(kCurveSets[0].id, 1200);
    for (std::size_t e = 0; e < 2; ++e) {
        const ToneCurve &curve = *kCurveSets[0].entries[e].curves[0];
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(curve[i], head[e][i]) << "value entry " << e << " at " << i;
            EXPECT_EQ(curve[248 + i], tail[e][i]) << "value entry " << e << " at " << 248 + i;
        }
    }
}

// Nine sets x 2 values x 4 slots give 72 references. Ten of them share the one identity curve,
// which saves 9, and the 8 of set 1216 reuse curves of set 1202, which saves 8: 72 - 9 - 8 = 55.
TEST(CurveSets, SeventyTwoReferencesToFiftyFiveCurves) {
    std::set<const ToneCurve *> distinctAddresses;
    std::set<ToneCurve> distinctContents;
    int references = 0;
    for (const CurveSet &set : kCurveSets)
        for (const AdjustmentEntry &entry : set.entries)
            for (const ToneCurve *curve : entry.curves)
                if (curve) {
                    ++references;
                    distinctAddresses.insert(curve);
                    distinctContents.insert(*curve);
                }
    EXPECT_EQ(references, 72);
    EXPECT_EQ(distinctAddresses.size(), 55u);
    // As many contents as addresses means that no curve is stored twice under different addresses.
    // A new set that repeats an existing curve should point to it, or this count falls behind the
    // one above.
    EXPECT_EQ(distinctContents.size(), 55u);
    EXPECT_EQ(distinctAddresses.size(), kBuiltInCurves.size());
}

TEST(CurveSets, SharedCurvesAreTheIdentityAndTheCurvesOf1202) {
    const ToneCurve identity = IdentityCurve();
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(identity[i], 16 * static_cast<int>(i));
    const ToneCurve *shared = kCurveSets[3].entries[0].curves[3];
    // Positions 3 to 7 are the sets 1204, 1206, 1207, 1208 and 1209.
    for (std::size_t s = 3; s <= 7; ++s) {
        for (const AdjustmentEntry &entry : kCurveSets[s].entries) {
            // Compares addresses, so an equal copy of the identity would fail here; the next check
            // covers the contents.
            EXPECT_EQ(entry.curves[3], shared) << kCurveSets[s].id;
            EXPECT_EQ(*entry.curves[3], identity) << kCurveSets[s].id;
        }
    }
    const CurveSet &set1202 = kCurveSets[2], &set1216 = kCurveSets[8];
    ASSERT_EQ(set1202.id, 1202);
    ASSERT_EQ(set1216.id, 1216);
    for (std::size_t e = 0; e < 2; ++e) {
        // All three slots of 1216 point to the curve in slot 2 of 1202, for each value separately.
        for (std::size_t slot = 0; slot < 3; ++slot) EXPECT_EQ(set1216.entries[e].curves[slot], set1202.entries[e].curves[2]);
        EXPECT_EQ(set1216.entries[e].curves[3], set1202.entries[e].curves[3]);
    }
}

TEST(CurveSets, LookUpFindsTheCurveOfTableValueAndSlot) {
    EXPECT_EQ(LookUpCurve(1202, 3, 2), kCurveSets[2].entries[1].curves[2]);
    // Set 1216 borrows its curves, so the lookup returns the address of the curve in set 1202.
    EXPECT_EQ(LookUpCurve(1216, -3, 1), kCurveSets[2].entries[0].curves[2]);
    EXPECT_EQ(LookUpCurve(1200, 0, 0), nullptr);       // unchanged
    EXPECT_EQ(LookUpCurve(1200, 7, 0), nullptr);       // no entry carries it
    EXPECT_EQ(LookUpCurve(1200, 3, 4), nullptr);       // empty slot
    EXPECT_EQ(LookUpCurve(1200, 3, 7), nullptr);       // no such slot
    EXPECT_EQ(LookUpCurve(1203, 3, 0), nullptr);       // no set
    // 1200 + 65536 = 66736 has 1200 in its low 16 bits, so a comparison cut to 16 bits would
    // wrongly find set 1200.
    EXPECT_EQ(LookUpCurve(1200 + 65536, 3, 0), nullptr);  // ids compare on all 32 bits
}

// The generator on its own: straight lines stay straight, and a flat stretch between rising ones
// stays flat (an unconstrained cubic spline would dip below and rise above it there).
TEST(CurveGenerator, IsExactOnLinesAndDoesNotOvershoot) {
    // The comparison runs at compile time, so the generator must stay usable in constant
    // expressions. Equality covers all 256 entries, which leaves no room for a rounding error of
    // even one.
    static_assert(InterpolateCurve(ThreePointCurve(1024, 2048, 4080)) == IdentityCurve());
    constexpr ToneCurve plateau = InterpolateCurve(ThreePointCurve(1500, 1500, 4080));
    for (std::size_t i = 64; i <= 128; ++i) EXPECT_EQ(plateau[i], 1500) << i;
    EXPECT_TRUE(std::is_sorted(plateau.begin(), plateau.end()));
    // Halfway to the first point the curve must already be rising, strictly between 0 and 1500;
    // sorted order alone would also accept a jump.
    EXPECT_LT(plateau[32], 1500);
    EXPECT_GT(plateau[32], 0);
    EXPECT_TRUE(CurveFollows(plateau, ThreePointCurve(1500, 1500, 4080)));
    ToneCurve broken = plateau;
    // Entry 100 is not one of the given points, and it is off by one: 1499 after 1500.
    // CurveFollows therefore has to check the entries between the points as well.
    broken[100] = 1499;
    EXPECT_FALSE(CurveFollows(broken, ThreePointCurve(1500, 1500, 4080)));
}

// Across its points 64 and 128 every curve bends smoothly: the rise over the four entries after a
// point is close to the rise over the four before it, as it would not be at the corner of a join
// of straight segments (there the two differ by tens of sixteenths).
TEST(CurveGenerator, CurvesHaveNoCornersAtTheirPoints) {
    // Taken by reference because the failure message derives the curve's index from its address; a
    // copy would give a meaningless number.
    for (const ToneCurve &curve : kBuiltInCurves) {
        for (std::size_t at : {64u, 128u}) {
            // On the identity both rises are 4 x 16 = 64. Straight segments through the first
            // curve of set 1200 (436, 995, 4080) would rise by about 35 before entry 128 and 97
            // after it, a difference of about 62 against the limit of 6.
            const int before = curve[at] - curve[at - 4], after = curve[at + 4] - curve[at];
            EXPECT_LE(std::abs(after - before), 6) << "curve " << &curve - kBuiltInCurves.data() << " at " << at;
        }
    }
}

// The curves the library carries were made by the compiler; made again here at run time they must
// be the same, and each must be the interpolation rule's curve through its points.
TEST(CurveGenerator, BuiltInCurvesAreTheRulesCurvesThroughTheirPoints) {
    const auto curves = testing_support::AtRunTime(builtin_curves::GenerateCurves);
    for (std::size_t c = 0; c < builtin_curves::kIdentity; ++c) {
        EXPECT_EQ(curves[c], reference::MonotoneCurve(builtin_curves::kCurvePoints[c])) << "curve " << c;
        EXPECT_EQ(curves[c], kBuiltInCurves[c]) << "curve " << c;
    }
    for (std::size_t i = 0; i < kToneCurveEntries; ++i)
        ASSERT_EQ(curves[builtin_curves::kIdentity][i], 16 * static_cast<int>(i)) << i;
    EXPECT_EQ(curves[builtin_curves::kIdentity], kBuiltInCurves[builtin_curves::kIdentity]);

    // The check the tables are compiled with, on the curves and on curves spoilt in either part.
    EXPECT_TRUE(builtin_curves::AllCurvesFollowTheirPoints(curves));
    auto missesAPoint = curves;
    missesAPoint[5][128] = static_cast<std::int16_t>(missesAPoint[5][128] + 1);
    EXPECT_FALSE(builtin_curves::AllCurvesFollowTheirPoints(missesAPoint));
    auto notIdentity = curves;
    notIdentity[builtin_curves::kIdentity][200] = 0;
    EXPECT_FALSE(builtin_curves::AllCurvesFollowTheirPoints(notIdentity));
}

// The generator run on points of every shape the rule treats apart: two points, flat stretches
// inside and at the ends, ends that turn steeply, and points fixing both ends entry by entry.
TEST(CurveGenerator, FollowsTheInterpolationRuleOnPointsOfEveryShape) {
    const auto points = [](std::initializer_list<CurvePoint> list) {
        CurvePoints fixed;
        for (const CurvePoint &point : list) fixed.points[fixed.count++] = point;
        return fixed;
    };
    const struct {
        const char *name;
        CurvePoints fixed;
    } cases[] = {
        {"two points", points({{0, 0}, {255, 3000}})},
        {"flat stretch", ThreePointCurve(1500, 1500, 4080)},
        {"steep start, then flat", points({{0, 0}, {10, 3000}, {200, 3000}, {255, 3100}})},
        {"flat start, steep end", points({{0, 0}, {100, 0}, {250, 100}, {255, 4000}})},
        {"near the top of the range", points({{0, 0}, {128, 32000}, {255, 32767}})},
        {"both ends fixed", testing_support::AtRunTime(EndsFixedCurve, std::array<std::int16_t, 8>{0, 6, 12, 18, 24, 30, 36, 42},
                                                       std::int16_t{436}, std::int16_t{995},
                                                       std::array<std::int16_t, 8>{3508, 3546, 3587, 3630, 3679, 3734, 3835, 4080})},
    };
    for (const auto &c : cases) {
        const ToneCurve curve = InterpolateCurve(c.fixed);
        EXPECT_EQ(curve, reference::MonotoneCurve(c.fixed)) << c.name;
        for (std::size_t p = 0; p < c.fixed.count; ++p)
            EXPECT_EQ(curve[static_cast<std::size_t>(c.fixed.points[p].input)], c.fixed.points[p].output) << c.name;
    }
    const CurvePoints ends = cases[std::size(cases) - 1].fixed;
    ASSERT_EQ(ends.count, 18u);
    EXPECT_EQ(ends.points[8].input, 64);
    EXPECT_EQ(ends.points[9].input, 128);
    EXPECT_EQ(ends.points[10].input, 248);
    EXPECT_EQ(ends.points[17].input, 255);
    EXPECT_EQ(ends.points[17].output, 4080);
}

// The sets as the compiler built them, built again at run time from the curves' positions: a
// four-curve set takes eight curves in a row, value -3 first; a three-curve set six, with the
// identity in slot 3; slots 4 to 6 stay empty.
TEST(CurveSets, BuiltFromTheCurvesInTheirOrder) {
    const struct {
        std::int32_t id;
        std::size_t first;
        bool fourCurves;
    } layout[] = {{1200, 0, true},   {1201, 8, true},   {1202, 16, true},  {1204, 24, false},
                  {1206, 30, false}, {1207, 36, false}, {1208, 42, false}, {1209, 48, false}};
    for (std::size_t s = 0; s < std::size(layout); ++s) {
        const auto &l = layout[s];
        const CurveSet set = l.fourCurves ? builtin_curves::FourCurveSet(l.id, l.first)
                                          : builtin_curves::ThreeCurveSet(l.id, l.first);
        ASSERT_EQ(set.id, kCurveSets[s].id);
        const std::size_t perValue = l.fourCurves ? 4 : 3;
        for (std::size_t e = 0; e < kCurveValueCount; ++e) {
            EXPECT_EQ(set.entries[e].value, e == 0 ? -3 : 3);
            for (std::size_t slot = 0; slot < kColourSlots; ++slot) {
                const ToneCurve *expected = nullptr;
                if (slot < perValue) expected = &kBuiltInCurves[l.first + perValue * e + slot];
                else if (slot == 3) expected = &kBuiltInCurves[builtin_curves::kIdentity];
                EXPECT_EQ(set.entries[e].curves[slot], expected) << l.id << " value " << set.entries[e].value << " slot " << slot;
                EXPECT_EQ(kCurveSets[s].entries[e].curves[slot], expected) << l.id << " slot " << slot;
            }
        }
    }
    const AdjustmentEntry entry = testing_support::AtRunTime(builtin_curves::Entry, std::int16_t{3}, std::size_t{1}, std::size_t{2},
                                                             std::size_t{3}, std::size_t{4});
    EXPECT_EQ(entry.value, 3);
    EXPECT_EQ(entry.curves[2], &kBuiltInCurves[3]);
    EXPECT_EQ(entry.curves[4], nullptr);
}

TEST(ModeSections, ThirtyNumbersInWalkOrder) {
    // The numbers have gaps: 1019 and 1023 are absent, and after 1027 come 1100 to 1102 and 1128.
    // A plain count up from 1000 would therefore go wrong at index 19, which is 1020.
    const std::int16_t expected[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                                     1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1020,
                                     1021, 1022, 1024, 1025, 1026, 1027, 1100, 1101, 1102, 1128};
    ASSERT_EQ(kModeSectionNumbers.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(ModeSectionNumber(i), expected[i]) << i;
}

TEST(AdjustmentValues, TableHoldsTheBuiltInValues) {
    // Stops here on an empty list, since the next line reads the first element.
    ASSERT_EQ(kDeviceClassList.classes.size(), 1u);
    EXPECT_EQ(kDeviceClassList.classes[0], 1);
    EXPECT_EQ(kAdjustmentValues.unchangedValue, 0);
    EXPECT_EQ(kAdjustmentValues.skipValue, -8);
    EXPECT_TRUE(kAdjustmentValues.hasSkipValue);
    // The order matches the entries of each curve set, -3 before 3. The extra parentheses keep the
    // commas of the type and its braces from splitting the macro's arguments.
    EXPECT_EQ(kAdjustmentValues.curveValues, (std::array<std::int16_t, 2>{-3, 3}));
}

}  // namespace
