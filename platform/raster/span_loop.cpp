// The span loop: every pixel rule of the device (the D16 depth test and write, perspective-correct
// colour and texture coordinates, point sampling with WRAP, stage 0's MODULATE and the R5G6B5 write)
// written once over Highway's portable vectors, compiled for each processor target and dispatched
// at run time to the best one the processor has.
//
// Every target must draw the same pixels, so each formula is the one multiplication and one
// addition after another that a plain C++ expression gives (the build turns off contraction into
// fused multiply-adds), and every float is held inside a range before it is converted to an
// integer: targets differ in what they make of NaN and of values out of range, not of these.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/span_loop.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// Included after foreach_target.h, which compiles this file once per target.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "hwy/highway.h"
#include "platform/raster/span_loop.h"

HWY_BEFORE_NAMESPACE();
namespace raster {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Lanes of 32-bit values, 16-bit colours and depths in as many lanes. At most 16 lanes, so that a
// group of pixels that starts on a row's last pixel stays inside the framebuffer's slack of 16
// pixels past its last row. The AVX-512 targets take 8, their 256-bit vectors: with 16 a group
// runs further past a span's end (a row of the demo's cube is a few dozen pixels, and every ragged
// end costs a group's worth of dead lanes), the sixteen single-lane texel loads of a group wait on
// one another, and a processor that splits 512-bit operations into two halves (AMD's) gains
// nothing per pixel from the width. Measured with frame_bench, 2026-12-24: 16 lanes ran the frame
// about 20% slower than AVX2 on an AMD EPYC, 8 lanes as fast as AVX2 or faster.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
constexpr std::size_t kMaxLanes = 8;
#else
constexpr std::size_t kMaxLanes = 16;
#endif
using DF = hn::CappedTag<float, kMaxLanes>;
using DI = hn::RebindToSigned<DF>;
using DW = hn::Rebind<std::uint16_t, DF>;
using DS = hn::Rebind<std::int16_t, DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VW = hn::Vec<DW>;
using VS = hn::Vec<DS>;
using MI = hn::Mask<DI>;

// v held to [lo, hi]; NaN becomes lo. Max is given v first: for a NaN beside a number every target
// compiled here returns the number, lo (x86's MAXPS returns its second operand when either is NaN,
// arm64's FMAXNM and SVE's FMAXNM the number beside a quiet NaN, and arithmetic makes no other
// kind; the portable targets test for NaN). Min then sees no NaN.
HWY_INLINE VF Hold(VF v, VF lo, VF hi) {
    return hn::Min(hn::Max(v, lo), hi);
}

// Colours are clamped to [0, 1] before they are rounded, NaN to 0.
HWY_INLINE VF Saturate(VF v) {
    const DF df;
    return Hold(v, hn::Zero(df), hn::Set(df, 1.0f));
}

// floor(x) as an integer, with x held to ±2^30 first so that the conversion is defined for any
// coordinate (NaN lands on the low end).
HWY_INLINE VI FloorToInt(VF x) {
    const DF df;
    constexpr float kLimit = 1073741824.0f;
    return hn::ConvertTo(DI(), hn::Floor(Hold(x, hn::Set(df, -kLimit), hn::Set(df, kLimit))));
}

// floor(x) as an integer for x already known to lie in [0, 2^23): added to 2^23, the integer sits
// in the low bits of the float's mantissa, exactly. Cheaper than a conversion, which every target
// must also be told what to do with out of range.
HWY_INLINE VI FloorOfSmall(VF x) {
    const DF df;
    const VF magic = hn::Set(df, 8388608.0f);
    return hn::Sub(hn::BitCast(DI(), hn::Add(hn::Floor(x), magic)), hn::BitCast(DI(), magic));
}

// An integer-valued f with |f| < 2^22 added to 1.5·2^23 lands exactly, 2^22 + f in the low 23 bits
// of the mantissa and zeros in the low 22 bits of 1.5·2^23 itself: its bits masked by m < 2^22 are
// f & m, negative f included (two's complement agrees with 2^22 + f modulo 2^22).
constexpr float kWrapMagic = 12582912.0f;  // 1.5·2^23
constexpr std::int32_t kSmallLimitBits = 0x4A800000;  // the bits of 2^22

// f & m for |f| < 2^22 integer-valued and m < 2^22 (see kWrapMagic).
HWY_INLINE VI WrapSmall(VF f, VI m) {
    const DF df;
    return hn::And(hn::BitCast(DI(), hn::Add(f, hn::Set(df, kWrapMagic))), m);
}

// f as an integer for |f| < 2^22 integer-valued.
HWY_INLINE VI IntOfSmall(VF f) {
    const DF df;
    const VF magic = hn::Set(df, kWrapMagic);
    return hn::Sub(hn::BitCast(DI(), hn::Add(f, magic)), hn::BitCast(DI(), magic));
}

// The depth test compares the stored 16-bit integers. The device's default, LESSEQUAL, has a loop
// of its own; the other functions share one that takes the function at run time (a loop for each
// would multiply the code compiled for every target sevenfold), as the three answers it gives for an
// incoming value below, equal to or above the stored one.
constexpr DWORD kZFuncAtRunTime = 0;

struct DepthAnswers {
    bool below, equal, above;
};

constexpr DepthAnswers AnswersOf(DWORD zFunc) {
    switch (zFunc) {
        case D3DCMP_NEVER: return {false, false, false};
        case D3DCMP_LESS: return {true, false, false};
        case D3DCMP_EQUAL: return {false, true, false};
        case D3DCMP_LESSEQUAL: return {true, true, false};
        case D3DCMP_GREATER: return {false, false, true};
        case D3DCMP_NOTEQUAL: return {true, false, true};
        case D3DCMP_GREATEREQUAL: return {false, true, true};
        default: return {true, true, true};  // ALWAYS
    }
}

// The span [first, last] of the current row that lies inside all three edges, stepping the edges on
// to the next row. Returns false when the row has no pixel.
HWY_INLINE bool RowSpan(Edge* edges, int xMin, int xMax, int& first, int& last) {
    std::int64_t lo = xMin, hi = xMax;
    bool empty = false;
    for (int e = 0; e < 3; ++e) {
        Edge& edge = edges[e];
        // dy < 0: k + 256·|dy|·i ≥ threshold, i.e. i ≥ −floor((k − threshold) / 256|dy|).
        // dy > 0: i ≤ floor((k − threshold) / 256·dy). dy = 0: the whole row or none of it.
        if (edge.dy < 0) {
            lo = std::max(lo, -edge.quotient);
        } else if (edge.dy > 0) {
            hi = std::min(hi, edge.quotient);
        } else if (edge.quotient < 0) {
            empty = true;
        }
        edge.quotient += edge.stepQuotient;
        edge.remainder += edge.stepRemainder;
        if (edge.remainder >= edge.divisor) {
            edge.remainder -= edge.divisor;
            ++edge.quotient;
        }
    }
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
    return !empty && lo <= hi;
}

// The values of each planar attribute at the first pixel of a row.
struct RowStart {
    float z, q, r, g, b, u, v;
};

HWY_INLINE RowStart StartOfRow(const TriangleSetup& s, int first, int j) {
    const float fx = static_cast<float>(first) - s.originX;
    const float fy = static_cast<float>(j) - s.originY;
    const auto at = [fx, fy](const Plane& p) { return p.at + p.dx * fx + p.dy * fy; };
    return {at(s.z), at(s.q), at(s.r), at(s.g), at(s.b), at(s.u), at(s.v)};
}

// Whether the texel coordinates u·w·width and v·w·height that the loop computes lie strictly inside
// ±2^22 at every pixel of the triangle. Each rounded step of the row start (StartOfRow) and of
// o.q + dq·t, o.u + du·t, o.v + dv·t is monotonic in the column of the row's first pixel, in the
// row and in the step t along the row, so each of those values lies between its extremes over the
// corners of the box [xMin, xMax] × [yMin, yMax] × [0, xMax − xMin] holding every pixel. With q
// positive there, w = 1/q is at most 1/min q, and rounding is monotonic, so |u·w·width| is at most
// max|u|·(1/min q)·width rounded the same way. NaN or infinity anywhere fails the test.
inline bool CoordinatesSmall(const TriangleSetup& s, float width, float height) {
    constexpr float kLimit = 4194304.0f;  // 2^22
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float lastStep = float(s.xMax - s.xMin);
    float minQ = kInf, maxU = 0.0f, maxV = 0.0f;
    bool finite = true;
    for (const int column : {s.xMin, s.xMax}) {
        for (const int row : {s.yMin, s.yMax}) {
            const RowStart o = StartOfRow(s, column, row);
            for (const float t : {0.0f, lastStep}) {
                const float q = o.q + s.q.dx * t;
                const float u = std::fabs(o.u + s.u.dx * t), v = std::fabs(o.v + s.v.dx * t);
                finite = finite && q > 0.0f && q < kInf && u < kInf && v < kInf;
                minQ = std::min(minQ, q);
                maxU = std::max(maxU, u);
                maxV = std::max(maxV, v);
            }
        }
    }
    if (!finite) return false;
    const float w = 1.0f / minQ;
    return maxU * w * width < kLimit && maxV * w * height < kLimit;
}

// WRAP tiles the texture at every integer coordinate: the index is taken modulo the side.
inline int WrapModulo(int i, int size) {
    const int m = i % size;
    return m < 0 ? m + size : m;
}

// One group's texels, loaded a lane at a time straight into a vector (a load of lanes stored one by
// one would wait for the stores to drain).
HWY_INLINE VW LoadTexels(const WORD* texels, const std::int32_t* index) {
    const DW dw;
    VW v = hn::Zero(dw);
    for (std::size_t lane = 0; lane < hn::Lanes(dw); ++lane)
        v = hn::InsertLane(v, lane, texels[index[lane]]);
    return v;
}

// Stage 0 modulates the texel by the lit colour. With the texel's channels t5, t6 taken as t5/31,
// t6/63, the rounded write floor(t/31·c·31 + 0.5) is floor(t5·c + 0.5). For an unshaded triangle
// c is one value, and floor(t·c + 0.5) takes one value per t in [0, top]. When a 16-bit factor k
// gives (t·k + 2^14) >> 15 (what MulFixedPoint15 computes) equal to it for every such t, the loop
// uses that instead of the float arithmetic: the result is the same by construction, because every
// t has been checked. The k that fit form an interval, the intersection over t of the bounds each
// value puts on it; c·2^15 rounded nearly always lies in it, so that is tried first, without a
// division. Returns −1 when the interval is empty.
int ExactFixedPointFactor(float c, int top) {
    assert(c >= 0.0f && c <= 1.0f);
    constexpr int kOne = 1 << 15, kHalf = 1 << 14;
    const int guess = std::min(kOne - 1, static_cast<int>(c * float(kOne) + 0.5f));
    // The guess is checked a vector of t at a time: it is tried for every triangle, and the same
    // float product and sum in every lane give the same values as one t at a time (each lies in
    // [0.5, 63.5], where the conversion is a plain truncation on every target).
    {
        const DF df;
        const DI di;
        const VI k = hn::Set(di, guess), halfFixed = hn::Set(di, kHalf);
        const VI limit = hn::Set(di, top + 1), groupLanes = hn::Set(di, int(hn::Lanes(di)));
        const VF factor = hn::Set(df, c), half = hn::Set(df, 0.5f);
        MI fits = hn::FirstN(di, hn::Lanes(di));
        VI t = hn::Iota(di, 0);
        for (int t0 = 0; t0 <= top; t0 += int(hn::Lanes(di)), t = hn::Add(t, groupLanes)) {
            const VI fixed = hn::ShiftRight<15>(hn::Add(hn::Mul(t, k), halfFixed));
            const VI want = hn::ConvertTo(di, hn::Add(hn::Mul(hn::ConvertTo(df, t), factor), half));
            // Lanes past top count as fitting.
            fits = hn::And(fits, hn::Or(hn::Eq(fixed, want), hn::Not(hn::Lt(t, limit))));
        }
        if (hn::AllTrue(di, fits)) return guess;
    }
    int lo = 0, hi = kOne - 1;
    for (int t = 0; t <= top; ++t) {
        const int want = static_cast<int>(static_cast<float>(t) * c + 0.5f);
        if (t == 0) {
            if (want != 0) return -1;
            continue;
        }
        // want·2^15 ≤ t·k + 2^14 < (want + 1)·2^15
        const int low = want * kOne - kHalf, high = (want + 1) * kOne - kHalf - 1;
        lo = std::max(lo, low <= 0 ? 0 : (low + t - 1) / t);
        hi = std::min(hi, high < 0 ? -1 : high / t);
    }
    return lo <= hi ? lo : -1;
}

// The triangle is drawn a batch of up to kBatch pixels at a time, gathered from as many rows as
// fit, in three passes: depth and texel addresses, then the texel loads, then colour. Done together
// per group of pixels, one group's chain from the division to the store is too long for the
// processor to overlap the next groups with it; split, each pass's groups are short and
// independent, and batching across rows keeps the hand-overs between passes rare.
//
// A group is Lanes(df) pixels from some column of a row. Lanes past the span's end are dead: they
// read and write back what is already there, which the framebuffer's slack past its last row keeps
// inside the allocation, and their texel addresses are wrapped like any other, so every texel load
// is in bounds.
template <FillKey K>
void FillTriangle(const TriangleSetup& s, Framebuffer& target, const SamplerLevel& texture) {
    constexpr int kBatch = 512;
    // A stretch of one row in the batch: groups of pixels from column start, whose first lane is
    // stepStart pixels from the first pixel of its row's span.
    struct Piece {
        WORD* colour;
        int start, slot, groups;
        float stepStart;
        float r, g, b;  // the row's planar colour at the span's first pixel
    };
    constexpr int kMaxPieces = 64;
    Piece pieces[kMaxPieces];
    // One bit a pixel, set where it is drawn: a group's bits in bytesPerGroup bytes of their own.
    alignas(64) std::uint8_t liveBits[kBatch + 8];
    [[maybe_unused]] alignas(64) float perspective[kBatch];  // w = 1/q per pixel
    [[maybe_unused]] alignas(64) std::int32_t texelX[kBatch];  // the wrapped index, or the column
    [[maybe_unused]] alignas(64) std::int32_t texelY[kBatch];  // the row, for a side not 2^n
    [[maybe_unused]] alignas(64) WORD texelValue[kBatch];

    const DF df;
    const DI di;
    const DW dw;
    const DS ds;
    const int lanes = static_cast<int>(hn::Lanes(df));
    assert(lanes <= 16 && kBatch % lanes == 0);
    const int bytesPerGroup = (lanes + 7) / 8;
    // Counts of pixels are never negative: divided as unsigned, a division by a power-of-two lane
    // count is a shift with no correction for the sign.
    const auto inGroups = [lanes](int pixels) {
        return static_cast<int>(static_cast<unsigned>(pixels) / static_cast<unsigned>(lanes));
    };

    Edge edges[3] = {s.edges[0], s.edges[1], s.edges[2]};
    const int pitch = target.Pitch();
    // Everything the loops need of the set-up is copied into locals first: the stores may alias
    // anything, so a value read through s or texture would be loaded again after each one.
    const VF half = hn::Set(df, 0.5f);
    const VF one = hn::Set(df, 1.0f);
    const VF depthScale = hn::Set(df, 65535.0f);
    const VF dz = hn::Set(df, s.z.dx), dq = hn::Set(df, s.q.dx);
    const VF dr = hn::Set(df, s.r.dx), dg = hn::Set(df, s.g.dx), db = hn::Set(df, s.b.dx);
    const VF du = hn::Set(df, s.u.dx), dv = hn::Set(df, s.v.dx);
    const VF constantR = hn::Set(df, s.constant.r);
    const VF constantG = hn::Set(df, s.constant.g);
    const VF constantB = hn::Set(df, s.constant.b);
    [[maybe_unused]] bool fixedPoint = false;
    [[maybe_unused]] VS factorR = hn::Zero(ds), factorG = hn::Zero(ds), factorB = hn::Zero(ds);
    if constexpr (K.textured && !K.shaded) {
        const int kr = ExactFixedPointFactor(s.constant.r, 31);
        const int kg = ExactFixedPointFactor(s.constant.g, 63);
        const int kb = ExactFixedPointFactor(s.constant.b, 31);
        fixedPoint = kr >= 0 && kg >= 0 && kb >= 0;
        factorR = hn::Set(ds, static_cast<std::int16_t>(kr));
        factorG = hn::Set(ds, static_cast<std::int16_t>(kg));
        factorB = hn::Set(ds, static_cast<std::int16_t>(kb));
    }
    const VF texWidth = hn::Set(df, float(texture.width));
    const VF texHeight = hn::Set(df, float(texture.height));
    const VI uMask = hn::Set(di, texture.width - 1);
    const VI vMask = hn::Set(di, texture.height - 1);
    const int widthShift = texture.widthShift;
    // Sides up to 2^22, where a coordinate's integer masked by side − 1 comes out of an addition.
    // Nearly always every texel coordinate of the triangle lies well inside ±2^22, where an
    // addition takes the integer out of the float; otherwise the held conversion. Both give
    // floor(x) exactly; lanes past a span's end are masked or wrapped whatever they hold.
    [[maybe_unused]] bool small = false;
    if constexpr (K.textured) {
        small = texture.width <= (1 << 22) && texture.height <= (1 << 22) &&
                CoordinatesSmall(s, float(texture.width), float(texture.height));
    }
    const int texWidthInt = texture.width, texHeightInt = texture.height;
    const WORD* const texels = texture.texels;
    const VF laneSteps = hn::Iota(df, 0.0f);
    const VF groupStep = hn::Set(df, float(lanes));
    const VI groupLanes = hn::Set(di, lanes), minusOne = hn::Set(di, -1);
    WORD* const colourStorage = target.ColourStorage();
    [[maybe_unused]] WORD* const depthStorage = target.DepthStorage();
    const DepthAnswers answers = AnswersOf(s.zFunc);
    [[maybe_unused]] const MI passBelow = hn::FirstN(di, answers.below ? lanes : 0);
    [[maybe_unused]] const MI passEqual = hn::FirstN(di, answers.equal ? lanes : 0);
    [[maybe_unused]] const MI passAbove = hn::FirstN(di, answers.above ? lanes : 0);

    int j = s.yMin - 1;
    int first = 0, last = -1, start = 0;  // the current row's span and where its next piece starts
    RowStart o{};
    for (;;) {
        // Pass 1: which pixels pass the depth test (writing their depth), and where their texels
        // are.
        int slots = 0, count = 0;
        while (slots < kBatch && count < kMaxPieces) {
            if (start > last) {
                // The next row with pixels; the span is taken only once one is found, so that a
                // batch after the last row finds nothing left.
                int rowFirst = 0, rowLast = -1;
                bool found = false;
                while (!found && j < s.yMax) {
                    ++j;
                    found = RowSpan(edges, s.xMin, s.xMax, rowFirst, rowLast);
                }
                if (!found) break;
                first = rowFirst;
                last = rowLast;
                target.MarkColourDrawn(j, first, last);
                if constexpr (K.depth == DepthMode::TestWrite)
                    target.MarkDepthDrawn(j, first, last);
                o = StartOfRow(s, first, j);
                start = first;
            }
            const int groups = std::min(inGroups(last - start + lanes), inGroups(kBatch - slots));
            // Pixel counts are small integers, so every step below is exact: each lane's step is
            // the same float as counting one pixel at a time would give.
            const float stepStart = float(start - first);
            pieces[count++] = {colourStorage + std::ptrdiff_t(j) * pitch, start, slots, groups,
                               stepStart, o.r, o.g, o.b};

            [[maybe_unused]] WORD* depth = depthStorage + std::ptrdiff_t(j) * pitch;
            const VF oz = hn::Set(df, o.z), oq = hn::Set(df, o.q);
            const VF ou = hn::Set(df, o.u), ov = hn::Set(df, o.v);
            VF step = hn::Add(hn::Set(df, stepStart), laneSteps);
            // A lane is live while its column is at most last: last − column counts down by a
            // group's lanes each group, and the lane is live while it is not negative.
            VI left = hn::Sub(hn::Set(di, last - start), hn::Iota(di, 0));
            std::uint8_t* const pieceBits = liveBits + inGroups(slots) * bytesPerGroup;
            // Taken out of the loop: which way the texel coordinates leave the float is fixed for
            // the triangle.
            const auto groupsOfPiece = [&](auto smallCoordinates) {
                constexpr bool kSmall = decltype(smallCoordinates)::value;
                for (int k = 0; k < groups; ++k, step = hn::Add(step, groupStep),
                         left = hn::Sub(left, groupLanes)) {
                    const int i = start + lanes * k, slot = slots + lanes * k;
                    MI live = hn::Gt(left, minusOne);
                    if constexpr (K.depth != DepthMode::Off) {
                        // D16 stores floor(clamp(z, 0, 1)·65535 + 0.5), as QuantiseDepth does for
                        // a clear.
                        const VF z = hn::Add(oz, hn::Mul(dz, step));
                        const VI incoming =
                            FloorOfSmall(hn::Add(hn::Mul(Saturate(z), depthScale), half));
                        const VI stored = hn::PromoteTo(di, hn::LoadU(dw, depth + i));
                        if constexpr (K.zFunc == D3DCMP_LESSEQUAL) {
                            live = hn::And(live, hn::Not(hn::Gt(incoming, stored)));
                        } else {
                            const MI below = hn::Lt(incoming, stored);
                            const MI above = hn::Gt(incoming, stored);
                            const MI equal = hn::Not(hn::Or(below, above));
                            live = hn::And(live, hn::Or(hn::Or(hn::And(below, passBelow),
                                                               hn::And(equal, passEqual)),
                                                        hn::And(above, passAbove)));
                        }
                        if constexpr (K.depth == DepthMode::TestWrite) {
                            hn::StoreU(hn::DemoteTo(dw, hn::IfThenElse(live, incoming, stored)), dw,
                                       depth + i);
                        }
                    }
                    hn::StoreMaskBits(di, live, pieceBits + k * bytesPerGroup);
                    if constexpr (K.shaded || K.textured) {
                        const VF w = hn::Div(one, hn::Add(oq, hn::Mul(dq, step)));
                        if constexpr (K.shaded) hn::Store(w, df, perspective + slot);
                        if constexpr (K.textured) {
                            // Point sampling scales the coordinate so that it spans
                            // [−0.5, n − 0.5] over the texel indices and rounds to the nearest
                            // index: round(u·n − 0.5) = floor(u·n).
                            const VF u = hn::Mul(hn::Add(ou, hn::Mul(du, step)), w);
                            const VF v = hn::Mul(hn::Add(ov, hn::Mul(dv, step)), w);
                            const VF su = hn::Mul(u, texWidth), sv = hn::Mul(v, texHeight);
                            const VF fx = hn::Floor(su), fy = hn::Floor(sv);
                            if constexpr (K.powerOfTwo) {
                                // Modulo a power of two is the mask, negative indices included.
                                VI x, y;
                                if (kSmall) {
                                    x = WrapSmall(fx, uMask);
                                    y = WrapSmall(fy, vMask);
                                } else {
                                    x = hn::And(FloorToInt(su), uMask);
                                    y = hn::And(FloorToInt(sv), vMask);
                                }
                                hn::Store(hn::Add(hn::ShiftLeftSame(y, widthShift), x), di,
                                          texelX + slot);
                            } else {
                                hn::Store(kSmall ? IntOfSmall(fx) : FloorToInt(su), di,
                                          texelX + slot);
                                hn::Store(kSmall ? IntOfSmall(fy) : FloorToInt(sv), di,
                                          texelY + slot);
                            }
                        }
                    }
                }
            };
            if (small) {
                groupsOfPiece(std::true_type{});
            } else {
                groupsOfPiece(std::false_type{});
            }
            slots += lanes * groups;
            start += lanes * groups;
        }
        if (count == 0) return;

        // Pass 2: the texel loads, one lane at a time. Where the colour is modulated in 16-bit
        // integers and the index is wrapped already, the colour pass is short enough to take the
        // loads in itself, overlapping them with the next group's.
        [[maybe_unused]] const bool loadsInColourPass = K.powerOfTwo && fixedPoint;
        if constexpr (K.textured) {
            for (int k = 0; k < slots && !loadsInColourPass; ++k) {
                if constexpr (K.powerOfTwo) {
                    texelValue[k] = texels[texelX[k]];
                } else {
                    texelValue[k] = texels[WrapModulo(texelY[k], texHeightInt) * texWidthInt +
                                           WrapModulo(texelX[k], texWidthInt)];
                }
            }
        }

        // Pass 3: colour, modulated and written where the pixel is live: every group of every
        // piece handed to one of the two ways of modulating below, chosen once per batch.
        const auto colourPass = [&](const auto& modulate) {
            for (int p = 0; p < count; ++p) {
                const Piece& piece = pieces[p];
                const VF or_ = hn::Set(df, piece.r), og = hn::Set(df, piece.g);
                const VF ob = hn::Set(df, piece.b);
                VF step = hn::Add(hn::Set(df, piece.stepStart), laneSteps);
                // The piece's fields are taken into locals and stepped: the stores below may
                // alias anything, so each group would read them again from the record.
                const int groups = piece.groups;
                const std::uint8_t* bits = liveBits + inGroups(piece.slot) * bytesPerGroup;
                WORD* colour = piece.colour + piece.start;
                int slot = piece.slot;
                for (int k = 0; k < groups; ++k, step = hn::Add(step, groupStep), slot += lanes,
                         colour += lanes, bits += bytesPerGroup) {
                    if constexpr (K.depth != DepthMode::Off) {
                        if ((bytesPerGroup == 1 ? bits[0] : bits[0] | bits[1]) == 0) continue;
                    }
                    const auto live = hn::LoadMaskBits(dw, bits);
                    const VW old = hn::LoadU(dw, colour);
                    hn::StoreU(hn::IfThenElse(live, modulate(slot, step, or_, og, ob), old), dw,
                               colour);
                }
            }
        };
        if constexpr (K.textured && !K.shaded) {
            if (fixedPoint) {
                // Sixteen bits per pixel throughout: the texels, the factors and the framebuffer.
                colourPass([&](int slot, VF, VF, VF, VF) {
                    const VW texel = loadsInColourPass ? LoadTexels(texels, texelX + slot)
                                                       : hn::Load(dw, texelValue + slot);
                    const VS t5 = hn::BitCast(ds, hn::ShiftRight<11>(texel));
                    const VS t6 =
                        hn::BitCast(ds, hn::And(hn::ShiftRight<5>(texel), hn::Set(dw, 63)));
                    const VS b5 = hn::BitCast(ds, hn::And(texel, hn::Set(dw, 31)));
                    return hn::Or(
                        hn::Or(hn::ShiftLeft<11>(hn::BitCast(dw, hn::MulFixedPoint15(t5, factorR))),
                               hn::ShiftLeft<5>(hn::BitCast(dw, hn::MulFixedPoint15(t6, factorG)))),
                        hn::BitCast(dw, hn::MulFixedPoint15(b5, factorB)));
                });
                continue;
            }
        }
        colourPass([&](int slot, VF step, VF or_, VF og, VF ob) {
            VF r = constantR, g = constantG, b = constantB;
            if constexpr (K.shaded) {
                const VF w = hn::Load(df, perspective + slot);
                r = Saturate(hn::Mul(hn::Add(or_, hn::Mul(dr, step)), w));
                g = Saturate(hn::Mul(hn::Add(og, hn::Mul(dg, step)), w));
                b = Saturate(hn::Mul(hn::Add(ob, hn::Mul(db, step)), w));
            }
            // With no texture the stage samples white: t5 = 31, t6 = 63.
            VF tr = hn::Set(df, 31.0f), tg = hn::Set(df, 63.0f), tb = hn::Set(df, 31.0f);
            if constexpr (K.textured) {
                const VI texel = hn::PromoteTo(di, hn::Load(dw, texelValue + slot));
                tr = hn::ConvertTo(df, hn::ShiftRight<11>(texel));
                tg = hn::ConvertTo(df, hn::And(hn::ShiftRight<5>(texel), hn::Set(di, 63)));
                tb = hn::ConvertTo(df, hn::And(texel, hn::Set(di, 31)));
            }
            const VI r5 = FloorOfSmall(hn::Add(hn::Mul(tr, r), half));
            const VI g6 = FloorOfSmall(hn::Add(hn::Mul(tg, g), half));
            const VI b5 = FloorOfSmall(hn::Add(hn::Mul(tb, b), half));
            return hn::DemoteTo(dw,
                                hn::Or(hn::Or(hn::ShiftLeft<11>(r5), hn::ShiftLeft<5>(g6)), b5));
        });
    }
}

template <bool Textured, bool PowerOfTwo, bool Shaded, DepthMode Depth>
FillRoutine ByDepthFunc(DWORD zFunc) {
    if (zFunc == D3DCMP_LESSEQUAL)
        return FillTriangle<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_LESSEQUAL}>;
    return FillTriangle<FillKey{Textured, PowerOfTwo, Shaded, Depth, kZFuncAtRunTime}>;
}

template <bool Textured, bool PowerOfTwo, bool Shaded>
FillRoutine ByDepth(const FillKey& key) {
    switch (key.depth) {
        case DepthMode::Off:
            return FillTriangle<
                FillKey{Textured, PowerOfTwo, Shaded, DepthMode::Off, D3DCMP_ALWAYS}>;
        case DepthMode::Test:
            return ByDepthFunc<Textured, PowerOfTwo, Shaded, DepthMode::Test>(key.zFunc);
        case DepthMode::TestWrite:
            return ByDepthFunc<Textured, PowerOfTwo, Shaded, DepthMode::TestWrite>(key.zFunc);
    }
    return nullptr;
}

template <bool Shaded>
FillRoutine ByTexture(const FillKey& key) {
    if (!key.textured) return ByDepth<false, true, Shaded>(key);
    return key.powerOfTwo ? ByDepth<true, true, Shaded>(key) : ByDepth<true, false, Shaded>(key);
}

}  // namespace

// This target's span loop for a state.
FillRoutine SelectSpanLoop(const FillKey& key) {
    return key.shaded ? ByTexture<true>(key) : ByTexture<false>(key);
}

}  // namespace HWY_NAMESPACE
}  // namespace raster
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace raster {

HWY_EXPORT(SelectSpanLoop);

FillRoutine SpanLoopFor(const FillKey& key) {
    return HWY_DYNAMIC_DISPATCH(SelectSpanLoop)(key);
}

std::vector<SpanLoopTarget> SpanLoopTargets() {
    // Taken once, before any target is pinned: a pinned target narrows what Highway reports.
    static const std::vector<SpanLoopTarget> targets = [] {
        std::vector<SpanLoopTarget> found;
        for (const std::int64_t bits : hwy::SupportedAndGeneratedTargets())
            found.push_back({bits, hwy::TargetName(bits)});
        return found;
    }();
    return targets;
}

void UseSpanLoopTarget(std::int64_t bits) {
    SpanLoopTargets();
    hwy::SetSupportedTargetsForTest(bits);
}

}  // namespace raster
#endif  // HWY_ONCE
