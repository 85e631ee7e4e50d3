// The convert-and-scale routine of frame_scaler.h: the sharp rule's weights made once per size, and
// the pass that applies them written once over Highway's portable vectors, compiled for each
// processor target and dispatched at run time to the best one the processor has.
//
// The rule. Scaled by whole pixels, k times, the frame is kW × kH; the linear step takes that to
// the rect's width × height with pixel centres aligned: output column x samples the scaled frame
// at s = (x + 0.5)·kW/width − 0.5, held to [0, kW − 1], between scaled columns floor(s) and
// floor(s) + 1 with weight frac(s) on the right one, and scaled column i is frame column i / k.
// Rows alike. The weights are integers, frac(s) rounded to 256ths, and each channel is blended as
// (a·(256 − w) + b·w + 128) >> 8, across first and then down: every target computes exactly that.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/window/frame_scaler.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// Included after foreach_target.h, which compiles this file once per target.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "hwy/highway.h"
#include "platform/window/frame_scaler.h"

#ifndef PRISMATICA_FRAME_SCALER_JOB
#define PRISMATICA_FRAME_SCALER_JOB
namespace window {
namespace {

// Vectors of 32-bit pixels hold at most this many, so that rows padded to a multiple of it are
// whole vectors on every target.
constexpr std::size_t kMaxLanes = 16;

constexpr std::size_t PaddedToLanes(std::size_t n) {
    return (n + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
}

// What one Scale call hands the target's pass: FrameScaler's tables and scratch, the frame and the
// screen.
struct ScaleJob {
    const std::uint16_t* frame;
    std::size_t framePitch;   // pixels
    std::uint8_t* screen;     // the rect's pixel (0, 0)
    std::size_t screenPitch;  // bytes
    int frameWidth, width, height;
    int wideFirst, wideLast;  // the frame columns the rect's columns read, inclusive
    int redShift, greenShift, blueShift, alphaShift;
    const std::int32_t* columnSource;
    const std::uint32_t* columnWeight;
    bool columnsWhole;
    bool columnsStepByOne;  // each column's source is its left neighbour's or the next one
    const std::int32_t* rowSource;
    const std::uint16_t* rowWeight;
    std::uint32_t* wideRow;
    std::uint32_t* rows[2];
    int* rowHeld;  // two entries
    std::uint32_t* tail;
};

// One R5G6B5 pixel widened to 8 bits a channel by bit replication, at the layout's shifts.
inline std::uint32_t WidenPixel(std::uint32_t v, const ScaleJob& job) {
    const std::uint32_t r5 = v >> 11, g6 = (v >> 5) & 63u, b5 = v & 31u;
    const std::uint32_t r8 = (r5 << 3) | (r5 >> 2), g8 = (g6 << 2) | (g6 >> 4),
                        b8 = (b5 << 3) | (b5 >> 2);
    return (r8 << job.redShift) | (g8 << job.greenShift) | (b8 << job.blueShift) |
           (0xFFu << job.alphaShift);
}

}  // namespace
}  // namespace window
#endif  // PRISMATICA_FRAME_SCALER_JOB

HWY_BEFORE_NAMESPACE();
namespace window {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::CappedTag<std::uint32_t, kMaxLanes>;
using DF = hn::Rebind<std::uint16_t, DU>;  // frame pixels, one per 32-bit lane
using DI = hn::RebindToSigned<DU>;
#if HWY_TARGET != HWY_SCALAR
using DH = hn::Repartition<std::uint16_t, DU>;  // the same bytes as 16-bit lanes
using VH = hn::Vec<DH>;
#endif
using VU = hn::Vec<DU>;

// The four 8-bit channels of a and b blended, each as (a·(256 − w) + b·w + 128) >> 8, where each
// lane of w holds its weight in both 16-bit halves. The even and odd bytes are blended apart, each
// channel in a 16-bit lane as a·256 + (b − a)·w + 128: the true value lies in [0, 2^16), so the
// lane's arithmetic modulo 2^16 gives it exactly, a negative difference included.
HWY_INLINE VU Blend(VU a, VU b, VU w) {
#if HWY_TARGET == HWY_SCALAR
    // One lane holds no 16-bit halves: two channels to the 32-bit lane instead, each in a 16-bit
    // half where a·(256 − w) + b·w + 128 cannot carry into the other.
    const DU du;
    const VU evenBytes = hn::Set(du, 0x00FF00FFu), oddBytes = hn::Set(du, 0xFF00FF00u);
    const VU half = hn::Set(du, 0x00800080u);
    const VU wRight = hn::And(w, hn::Set(du, 0xFFFFu));
    const VU wLeft = hn::Sub(hn::Set(du, 256u), wRight);
    const VU evenSum = hn::Add(
        hn::Add(hn::Mul(hn::And(a, evenBytes), wLeft), hn::Mul(hn::And(b, evenBytes), wRight)),
        half);
    const VU oddSum = hn::Add(hn::Add(hn::Mul(hn::And(hn::ShiftRight<8>(a), evenBytes), wLeft),
                                      hn::Mul(hn::And(hn::ShiftRight<8>(b), evenBytes), wRight)),
                              half);
    return hn::Or(hn::And(hn::ShiftRight<8>(evenSum), evenBytes), hn::And(oddSum, oddBytes));
#else
    const DU du;
    const DH dh;
    const VH a16 = hn::BitCast(dh, a), b16 = hn::BitCast(dh, b), w16 = hn::BitCast(dh, w);
    const VH lowByte = hn::Set(dh, 0x00FF), highByte = hn::Set(dh, 0xFF00);
    const VH half = hn::Set(dh, 0x0080);
    const VH aEven = hn::And(a16, lowByte), aOdd = hn::ShiftRight<8>(a16);
    const VH bEven = hn::And(b16, lowByte), bOdd = hn::ShiftRight<8>(b16);
    const VH evenSum =
        hn::Add(hn::Add(hn::ShiftLeft<8>(a16), hn::Mul(hn::Sub(bEven, aEven), w16)), half);
    const VH oddSum =
        hn::Add(hn::Add(hn::And(a16, highByte), hn::Mul(hn::Sub(bOdd, aOdd), w16)), half);
    return hn::BitCast(du, hn::Or(hn::ShiftRight<8>(evenSum), hn::And(oddSum, highByte)));
#endif
}

// The lanes of v at the lane numbers in lanes, each below the vector's count of lanes.
HWY_INLINE VU ShuffleLanes(VU v, hn::Vec<DI> lanes) {
#if HWY_TARGET == HWY_WASM
    // Highway 1.0's WASM target shuffles bytes one at a time through memory, and builds the
    // lanes' byte numbers with such a shuffle too; every engine with SIMD has the byte shuffle
    // as one instruction. Lane i's bytes are 4i to 4i + 3.
    const DI di;
    const hn::Vec<DI> bytes =
        hn::Add(hn::Mul(lanes, hn::Set(di, 0x04040404)), hn::Set(di, 0x03020100));
    return VU{wasm_i8x16_swizzle(v.raw, bytes.raw)};
#else
    const DU du;
    return hn::TableLookupLanes(v, hn::IndicesFromVec(du, lanes));
#endif
}

// The frame columns wideFirst to wideLast of a frame row widened to 32-bit pixels, and where that
// reaches the row's end, its last pixel written once more past it.
void WidenRow(const ScaleJob& job, const std::uint16_t* source) {
    const DU du;
    const DF df;
    const std::size_t lanes = hn::Lanes(du);
    const std::size_t width = static_cast<std::size_t>(job.frameWidth);
    const VU mask5 = hn::Set(du, 31u), mask6 = hn::Set(du, 63u);
    const VU alpha = hn::Set(du, 0xFFu << job.alphaShift);
    const int redShift = job.redShift, greenShift = job.greenShift, blueShift = job.blueShift;
    std::uint32_t* const wide = job.wideRow;
    const std::size_t end = static_cast<std::size_t>(job.wideLast) + 1;
    std::size_t x = static_cast<std::size_t>(job.wideFirst);
    for (; x + lanes <= end; x += lanes) {
        const VU v = hn::PromoteTo(du, hn::LoadU(df, source + x));
        const VU r5 = hn::ShiftRight<11>(v);
        const VU g6 = hn::And(hn::ShiftRight<5>(v), mask6);
        const VU b5 = hn::And(v, mask5);
        const VU r8 = hn::Or(hn::ShiftLeft<3>(r5), hn::ShiftRight<2>(r5));
        const VU g8 = hn::Or(hn::ShiftLeft<2>(g6), hn::ShiftRight<4>(g6));
        const VU b8 = hn::Or(hn::ShiftLeft<3>(b5), hn::ShiftRight<2>(b5));
        const VU pixel =
            hn::Or(hn::Or(hn::ShiftLeftSame(r8, redShift), hn::ShiftLeftSame(g8, greenShift)),
                   hn::Or(hn::ShiftLeftSame(b8, blueShift), alpha));
        hn::StoreU(pixel, du, wide + x);
    }
    for (; x < end; ++x) wide[x] = WidenPixel(source[x], job);
    if (end == width) wide[width] = wide[width - 1];
}

// The linear step across: the widened row sampled at every column of the rect, into out (the
// rect's width padded to whole vectors). Where each column's source is its left neighbour's or the
// next one, a vector's columns lie within a vector's width of its first and are taken by one load
// and a shuffle; otherwise they are gathered.
template <bool Whole, bool Shuffled>
void ScaleAcrossBy(const ScaleJob& job, std::uint32_t* out) {
    const DU du;
    const DI di;
    const std::size_t lanes = hn::Lanes(du);
    const std::size_t padded = PaddedToLanes(static_cast<std::size_t>(job.width));
    // Held apart from job, which the stores to out might otherwise alias.
    const std::uint32_t* const wide = job.wideRow;
    const std::int32_t* const columns = job.columnSource;
    const std::uint32_t* const weights = job.columnWeight;
    for (std::size_t x = 0; x < padded; x += lanes) {
        const hn::Vec<DI> index = hn::LoadU(di, columns + x);
        VU left, right;
        if constexpr (Shuffled) {
            const std::int32_t first = columns[x];
            const hn::Vec<DI> lanes = hn::Sub(index, hn::Set(di, first));
            left = ShuffleLanes(hn::LoadU(du, wide + first), lanes);
            if constexpr (!Whole) right = ShuffleLanes(hn::LoadU(du, wide + first + 1), lanes);
        } else {
            left = hn::GatherIndex(du, wide, index);
            if constexpr (!Whole) right = hn::GatherIndex(du, wide + 1, index);
        }
        if constexpr (Whole) {
            hn::StoreU(left, du, out + x);
        } else {
            hn::StoreU(Blend(left, right, hn::LoadU(du, weights + x)), du, out + x);
        }
    }
}

void ScaleAcross(const ScaleJob& job, std::uint32_t* out) {
    if (job.columnsStepByOne) {
        if (job.columnsWhole) return ScaleAcrossBy<true, true>(job, out);
        return ScaleAcrossBy<false, true>(job, out);
    }
    if (job.columnsWhole) return ScaleAcrossBy<true, false>(job, out);
    ScaleAcrossBy<false, false>(job, out);
}

// The cached row of frame row r scaled across, made when neither cache slot holds it; the slot
// holding keep is left alone.
const std::uint32_t* RowScaledAcross(const ScaleJob& job, int r, int keep) {
    for (int slot = 0; slot < 2; ++slot)
        if (job.rowHeld[slot] == r) return job.rows[slot];
    const int slot = job.rowHeld[0] == keep ? 1 : 0;
    WidenRow(job, job.frame + static_cast<std::size_t>(r) * job.framePitch);
    ScaleAcross(job, job.rows[slot]);
    job.rowHeld[slot] = r;
    return job.rows[slot];
}

// The linear step down for one row of the rect: rows above and below blended with weight w on the
// one below, written to the screen.
void BlendDown(const ScaleJob& job, const std::uint32_t* above, const std::uint32_t* below,
               std::uint16_t w, std::uint8_t* dst) {
    const DU du;
    const std::size_t lanes = hn::Lanes(du);
    const std::size_t width = static_cast<std::size_t>(job.width);
    const VU weight = hn::Set(du, w | std::uint32_t{w} << 16);
    std::uint32_t* out = reinterpret_cast<std::uint32_t*>(dst);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes)
        hn::StoreU(Blend(hn::LoadU(du, above + x), hn::LoadU(du, below + x), weight), du, out + x);
    if (x < width) {
        // The cached rows are padded to whole vectors; the screen is not.
        hn::StoreU(Blend(hn::LoadU(du, above + x), hn::LoadU(du, below + x), weight), du, job.tail);
        std::memcpy(dst + x * sizeof(std::uint32_t), job.tail, (width - x) * sizeof(std::uint32_t));
    }
}

}  // namespace

// This target's pass over the job's part of the rect.
void ScaleFrame(const ScaleJob& job) {
    job.rowHeld[0] = job.rowHeld[1] = -1;
    for (int y = 0; y < job.height; ++y) {
        const int r = job.rowSource[y];
        const std::uint16_t w = job.rowWeight[y];
        std::uint8_t* dst = job.screen + static_cast<std::size_t>(y) * job.screenPitch;
        const std::uint32_t* above = RowScaledAcross(job, r, r + 1);
        if (w == 0) {
            std::memcpy(dst, above, static_cast<std::size_t>(job.width) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint32_t* below = RowScaledAcross(job, r + 1, r);
        BlendDown(job, above, below, w, dst);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace window
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace window {

HWY_EXPORT(ScaleFrame);

FrameRect FitFrame(int frameWidth, int frameHeight, int screenWidth, int screenHeight) {
    if (frameWidth <= 0 || frameHeight <= 0 || screenWidth <= 0 || screenHeight <= 0) return {};
    const std::int64_t fw = frameWidth, fh = frameHeight, sw = screenWidth, sh = screenHeight;
    FrameRect rect;
    if (sw * fh >= sh * fw) {
        // The screen is at least as wide as the frame's shape: the height binds, the width is the
        // nearest whole number of pixels to the shape's, halves rounded up.
        rect.height = screenHeight;
        rect.width =
            static_cast<int>(std::clamp<std::int64_t>((2 * sh * fw + fh) / (2 * fh), 1, sw));
    } else {
        rect.width = screenWidth;
        rect.height =
            static_cast<int>(std::clamp<std::int64_t>((2 * sw * fh + fw) / (2 * fw), 1, sh));
    }
    rect.x = (screenWidth - rect.width) / 2;
    rect.y = (screenHeight - rect.height) / 2;
    return rect;
}

int WholeScale(int frameWidth, int frameHeight, const FrameRect& rect) {
    if (frameWidth <= 0 || frameHeight <= 0) return 1;
    return std::max(1, std::min(rect.width / frameWidth, rect.height / frameHeight));
}

namespace {

// One axis of the linear step: for each of outSize output pixels, the frame pixel on the low side
// and the weight (in 256ths) of the one after it, for a frame side of frameSize scaled k times.
void LinearTaps(int frameSize, int k, int outSize, std::vector<std::int32_t>& source,
                std::vector<std::uint16_t>& weight) {
    const std::int64_t scaled = std::int64_t{frameSize} * k;
    const std::int64_t den = 2 * std::int64_t{outSize};
    for (int i = 0; i < outSize; ++i) {
        // s = (i + 0.5)·scaled/outSize − 0.5 = num/den, held to [0, scaled − 1].
        const std::int64_t num = (2 * std::int64_t{i} + 1) * scaled - outSize;
        std::int64_t at = 0, w = 0;
        if (num > 0) {
            at = num / den;
            w = ((num % den) * 256 + den / 2) / den;
            if (at >= scaled - 1) {
                at = scaled - 1;
                w = 0;
            }
        }
        std::int64_t low = at / k;
        const std::int64_t high = std::min(at + 1, scaled - 1) / k;
        if (high == low) {
            w = 0;  // both scaled pixels are copies of one frame pixel
        } else if (w == 256) {
            low = high;
            w = 0;
        }
        source[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(low);
        weight[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(w);
    }
}

}  // namespace

FrameScaler::FrameScaler(int frameWidth, int frameHeight, FrameRect rect, PixelLayout layout)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), rect_(rect), layout_(layout) {
    assert(frameWidth >= 0 && frameHeight >= 0 && rect.width >= 0 && rect.height >= 0);
    const int shifts[3] = {layout.redShift, layout.greenShift, layout.blueShift};
    for (int i = 0; i < 3; ++i) {
        assert(shifts[i] >= 0 && shifts[i] <= 24 && shifts[i] % 8 == 0);
        for (int j = 0; j < i; ++j) assert(shifts[i] != shifts[j]);
    }
    (void)shifts;
    if (frameWidth <= 0 || frameHeight <= 0 || rect.width <= 0 || rect.height <= 0) {
        rect_.width = rect_.height = 0;
        return;
    }
    const int k = WholeScale(frameWidth, frameHeight, rect);
    const std::size_t padded = PaddedToLanes(static_cast<std::size_t>(rect.width));
    // A part's columns start anywhere in the rect and are read in whole vectors from there.
    const std::size_t columns = static_cast<std::size_t>(rect.width) + kMaxLanes;

    std::vector<std::uint16_t> weights(static_cast<std::size_t>(rect.width));
    columnSource_.assign(columns, 0);
    LinearTaps(frameWidth, k, rect.width, columnSource_, weights);
    std::fill(columnSource_.begin() + rect.width, columnSource_.end(),
              columnSource_[rect.width - 1]);
    for (std::size_t x = 1; x < columnSource_.size(); ++x)
        if (const int step = columnSource_[x] - columnSource_[x - 1]; step < 0 || step > 1)
            columnsStepByOne_ = false;
    columnWeight_.assign(columns, 0);
    for (std::size_t x = 0; x < weights.size(); ++x) {
        columnWeight_[x] = weights[x] | std::uint32_t{weights[x]} << 16;
        if (weights[x] != 0) columnsWhole_ = false;
    }
    rowSource_.assign(static_cast<std::size_t>(rect.height), 0);
    rowWeight_.assign(static_cast<std::size_t>(rect.height), 0);
    LinearTaps(frameHeight, k, rect.height, rowSource_, rowWeight_);

    wideRow_.assign(static_cast<std::size_t>(frameWidth) + 1 + kMaxLanes, 0);
    rows_.pixels[0].assign(padded, 0);
    rows_.pixels[1].assign(padded, 0);
    tail_.assign(kMaxLanes, 0);
}

namespace {

// The outputs [first, last) of one axis whose taps reach the frame pixels [from, to): those whose
// low tap lies in [from − 1, to), the part grown by the linear step's one-pixel reach. The low taps
// never decrease along the axis.
template <typename Source>
std::pair<int, int> Reach(const Source* low, int outSize, int from, int to) {
    const Source* end = low + outSize;
    const Source* first = std::partition_point(low, end, [&](Source s) { return s < from - 1; });
    const Source* last = std::partition_point(first, end, [&](Source s) { return s < to; });
    return {static_cast<int>(first - low), static_cast<int>(last - low)};
}

}  // namespace

FrameRect FrameScaler::ScreenReach(const FrameRect& part) const {
    if (rect_.width <= 0 || rect_.height <= 0 || part.width <= 0 || part.height <= 0) return {};
    const int left = std::max(part.x, 0), right = std::min(part.x + part.width, frameWidth_);
    const int top = std::max(part.y, 0), bottom = std::min(part.y + part.height, frameHeight_);
    if (left >= right || top >= bottom) return {};
    const auto [x0, x1] = Reach(columnSource_.data(), rect_.width, left, right);
    const auto [y0, y1] = Reach(rowSource_.data(), rect_.height, top, bottom);
    if (x0 >= x1 || y0 >= y1) return {};
    return {rect_.x + x0, rect_.y + y0, x1 - x0, y1 - y0};
}

void FrameScaler::Scale(const std::uint16_t* frame, std::size_t framePitch, std::uint8_t* screen,
                        std::size_t screenPitch) const {
    ScalePart(frame, framePitch, screen, screenPitch, rect_);
}

void FrameScaler::ScalePart(const std::uint16_t* frame, std::size_t framePitch,
                            std::uint8_t* screen, std::size_t screenPitch,
                            const FrameRect& part) const {
    // The part in the rect's own coordinates, inside it.
    const int x0 = std::max(part.x - rect_.x, 0);
    const int x1 = std::min(part.x + part.width - rect_.x, rect_.width);
    const int y0 = std::max(part.y - rect_.y, 0);
    const int y1 = std::min(part.y + part.height - rect_.y, rect_.height);
    if (x0 >= x1 || y0 >= y1) return;
    const int alphaShift = 48 - layout_.redShift - layout_.greenShift - layout_.blueShift;
    ScaleJob job{};
    job.frame = frame;
    job.framePitch = framePitch;
    job.screen = screen + static_cast<std::size_t>(rect_.y + y0) * screenPitch +
                 static_cast<std::size_t>(rect_.x + x0) * sizeof(std::uint32_t);
    job.screenPitch = screenPitch;
    job.frameWidth = frameWidth_;
    job.width = x1 - x0;
    job.height = y1 - y0;
    job.wideFirst = columnSource_[static_cast<std::size_t>(x0)];
    job.wideLast = std::min(columnSource_[static_cast<std::size_t>(x1 - 1)] + 1, frameWidth_ - 1);
    job.redShift = layout_.redShift;
    job.greenShift = layout_.greenShift;
    job.blueShift = layout_.blueShift;
    job.alphaShift = alphaShift;
    job.columnSource = columnSource_.data() + x0;
    job.columnWeight = columnWeight_.data() + x0;
    job.columnsWhole = columnsWhole_;
    job.columnsStepByOne = columnsStepByOne_;
    job.rowSource = rowSource_.data() + y0;
    job.rowWeight = rowWeight_.data() + y0;
    job.wideRow = wideRow_.data();
    job.rows[0] = rows_.pixels[0].data();
    job.rows[1] = rows_.pixels[1].data();
    job.rowHeld = rows_.frameRow;
    job.tail = tail_.data();
    HWY_DYNAMIC_DISPATCH(ScaleFrame)(job);
}

namespace {

std::int64_t Area(const FrameRect& r) { return std::int64_t{r.width} * r.height; }

FrameRect Bounds(const FrameRect& a, const FrameRect& b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

}  // namespace

void ScreenDamage::Add(const FrameRect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    FrameRect added = rect;
    // Merging two rects can make the bounds worth merging with another: again until none is.
    for (int i = 0; i < count_;) {
        const FrameRect bounds = Bounds(rects_[i], added);
        if (Area(bounds) <= Area(rects_[i]) + Area(added)) {
            added = bounds;
            rects_[i] = rects_[--count_];
            i = 0;
        } else {
            ++i;
        }
    }
    if (count_ < kMostRects) {
        rects_[count_++] = added;
        return;
    }
    int nearest = 0;
    for (int i = 1; i < count_; ++i)
        if (Area(Bounds(rects_[i], added)) - Area(rects_[i]) <
            Area(Bounds(rects_[nearest], added)) - Area(rects_[nearest]))
            nearest = i;
    const FrameRect bounds = Bounds(rects_[nearest], added);
    rects_[nearest] = rects_[--count_];
    Add(bounds);
}

void FillBars(std::uint8_t* screen, std::size_t screenPitch, int screenWidth, int screenHeight,
              const FrameRect& rect) {
    if (screenWidth <= 0 || screenHeight <= 0) return;
    const int left = std::clamp(rect.x, 0, screenWidth);
    const int right = std::clamp(rect.x + std::max(rect.width, 0), left, screenWidth);
    const int top = std::clamp(rect.y, 0, screenHeight);
    const int bottom = std::clamp(rect.y + std::max(rect.height, 0), top, screenHeight);
    const bool empty = left == right || top == bottom;
    const std::size_t rowBytes = static_cast<std::size_t>(screenWidth) * sizeof(std::uint32_t);
    // Black is all four bytes zero, whichever byte the layout leaves unused.
    for (int y = 0; y < screenHeight; ++y) {
        std::uint8_t* row = screen + static_cast<std::size_t>(y) * screenPitch;
        if (empty || y < top || y >= bottom) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        std::memset(row, 0, static_cast<std::size_t>(left) * sizeof(std::uint32_t));
        std::memset(row + static_cast<std::size_t>(right) * sizeof(std::uint32_t), 0,
                    static_cast<std::size_t>(screenWidth - right) * sizeof(std::uint32_t));
    }
}

}  // namespace window
#endif  // HWY_ONCE
