// The D3DX8 helper object: the object form of font creation, text drawing and texture loading,
// each handed to the library's free function.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/d3dx8/d3dx8.h"
#include "platform/d3dx8/font.h"

namespace {

// Clamps a 64-bit sum to what a RECT edge can hold: 2147483000 + 1000 gives 2147483647 instead of
// wrapping negative.
LONG Saturated(std::int64_t value) {
    return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

// Keeps no state of its own. Only DrawText adds logic, since a font takes its rectangle as const
// and so cannot resize it.
class HelperObject final : public D3DX8 {
public:
    HRESULT CreateFont(const Ref<Direct3DDevice8>& device, HFONT font,
                       Ref<D3DXFont>* result) override {
        return D3DXCreateFont(device, font, result);
    }

    HRESULT DrawText(const Ref<D3DXFont>& font, D3DCOLOR color, std::string_view text, RECT* rect,
                     DWORD format, INT* height) override {
        // Cleared first, so each failure return below leaves a height of 0.
        if (height != nullptr) *height = 0;
        if (!font) return platform::Fail(D3DERR_INVALIDCALL, "DrawText: no font");
        if (rect == nullptr) return platform::Fail(D3DERR_INVALIDCALL, "DrawText: no rectangle");
        // DT_CALCRECT draws nothing and fits the rectangle to the text instead: right and bottom
        // move to the widest line and the last line.
        if (format & DT_CALCRECT) {
            // Any other D3DXFont falls through to its own DrawText, with the rectangle not fitted
            // here.
            if (auto* ours = dynamic_cast<d3dx8::GlyphFont*>(font.get())) {
                d3dx8::TextExtent extent;
                // Must run before the edges change, because vertical alignment is worked out from
                // the original rectangle.
                const HRESULT hr = ours->MeasureText(text, *rect, format, &extent);
                if (FAILED(hr)) return hr;
                // Left and top stay put; empty text measures 0 by 0 and collapses the rectangle
                // onto that corner.
                rect->right = Saturated(static_cast<std::int64_t>(rect->left) + extent.width);
                rect->bottom = Saturated(static_cast<std::int64_t>(rect->top) + extent.height);
                // Differs from extent.height under DT_VCENTER or DT_BOTTOM: 20 pixels of text
                // centred in 0 to 100 starts at 40 and reports 60, while bottom becomes 20.
                if (height != nullptr) *height = extent.result;
                return hr;
            }
        }
        return font->DrawText(text, rect, format, color, height);
    }

    HRESULT CreateTextureFromFileEx(const Ref<Direct3DDevice8>& device, const std::string& path,
                                    UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                    Ref<Direct3DTexture8>* texture) override {
        return D3DXCreateTextureFromFileEx(device, path, width, height, mipLevels, usage, format,
                                           pool, filter, mipFilter, colorKey, info, palette,
                                           texture);
    }
};

}  // namespace

Ref<D3DX8> CreateD3DX8() { return std::make_shared<HelperObject>(); }
