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

}  // namespace
}  // namespace window
