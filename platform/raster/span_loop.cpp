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
#include "platform/raster/pixel_rules-inl.h"
#include "platform/raster/span_loop.h"

#ifndef PLATFORM_RASTER_SPAN_LOOP_PROOFS_
#define PLATFORM_RASTER_SPAN_LOOP_PROOFS_
namespace raster {
extern bool spanLoopProofs;  // UseSpanLoopProofs
}  // namespace raster
#endif

HWY_BEFORE_NAMESPACE();
namespace raster {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Lanes of 32-bit values, 16-bit colours and depths in as many lanes. At most 16 lanes, so that a
// group of pixels that starts on a row's last pixel stays inside the framebuffer's slack of 16
// pixels past its last row; every target takes its full width up to that, the AVX-512 ones 16.
// On AVX-512 16 lanes run the span loop faster than 8 (span_bench on a Zen 5 EPYC, 2027-01-04:
// see docs/processors.md), although that processor issues 512-bit adds and multiplies no faster
// per lane than 256-bit ones and a row's ragged end wastes more lanes: a group's vector operations
// halve in number. What made 16 lanes slower before was the texel load: the group's sixteen
// texels make a 256-bit vector, and Highway's InsertLane on one (1.0.3) stores the whole vector
// and loads it back for every lane. GatherTexels fills 128-bit halves instead.
constexpr std::size_t kMaxLanes = 16;
using DF = hn::CappedTag<float, kMaxLanes>;
using DI = hn::RebindToSigned<DF>;
using DW = hn::Rebind<std::uint16_t, DF>;
using DS = hn::Rebind<std::int16_t, DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VW = hn::Vec<DW>;
using VS = hn::Vec<DS>;
using MI = hn::Mask<DI>;

// The depth test compares the stored 16-bit integers. The device's default, LessEqual, has a loop
// of its own; the other functions share one that takes the function at run time (a loop for each
// would multiply the code compiled for every target sevenfold), as the three answers it gives for an
// incoming value below, equal to or above the stored one.
constexpr DepthFunction kDepthFunctionAtRunTime{};  // a key naming no function

struct DepthAnswers {
    bool below, equal, above;
};

constexpr DepthAnswers AnswersOf(DepthFunction function) {
    switch (function) {
        case DepthFunction::Never: return {false, false, false};
        case DepthFunction::Less: return {true, false, false};
        case DepthFunction::Equal: return {false, true, false};
        case DepthFunction::LessEqual: return {true, true, false};
        case DepthFunction::Greater: return {false, false, true};
        case DepthFunction::NotEqual: return {true, false, true};
        case DepthFunction::GreaterEqual: return {false, true, true};
        default: return {true, true, true};  // Always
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
// ±2^22 at every pixel of the triangle (height may be given scaled by a power of two, for a
// coordinate the loop scales so). Each rounded step of the row start (StartOfRow) and of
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

// Whether the depth z + dz·t the loop computes lies inside [0, 1] at every pixel of the triangle,
// where clamping it changes nothing: by the argument of CoordinatesSmall, it lies between its
// values at the corners of the box holding every pixel.
inline bool DepthInRange(const TriangleSetup& s) {
    const float lastStep = float(s.xMax - s.xMin);
    bool inside = true;
    for (const int column : {s.xMin, s.xMax}) {
        for (const int row : {s.yMin, s.yMax}) {
            const RowStart o = StartOfRow(s, column, row);
            for (const float t : {0.0f, lastStep}) {
                const float z = o.z + s.z.dx * t;
                inside = inside && z >= 0.0f && z <= 1.0f;
            }
        }
    }
    return inside;
}

// WRAP tiles the texture at every integer coordinate: the index is taken modulo the side.
inline int WrapModulo(int i, int size) {
    const int m = i % size;
    return m < 0 ? m + size : m;
}

// One group's texels, loaded a lane at a time straight into a vector (a load of lanes stored one by
// one would wait for the stores to drain). On x86 a vector wider than 128 bits is filled as 128-bit
// halves, where inserting a lane is one instruction, and the halves combined: inserting into the
// wide vector itself goes through memory for every lane.
template <class D>
HWY_INLINE hn::Vec<D> GatherTexels(D d, const WORD* texels, const std::int32_t* index) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    if constexpr (hn::MaxLanes(d) * sizeof(WORD) > 16) {
        const hn::Half<D> dh;
        const auto lo = GatherTexels(dh, texels, index);
        const auto hi = GatherTexels(dh, texels, index + hn::MaxLanes(dh));
        return hn::Combine(d, hi, lo);
    }
#endif
    hn::Vec<D> v = hn::Zero(d);
    for (std::size_t lane = 0; lane < hn::Lanes(d); ++lane)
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
// 1024 pixels a batch spread the passes' set-up over enough pixels to cost little, and keep the
// batch's scratch (15 KB) in the first-level cache.
constexpr int kBatch = 1024;
constexpr int kMaxPieces = 64;

// What the passes need of the triangle, its texture and its target, taken out of those records
// once: the passes store through pointers that may alias anything, so a value read through a
// record would be loaded again after every store. Scalars only, since a vector may not be a member
// on every target; each pass broadcasts what it uses.
struct SpanContext {
    int pitch = 0;
    WORD* colourStorage = nullptr;
    WORD* depthStorage = nullptr;
    float dz = 0, dq = 0, dr = 0, dg = 0, db = 0, du = 0, dv = 0;  // steps along a row
    float constantR = 0, constantG = 0, constantB = 0;  // an unshaded triangle's colour
    DepthAnswers depthAnswers{};                          // for a depth function taken at run time
    const WORD* texels = nullptr;
    int textureWidth = 1, textureHeight = 1, widthShift = 0;
    // What the set-up proves of every pixel, for the variant of the first pass that relies on it
    // (the other holds and converts): every texel coordinate lies inside ±2^22
    // (CoordinatesSmall), where an addition takes the integer out of the float, for sides 2^n
    // the row's coordinate scaled by the width too, and the depth lies in [0, 1] (DepthInRange),
    // where the clamp changes nothing.
    bool proven = false;
    // MODULATE of an unshaded triangle in 16-bit fixed point, where ExactFixedPointFactor found
    // factors that give the float rule's every value.
    bool fixedPoint = false;
    std::int16_t factorR = 0, factorG = 0, factorB = 0;
};

// Inlined, so that the context's address never leaves FillTriangle: were it passed to a call, any
// store might change the context as far as the compiler knows, and each field would be read again.
template <FillKey K>
HWY_INLINE SpanContext MakeContext(const TriangleSetup& setup, Framebuffer& target,
                                   const SamplerLevel& texture) {
    SpanContext c;
    c.pitch = target.Pitch();
    c.colourStorage = target.ColourStorage();
    c.depthStorage = target.DepthStorage();
    c.dz = setup.z.dx, c.dq = setup.q.dx;
    c.dr = setup.r.dx, c.dg = setup.g.dx, c.db = setup.b.dx;
    c.du = setup.u.dx, c.dv = setup.v.dx;
    c.constantR = setup.constant.r, c.constantG = setup.constant.g, c.constantB = setup.constant.b;
    c.depthAnswers = AnswersOf(setup.depthFunction);
    c.texels = texture.texels;
    c.textureWidth = texture.width, c.textureHeight = texture.height;
    c.widthShift = texture.widthShift;
    if constexpr (K.textured) {
        // For sides 2^n the row is scaled by the width as well (StoreTexelIndex), and the texture
        // has at most 2^22 texels.
        const float rowScale = K.powerOfTwo ? float(texture.width) : 1.0f;
        const bool sidesSmall = K.powerOfTwo
                                    ? std::int64_t(texture.width) * texture.height <= (1 << 22)
                                    : texture.width <= (1 << 22) && texture.height <= (1 << 22);
        const float scaledHeight = float(texture.height) * rowScale;
        c.proven = spanLoopProofs && sidesSmall &&
                   CoordinatesSmall(setup, float(texture.width), scaledHeight) &&
                   (K.depth == DepthMode::Off || DepthInRange(setup));
    }
    if constexpr (K.textured && !K.shaded) {
        const int kr = ExactFixedPointFactor(setup.constant.r, kRedTop);
        const int kg = ExactFixedPointFactor(setup.constant.g, kGreenTop);
        const int kb = ExactFixedPointFactor(setup.constant.b, kBlueTop);
        c.fixedPoint = kr >= 0 && kg >= 0 && kb >= 0;
        c.factorR = static_cast<std::int16_t>(kr);
        c.factorG = static_cast<std::int16_t>(kg);
        c.factorB = static_cast<std::int16_t>(kb);
    }
    return c;
}

// The pixels of a group, a constant on targets of one vector size.
HWY_INLINE int Lanes() {
    return static_cast<int>(hn::Lanes(DF()));
}

// Counts of pixels are never negative: divided as unsigned, a division by a power-of-two lane
// count is a shift with no correction for the sign.
HWY_INLINE int InGroups(int pixels) {
    return static_cast<int>(static_cast<unsigned>(pixels) / static_cast<unsigned>(Lanes()));
}

// How the first pass hands the third which pixels of a group are drawn: one bit a pixel, a
// group's bits in bytes of their own, where the processor takes a mask's bits in an instruction or
// two; on WebAssembly, whose SIMD Highway forms the bits from lane by lane (about nine
// instructions a group), one byte a pixel, all ones where it is drawn, which two narrowing
// instructions make.
#if HWY_TARGET == HWY_WASM
constexpr bool kLiveAsBytes = true;
#else
constexpr bool kLiveAsBytes = false;
#endif

HWY_INLINE int LiveBytesPerGroup() {
    return kLiveAsBytes ? Lanes() : (Lanes() + 7) / 8;
}

HWY_INLINE void StoreLive(MI live, std::uint8_t* at) {
    const DI di;
    if constexpr (kLiveAsBytes) {
        const hn::Rebind<std::int8_t, DI> d8;
        hn::StoreU(hn::DemoteTo(d8, hn::VecFromMask(di, live)), d8,
                   reinterpret_cast<std::int8_t*>(at));
    } else {
        hn::StoreMaskBits(di, live, at);
    }
}

// The group's record as one word, all ones in its low bits when every pixel is drawn.
HWY_INLINE std::uint32_t LiveWord(const std::uint8_t* at) {
    std::uint32_t word = 0;
    for (int i = 0; i < LiveBytesPerGroup(); ++i) word |= std::uint32_t{at[i]} << (8 * i);
    return word;
}

HWY_INLINE bool NoneLive(const std::uint8_t* at) {
    return LiveWord(at) == 0;
}

HWY_INLINE bool AllLive(const std::uint8_t* at) {
    const std::uint32_t all =
        kLiveAsBytes ? 0xFFFFFFFFu >> (32 - 8 * Lanes()) : (1u << Lanes()) - 1;
    return LiveWord(at) == all;
}

// The drawn pixels as a mask over the group's 16-bit lanes.
HWY_INLINE hn::Mask<DW> LoadLive(const std::uint8_t* at) {
    const DW dw;
    if constexpr (kLiveAsBytes) {
        const DS ds;
        const hn::Rebind<std::int8_t, DS> d8;
        const auto bytes = hn::LoadU(d8, reinterpret_cast<const std::int8_t*>(at));
        return hn::MaskFromVec(hn::BitCast(dw, hn::PromoteTo(ds, bytes)));
    } else {
        return hn::LoadMaskBits(dw, at);
    }
}

// Where the walk down the triangle's rows stands: the current row, its span [first, last], the
// column its next piece starts at, and the attributes at the span's first pixel. (The edges, an
// array stepped through a pointer, are kept apart, so that these stay in registers.)
struct RowWalk {
    int row = 0;
    int first = 0, last = -1, next = 0;
    RowStart atFirst{};
};

// On to the next row with pixels, its span marked drawn. The walk is changed only when one is
// found, so that a batch after the last row finds nothing left.
template <FillKey K>
HWY_INLINE bool NextRow(const TriangleSetup& setup, Framebuffer& target, Edge* edges,
                        RowWalk& walk) {
    int first = 0, last = -1;
    bool found = false;
    while (!found && walk.row < setup.yMax) {
        ++walk.row;
        found = RowSpan(edges, setup.xMin, setup.xMax, first, last);
    }
    if (!found) return false;
    walk.first = first;
    walk.last = last;
    walk.next = first;
    walk.atFirst = StartOfRow(setup, first, walk.row);
    target.MarkColourDrawn(walk.row, first, last);
    if constexpr (K.depth == DepthMode::TestWrite) target.MarkDepthDrawn(walk.row, first, last);
    return true;
}

// A stretch of one row in the batch: groups of pixels from column start, whose first lane is
// stepStart pixels from the first pixel of its row's span.
struct Piece {
    WORD* colour;  // the row's first pixel
    WORD* depth;
    int start, last, slot, groups;  // last: the span's last column
    float stepStart;
    RowStart atFirst;  // the attributes at the span's first pixel
};

// What one pass hands the next: the pieces, then per pixel slot whether it is drawn (StoreLive),
// w = 1/q, the texel's index (wrapped, or its column and row for a side not 2^n) and the texel.
struct Batch {
    int pieceCount = 0, slots = 0;
    Piece pieces[kMaxPieces];
    alignas(64) std::uint8_t liveBits[kBatch + 8];
    alignas(64) float perspective[kBatch];
    alignas(64) std::int32_t texelX[kBatch];
    alignas(64) std::int32_t texelY[kBatch];
    alignas(64) WORD texelValue[kBatch];
};

// The next piece of the walk's row: as many groups as the row and the batch have room for. Of the
// attributes it carries only those its variant's passes read.
template <FillKey K>
HWY_INLINE Piece NextPiece(const SpanContext& c, const RowWalk& walk, int slots) {
    Piece piece;
    piece.colour = c.colourStorage + std::ptrdiff_t(walk.row) * c.pitch;
    piece.depth = c.depthStorage + std::ptrdiff_t(walk.row) * c.pitch;
    piece.start = walk.next;
    piece.last = walk.last;
    piece.slot = slots;
    piece.groups = std::min(InGroups(walk.last - walk.next + Lanes()), InGroups(kBatch - slots));
    // Pixel counts are small integers, so every step below is exact: each lane's step is the same
    // float as counting one pixel at a time would give.
    piece.stepStart = float(walk.next - walk.first);
    if constexpr (K.depth != DepthMode::Off) piece.atFirst.z = walk.atFirst.z;
    if constexpr (K.shaded || K.textured) piece.atFirst.q = walk.atFirst.q;
    if constexpr (K.textured) {
        piece.atFirst.u = walk.atFirst.u;
        piece.atFirst.v = walk.atFirst.v;
    }
    if constexpr (K.shaded) {
        piece.atFirst.r = walk.atFirst.r;
        piece.atFirst.g = walk.atFirst.g;
        piece.atFirst.b = walk.atFirst.b;
    }
    return piece;
}

// The depth test of one group at depth, z its incoming depths: the lanes of live that pass,
// their depths written. kEveryLane: live holds every lane.
template <FillKey K, bool kProven, bool kEveryLane>
HWY_INLINE MI DepthTest(MI live, VF z, WORD* depth, MI passBelow, MI passEqual, MI passAbove) {
    const DI di;
    const DW dw;
    const VI incoming = kProven ? QuantiseDepthInRange(z) : QuantiseDepth(z);
    const VI stored = hn::PromoteTo(di, hn::LoadU(dw, depth));
    if constexpr (K.depthFunction == DepthFunction::LessEqual) {
        live = hn::And(live, hn::Not(hn::Gt(incoming, stored)));
    } else {
        const MI below = hn::Lt(incoming, stored);
        const MI above = hn::Gt(incoming, stored);
        const MI equal = hn::Not(hn::Or(below, above));
        live = hn::And(live, hn::Or(hn::Or(hn::And(below, passBelow), hn::And(equal, passEqual)),
                                    hn::And(above, passAbove)));
    }
    if constexpr (K.depth == DepthMode::TestWrite) {
        // Under less-or-equal with every lane live, the depth written is the lesser of the two:
        // one instruction where a select takes three (WebAssembly's bitselect).
        const VI written = K.depthFunction == DepthFunction::LessEqual && kEveryLane
                               ? hn::Min(incoming, stored)
                               : hn::IfThenElse(live, incoming, stored);
        hn::StoreU(hn::DemoteTo(dw, written), dw, depth);
    }
    return live;
}

// The texels at the coordinates u, v (the texture spanning [0, 1]) of one group: the index
// wrapped by mask for sides 2^n, where modulo a power of two is the mask, negative indices
// included; otherwise the column and the row, wrapped as they are loaded.
//
// For sides 2^n with the coordinates proven small, the row's coordinate is scaled by height·width
// at once: the products are exact, so floor(v·height·width) holds floor(v·height) above its low
// log2(width) bits, and masked by (height − 1)·width it is the row's wrapped index already
// shifted into place, with the column's below it.
template <FillKey K, bool kProven>
HWY_INLINE void StoreTexelIndex(VF u, VF v, VF width, VF height, VF rowScale, VI uMask, VI vMask,
                                int widthShift, std::int32_t* texelX, std::int32_t* texelY) {
    const DI di;
    const VF su = hn::Mul(u, width);
    if constexpr (K.powerOfTwo && kProven) {
        const VI x = WrapSmall(hn::Floor(su), uMask);
        const VI yw = WrapSmall(hn::Floor(hn::Mul(v, rowScale)), vMask);
        hn::Store(hn::Or(yw, x), di, texelX);
        return;
    }
    const VF sv = hn::Mul(v, height);
    if constexpr (K.powerOfTwo) {
        const VI x = hn::And(FloorToInt(su), uMask);
        const VI y = hn::And(FloorToInt(sv), vMask);
        hn::Store(hn::Add(hn::ShiftLeftSame(y, widthShift), x), di, texelX);
    } else {
        hn::Store(kProven ? IntOfSmall(hn::Floor(su)) : FloorToInt(su), di, texelX);
        hn::Store(kProven ? IntOfSmall(hn::Floor(sv)) : FloorToInt(sv), di, texelY);
    }
}

// Pass 1, depth and addresses: which pixels pass the depth test (their depth written), w = 1/q,
// and the texel each pixel samples.
template <FillKey K, bool kProven>
HWY_INLINE void DepthAndAddresses(const SpanContext& c, Batch& batch) {
    const DF df;
    const DI di;
    const VF dz = hn::Set(df, c.dz), dq = hn::Set(df, c.dq);
    const VF du = hn::Set(df, c.du), dv = hn::Set(df, c.dv);
    const VF one = hn::Set(df, 1.0f), groupStep = hn::Set(df, float(Lanes()));
    const VF width = hn::Set(df, float(c.textureWidth));
    const VF height = hn::Set(df, float(c.textureHeight));
    // For sides 2^n proven small the row is scaled by height·width and masked in place.
    constexpr bool kRowInPlace = K.powerOfTwo && kProven;
    const VF rowScale = hn::Set(df, float(c.textureHeight) * float(c.textureWidth));
    const VI uMask = hn::Set(di, c.textureWidth - 1);
    const VI vMask = hn::Set(di, kRowInPlace ? (c.textureHeight - 1) * c.textureWidth
                                             : c.textureHeight - 1);
    const VI minusOne = hn::Set(di, -1);
    const MI allLanes = hn::FirstN(di, Lanes());
    const MI passBelow = hn::FirstN(di, c.depthAnswers.below ? Lanes() : 0);
    const MI passEqual = hn::FirstN(di, c.depthAnswers.equal ? Lanes() : 0);
    const MI passAbove = hn::FirstN(di, c.depthAnswers.above ? Lanes() : 0);
    for (int p = 0; p < batch.pieceCount; ++p) {
        // The stores below may alias the batch: the piece's fields are read into locals once,
        // those its variant uses.
        const Piece& piece = batch.pieces[p];
        const int start = piece.start, slot0 = piece.slot, groups = piece.groups;
        VF z0 = hn::Zero(df), q0 = hn::Zero(df), u0 = hn::Zero(df), v0 = hn::Zero(df);
        if constexpr (K.depth != DepthMode::Off) z0 = hn::Set(df, piece.atFirst.z);
        if constexpr (K.shaded || K.textured) q0 = hn::Set(df, piece.atFirst.q);
        if constexpr (K.textured) {
            u0 = hn::Set(df, piece.atFirst.u);
            v0 = hn::Set(df, piece.atFirst.v);
        }
        WORD* const depth = piece.depth;
        std::uint8_t* const bits = batch.liveBits + InGroups(slot0) * LiveBytesPerGroup();
        // One group, k groups into the piece at step, with the lanes inside the span.
        const auto group = [&](int k, VF step, MI live, auto everyLane) HWY_ATTR {
            const int column = start + Lanes() * k, slot = slot0 + Lanes() * k;
            if constexpr (K.depth != DepthMode::Off) {
                constexpr bool kEveryLane = decltype(everyLane)::value;
                live = DepthTest<K, kProven, kEveryLane>(live, hn::Add(z0, hn::Mul(dz, step)),
                                                         depth + column, passBelow, passEqual,
                                                         passAbove);
            }
            StoreLive(live, bits + k * LiveBytesPerGroup());
            if constexpr (K.shaded || K.textured) {
                const VF w = hn::Div(one, hn::Add(q0, hn::Mul(dq, step)));
                if constexpr (K.shaded) hn::Store(w, df, batch.perspective + slot);
                if constexpr (K.textured) {
                    // Point sampling scales the coordinate so that it spans [−0.5, n − 0.5] over
                    // the texel indices and rounds to the nearest: round(u·n − 0.5) = floor(u·n).
                    const VF u = hn::Mul(hn::Add(u0, hn::Mul(du, step)), w);
                    const VF v = hn::Mul(hn::Add(v0, hn::Mul(dv, step)), w);
                    StoreTexelIndex<K, kProven>(u, v, width, height, rowScale, uMask, vMask,
                                                c.widthShift, batch.texelX + slot,
                                                batch.texelY + slot);
                }
            }
        };
        // Only a piece's last group can run past its span's end: the groups before it have every
        // lane inside. In the last, a lane is live while its column is at most last.
        VF step = hn::Add(hn::Set(df, piece.stepStart), hn::Iota(df, 0.0f));
        int k = 0;
        for (; k + 1 < groups; ++k, step = hn::Add(step, groupStep))
            group(k, step, allLanes, std::true_type{});
        if (k < groups) {
            const int lastColumn = piece.last - (start + Lanes() * k);
            const VI left = hn::Sub(hn::Set(di, lastColumn), hn::Iota(di, 0));
            group(k, step, hn::Gt(left, minusOne), std::false_type{});
        }
    }
}

// Pass 2, the texel loads, one lane at a time.
template <FillKey K>
HWY_INLINE void TexelLoads(const SpanContext& c, Batch& batch) {
    const WORD* const texels = c.texels;
    for (int k = 0; k < batch.slots; ++k) {
        if constexpr (K.powerOfTwo) {
            batch.texelValue[k] = texels[batch.texelX[k]];
        } else {
            batch.texelValue[k] =
                texels[WrapModulo(batch.texelY[k], c.textureHeight) * c.textureWidth +
                       WrapModulo(batch.texelX[k], c.textureWidth)];
        }
    }
}

// MODULATE in 16-bit fixed point: each channel of the texel times its factor (see
// ExactFixedPointFactor), which gives the float rule's value for every texel.
HWY_INLINE VW ModulateFixedPoint(VW texel, VS factorR, VS factorG, VS factorB) {
    const DW dw;
    const DS ds;
    return Pack565(hn::BitCast(dw, hn::MulFixedPoint15(hn::BitCast(ds, Red5(texel)), factorR)),
                   hn::BitCast(dw, hn::MulFixedPoint15(hn::BitCast(ds, Green6(texel)), factorG)),
                   hn::BitCast(dw, hn::MulFixedPoint15(hn::BitCast(ds, Blue5(texel)), factorB)));
}

// MODULATE in float: the texel's channels t5, t6 taken as t5/31, t6/63 times the lit colour c and
// written rounded, floor(t/31·c·31 + 0.5), which is floor(t5·c + 0.5).
HWY_INLINE VW ModulateFloat(VF texelR, VF texelG, VF texelB, VF r, VF g, VF b) {
    return hn::DemoteTo(DW(), Pack565(RoundChannel(texelR, r), RoundChannel(texelG, g),
                                      RoundChannel(texelB, b)));
}

// A shaded channel at the step's pixels: the plane's value divided by q, clamped.
HWY_INLINE VF Perspective(VF start, VF dx, VF step, VF w) {
    return Saturate(hn::Mul(hn::Add(start, hn::Mul(dx, step)), w));
}

enum class Modulation { FixedPoint, Float };

// Pass 3, colour and write: every group of every piece modulated and written where the pixel is
// live. With the modulation in fixed point and the index wrapped already, the pass is short enough
// to take the texel loads in itself, overlapping them with the next group's.
template <FillKey K, Modulation M>
HWY_INLINE void ColourAndWrite(const SpanContext& c, const Batch& batch) {
    const DF df;
    const DI di;
    const DW dw;
    const DS ds;
    const VF groupStep = hn::Set(df, float(Lanes())), laneSteps = hn::Iota(df, 0.0f);
    const VF dr = hn::Set(df, c.dr), dg = hn::Set(df, c.dg), db = hn::Set(df, c.db);
    const VF constantR = hn::Set(df, c.constantR), constantG = hn::Set(df, c.constantG);
    const VF constantB = hn::Set(df, c.constantB);
    const VS factorR = hn::Set(ds, c.factorR), factorG = hn::Set(ds, c.factorG);
    const VS factorB = hn::Set(ds, c.factorB);
    for (int p = 0; p < batch.pieceCount; ++p) {
        const Piece& piece = batch.pieces[p];
        VF r0 = hn::Zero(df), g0 = hn::Zero(df), b0 = hn::Zero(df);
        if constexpr (K.shaded) {
            r0 = hn::Set(df, piece.atFirst.r);
            g0 = hn::Set(df, piece.atFirst.g);
            b0 = hn::Set(df, piece.atFirst.b);
        }
        VF step = hn::Add(hn::Set(df, piece.stepStart), laneSteps);
        // The piece's fields are taken into locals and stepped: the stores below may alias
        // anything, so each group would read them again from the record.
        const int groups = piece.groups;
        const std::uint8_t* bits = batch.liveBits + InGroups(piece.slot) * LiveBytesPerGroup();
        WORD* colour = piece.colour + piece.start;
        int slot = piece.slot;
        for (int k = 0; k < groups; ++k, step = hn::Add(step, groupStep), slot += Lanes(),
                 colour += Lanes(), bits += LiveBytesPerGroup()) {
            if constexpr (K.depth != DepthMode::Off) {
                if (NoneLive(bits)) continue;
            }
            VW written;
            if constexpr (M == Modulation::FixedPoint) {
                const VW texel = K.powerOfTwo ? GatherTexels(dw, c.texels, batch.texelX + slot)
                                              : hn::Load(dw, batch.texelValue + slot);
                written = ModulateFixedPoint(texel, factorR, factorG, factorB);
            } else {
                VF r = constantR, g = constantG, b = constantB;
                if constexpr (K.shaded) {
                    const VF w = hn::Load(df, batch.perspective + slot);
                    r = Perspective(r0, dr, step, w);
                    g = Perspective(g0, dg, step, w);
                    b = Perspective(b0, db, step, w);
                }
                // With no texture the stage samples white: t5 = 31, t6 = 63.
                VF texelR = hn::Set(df, float(kRedTop)), texelG = hn::Set(df, float(kGreenTop));
                VF texelB = hn::Set(df, float(kBlueTop));
                if constexpr (K.textured) {
                    const VI texel = hn::PromoteTo(di, hn::Load(dw, batch.texelValue + slot));
                    texelR = hn::ConvertTo(df, Red5(texel));
                    texelG = hn::ConvertTo(df, Green6(texel));
                    texelB = hn::ConvertTo(df, Blue5(texel));
                }
                written = ModulateFloat(texelR, texelG, texelB, r, g, b);
            }
            // A group whose lanes are all live (most of a span) is stored as it stands.
            if (AllLive(bits)) {
                hn::StoreU(written, dw, colour);
            } else {
                const auto live = LoadLive(bits);
                hn::StoreU(hn::IfThenElse(live, written, hn::LoadU(dw, colour)), dw, colour);
            }
        }
    }
}

template <FillKey K>
void FillTriangle(const TriangleSetup& setup, Framebuffer& target, const SamplerLevel& texture) {
    assert(Lanes() <= 16 && kBatch % Lanes() == 0);
    const SpanContext c = MakeContext<K>(setup, target, texture);
    Edge edges[3] = {setup.edges[0], setup.edges[1], setup.edges[2]};
    RowWalk walk{setup.yMin - 1};
    Batch batch;
    for (;;) {
        // The next rows' pixels, as many as fit, in pieces.
        int pieceCount = 0, slots = 0;
        while (slots < kBatch && pieceCount < kMaxPieces) {
            if (walk.next > walk.last && !NextRow<K>(setup, target, edges, walk)) break;
            const Piece& piece = batch.pieces[pieceCount++] = NextPiece<K>(c, walk, slots);
            slots += Lanes() * piece.groups;
            walk.next += Lanes() * piece.groups;
        }
        if (pieceCount == 0) return;
        batch.pieceCount = pieceCount;
        batch.slots = slots;

        // Depth and addresses.
        if (K.textured && c.proven) {
            DepthAndAddresses<K, K.textured>(c, batch);
        } else {
            DepthAndAddresses<K, false>(c, batch);
        }

        // The texel loads, unless the colour pass takes them, then colour and write.
        if constexpr (K.textured && !K.shaded) {
            if (c.fixedPoint) {
                if constexpr (!K.powerOfTwo) TexelLoads<K>(c, batch);
                ColourAndWrite<K, Modulation::FixedPoint>(c, batch);
                continue;
            }
        }
        if constexpr (K.textured) TexelLoads<K>(c, batch);
        ColourAndWrite<K, Modulation::Float>(c, batch);
    }
}

template <bool Textured, bool PowerOfTwo, bool Shaded, DepthMode Depth>
FillRoutine ByDepthFunction(DepthFunction function) {
    if (function == DepthFunction::LessEqual)
        return FillTriangle<FillKey{Textured, PowerOfTwo, Shaded, Depth, DepthFunction::LessEqual}>;
    return FillTriangle<FillKey{Textured, PowerOfTwo, Shaded, Depth, kDepthFunctionAtRunTime}>;
}

template <bool Textured, bool PowerOfTwo, bool Shaded>
FillRoutine ByDepth(const FillKey& key) {
    switch (key.depth) {
        case DepthMode::Off:
            return FillTriangle<
                FillKey{Textured, PowerOfTwo, Shaded, DepthMode::Off, DepthFunction::Always}>;
        case DepthMode::Test:
            return ByDepthFunction<Textured, PowerOfTwo, Shaded, DepthMode::Test>(key.depthFunction);
        case DepthMode::TestWrite:
            return ByDepthFunction<Textured, PowerOfTwo, Shaded, DepthMode::TestWrite>(key.depthFunction);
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
FillRoutine SpanLoop(const FillKey& key) {
    return key.shaded ? ByTexture<true>(key) : ByTexture<false>(key);
}

}  // namespace HWY_NAMESPACE
}  // namespace raster
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace raster {

HWY_EXPORT(SpanLoop);

FillRoutine SpanLoop(const FillKey& key) {
    return HWY_DYNAMIC_DISPATCH(SpanLoop)(key);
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

bool spanLoopProofs = true;

void UseSpanLoopProofs(bool on) {
    spanLoopProofs = on;
}

}  // namespace raster

// Highway's shared library (before its 1.3) measures its benchmark timer's resolution in a static
// initialiser, with 65,536 timer reads: 4.6 ms of every start of every program linking it, on the
// machines we measure, for a figure that only Highway's nanobenchmark uses, and nothing here does.
// The library calls that function through its PLT, so this definition, exported from the
// executable, is the one it runs. The value would be subtracted from a nanobenchmark measurement
// as the timer's own cost; none is claimed.
namespace hwy::platform {
__attribute__((visibility("default"))) std::uint64_t TimerResolution() { return 0; }
}  // namespace hwy::platform
#endif  // HWY_ONCE
