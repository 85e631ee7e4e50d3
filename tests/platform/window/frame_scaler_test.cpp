// The convert-and-scale routine against a plain reference of the sharp rule, computed the long way
// (the frame scaled up by whole pixels into an image of its own, then sampled linearly), on every
// processor target; and the layout of the frame on a few screens.
#include "platform/window/frame_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace window {
namespace {

constexpr std::uint8_t kUntouched = 0xA5;  // what the screen holds before a Scale
constexpr int kFramePadding = 5;           // pixels past each frame row's end
constexpr int kScreenPadding = 12;         // bytes past each screen row's end

// A frame of every kind of pixel: a fixed pseudo-random sequence, so neighbours differ in every
// channel.
std::vector<std::uint16_t> PatternFrame(int width, int height, std::uint32_t seed) {
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(width + kFramePadding) * height);
    std::uint32_t state = seed;
    for (std::uint16_t& pixel : frame) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<std::uint16_t>(state >> 16);
    }
    return frame;
}

// R5G6B5 widened by bit replication, as the capture tool's PNGs are, at the layout's shifts, the
// byte left over 0xFF.
std::uint32_t Widen(std::uint16_t v, const PixelLayout& layout) {
    const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
    const unsigned r8 = (r5 << 3) | (r5 >> 2), g8 = (g6 << 2) | (g6 >> 4),
                   b8 = (b5 << 3) | (b5 >> 2);
    const int spare = 48 - layout.redShift - layout.greenShift - layout.blueShift;
    return (r8 << layout.redShift) | (g8 << layout.greenShift) | (b8 << layout.blueShift) |
           (0xFFu << spare);
}

// One sample of the linear step along an axis of scaledSize pixels resampled to outSize: pixel i's
// centre lands at s = (i + 0.5)·scaledSize/outSize − 0.5, held to [0, scaledSize − 1], between
// scaled pixels low and high with weight (in 256ths, rounded) on high.
struct Tap {
    int low, high, weight;
};

Tap TapAt(int i, int outSize, int scaledSize) {
    const std::int64_t num = (2 * std::int64_t{i} + 1) * scaledSize - outSize;
    const std::int64_t den = 2 * std::int64_t{outSize};
    if (num <= 0) return {0, 0, 0};
    const std::int64_t low = num / den;
    if (low >= scaledSize - 1) return {scaledSize - 1, scaledSize - 1, 0};
    const int weight = static_cast<int>(((num % den) * 256 + den / 2) / den);
    return {static_cast<int>(low), static_cast<int>(low) + 1, weight};
}

// Each byte of a and b blended with weight w (in 256ths) on b, rounded.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int w) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (256 - w) + cb * w + 128) >> 8) << shift;
    }
    return out;
}

// The rule the long way: the frame scaled up k times by repeating pixels, into an image, then each
// of rect's pixels blended across from two of its rows and down between the two results.
std::vector<std::uint32_t> ReferenceScale(const std::vector<std::uint16_t>& frame, int width,
                                          int height, const FrameRect& rect,
                                          const PixelLayout& layout) {
    const int k = std::max(1, std::min(rect.width / width, rect.height / height));
    const int scaledWidth = k * width, scaledHeight = k * height;
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(scaledWidth) * scaledHeight);
    for (int y = 0; y < scaledHeight; ++y)
        for (int x = 0; x < scaledWidth; ++x)
            scaled[static_cast<std::size_t>(y) * scaledWidth + x] = Widen(
                frame[static_cast<std::size_t>(y / k) * (width + kFramePadding) + x / k], layout);
    const auto at = [&](int x, int y) {
        return scaled[static_cast<std::size_t>(y) * scaledWidth + x];
    };
    std::vector<std::uint32_t> out(static_cast<std::size_t>(rect.width) * rect.height);
    for (int y = 0; y < rect.height; ++y) {
        const Tap down = TapAt(y, rect.height, scaledHeight);
        for (int x = 0; x < rect.width; ++x) {
            const Tap across = TapAt(x, rect.width, scaledWidth);
            const std::uint32_t above =
                Mix(at(across.low, down.low), at(across.high, down.low), across.weight);
            const std::uint32_t below =
                Mix(at(across.low, down.high), at(across.high, down.high), across.weight);
            out[static_cast<std::size_t>(y) * rect.width + x] = Mix(above, below, down.weight);
        }
    }
    return out;
}

struct Screen {
    int width, height;
    std::size_t pitch;
    std::vector<std::uint8_t> bytes;

    Screen(int w, int h)
        : width(w),
          height(h),
          pitch(static_cast<std::size_t>(w) * 4 + kScreenPadding),
          bytes(pitch * static_cast<std::size_t>(h), kUntouched) {}

    std::uint32_t Pixel(int x, int y) const {
        std::uint32_t p;
        std::memcpy(
            &p,
            bytes.data() + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4,
            4);
        return p;
    }
};

bool Inside(const FrameRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The first difference between the screen's rect and the expected pixels, and the first byte
// outside rect that is not `outside` (rows' padding included); "" when there is none.
std::string Differences(const Screen& screen, const FrameRect& rect,
                        const std::vector<std::uint32_t>& expected, std::uint8_t outside) {
    std::ostringstream out;
    for (int y = 0; y < screen.height; ++y) {
        for (std::size_t b = 0; b < screen.pitch; ++b) {
            const int x = static_cast<int>(b / 4);
            if (x < screen.width && Inside(rect, x, y)) continue;
            const std::uint8_t got = screen.bytes[static_cast<std::size_t>(y) * screen.pitch + b];
            if (got != outside) {
                out << "byte " << b << " of row " << y << " outside the rect is " << int(got);
                return out.str();
            }
        }
    }
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            const std::uint32_t want = expected[static_cast<std::size_t>(y) * rect.width + x];
            const std::uint32_t got = screen.Pixel(rect.x + x, rect.y + y);
            if (got != want) {
                out << std::hex << "pixel (" << std::dec << x << ", " << y << ") of the rect is 0x"
                    << std::hex << got << ", expected 0x" << want;
                return out.str();
            }
        }
    }
    return "";
}

struct SizeCase {
    int frameWidth, frameHeight, screenWidth, screenHeight;
};

std::string Name(const SizeCase& c) {
    return std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) + " on " +
           std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight);
}

TEST(FrameScaler, EveryTargetWritesTheReferenceRule) {
    const SizeCase cases[] = {
        // Whole scales.
        {640, 480, 640, 480},
        {640, 480, 1280, 960},
        {640, 480, 1920, 1440},
        // Fractional ones, between bars at the sides.
        {640, 480, 1920, 1080},
        {640, 480, 1280, 720},
        {640, 480, 3840, 2160},
        {640, 480, 1366, 768},
        {640, 480, 800, 600},
        // Other shapes: portrait (bars above and below), 4:3 exactly, smaller than the frame (the
        // linear step shrinks), sizes that divide nothing.
        {640, 480, 1080, 1920},
        {640, 480, 1024, 768},
        {640, 480, 320, 240},
        {640, 480, 643, 481},
        {640, 480, 1001, 777},
        {640, 480, 17, 13},
        // Frames of other sizes, one narrower than a vector.
        {37, 23, 641, 479},
        {5, 3, 64, 48},
    };
    const std::vector<FrameScalerTarget> targets = FrameScalerTargets();
    ASSERT_FALSE(targets.empty());
    const PixelLayout layouts[] = {PixelLayout{}, PixelLayout{0, 8, 16}, PixelLayout{24, 16, 8}};
    int caseIndex = 0;
    for (const SizeCase& c : cases) {
        const PixelLayout layout = layouts[caseIndex++ % 3];
        const std::vector<std::uint16_t> frame = PatternFrame(c.frameWidth, c.frameHeight, 1);
        const std::vector<std::uint16_t> other = PatternFrame(c.frameWidth, c.frameHeight, 2);
        const FrameRect rect = FitFrame(c.frameWidth, c.frameHeight, c.screenWidth, c.screenHeight);
        const std::vector<std::uint32_t> expected =
            ReferenceScale(frame, c.frameWidth, c.frameHeight, rect, layout);
        const FrameScaler scaler(c.frameWidth, c.frameHeight, rect, layout);
        const std::size_t framePitch = static_cast<std::size_t>(c.frameWidth + kFramePadding);
        for (const FrameScalerTarget& target : targets) {
            UseFrameScalerTarget(target.bits);
            // Another frame first, so that nothing of it may be kept for the next.
            Screen screen(c.screenWidth, c.screenHeight);
            scaler.Scale(other.data(), framePitch, screen.bytes.data(), screen.pitch);
            scaler.Scale(frame.data(), framePitch, screen.bytes.data(), screen.pitch);
            EXPECT_EQ(Differences(screen, rect, expected, kUntouched), "")
                << Name(c) << " on " << target.name;
            if (&target == &targets.front()) {
                FillBars(screen.bytes.data(), screen.pitch, c.screenWidth, c.screenHeight, rect);
                // FillBars writes the screen's pixels, never its rows' padding.
                for (int y = 0; y < c.screenHeight; ++y)
                    std::memset(screen.bytes.data() + static_cast<std::size_t>(y) * screen.pitch +
                                    static_cast<std::size_t>(c.screenWidth) * 4,
                                0, kScreenPadding);
                EXPECT_EQ(Differences(screen, rect, expected, 0), "") << Name(c) << ", bars";
            }
        }
    }
    UseFrameScalerTarget(0);
}

TEST(FrameScaler, WholeScaleRepeatsEachFramePixel) {
    const PixelLayout layout{0, 8, 16};  // bytes R, G, B, X in memory on little-endian
    const std::vector<std::uint16_t> frame = PatternFrame(640, 480, 3);
    for (const int k : {1, 2, 3}) {
        const FrameRect rect{0, 0, 640 * k, 480 * k};
        ASSERT_EQ(WholeScale(640, 480, rect), k);
        Screen screen(rect.width, rect.height);
        FrameScaler(640, 480, rect, layout)
            .Scale(frame.data(), 640 + kFramePadding, screen.bytes.data(), screen.pitch);
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                const std::uint16_t v =
                    frame[static_cast<std::size_t>(y / k) * (640 + kFramePadding) + x / k];
                const std::uint8_t* p = screen.bytes.data() +
                                        static_cast<std::size_t>(y) * screen.pitch +
                                        static_cast<std::size_t>(x) * 4;
                const int r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
                // Bit replication: the top bits repeated below the channel's own.
                const std::uint8_t want[4] = {static_cast<std::uint8_t>(r5 << 3 | r5 >> 2),
                                              static_cast<std::uint8_t>(g6 << 2 | g6 >> 4),
                                              static_cast<std::uint8_t>(b5 << 3 | b5 >> 2), 0xFF};
                if (std::memcmp(p, want, 4) != 0) {
                    ADD_FAILURE() << "scale " << k << ": pixel (" << x << ", " << y << ") is "
                                  << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ","
                                  << int(p[3]) << ", expected " << int(want[0]) << ","
                                  << int(want[1]) << "," << int(want[2]) << ",255";
                    return;
                }
            }
        }
    }
}

TEST(FrameScaler, FrameFillsTheBindingSideCentred) {
    struct FitCase {
        int screenWidth, screenHeight;
        FrameRect rect;
        int scale;
    } const cases[] = {
        {640, 480, {0, 0, 640, 480}, 1},
        {1920, 1080, {240, 0, 1440, 1080}, 2},
        {1280, 720, {160, 0, 960, 720}, 1},
        {3840, 2160, {480, 0, 2880, 2160}, 4},
        {1366, 768, {171, 0, 1024, 768}, 1},
        {1365, 767, {171, 0, 1023, 767}, 1},  // 1022.67 wide rounds to 1023
        {1080, 1920, {0, 555, 1080, 810}, 1},
        {2000, 2000, {0, 250, 2000, 1500}, 3},
        {320, 240, {0, 0, 320, 240}, 1},
    };
    for (const FitCase& c : cases) {
        const FrameRect rect = FitFrame(640, 480, c.screenWidth, c.screenHeight);
        EXPECT_EQ((std::vector<int>{rect.x, rect.y, rect.width, rect.height}),
                  (std::vector<int>{c.rect.x, c.rect.y, c.rect.width, c.rect.height}))
            << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(WholeScale(640, 480, rect), c.scale) << c.screenWidth << "x" << c.screenHeight;
    }
    const FrameRect none = FitFrame(640, 480, 0, 480);
    EXPECT_EQ(none.width * none.height, 0);
}

// Of a frame changed inside a part, only the screen pixels that the part reaches are drawn again,
// and they are what a whole Scale of the changed frame gives: on a screen that showed the frame
// before, the result equals the whole changed frame scaled, byte for byte, so a reach that misses
// a changed pixel fails. The reach lies between the screen pixels whose taps land on the part and
// those whose taps land on the part grown by one frame pixel, computed from the rule's taps.
TEST(FrameScaler, PartOfAChangedFrameEqualsTheWholeScale) {
    const SizeCase sizes[] = {
        {640, 480, 1920, 1080}, {640, 480, 1280, 720},  {640, 480, 2000, 1500},
        {640, 480, 1280, 960},  {640, 480, 640, 480},   {640, 480, 1001, 777},
        {640, 480, 320, 240},   {640, 480, 1080, 1920}, {37, 23, 641, 479},
    };
    struct PartCase {
        const char* name;
        FrameRect part;  // in a 640 x 480 frame; smaller frames take the part clipped
    } const parts[] = {
        {"the top-left pixel", {0, 0, 1, 1}},
        {"the bottom-right pixel", {639, 479, 1, 1}},
        {"one pixel inside", {321, 203, 1, 1}},
        {"the overlay's first line", {0, 0, 250, 20}},
        {"the cube", {187, 113, 263, 251}},
        {"a column", {17, 0, 3, 480}},
        {"past the frame's edges", {600, -10, 100, 30}},
        {"the whole frame", {0, 0, 640, 480}},
    };
    const std::vector<FrameScalerTarget> targets = FrameScalerTargets();
    const PixelLayout layout{};
    for (const SizeCase& c : sizes) {
        const FrameRect rect = FitFrame(c.frameWidth, c.frameHeight, c.screenWidth, c.screenHeight);
        const FrameScaler scaler(c.frameWidth, c.frameHeight, rect, layout);
        const std::size_t framePitch = static_cast<std::size_t>(c.frameWidth + kFramePadding);
        const int k = WholeScale(c.frameWidth, c.frameHeight, rect);
        const std::vector<std::uint16_t> before = PatternFrame(c.frameWidth, c.frameHeight, 4);
        const std::vector<std::uint16_t> other = PatternFrame(c.frameWidth, c.frameHeight, 5);
        for (const PartCase& p : parts) {
            const std::string what = Name(c) + ", " + p.name;
            std::vector<std::uint16_t> after = before;
            const int left = std::max(p.part.x, 0);
            const int right = std::min(p.part.x + p.part.width, c.frameWidth);
            const int top = std::max(p.part.y, 0);
            const int bottom = std::min(p.part.y + p.part.height, c.frameHeight);
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * framePitch + x;
                    after[i] = static_cast<std::uint16_t>(other[i] | 1);
                    if (after[i] == before[i]) after[i] ^= 2;
                }
            const FrameRect reach = scaler.ScreenReach(p.part);
            if (left >= right || top >= bottom) {
                EXPECT_EQ(reach.width * reach.height, 0) << what;
                continue;
            }
            // The screen pixels along one axis whose taps land on frame pixels [from, to).
            const auto landing = [&](int out, int scaled, int offset, int from, int to) {
                int first = out, last = -1;
                for (int i = 0; i < out; ++i) {
                    const Tap t = TapAt(i, out, scaled);
                    const int low = t.low / k, high = t.high / k;
                    if ((low >= from && low < to) || (t.weight != 0 && high >= from && high < to)) {
                        first = std::min(first, i);
                        last = std::max(last, i);
                    }
                }
                return std::pair{offset + first, offset + last + 1};
            };
            const auto [x0, x1] = landing(rect.width, k * c.frameWidth, rect.x, left, right);
            const auto [y0, y1] = landing(rect.height, k * c.frameHeight, rect.y, top, bottom);
            const auto [gx0, gx1] = landing(rect.width, k * c.frameWidth, rect.x, left - 1, right + 1);
            const auto [gy0, gy1] = landing(rect.height, k * c.frameHeight, rect.y, top - 1, bottom + 1);
            EXPECT_TRUE(reach.x <= x0 && reach.x + reach.width >= x1 && reach.y <= y0 &&
                        reach.y + reach.height >= y1 && reach.x >= gx0 &&
                        reach.x + reach.width <= gx1 && reach.y >= gy0 &&
                        reach.y + reach.height <= gy1)
                << what << ": reach " << reach.x << "," << reach.y << " " << reach.width << "x"
                << reach.height << ", the taps land on " << x0 << "," << y0 << " to " << x1
                << "," << y1;

            Screen whole(c.screenWidth, c.screenHeight);
            scaler.Scale(after.data(), framePitch, whole.bytes.data(), whole.pitch);
            for (const FrameScalerTarget& target : targets) {
                UseFrameScalerTarget(target.bits);
                Screen screen(c.screenWidth, c.screenHeight);
                scaler.Scale(before.data(), framePitch, screen.bytes.data(), screen.pitch);
                scaler.ScalePart(after.data(), framePitch, screen.bytes.data(), screen.pitch, reach);
                EXPECT_TRUE(screen.bytes == whole.bytes) << what << " on " << target.name;
                // Alone, the part writes its own pixels and nothing else.
                Screen alone(c.screenWidth, c.screenHeight);
                scaler.ScalePart(after.data(), framePitch, alone.bytes.data(), alone.pitch, reach);
                bool same = true;
                for (int y = 0; y < c.screenHeight && same; ++y)
                    for (std::size_t b = 0; b < alone.pitch && same; ++b) {
                        const std::size_t i = static_cast<std::size_t>(y) * alone.pitch + b;
                        const int x = static_cast<int>(b / 4);
                        const bool inside = x < c.screenWidth && Inside(reach, x, y);
                        same = alone.bytes[i] == (inside ? whole.bytes[i] : kUntouched);
                    }
                EXPECT_TRUE(same) << what << " on " << target.name << ": drawn alone";
            }
        }
    }
    UseFrameScalerTarget(0);
}

// Every pixel of every rect added is inside a rect of the damage, however many were added; rects
// that overlap become one, and rects far apart stay apart.
TEST(ScreenDamage, CoversEveryRectAdded) {
    struct DamageCase {
        const char* name;
        std::vector<FrameRect> added;
        int rects;  // how many the damage holds after
    } const cases[] = {
        {"nothing", {}, 0},
        {"an empty rect", {{5, 5, 0, 10}}, 0},
        {"one", {{10, 20, 30, 40}}, 1},
        {"the same twice", {{10, 20, 30, 40}, {10, 20, 30, 40}}, 1},
        {"two frames of the cube", {{400, 250, 600, 580}, {410, 245, 600, 590}}, 1},
        {"the cube and the overlay's line", {{400, 250, 600, 580}, {240, 0, 560, 45}}, 2},
        {"one inside another", {{0, 0, 100, 100}, {10, 10, 5, 5}}, 1},
        {"a third joining two", {{0, 0, 10, 10}, {20, 0, 10, 10}, {5, 0, 20, 10}}, 1},
        {"more than it holds",
         {{0, 0, 4, 4},    {100, 0, 4, 4},   {200, 0, 4, 4},   {300, 0, 4, 4},   {400, 0, 4, 4},
          {500, 0, 4, 4},  {600, 0, 4, 4},   {700, 0, 4, 4},   {800, 0, 4, 4},   {900, 0, 4, 4},
          {0, 300, 4, 4},  {100, 300, 4, 4}, {200, 300, 4, 4}, {300, 300, 4, 4}, {400, 300, 4, 4}},
         -1},
    };
    for (const DamageCase& c : cases) {
        ScreenDamage damage;
        for (const FrameRect& r : c.added) damage.Add(r);
        const auto rects = damage.Rects();
        EXPECT_LE(rects.size(), static_cast<std::size_t>(ScreenDamage::kMostRects)) << c.name;
        if (c.rects >= 0) {
            EXPECT_EQ(rects.size(), static_cast<std::size_t>(c.rects)) << c.name;
        }
        EXPECT_EQ(damage.Empty(), rects.empty()) << c.name;
        for (const FrameRect& r : c.added)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) {
                    bool covered = false;
                    for (const FrameRect& d : rects) covered = covered || Inside(d, x, y);
                    if (!covered) {
                        ADD_FAILURE() << c.name << ": (" << x << ", " << y << ") is not covered";
                        x = r.x + r.width;
                        y = r.y + r.height;
                    }
                }
        damage.Clear();
        EXPECT_TRUE(damage.Empty()) << c.name;
    }
}

}  // namespace
}  // namespace window
