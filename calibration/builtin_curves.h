// The built-in tone curves: the points that fix each distinct curve and the rules that make the
// curves and the curve sets from them. The library runs these rules while it is compiled
// (builtin_tables.cpp); kept in a header of their own, they can be run and checked as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "builtin_tables.h"
#include "curve_generator.h"

namespace builtin_curves {

// The points of every distinct curve but the identity, which follows its rule. Sets 1200 to 1202
// have a curve of their own in each of the four slots, sets 1204 to 1209 in slots 0 to 2.
inline constexpr std::size_t kIdentity = kDistinctCurveCount - 1;

inline constexpr std::array<CurvePoints, kIdentity> kCurvePoints = {
    // 1200, value -3
    EndsFixedCurve({0, 6, 12, 18, 24, 30, 36, 42}, 436, 995, {3508, 3546, 3587, 3630, 3679, 3734, 3835, 4080}),
    ThreePointCurve(485, 1079, 4080), ThreePointCurve(485, 1072, 4080), ThreePointCurve(618, 1216, 4080),
    // 1200, value 3
    EndsFixedCurve({0, 5, 11, 16, 22, 27, 32, 38}, 392, 896, {3157, 3191, 3228, 3267, 3311, 3361, 3452, 3672}),
    ThreePointCurve(437, 971, 3672), ThreePointCurve(437, 965, 3672), ThreePointCurve(556, 1094, 3672),
    // 1201
    ThreePointCurve(554, 1240, 4080), ThreePointCurve(617, 1360, 4080), ThreePointCurve(616, 1295, 4080),
    ThreePointCurve(622, 1221, 4080),
    ThreePointCurve(499, 1116, 3672), ThreePointCurve(555, 1224, 3672), ThreePointCurve(554, 1166, 3672),
    ThreePointCurve(560, 1099, 3672),
    // 1202
    ThreePointCurve(477, 1114, 4080), ThreePointCurve(532, 1189, 4080), ThreePointCurve(564, 1219, 4080),
    ThreePointCurve(630, 1337, 4080),
    ThreePointCurve(429, 1000, 3664), ThreePointCurve(478, 1067, 3664), ThreePointCurve(506, 1095, 3664),
    ThreePointCurve(566, 1201, 3664),
    // 1204
    ThreePointCurve(608, 1340, 4080), ThreePointCurve(634, 1407, 4080), ThreePointCurve(683, 1481, 4080),
    ThreePointCurve(536, 1182, 3600), ThreePointCurve(560, 1241, 3600), ThreePointCurve(603, 1307, 3600),
    // 1206
    ThreePointCurve(902, 1762, 4080), ThreePointCurve(828, 1647, 4080), ThreePointCurve(782, 1600, 4080),
    ThreePointCurve(796, 1554, 3600), ThreePointCurve(730, 1453, 3600), ThreePointCurve(690, 1412, 3600),
    // 1207
    ThreePointCurve(478, 949, 3264), ThreePointCurve(462, 916, 3264), ThreePointCurve(490, 1001, 3264),
    ThreePointCurve(422, 837, 2880), ThreePointCurve(408, 808, 2880), ThreePointCurve(432, 883, 2880),
    // 1208
    ThreePointCurve(976, 1945, 4080), ThreePointCurve(908, 1856, 4080), ThreePointCurve(952, 1954, 4080),
    ThreePointCurve(862, 1717, 3600), ThreePointCurve(802, 1638, 3600), ThreePointCurve(840, 1724, 3600),
    // 1209
    ThreePointCurve(1024, 1921, 4080), ThreePointCurve(997, 1921, 4080), ThreePointCurve(1010, 1922, 4080),
    ThreePointCurve(904, 1695, 3600), ThreePointCurve(879, 1695, 3600), ThreePointCurve(892, 1696, 3600),
};

constexpr std::array<ToneCurve, kDistinctCurveCount> GenerateCurves() {
    std::array<ToneCurve, kDistinctCurveCount> curves{};
    for (std::size_t c = 0; c < kIdentity; ++c) curves[c] = InterpolateCurve(kCurvePoints[c]);
    curves[kIdentity] = IdentityCurve();
    return curves;
}

constexpr bool AllCurvesFollowTheirPoints(const std::array<ToneCurve, kDistinctCurveCount> &curves) {
    for (std::size_t c = 0; c < kIdentity; ++c)
        if (!CurveFollows(curves[c], kCurvePoints[c])) return false;
    return curves[kIdentity] == IdentityCurve();
}

// The four slot curves of one value of a set, by position in kBuiltInCurves; slots 4 to 6 hold none.
constexpr AdjustmentEntry Entry(std::int16_t value, std::size_t s0, std::size_t s1, std::size_t s2, std::size_t s3) {
    return {value, {&kBuiltInCurves[s0], &kBuiltInCurves[s1], &kBuiltInCurves[s2], &kBuiltInCurves[s3], nullptr,
                    nullptr, nullptr}};
}

// A set whose two values have curves of their own in all four slots, from position first on.
constexpr CurveSet FourCurveSet(std::int32_t id, std::size_t first) {
    return {id, {Entry(-3, first, first + 1, first + 2, first + 3), Entry(3, first + 4, first + 5, first + 6, first + 7)}};
}

// A set whose slot 3 is the identity for both values.
constexpr CurveSet ThreeCurveSet(std::int32_t id, std::size_t first) {
    return {id, {Entry(-3, first, first + 1, first + 2, kIdentity), Entry(3, first + 3, first + 4, first + 5, kIdentity)}};
}

}  // namespace builtin_curves
