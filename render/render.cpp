// Drawing and presenting one frame: the lit, textured cube on black and the three overlay lines.
#include <charconv>
#include <string_view>

#include "app/frm_main.h"

namespace {
constexpr D3DCOLOR kTextColour = 0xFFFFCC00;
constexpr UINT kCubeStride = sizeof(CubeVertex);

// prefix followed directly by number in plain decimal, then suffix, formed in the caller's buffer so
// that a frame allocates nothing.
template <std::size_t N>
std::string_view Compose(char (&buffer)[N], std::string_view prefix, int number,
                         std::string_view suffix) {
    char* end = buffer + prefix.copy(buffer, N);
    end = std::to_chars(end, buffer + N, number).ptr;
    end += suffix.copy(end, static_cast<std::size_t>(buffer + N - end));
    return {buffer, static_cast<std::size_t>(end - buffer)};
}
}  // namespace

void frmMain::Render() {
    using platform::ThrowIfFailed;
    ThrowIfFailed(Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), "Clear");
    ThrowIfFailed(Device->BeginScene(), "BeginScene");

    Ref<Direct3DBaseTexture8> baseTexture;
    ThrowIfFailed(QueryBaseTexture(CubeTexture, &baseTexture), "texture query");
    ThrowIfFailed(Device->SetTexture(0, baseTexture), "SetTexture");
    ThrowIfFailed(Device->SetStreamSource(0, VertexBuffer, kCubeStride), "SetStreamSource");
    ThrowIfFailed(Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12), "DrawPrimitive");

    TextRect.top = 0;
    TextRect.bottom = 20;
    TextRect.right = 75;
    char fpsText[16];
    const std::string_view fpsLine = Compose(fpsText, "", FramesPerSecond, "fps");
    ThrowIfFailed(D3DXUtil->DrawText(OverlayFont, kTextColour, fpsLine, &TextRect, 0, nullptr),
                  "DrawText");

    const int number = ActiveLight + 1;
    TextRect.top = 20;
    TextRect.bottom = 40;
    TextRect.right = 250;
    char lightText[32];
    const std::string_view lightLine = Compose(lightText, "Current Active Light: ", number, "");
    ThrowIfFailed(D3DXUtil->DrawText(OverlayFont, kTextColour, lightLine, &TextRect, 0, nullptr),
                  "DrawText");

    TextRect.top = 40;
    TextRect.bottom = 60;
    TextRect.right = 250;
    ThrowIfFailed(D3DXUtil->DrawText(OverlayFont, kTextColour, "Press 1 - 3 keys to change",
                                     &TextRect, 0, nullptr),
                  "DrawText");

    ThrowIfFailed(Device->EndScene(), "EndScene");
    ThrowIfFailed(Device->Present(nullptr, nullptr, 0, nullptr), "Present");
}
