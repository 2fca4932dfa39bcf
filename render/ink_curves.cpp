/*
 * Builds the curves that leave coverage unchanged and recognises them, which spares ErrorDiffusion
 * its curve table.
 */
#include "ink_curves.h"

namespace render {

InkCurve IdentityCurve() {
    InkCurve curve{};
    // The last entry, 16 x 255 = 4080, is exactly kCurveTop.
    for (int i = 0; i < kCurveEntries; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(16 * i);
    return curve;
}

InkCurves InkCurves::Identity() {
    InkCurves curves;
    curves.ink.fill(IdentityCurve());
    return curves;
}

bool InkCurves::IsIdentity() const {
    const InkCurve identity = IdentityCurve();
    // One differing entry in one ink is enough to send all four through the table.
    for (const InkCurve &curve : ink)
        if (curve != identity) return false;
    return true;
}

}  // namespace render
