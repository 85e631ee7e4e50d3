// The resampling filters, as separable weights per axis: each destination column (and row) gets the
// source columns it draws from with their weights, and a destination pixel is the weighted sum over
// the product of its column's and its row's taps. Rows are filtered one destination row at a time,
// so the only memory beyond the result is one row.
#include "platform/d3dx8/resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace d3dx {
namespace {

struct AxisTaps {
    std::vector<std::uint32_t> begin;  // taps of destination i: [begin[i], begin[i + 1])
    std::vector<std::uint32_t> index;
    std::vector<double> weight;
};

AxisTaps MakeTaps(UINT source, UINT destination, ResampleFilter filter) {
    assert(source > 0 && destination > 0);
    AxisTaps taps;
    taps.begin.reserve(destination + 1);
    const std::uint64_t s = source, d = destination;
    for (std::uint64_t i = 0; i < d; ++i) {
        taps.begin.push_back(static_cast<std::uint32_t>(taps.index.size()));
        auto add = [&](std::uint64_t at, double w) {
            taps.index.push_back(static_cast<std::uint32_t>(at));
            taps.weight.push_back(w);
        };
        switch (filter) {
            case ResampleFilter::None:
                if (i < s) add(i, 1.0);
                break;
            case ResampleFilter::Point:
                // The centre (i + 0.5)·s/d, in whole source pixels.
                add(std::min(s - 1, (2 * i + 1) * s / (2 * d)), 1.0);
                break;
            case ResampleFilter::Linear: {
                // Pixel centres sit at integer coordinates, so destination pixel i samples the
                // source at (i + 0.5)·s/d − 0.5, clamped to the outer centres.
                const double p = std::clamp(
                    (static_cast<double>((2 * i + 1) * s) - static_cast<double>(d)) /
                        static_cast<double>(2 * d),
                    0.0, static_cast<double>(s - 1));
                const auto i0 = static_cast<std::uint64_t>(p);
                const double f = p - static_cast<double>(i0);
                add(i0, 1.0 - f);
                if (f > 0) add(i0 + 1, f);
                break;
            }
            case ResampleFilter::Box: {
                // Destination pixel i covers source [i·s/d, (i+1)·s/d); in units of 1/d source
                // pixels that is [i·s, (i+1)·s), and source pixel k covers [k·d, (k+1)·d).
                const std::uint64_t lo = i * s, hi = (i + 1) * s;
                for (std::uint64_t k = lo / d; k * d < hi; ++k) {
                    const std::uint64_t overlap = std::min(hi, (k + 1) * d) - std::max(lo, k * d);
                    add(k, static_cast<double>(overlap) / static_cast<double>(s));
                }
                break;
            }
        }
    }
    taps.begin.push_back(static_cast<std::uint32_t>(taps.index.size()));
    return taps;
}

// The two kinds of source: decoded 8-bit RGBA, and a level made before.
struct RgbaSource {
    const RgbaImage& image;
    static constexpr std::size_t kStride = 4;
    const BYTE* Row(UINT y) const { return image.pixels.data() + std::size_t{y} * image.width * 4; }
};

struct LevelSource {
    const ColourLevel& level;
    static constexpr std::size_t kStride = 3;
    const double* Row(UINT y) const { return level.rgb.data() + std::size_t{y} * level.width * 3; }
};

template <class Source>
ColourLevel ResampleFrom(const Source& source, UINT sourceWidth, UINT sourceHeight, UINT width,
                         UINT height, ResampleFilter filter) {
    const AxisTaps columns = MakeTaps(sourceWidth, width, filter);
    const AxisTaps rows = MakeTaps(sourceHeight, height, filter);
    ColourLevel out{width, height, std::vector<double>(std::size_t{width} * height * 3, 0.0)};
    std::vector<double> filteredRow(std::size_t{width} * 3);
    for (UINT y = 0; y < height; ++y) {
        double* target = out.rgb.data() + std::size_t{y} * width * 3;
        for (std::uint32_t t = rows.begin[y]; t < rows.begin[y + 1]; ++t) {
            const auto* sourceRow = source.Row(rows.index[t]);
            for (UINT x = 0; x < width; ++x) {
                double r = 0, g = 0, b = 0;
                for (std::uint32_t u = columns.begin[x]; u < columns.begin[x + 1]; ++u) {
                    const auto* texel = sourceRow + columns.index[u] * Source::kStride;
                    const double w = columns.weight[u];
                    r += w * texel[0];
                    g += w * texel[1];
                    b += w * texel[2];
                }
                filteredRow[3 * x] = r;
                filteredRow[3 * x + 1] = g;
                filteredRow[3 * x + 2] = b;
            }
            const double w = rows.weight[t];
            for (std::size_t i = 0; i < filteredRow.size(); ++i) target[i] += w * filteredRow[i];
        }
    }
    return out;
}

unsigned RoundChannel(double value, unsigned top) {
    // floor(c·top + 0.5) with c = value/255, i.e. floor(x/255) with x = value·top + 127.5, which is
    // exact in double for the values the filters make. The quotient is estimated with a product and
    // then corrected by exact comparisons, so a tie (x a multiple of 255) is never lost to the
    // rounding of 1/255.
    const double x = std::clamp(value, 0.0, 255.0) * top + 127.5;
    auto n = static_cast<unsigned>(x * (1.0 / 255.0));
    if ((n + 1) * 255.0 <= x) {
        ++n;
    } else if (n * 255.0 > x) {
        --n;
    }
    return n;
}

}  // namespace

ColourLevel Resample(const RgbaImage& source, UINT width, UINT height, ResampleFilter filter) {
    return ResampleFrom(RgbaSource{source}, source.width, source.height, width, height, filter);
}

ColourLevel Resample(const ColourLevel& source, UINT width, UINT height, ResampleFilter filter) {
    return ResampleFrom(LevelSource{source}, source.width, source.height, width, height, filter);
}

WORD ToR5G6B5(double red, double green, double blue) {
    return static_cast<WORD>(RoundChannel(red, 31) << 11 | RoundChannel(green, 63) << 5 |
                             RoundChannel(blue, 31));
}

void WriteR5G6B5(const ColourLevel& level, BYTE* bits, INT pitch) {
    for (UINT y = 0; y < level.height; ++y) {
        const double* texel = level.rgb.data() + std::size_t{y} * level.width * 3;
        BYTE* row = bits + std::ptrdiff_t{pitch} * y;
        for (UINT x = 0; x < level.width; ++x, texel += 3) {
            const WORD value = ToR5G6B5(texel[0], texel[1], texel[2]);
            std::memcpy(row + std::size_t{x} * sizeof(WORD), &value, sizeof value);
        }
    }
}

}  // namespace d3dx
