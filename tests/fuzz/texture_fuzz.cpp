// Fuzz target for the whole file-to-texture path: the input is an image file's bytes, loaded as the
// program loads texture.bmp (128 × 128, the full mip chain, linear filters) and, when the image is
// small, also at its own size with a point filter. Success or a refusal are both fine; a crash, a
// leak, a sanitizer report or an allocation past the limits is a finding. The first run also loads
// one real file through the file form, so the reading path is covered too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/d3dx8/texture_loader.h"
#include "tests/platform/d3dx8/texture_test_device.h"

namespace {

void LoadThroughAFile(std::span<const BYTE> bytes) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "prismatica-texture-fuzz.img";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        auto device = std::make_shared<texture_testing::TextureTestDevice>();
        Ref<Direct3DTexture8> texture;
        D3DXCreateTextureFromFileEx(device, path.string(), 128, 128, D3DX_DEFAULT, 0, D3DFMT_R5G6B5,
                                    D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0,
                                    nullptr, nullptr, &texture);
        std::filesystem::remove(path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool fileRead = false;
    const std::span<const BYTE> bytes(data, size);
    if (!fileRead) {
        fileRead = true;
        LoadThroughAFile(bytes);
    }
    auto device = std::make_shared<texture_testing::TextureTestDevice>();
    Ref<Direct3DTexture8> texture;
    D3DXIMAGE_INFO info{};
    const HRESULT hr =
        d3dx::LoadTextureFromMemory(device, bytes, "fuzz", d3dx::TextureRequest{}, &info, &texture);
    // A refusal hands back no texture; a success hands back the whole chain.
    if (FAILED(hr) != (texture == nullptr)) __builtin_trap();
    if (SUCCEEDED(hr) && texture->GetLevelCount() != 8) __builtin_trap();

    if (SUCCEEDED(hr) && std::uint64_t{info.Width} * info.Height <= 256 * 256) {
        d3dx::TextureRequest ownSize;
        ownSize.width = ownSize.height = 0;
        ownSize.filter = D3DX_FILTER_POINT;
        ownSize.mipFilter = D3DX_FILTER_BOX;
        Ref<Direct3DTexture8> own;
        d3dx::LoadTextureFromMemory(device, bytes, "fuzz", ownSize, nullptr, &own);
    }
    return 0;
}
