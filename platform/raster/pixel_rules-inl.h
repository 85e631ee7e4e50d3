// The device's pixel rules, each written once in scalar form for the clears and the vertex colours
// and beside it in vector form for the span loop: the clamp of a colour, the D16 depth, the R5G6B5
// channels and their rounding, and the number helpers that take integers out of floats exactly.
//
// The scalar half compiles anywhere. The vector half follows Highway's -inl.h convention (the
// include guard toggles once per processor target) and is compiled only where hwy/highway.h came
// first, in a file that foreach_target.h compiles once per target.

#ifndef PLATFORM_RASTER_PIXEL_RULES_SCALAR_H_
#define PLATFORM_RASTER_PIXEL_RULES_SCALAR_H_

#include <cstdint>

namespace raster {

// The largest value of each R5G6B5 channel and of a D16 depth.
inline constexpr int kRedTop = 31, kGreenTop = 63, kBlueTop = 31;
inline constexpr float kDepthTop = 65535.0f;

// Clamps to [0, 1]; NaN becomes 0, so no conversion after it ever sees one.
inline float Saturate(float c) {
    return c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
}

// D16 stores floor(clamp(z, 0, 1)·65535 + 0.5), so a clear to 1.0 stores 65535.
inline std::uint16_t QuantiseDepth(float z) {
    return static_cast<std::uint16_t>(Saturate(z) * kDepthTop + 0.5f);
}

// The three channels, already in range, as one R5G6B5 value.
inline std::uint16_t Pack565(unsigned r5, unsigned g6, unsigned b5) {
    return static_cast<std::uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

}  // namespace raster

#endif  // PLATFORM_RASTER_PIXEL_RULES_SCALAR_H_

#if defined(HWY_HIGHWAY_INCLUDED)
#if defined(PLATFORM_RASTER_PIXEL_RULES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLATFORM_RASTER_PIXEL_RULES_INL_H_
#undef PLATFORM_RASTER_PIXEL_RULES_INL_H_
#else
#define PLATFORM_RASTER_PIXEL_RULES_INL_H_
#endif

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace raster {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// v held to [lo, hi]; NaN becomes lo. Max is given v first: for a NaN beside a number every target
// compiled here returns the number, lo (x86's MAXPS returns its second operand when either is NaN,
// arm64's FMAXNM and SVE's FMAXNM the number beside a quiet NaN, and arithmetic makes no other
// kind; the portable targets test for NaN). Min then sees no NaN.
template <class VF>
HWY_INLINE VF Hold(VF v, VF lo, VF hi) {
    return hn::Min(hn::Max(v, lo), hi);
}

// Saturate, a vector at a time.
template <class VF>
HWY_INLINE VF Saturate(VF v) {
    const hn::DFromV<VF> df;
    return Hold(v, hn::Zero(df), hn::Set(df, 1.0f));
}

// floor(x) as an integer, with x held to ±2^30 first so that the conversion is defined for any
// coordinate (NaN lands on the low end).
template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> FloorToInt(VF x) {
    const hn::DFromV<VF> df;
    constexpr float kLimit = 1073741824.0f;
    return hn::ConvertTo(hn::RebindToSigned<decltype(df)>(),
                         hn::Floor(Hold(x, hn::Set(df, -kLimit), hn::Set(df, kLimit))));
}

// floor(x) as an integer for x already known to lie in [0, 2^23): added to 2^23, the integer sits
// in the low bits of the float's mantissa, exactly. Cheaper than a conversion, which every target
// must also be told what to do with out of range.
template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> FloorOfSmall(VF x) {
    const hn::DFromV<VF> df;
    const hn::RebindToSigned<decltype(df)> di;
    const VF magic = hn::Set(df, 8388608.0f);
    return hn::Sub(hn::BitCast(di, hn::Add(hn::Floor(x), magic)), hn::BitCast(di, magic));
}

// An integer-valued f with |f| < 2^22 added to 1.5·2^23 lands exactly, 2^22 + f in the low 23 bits
// of the mantissa and zeros in the low 22 bits of 1.5·2^23 itself: its bits masked by m < 2^22 are
// f & m, negative f included (two's complement agrees with 2^22 + f modulo 2^22).
constexpr float kWrapMagic = 12582912.0f;  // 1.5·2^23

// f & m for |f| < 2^22 integer-valued and m < 2^22 (see kWrapMagic).
template <class VF, class VI>
HWY_INLINE VI WrapSmall(VF f, VI m) {
    const hn::DFromV<VF> df;
    return hn::And(hn::BitCast(hn::DFromV<VI>(), hn::Add(f, hn::Set(df, kWrapMagic))), m);
}

// f as an integer for |f| < 2^22 integer-valued.
template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> IntOfSmall(VF f) {
    const hn::DFromV<VF> df;
    const hn::RebindToSigned<decltype(df)> di;
    const VF magic = hn::Set(df, kWrapMagic);
    return hn::Sub(hn::BitCast(di, hn::Add(f, magic)), hn::BitCast(di, magic));
}

// QuantiseDepth, a vector at a time.
template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> QuantiseDepth(VF z) {
    const hn::DFromV<VF> df;
    return FloorOfSmall(hn::Add(hn::Mul(Saturate(z), hn::Set(df, kDepthTop)), hn::Set(df, 0.5f)));
}

// QuantiseDepth for z already known to lie in [0, 1], where the clamp changes nothing.
template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> QuantiseDepthInRange(VF z) {
    const hn::DFromV<VF> df;
    return FloorOfSmall(hn::Add(hn::Mul(z, hn::Set(df, kDepthTop)), hn::Set(df, 0.5f)));
}

// A channel written with round-to-nearest: floor(top·c + 0.5) for c in [0, 1], where top is the
// channel's largest value (or, under MODULATE, the texel's own value of that channel).
template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> RoundChannel(VF top, VF c) {
    const hn::DFromV<VF> df;
    return FloorOfSmall(hn::Add(hn::Mul(top, c), hn::Set(df, 0.5f)));
}

// Pack565, a vector at a time, for any integer lanes holding channels in range.
template <class V>
HWY_INLINE V Pack565(V r5, V g6, V b5) {
    return hn::Or(hn::Or(hn::ShiftLeft<11>(r5), hn::ShiftLeft<5>(g6)), b5);
}

// The channels of R5G6B5 values, in the lanes that hold them.
template <class V>
HWY_INLINE V Red5(V texel) {
    return hn::ShiftRight<11>(texel);
}
template <class V>
HWY_INLINE V Green6(V texel) {
    return hn::And(hn::ShiftRight<5>(texel), hn::Set(hn::DFromV<V>(), kGreenTop));
}
template <class V>
HWY_INLINE V Blue5(V texel) {
    return hn::And(texel, hn::Set(hn::DFromV<V>(), kBlueTop));
}

}  // namespace HWY_NAMESPACE
}  // namespace raster
HWY_AFTER_NAMESPACE();

#endif  // toggled per target
#endif  // HWY_HIGHWAY_INCLUDED
