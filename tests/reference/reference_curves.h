// The built-in curves' rule written out for the tests only, in the plainest terms: monotone cubic
// Hermite pieces through the points, each piece as a polynomial in the distance from its left
// point, the slopes as the rule gives them. The library's generator must give the same entries.
#pragma once

#include "curve_generator.h"

namespace reference {

ToneCurve MonotoneCurve(const CurvePoints &fixed);

}  // namespace reference
