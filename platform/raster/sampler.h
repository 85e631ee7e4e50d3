// Texture sampling as the device's default stage state has it: point sampling of mip level 0 with
// WRAP addressing on both axes.
#pragma once

#include <bit>

#include "platform/d3d8/resources.h"

namespace raster {

// Mip level 0 of the bound texture, as the span loops read it.
struct SamplerLevel {
    const WORD* texels = nullptr;
    int width = 1;
    int height = 1;
    bool powerOfTwo = true;
    int widthShift = 0;  // log2(width) when powerOfTwo
};

inline SamplerLevel LevelZero(const TextureLevel& level) {
    SamplerLevel s;
    s.texels = level.texels.data();
    s.width = static_cast<int>(level.width);
    s.height = static_cast<int>(level.height);
    s.powerOfTwo = (s.width & (s.width - 1)) == 0 && (s.height & (s.height - 1)) == 0;
    s.widthShift = std::countr_zero(static_cast<unsigned>(s.width));
    return s;
}

// floor(x) as an integer, with x held to ±2^30 first so that the conversion is defined for any
// coordinate (NaN included, which lands on the low end).
inline int FloorToInt(float x) {
    constexpr float kLimit = 1073741824.0f;
    x = x > -kLimit ? (x < kLimit ? x : kLimit) : -kLimit;
    const int t = static_cast<int>(x);
    return t - (x < static_cast<float>(t));
}

// Point sampling scales the coordinate so that it spans [−0.5, n − 0.5] over the texel indices and
// rounds to the nearest index: round(u·n − 0.5) = floor(u·n). WRAP then tiles the texture at every
// integer coordinate, i.e. the index is taken modulo n.
template <bool PowerOfTwo>
inline int WrapIndex(float coordinate, int size) {
    const int i = FloorToInt(coordinate * static_cast<float>(size));
    if constexpr (PowerOfTwo) {
        return i & (size - 1);
    } else {
        const int m = i % size;
        return m < 0 ? m + size : m;
    }
}

template <bool PowerOfTwo>
inline WORD SamplePoint(const SamplerLevel& level, float u, float v) {
    const int x = WrapIndex<PowerOfTwo>(u, level.width);
    const int y = WrapIndex<PowerOfTwo>(v, level.height);
    return level.texels[y * level.width + x];
}

}  // namespace raster
