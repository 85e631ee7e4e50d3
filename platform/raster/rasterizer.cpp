// Triangle set-up and the span loops. Coverage is decided in integers: each corner is snapped to
// 1/256 pixel and every pixel centre is tested against the three edge functions exactly, so two
// triangles sharing an edge neither leave a gap nor both draw a pixel on it.
#include "platform/raster/rasterizer.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define PRISMATICA_RASTER_X86 1
#include <immintrin.h>
#else
#define PRISMATICA_RASTER_X86 0
#endif

namespace raster {

namespace {

constexpr int kSubPixelBits = 8;
constexpr std::int64_t kSubPixel = 1 << kSubPixelBits;
// Screen coordinates beyond this are never produced by the guard-band clip; anything past it is
// refused as a safety net for non-finite input.
constexpr float kCoordinateLimit = 1 << 20;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    assert(b > 0);
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return -FloorDiv(-a, b);
}

// An edge from corner a to corner b, its function E(p) = dx·(py − ay) − dy·(px − ax) being positive
// inside. Along a row at pixel column i, E = k − 256·dy·i, and a centre counts when E ≥ threshold
// (the top-left rule). Solving for i gives the span's bound on this edge in terms of
// floor((k − threshold) / (256·|dy|)); k grows by 256·dx from row to row, so that quotient is
// stepped exactly, as a quotient and remainder, rather than divided anew on every row.
struct Edge {
    std::int64_t dy = 0;
    std::int64_t quotient = 0;   // floor((k − threshold) / divisor) for the current row
    std::int64_t remainder = 0;  // in [0, divisor)
    std::int64_t divisor = 1;    // 256·|dy|, or 1 for a horizontal edge
    std::int64_t stepQuotient = 0, stepRemainder = 0;  // 256·dx split the same way
};

// A screen-linear attribute: value(x, y) = at + dx·(x − originX) + dy·(y − originY).
struct Plane {
    float at = 0, dx = 0, dy = 0;
};

enum class DepthMode { Off, Test, TestWrite };

// The row helpers are folded into every span loop: a call out of an AVX2 loop into code built for
// SSE2 costs far more than the helper itself.
#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ALWAYS_INLINE inline
#endif

}  // namespace

struct TriangleSetup {
    Edge edges[3];
    int yMin = 0, yMax = -1;  // rows, inclusive
    int xMin = 0, xMax = -1;  // columns of the viewport, inclusive
    float originX = 0, originY = 0;
    Plane z, q, r, g, b, u, v;
    struct {
        float r = 0, g = 0, b = 0;
    } constant;  // the colour of an unshaded triangle
};

namespace {

template <DWORD ZFunc>
inline bool DepthPasses(unsigned incoming, unsigned stored) {
    if constexpr (ZFunc == D3DCMP_NEVER)
        return false;
    else if constexpr (ZFunc == D3DCMP_LESS)
        return incoming < stored;
    else if constexpr (ZFunc == D3DCMP_EQUAL)
        return incoming == stored;
    else if constexpr (ZFunc == D3DCMP_LESSEQUAL)
        return incoming <= stored;
    else if constexpr (ZFunc == D3DCMP_GREATER)
        return incoming > stored;
    else if constexpr (ZFunc == D3DCMP_NOTEQUAL)
        return incoming != stored;
    else if constexpr (ZFunc == D3DCMP_GREATEREQUAL)
        return incoming >= stored;
    else
        return true;
}

// The span [first, last] of the current row that lies inside all three edges, stepping the edges on
// to the next row. Returns false when the row has no pixel.
ALWAYS_INLINE bool RowSpan(Edge* edges, int xMin, int xMax, int& first, int& last) {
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

// The state a span loop is specialised for.
struct FillKey {
    bool textured;
    bool powerOfTwo;  // texture sides are powers of two (wrapping is a mask)
    bool shaded;      // colour varies over the triangle (otherwise it is one constant)
    DepthMode depth;
    DWORD zFunc;
};

// The values of each planar attribute at the first pixel of a row.
struct RowStart {
    float z, q, r, g, b, u, v;
};

ALWAYS_INLINE RowStart StartOfRow(const TriangleSetup& s, int first, int j) {
    const float fx = static_cast<float>(first) - s.originX;
    const float fy = static_cast<float>(j) - s.originY;
    const auto at = [fx, fy](const Plane& p) { return p.at + p.dx * fx + p.dy * fy; };
    return {at(s.z), at(s.q), at(s.r), at(s.g), at(s.b), at(s.u), at(s.v)};
}

// One pixel at a time. Every vector loop below computes exactly the same expressions per lane, so
// all three give the same picture.
template <FillKey K>
void FillTriangle(const TriangleSetup& s, Framebuffer& target, const SamplerLevel& texture) {
    Edge edges[3] = {s.edges[0], s.edges[1], s.edges[2]};
    const int pitch = target.Pitch();
    for (int j = s.yMin; j <= s.yMax; ++j) {
        int first, last;
        if (!RowSpan(edges, s.xMin, s.xMax, first, last)) continue;
        target.MarkColourDrawn(j, first, last);
        if constexpr (K.depth == DepthMode::TestWrite) target.MarkDepthDrawn(j, first, last);
        const RowStart o = StartOfRow(s, first, j);
        WORD* colour = target.ColourStorage() + std::ptrdiff_t(j) * pitch;
        [[maybe_unused]] WORD* depth = target.DepthStorage() + std::ptrdiff_t(j) * pitch;
        float step = 0;
        for (int i = first; i <= last; ++i, step += 1.0f) {
            if constexpr (K.depth != DepthMode::Off) {
                const unsigned incoming = QuantiseDepth(o.z + s.z.dx * step);
                if (!DepthPasses<K.zFunc>(incoming, depth[i])) continue;
                if constexpr (K.depth == DepthMode::TestWrite)
                    depth[i] = static_cast<WORD>(incoming);
            }
            const float w = 1.0f / (o.q + s.q.dx * step);
            float r = s.constant.r, g = s.constant.g, b = s.constant.b;
            if constexpr (K.shaded) {
                r = Saturate((o.r + s.r.dx * step) * w);
                g = Saturate((o.g + s.g.dx * step) * w);
                b = Saturate((o.b + s.b.dx * step) * w);
            }
            // Stage 0 modulates the texel by the lit colour. With the texel's channels t5, t6 as
            // t5/31, t6/63, the rounded write floor(t/31·r·31 + 0.5) is floor(t5·r + 0.5).
            float tr = 31, tg = 63, tb = 31;
            if constexpr (K.textured) {
                const WORD texel = SamplePoint<K.powerOfTwo>(texture, (o.u + s.u.dx * step) * w,
                                                             (o.v + s.v.dx * step) * w);
                tr = static_cast<float>(texel >> 11);
                tg = static_cast<float>((texel >> 5) & 63);
                tb = static_cast<float>(texel & 31);
            }
            const unsigned r5 = static_cast<unsigned>(tr * r + 0.5f);
            const unsigned g6 = static_cast<unsigned>(tg * g + 0.5f);
            const unsigned b5 = static_cast<unsigned>(tb * b + 0.5f);
            colour[i] = static_cast<WORD>((r5 << 11) | (g6 << 5) | b5);
        }
    }
}

#if PRISMATICA_RASTER_X86
// The span loops several pixels at a time: SSE2 (every x86-64 processor) four wide, AVX2 eight
// wide where the processor has it. Lanes past the span's end are masked: they read and write back
// what is already there, which the framebuffer's slack past its last row keeps inside the
// allocation.

inline __m128i PackUnsigned16(__m128i v) {
    // SSE2 only packs with signed saturation, so shift 0..65535 into the signed range and back.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_setzero_si128());
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

template <DWORD ZFunc>
inline __m128i DepthPassMask(__m128i incoming, __m128i stored) {
    const __m128i all = _mm_set1_epi32(-1);
    if constexpr (ZFunc == D3DCMP_NEVER)
        return _mm_setzero_si128();
    else if constexpr (ZFunc == D3DCMP_LESS)
        return _mm_cmplt_epi32(incoming, stored);
    else if constexpr (ZFunc == D3DCMP_EQUAL)
        return _mm_cmpeq_epi32(incoming, stored);
    else if constexpr (ZFunc == D3DCMP_LESSEQUAL)
        return _mm_xor_si128(_mm_cmpgt_epi32(incoming, stored), all);
    else if constexpr (ZFunc == D3DCMP_GREATER)
        return _mm_cmpgt_epi32(incoming, stored);
    else if constexpr (ZFunc == D3DCMP_NOTEQUAL)
        return _mm_xor_si128(_mm_cmpeq_epi32(incoming, stored), all);
    else if constexpr (ZFunc == D3DCMP_GREATEREQUAL)
        return _mm_xor_si128(_mm_cmplt_epi32(incoming, stored), all);
    else
        return all;
}

// Saturate per lane: max first, so a NaN lane (max returns its second operand) becomes 0.
inline __m128 Saturate4(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// FloorToInt per lane.
inline __m128i Floor4(__m128 x) {
    const __m128 limit = _mm_set1_ps(1073741824.0f);
    x = _mm_min_ps(_mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
    const __m128i t = _mm_cvttps_epi32(x);
    // Where truncation went up (negative non-integers), step down by one: the mask is −1 there.
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(t))));
}

template <FillKey K>
void FillTriangle4(const TriangleSetup& s, Framebuffer& target, const SamplerLevel& texture) {
    Edge edges[3] = {s.edges[0], s.edges[1], s.edges[2]};
    const int pitch = target.Pitch();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 dz = _mm_set1_ps(s.z.dx), dq = _mm_set1_ps(s.q.dx);
    const __m128 dr = _mm_set1_ps(s.r.dx), dg = _mm_set1_ps(s.g.dx), db = _mm_set1_ps(s.b.dx);
    const __m128 du = _mm_set1_ps(s.u.dx), dv = _mm_set1_ps(s.v.dx);
    const __m128 texWidth = _mm_set1_ps(float(texture.width));
    const __m128 texHeight = _mm_set1_ps(float(texture.height));
    const __m128i uMask = _mm_set1_epi32(texture.width - 1);
    const __m128i vMask = _mm_set1_epi32(texture.height - 1);
    const __m128i shift = _mm_cvtsi32_si128(texture.widthShift);
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    for (int j = s.yMin; j <= s.yMax; ++j) {
        int first, last;
        if (!RowSpan(edges, s.xMin, s.xMax, first, last)) continue;
        target.MarkColourDrawn(j, first, last);
        if constexpr (K.depth == DepthMode::TestWrite) target.MarkDepthDrawn(j, first, last);
        const RowStart o = StartOfRow(s, first, j);
        WORD* colour = target.ColourStorage() + std::ptrdiff_t(j) * pitch;
        [[maybe_unused]] WORD* depth = target.DepthStorage() + std::ptrdiff_t(j) * pitch;
        __m128 step = _mm_set_ps(3, 2, 1, 0);
        for (int i = first; i <= last; i += 4, step = _mm_add_ps(step, _mm_set1_ps(4))) {
            __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(last - i + 1), lanes);
            [[maybe_unused]] __m128i storedDepth, incoming;
            if constexpr (K.depth != DepthMode::Off) {
                const __m128 z = _mm_add_ps(_mm_set1_ps(o.z), _mm_mul_ps(dz, step));
                incoming = _mm_cvttps_epi32(
                    _mm_add_ps(_mm_mul_ps(Saturate4(z), _mm_set1_ps(65535.0f)), half));
                storedDepth =
                    _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(depth + i)),
                                       _mm_setzero_si128());
                live = _mm_and_si128(live, DepthPassMask<K.zFunc>(incoming, storedDepth));
                if (_mm_movemask_epi8(live) == 0) continue;
            }
            const __m128 w =
                _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_set1_ps(o.q), _mm_mul_ps(dq, step)));
            __m128 r = _mm_set1_ps(s.constant.r), g = _mm_set1_ps(s.constant.g);
            __m128 b = _mm_set1_ps(s.constant.b);
            if constexpr (K.shaded) {
                r = Saturate4(_mm_mul_ps(_mm_add_ps(_mm_set1_ps(o.r), _mm_mul_ps(dr, step)), w));
                g = Saturate4(_mm_mul_ps(_mm_add_ps(_mm_set1_ps(o.g), _mm_mul_ps(dg, step)), w));
                b = Saturate4(_mm_mul_ps(_mm_add_ps(_mm_set1_ps(o.b), _mm_mul_ps(db, step)), w));
            }
            __m128 tr = _mm_set1_ps(31), tg = _mm_set1_ps(63), tb = _mm_set1_ps(31);
            if constexpr (K.textured) {
                const __m128 u = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(o.u), _mm_mul_ps(du, step)), w);
                const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(o.v), _mm_mul_ps(dv, step)), w);
                const __m128i x = _mm_and_si128(Floor4(_mm_mul_ps(u, texWidth)), uMask);
                const __m128i y = _mm_and_si128(Floor4(_mm_mul_ps(v, texHeight)), vMask);
                alignas(16) int index[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(index),
                                _mm_add_epi32(_mm_sll_epi32(y, shift), x));
                const __m128i texel =
                    _mm_set_epi32(texture.texels[index[3]], texture.texels[index[2]],
                                  texture.texels[index[1]], texture.texels[index[0]]);
                tr = _mm_cvtepi32_ps(_mm_srli_epi32(texel, 11));
                tg = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, 5), _mm_set1_epi32(63)));
                tb = _mm_cvtepi32_ps(_mm_and_si128(texel, _mm_set1_epi32(31)));
            }
            const __m128i r5 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(tr, r), half));
            const __m128i g6 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(tg, g), half));
            const __m128i b5 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(tb, b), half));
            const __m128i pixel =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r5, 11), _mm_slli_epi32(g6, 5)), b5);
            const __m128i oldColour = _mm_unpacklo_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colour + i)), _mm_setzero_si128());
            const __m128i newColour =
                _mm_or_si128(_mm_and_si128(live, pixel), _mm_andnot_si128(live, oldColour));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(colour + i), PackUnsigned16(newColour));
            if constexpr (K.depth == DepthMode::TestWrite) {
                const __m128i newDepth = _mm_or_si128(_mm_and_si128(live, incoming),
                                                      _mm_andnot_si128(live, storedDepth));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(depth + i), PackUnsigned16(newDepth));
            }
        }
    }
}

#define PRISMATICA_AVX2 __attribute__((target("avx2")))

PRISMATICA_AVX2 inline __m128i PackUnsigned16x8(__m256i v) {
    // Packing the two halves against each other puts the eight in order; cheaper than packing
    // within each half and gathering the quadwords across them.
    return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

template <DWORD ZFunc>
PRISMATICA_AVX2 inline __m256i DepthPassMask8(__m256i incoming, __m256i stored) {
    const __m256i all = _mm256_set1_epi32(-1);
    if constexpr (ZFunc == D3DCMP_NEVER)
        return _mm256_setzero_si256();
    else if constexpr (ZFunc == D3DCMP_LESS)
        return _mm256_cmpgt_epi32(stored, incoming);
    else if constexpr (ZFunc == D3DCMP_EQUAL)
        return _mm256_cmpeq_epi32(incoming, stored);
    else if constexpr (ZFunc == D3DCMP_LESSEQUAL)
        return _mm256_xor_si256(_mm256_cmpgt_epi32(incoming, stored), all);
    else if constexpr (ZFunc == D3DCMP_GREATER)
        return _mm256_cmpgt_epi32(incoming, stored);
    else if constexpr (ZFunc == D3DCMP_NOTEQUAL)
        return _mm256_xor_si256(_mm256_cmpeq_epi32(incoming, stored), all);
    else if constexpr (ZFunc == D3DCMP_GREATEREQUAL)
        return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, incoming), all);
    else
        return all;
}

PRISMATICA_AVX2 inline __m256 Saturate8(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The wrapped texel index FloorToInt(x) & mask per lane; AVX rounds down directly. The hold at
// ±2^30 changes nothing when the mask is below 128: a float of magnitude 2^30 or more is a multiple
// of 128, and one the conversion cannot hold (NaN included) becomes 0x80000000, so both sides mask
// to 0. Only larger textures need it.
template <bool Hold>
PRISMATICA_AVX2 inline __m256i WrapIndex8(__m256 x, __m256i mask) {
    if constexpr (Hold) {
        const __m256 limit = _mm256_set1_ps(1073741824.0f);
        x = _mm256_min_ps(_mm256_max_ps(x, _mm256_sub_ps(_mm256_setzero_ps(), limit)), limit);
    }
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(x)), mask);
}

// For an unshaded triangle the modulated channel floor(t·c + 0.5) takes one value per texel value
// t in [0, top]. When one 16-bit factor k gives (t·k + 2^14) >> 15 (what pmulhrsw computes) equal
// to it for every such t, the span loop may use that instead of the float arithmetic: the result is
// the same by construction, because every t has been checked. The k that fit form an interval, the
// intersection over t of the bounds each value puts on it; c·2^15 rounded nearly always lies in
// it, so that is tried first, without a division. Returns −1 when the interval is empty.
inline int ExactFixedPointFactor(float c, int top) {
    assert(c >= 0.0f && c <= 1.0f);
    constexpr int kOne = 1 << 15, kHalf = 1 << 14;
    const int guess = std::min(kOne - 1, static_cast<int>(c * float(kOne) + 0.5f));
    bool fits = true;
    for (int t = 0; t <= top; ++t)
        fits &= ((t * guess + kHalf) >> 15) == static_cast<int>(static_cast<float>(t) * c + 0.5f);
    if (fits) return guess;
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

template <FillKey K, bool HoldCoordinates>
PRISMATICA_AVX2 void FillTriangle8Body(const TriangleSetup& s, Framebuffer& target,
                                       const SamplerLevel& texture) {
    // The triangle is drawn a batch of up to kBatch pixels at a time, gathered from as many rows
    // as fit, in three passes: depth and texel addresses, then the texel loads, then colour. Done
    // together per group of pixels, one group's chain from the division to the store is too long
    // for the processor to overlap the next groups with it; split, each pass's groups are short
    // and independent, and batching across rows keeps the hand-overs between passes rare. Where
    // the colour is modulated in 16-bit integers (see ExactFixedPointFactor), the colour pass is
    // short enough to take the texel loads in itself.
    constexpr int kBatch = 512;
    // A stretch of one row in the batch: groups of 8 pixels from column start, whose first lane is
    // stepStart pixels from the first pixel of its row's span.
    struct Piece {
        WORD* colour;
        int start, slot, groups;
        float stepStart;
        float r, g, b;  // the row's planar colour at the span's first pixel
    };
    Piece pieces[kBatch / 8];
    alignas(32) std::int32_t liveLanes[kBatch];
    [[maybe_unused]] alignas(32) float perspective[kBatch];  // w = 1/q per pixel
    [[maybe_unused]] alignas(32) std::int32_t texelIndex[kBatch];
    [[maybe_unused]] alignas(32) WORD texelValue[kBatch];

    Edge edges[3] = {s.edges[0], s.edges[1], s.edges[2]};
    const int pitch = target.Pitch();
    // Everything the loops need of the set-up is copied into locals first: the vector stores may
    // alias anything, so a value read through s or texture would be loaded again after each one.
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 depthScale = _mm256_set1_ps(65535.0f);
    const __m256 dz = _mm256_set1_ps(s.z.dx), dq = _mm256_set1_ps(s.q.dx);
    const __m256 dr = _mm256_set1_ps(s.r.dx), dg = _mm256_set1_ps(s.g.dx);
    const __m256 db = _mm256_set1_ps(s.b.dx);
    const __m256 du = _mm256_set1_ps(s.u.dx), dv = _mm256_set1_ps(s.v.dx);
    const __m256 constantR = _mm256_set1_ps(s.constant.r);
    const __m256 constantG = _mm256_set1_ps(s.constant.g);
    const __m256 constantB = _mm256_set1_ps(s.constant.b);
    [[maybe_unused]] bool fixedPoint = false;
    [[maybe_unused]] __m128i factorR{}, factorG{}, factorB{};
    if constexpr (K.textured && !K.shaded) {
        const int kr = ExactFixedPointFactor(s.constant.r, 31);
        const int kg = ExactFixedPointFactor(s.constant.g, 63);
        const int kb = ExactFixedPointFactor(s.constant.b, 31);
        fixedPoint = kr >= 0 && kg >= 0 && kb >= 0;
        factorR = _mm_set1_epi16(static_cast<short>(kr));
        factorG = _mm_set1_epi16(static_cast<short>(kg));
        factorB = _mm_set1_epi16(static_cast<short>(kb));
    }
    const __m256 texWidth = _mm256_set1_ps(float(texture.width));
    const __m256 texHeight = _mm256_set1_ps(float(texture.height));
    const __m256i uMask = _mm256_set1_epi32(texture.width - 1);
    const __m256i vMask = _mm256_set1_epi32(texture.height - 1);
    const __m128i shift = _mm_cvtsi32_si128(texture.widthShift);
    const WORD* const texels = texture.texels;
    const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 laneSteps = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 groupStep = _mm256_set1_ps(8);
    const __m256i groupLanes = _mm256_set1_epi32(8), minusOne = _mm256_set1_epi32(-1);
    WORD* const colourStorage = target.ColourStorage();
    [[maybe_unused]] WORD* const depthStorage = target.DepthStorage();

    int j = s.yMin - 1;
    int first = 0, last = -1, start = 0;  // the current row's span and where its next piece starts
    RowStart o{};
    for (;;) {
        int slots = 0, count = 0;
        while (slots < kBatch) {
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
            const int groups = std::min((last - start + 8) / 8, (kBatch - slots) / 8);
            // Pixel counts are small integers, so every step below is exact, as in the one-pixel
            // loop.
            const float stepStart = float(start - first);
            pieces[count++] = {colourStorage + std::ptrdiff_t(j) * pitch, start, slots, groups,
                               stepStart, o.r, o.g, o.b};

            [[maybe_unused]] WORD* depth = depthStorage + std::ptrdiff_t(j) * pitch;
            const __m256 oz = _mm256_set1_ps(o.z), oq = _mm256_set1_ps(o.q);
            const __m256 ou = _mm256_set1_ps(o.u), ov = _mm256_set1_ps(o.v);
            __m256 step = _mm256_add_ps(_mm256_set1_ps(stepStart), laneSteps);
            // A lane is live while its column is at most last: last − column counts down by 8 a
            // group, and the lane is live while it is not negative.
            __m256i left = _mm256_sub_epi32(_mm256_set1_epi32(last - start), lanes);
            for (int k = 0; k < groups; ++k, step = _mm256_add_ps(step, groupStep),
                     left = _mm256_sub_epi32(left, groupLanes)) {
                const int i = start + 8 * k, slot = slots + 8 * k;
                __m256i live = _mm256_cmpgt_epi32(left, minusOne);
                if constexpr (K.depth != DepthMode::Off) {
                    const __m256 z = _mm256_add_ps(oz, _mm256_mul_ps(dz, step));
                    const __m256i incoming = _mm256_cvttps_epi32(
                        _mm256_add_ps(_mm256_mul_ps(Saturate8(z), depthScale), half));
                    const __m256i storedDepth = _mm256_cvtepu16_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i)));
                    live = _mm256_and_si256(live, DepthPassMask8<K.zFunc>(incoming, storedDepth));
                    if constexpr (K.depth == DepthMode::TestWrite) {
                        const __m256i newDepth = _mm256_blendv_epi8(storedDepth, incoming, live);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i),
                                         PackUnsigned16x8(newDepth));
                    }
                }
                _mm256_store_si256(reinterpret_cast<__m256i*>(liveLanes + slot), live);
                if constexpr (K.shaded || K.textured) {
                    const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f),
                                                   _mm256_add_ps(oq, _mm256_mul_ps(dq, step)));
                    if constexpr (K.shaded) _mm256_store_ps(perspective + slot, w);
                    if constexpr (K.textured) {
                        const __m256 u =
                            _mm256_mul_ps(_mm256_add_ps(ou, _mm256_mul_ps(du, step)), w);
                        const __m256 v =
                            _mm256_mul_ps(_mm256_add_ps(ov, _mm256_mul_ps(dv, step)), w);
                        const __m256i x =
                            WrapIndex8<HoldCoordinates>(_mm256_mul_ps(u, texWidth), uMask);
                        const __m256i y =
                            WrapIndex8<HoldCoordinates>(_mm256_mul_ps(v, texHeight), vMask);
                        _mm256_store_si256(reinterpret_cast<__m256i*>(texelIndex + slot),
                                           _mm256_add_epi32(_mm256_sll_epi32(y, shift), x));
                    }
                }
            }
            slots += 8 * groups;
            start += 8 * groups;
        }
        if (count == 0) return;

        // Lanes past a span have indices inside the texture too (the masks above), so every load
        // here is in bounds.
        if constexpr (K.textured) {
            for (int k = 0; k < slots && !fixedPoint; k += 8) {
                for (int lane = 0; lane < 8; ++lane)
                    texelValue[k + lane] = texels[texelIndex[k + lane]];
            }
        }

        if constexpr (K.textured && !K.shaded) {
            if (fixedPoint) {
                // Sixteen bits per pixel throughout: the texels, the factors and the framebuffer.
                const __m128i mask6 = _mm_set1_epi16(63), mask5 = _mm_set1_epi16(31);
                for (int p = 0; p < count; ++p) {
                    const Piece& piece = pieces[p];
                    for (int k = 0; k < piece.groups; ++k) {
                        const int slot = piece.slot + 8 * k;
                        WORD* colour = piece.colour + piece.start + 8 * k;
                        const __m256i live =
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(liveLanes + slot));
                        if constexpr (K.depth != DepthMode::Off) {
                            if (_mm256_movemask_epi8(live) == 0) continue;
                        }
                        const __m128i live16 = _mm_packs_epi32(_mm256_castsi256_si128(live),
                                                               _mm256_extracti128_si256(live, 1));
                        // The texels are loaded here rather than in a pass of their own: what
                        // follows them is short enough to overlap the next group's loads.
                        const std::int32_t* index = texelIndex + slot;
                        const auto at = [texels, index](int lane) {
                            return static_cast<short>(texels[index[lane]]);
                        };
                        const __m128i texel = _mm_setr_epi16(at(0), at(1), at(2), at(3), at(4),
                                                             at(5), at(6), at(7));
                        const __m128i r5 = _mm_mulhrs_epi16(_mm_srli_epi16(texel, 11), factorR);
                        const __m128i g6 = _mm_mulhrs_epi16(
                            _mm_and_si128(_mm_srli_epi16(texel, 5), mask6), factorG);
                        const __m128i b5 = _mm_mulhrs_epi16(_mm_and_si128(texel, mask5), factorB);
                        const __m128i pixel = _mm_or_si128(
                            _mm_or_si128(_mm_slli_epi16(r5, 11), _mm_slli_epi16(g6, 5)), b5);
                        const __m128i oldColour =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour),
                                         _mm_blendv_epi8(oldColour, pixel, live16));
                    }
                }
                continue;
            }
        }
        for (int p = 0; p < count; ++p) {
            const Piece& piece = pieces[p];
            const __m256 or_ = _mm256_set1_ps(piece.r), og = _mm256_set1_ps(piece.g);
            const __m256 ob = _mm256_set1_ps(piece.b);
            __m256 step = _mm256_add_ps(_mm256_set1_ps(piece.stepStart), laneSteps);
            for (int k = 0; k < piece.groups; ++k, step = _mm256_add_ps(step, groupStep)) {
                const int slot = piece.slot + 8 * k;
                WORD* colour = piece.colour + piece.start + 8 * k;
                const __m256i live =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(liveLanes + slot));
                if constexpr (K.depth != DepthMode::Off) {
                    if (_mm256_movemask_epi8(live) == 0) continue;
                }
                __m256 r = constantR, g = constantG, b = constantB;
                if constexpr (K.shaded) {
                    const __m256 w = _mm256_load_ps(perspective + slot);
                    r = Saturate8(_mm256_mul_ps(_mm256_add_ps(or_, _mm256_mul_ps(dr, step)), w));
                    g = Saturate8(_mm256_mul_ps(_mm256_add_ps(og, _mm256_mul_ps(dg, step)), w));
                    b = Saturate8(_mm256_mul_ps(_mm256_add_ps(ob, _mm256_mul_ps(db, step)), w));
                }
                __m256 tr = _mm256_set1_ps(31), tg = _mm256_set1_ps(63), tb = _mm256_set1_ps(31);
                if constexpr (K.textured) {
                    const __m256i texel = _mm256_cvtepu16_epi32(
                        _mm_load_si128(reinterpret_cast<const __m128i*>(texelValue + slot)));
                    tr = _mm256_cvtepi32_ps(_mm256_srli_epi32(texel, 11));
                    tg = _mm256_cvtepi32_ps(
                        _mm256_and_si256(_mm256_srli_epi32(texel, 5), _mm256_set1_epi32(63)));
                    tb = _mm256_cvtepi32_ps(_mm256_and_si256(texel, _mm256_set1_epi32(31)));
                }
                const __m256i r5 = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(tr, r), half));
                const __m256i g6 = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(tg, g), half));
                const __m256i b5 = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(tb, b), half));
                const __m256i pixel = _mm256_or_si256(
                    _mm256_or_si256(_mm256_slli_epi32(r5, 11), _mm256_slli_epi32(g6, 5)), b5);
                const __m256i oldColour = _mm256_cvtepu16_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour)));
                const __m256i newColour = _mm256_blendv_epi8(oldColour, pixel, live);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(colour), PackUnsigned16x8(newColour));
            }
        }
    }
}

template <FillKey K>
PRISMATICA_AVX2 void FillTriangle8(const TriangleSetup& s, Framebuffer& target,
                                   const SamplerLevel& texture) {
    if constexpr (!K.textured) {
        FillTriangle8Body<K, false>(s, target, texture);
    } else if (texture.width <= 128 && texture.height <= 128) {
        FillTriangle8Body<K, false>(s, target, texture);
    } else {
        FillTriangle8Body<K, true>(s, target, texture);
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The span routine for a state: the widest vector loop the processor has, for any texture whose
// sides are powers of two or none; one pixel at a time otherwise.
std::atomic<SpanLoops> spanLoops{SpanLoops::Widest};

template <FillKey K>
FillRoutine Routine() {
#if PRISMATICA_RASTER_X86
    if constexpr (!K.textured || K.powerOfTwo) {
        const SpanLoops loops = spanLoops.load(std::memory_order_relaxed);
        if (loops == SpanLoops::Widest && HasAvx2()) return FillTriangle8<K>;
        if (loops != SpanLoops::OneAtATime) return FillTriangle4<K>;
    }
#endif
    return FillTriangle<K>;
}

template <bool Textured, bool PowerOfTwo, bool Shaded, DepthMode Depth>
FillRoutine ByDepthFunc(DWORD zFunc) {
    switch (zFunc) {
        case D3DCMP_NEVER:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_NEVER}>();
        case D3DCMP_LESS:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_LESS}>();
        case D3DCMP_EQUAL:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_EQUAL}>();
        case D3DCMP_LESSEQUAL:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_LESSEQUAL}>();
        case D3DCMP_GREATER:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_GREATER}>();
        case D3DCMP_NOTEQUAL:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_NOTEQUAL}>();
        case D3DCMP_GREATEREQUAL:
            return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_GREATEREQUAL}>();
        default: return Routine<FillKey{Textured, PowerOfTwo, Shaded, Depth, D3DCMP_ALWAYS}>();
    }
}

template <bool Textured, bool PowerOfTwo, bool Shaded>
FillRoutine ByDepth(const RasterState& state) {
    if (!state.depthTest)
        return Routine<FillKey{Textured, PowerOfTwo, Shaded, DepthMode::Off, D3DCMP_ALWAYS}>();
    return state.depthWrite
               ? ByDepthFunc<Textured, PowerOfTwo, Shaded, DepthMode::TestWrite>(state.zFunc)
               : ByDepthFunc<Textured, PowerOfTwo, Shaded, DepthMode::Test>(state.zFunc);
}

template <bool Shaded>
FillRoutine ByTexture(const RasterState& state, const SamplerLevel* texture) {
    if (texture == nullptr) return ByDepth<false, true, Shaded>(state);
    return texture->powerOfTwo ? ByDepth<true, true, Shaded>(state)
                               : ByDepth<true, false, Shaded>(state);
}

Plane MakePlane(float a0, float a1, float a2, double dx1, double dy1, double dx2, double dy2,
                double area) {
    const double d1 = double(a1) - a0, d2 = double(a2) - a0;
    return {a0, static_cast<float>((d1 * dy2 - d2 * dy1) / area),
            static_cast<float>((d2 * dx1 - d1 * dx2) / area)};
}

}  // namespace

void UseSpanLoops(SpanLoops loops) {
    spanLoops.store(loops, std::memory_order_relaxed);
}

void Rasterizer::Begin(const RasterState& state, Framebuffer& target) {
    state_ = state;
    target_ = &target;
    if (!target.HasDepth()) state_.depthTest = false;
    const bool textured = state_.texture != nullptr && !state_.texture->texels.empty();
    sampler_ = textured ? LevelZero(*state_.texture) : SamplerLevel{};
    const SamplerLevel* texture = textured ? &sampler_ : nullptr;
    fillShaded_ = ByTexture<true>(state_, texture);
    fillConstant_ = ByTexture<false>(state_, texture);
}

void Rasterizer::DrawTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    assert(target_ != nullptr);
    const ScreenVertex* v[3] = {&a, &b, &c};
    for (const ScreenVertex* p : v) {
        if (!(std::fabs(p->x) < kCoordinateLimit && std::fabs(p->y) < kCoordinateLimit)) return;
    }
    std::int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llrint(v[i]->x * float(kSubPixel));
        Y[i] = std::llrint(v[i]->y * float(kSubPixel));
    }
    // With y growing downwards this is positive for corners running clockwise on screen.
    const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if (state_.cullMode == D3DCULL_CCW && area < 0) return;
    if (state_.cullMode == D3DCULL_CW && area > 0) return;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }

    TriangleSetup s;
    const PixelRect& vp = state_.viewport;
    const std::int64_t minY = std::min({Y[0], Y[1], Y[2]});
    const std::int64_t maxY = std::max({Y[0], Y[1], Y[2]});
    const std::int64_t minX = std::min({X[0], X[1], X[2]});
    const std::int64_t maxX = std::max({X[0], X[1], X[2]});
    s.yMin = static_cast<int>(std::max<std::int64_t>(CeilDiv(minY, kSubPixel), vp.top));
    s.yMax = static_cast<int>(std::min<std::int64_t>(FloorDiv(maxY, kSubPixel), vp.bottom - 1));
    s.xMin = static_cast<int>(std::max<std::int64_t>(CeilDiv(minX, kSubPixel), vp.left));
    s.xMax = static_cast<int>(std::min<std::int64_t>(FloorDiv(maxX, kSubPixel), vp.right - 1));
    if (s.yMin > s.yMax || s.xMin > s.xMax) return;
    if (state_.depthTest) target_->PrepareDepthRows(s.yMin, s.yMax);

    for (int e = 0; e < 3; ++e) {
        const int from = e, to = (e + 1) % 3;
        Edge& edge = s.edges[e];
        const std::int64_t dx = X[to] - X[from];
        edge.dy = Y[to] - Y[from];
        // Top-left rule: a centre exactly on an edge belongs to the triangle only for a top edge
        // (horizontal, interior below) or a left edge. With positive-inside edges running
        // clockwise on screen those are dy == 0 with dx > 0, and dy < 0.
        const bool topLeft = edge.dy < 0 || (edge.dy == 0 && dx > 0);
        const std::int64_t threshold = topLeft ? 0 : 1;
        const std::int64_t k = dx * (kSubPixel * s.yMin - Y[from]) + edge.dy * X[from];
        edge.divisor = edge.dy == 0 ? 1 : kSubPixel * (edge.dy < 0 ? -edge.dy : edge.dy);
        edge.quotient = FloorDiv(k - threshold, edge.divisor);
        edge.remainder = (k - threshold) - edge.quotient * edge.divisor;
        edge.stepQuotient = FloorDiv(kSubPixel * dx, edge.divisor);
        edge.stepRemainder = kSubPixel * dx - edge.stepQuotient * edge.divisor;
    }

    // Attribute planes over the snapped corners, so coverage and interpolation agree.
    s.originX = float(X[0]) / float(kSubPixel);
    s.originY = float(Y[0]) / float(kSubPixel);
    const double dx1 = double(X[1] - X[0]) / kSubPixel, dy1 = double(Y[1] - Y[0]) / kSubPixel;
    const double dx2 = double(X[2] - X[0]) / kSubPixel, dy2 = double(Y[2] - Y[0]) / kSubPixel;
    const double areaPixels = dx1 * dy2 - dx2 * dy1;
    const auto plane = [&](float ScreenVertex::*field) {
        return MakePlane(v[0]->*field, v[1]->*field, v[2]->*field, dx1, dy1, dx2, dy2, areaPixels);
    };
    s.z = plane(&ScreenVertex::z);
    s.q = plane(&ScreenVertex::q);
    s.r = plane(&ScreenVertex::rq);
    s.g = plane(&ScreenVertex::gq);
    s.b = plane(&ScreenVertex::bq);
    s.u = plane(&ScreenVertex::uq);
    s.v = plane(&ScreenVertex::vq);
    // One colour at all three corners (flat shading, or a face lit evenly) is used as it stands.
    if (a.r == b.r && a.r == c.r && a.g == b.g && a.g == c.g && a.b == b.b && a.b == c.b) {
        s.constant = {Saturate(a.r), Saturate(a.g), Saturate(a.b)};
        fillConstant_(s, *target_, sampler_);
    } else {
        fillShaded_(s, *target_, sampler_);
    }
}

}  // namespace raster
