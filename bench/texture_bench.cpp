// Loading the demo's texture: a 128 × 128 24-bit BMP read from a file, decoded, resampled (linear,
// a plain copy at this size) and given its full chain of eight R5G6B5 mip levels, as the program's
// set-up does it; and the decoding of that BMP alone, from memory. The BMP is made here and written
// to a temporary file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx8/d3dx8.h"
#include "platform/d3dx8/image_decode.h"
#include "tests/platform/d3dx8/texture_test_device.h"

namespace {

void Put32(std::vector<char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

// A 128 × 128 BGR image with a smooth pattern, so the filters do real sums.
std::filesystem::path WriteBmp128() {
    constexpr int kSide = 128;
    std::vector<char> file = {'B', 'M'};
    Put32(file, 54 + kSide * kSide * 3);
    Put32(file, 0);
    Put32(file, 54);
    Put32(file, 40);
    Put32(file, kSide);
    Put32(file, kSide);
    Put32(file, 1 | 24 << 16);  // planes, bits per pixel
    for (int i = 0; i < 6; ++i) Put32(file, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            file.push_back(char(x * 2));
            file.push_back(char(y * 2));
            file.push_back(char((x + y) & 0xFF));
        }
    }
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("prismatica-bench-" + std::to_string(::getpid()) + ".bmp");
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    return path;
}

void BM_LoadTexture128WithMips(benchmark::State& state) {
    const std::filesystem::path path = WriteBmp128();
    auto device = std::make_shared<texture_testing::TextureTestDevice>();
    for (auto _ : state) {
        Ref<Direct3DTexture8> texture;
        const HRESULT hr = D3DXCreateTextureFromFileEx(
            device, path.string(), 128, 128, D3DX_DEFAULT, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
            D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &texture);
        if (FAILED(hr)) {
            state.SkipWithError(platform::LastFailureReason().c_str());
            break;
        }
        benchmark::DoNotOptimize(texture);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadTexture128WithMips)->Unit(benchmark::kMicrosecond);

void BM_DecodeBmp128(benchmark::State& state) {
    const std::filesystem::path path = WriteBmp128();
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    for (auto _ : state) {
        d3dx::RgbaImage image;
        if (FAILED(d3dx::DecodeImage(file, "bench.bmp", &image))) {
            state.SkipWithError(platform::LastFailureReason().c_str());
            break;
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_DecodeBmp128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
