// The frame: the cube, then the overlay's three lines, one table row each.
#include "render/render.h"

#include <charconv>
#include <string_view>

#include "scene/cube_vertex.h"

namespace render {
namespace {

constexpr D3DCOLOR kTextColour = 0xFFFFCC00;
constexpr UINT kCubeStride = sizeof(CubeVertex);

// One overlay line: its rectangle's top, bottom and right (left stays where it is), and its text,
// prefix followed directly by a number in plain decimal, then suffix.
struct OverlayLine {
    LONG top, bottom, right;
    std::string_view prefix;
    enum class Number { None, FramesPerSecond, LightNumber } number;
    std::string_view suffix;
};

constexpr OverlayLine kOverlay[] = {
    {0, 20, 75, "", OverlayLine::Number::FramesPerSecond, "fps"},
    {20, 40, 250, "Current Active Light: ", OverlayLine::Number::LightNumber, ""},
    {40, 60, 250, "Press 1 - 3 keys to change", OverlayLine::Number::None, ""},
};

// The line's text, formed in the caller's buffer so that a frame allocates nothing.
template <std::size_t N>
std::string_view Compose(char (&buffer)[N], const OverlayLine& line, const FrameInputs& frame) {
    char* end = buffer + line.prefix.copy(buffer, N);
    switch (line.number) {
        case OverlayLine::Number::FramesPerSecond:
            end = std::to_chars(end, buffer + N, frame.framesPerSecond).ptr;
            break;
        case OverlayLine::Number::LightNumber:
            end = std::to_chars(end, buffer + N, frame.activeLight + 1).ptr;
            break;
        case OverlayLine::Number::None:
            break;
    }
    end += line.suffix.copy(end, static_cast<std::size_t>(buffer + N - end));
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

}  // namespace

void Render(const FrameInputs& frame) {
    using platform::ThrowIfFailed;
    Direct3DDevice8& device = frame.device;
    ThrowIfFailed(device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  "Clear");
    ThrowIfFailed(device.BeginScene(), "BeginScene");

    Ref<Direct3DBaseTexture8> baseTexture;
    ThrowIfFailed(QueryBaseTexture(frame.texture, &baseTexture), "texture query");
    ThrowIfFailed(device.SetTexture(0, baseTexture), "SetTexture");
    ThrowIfFailed(device.SetStreamSource(0, frame.vertexBuffer, kCubeStride), "SetStreamSource");
    ThrowIfFailed(device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12), "DrawPrimitive");

    for (const OverlayLine& line : kOverlay) {
        frame.textRect.top = line.top;
        frame.textRect.bottom = line.bottom;
        frame.textRect.right = line.right;
        char text[48];
        ThrowIfFailed(frame.helper.DrawText(frame.font, kTextColour, Compose(text, line, frame),
                                            &frame.textRect, 0, nullptr),
                      "DrawText");
    }

    ThrowIfFailed(device.EndScene(), "EndScene");
    ThrowIfFailed(device.Present(nullptr, nullptr, 0, nullptr), "Present");
}

}  // namespace render
