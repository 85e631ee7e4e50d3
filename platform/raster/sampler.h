// The texture as the device's default stage state samples it: mip level 0, point sampled with WRAP
// addressing on both axes (the span loop in span_loop.cpp does the sampling).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace raster {

// One mip level: width × height R5G6B5 texels, rows packed (pitch = width).
struct TextureLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> texels;
};

// Mip level 0 of the bound texture, as the span loop reads it.
struct SamplerLevel {
    const std::uint16_t* texels = nullptr;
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

}  // namespace raster
