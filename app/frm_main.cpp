// The form's life: the Load handler that runs the whole program, the frame pass, the end sequence,
// and the Click and KeyUp handlers.
#include "app/frm_main.h"

#include <algorithm>
#include <utility>

#include "render/render.h"

namespace {
constexpr double kAngleStep = 0.1;  // degrees per pass
constexpr float kWrap = 360.0f;
constexpr float kHalfTurn = 180.0f;
constexpr std::uint32_t kFpsInterval = 1000;  // milliseconds
constexpr std::int16_t kKey1 = 49, kKey2 = 50, kKey3 = 51;
}  // namespace

frmMain::frmMain(window::FormHost& host, window::PlatformObjects objects)
    : Host(host), Objects(std::move(objects)) {}

void frmMain::Load() {
    Host.Show();
    Running = Initialise() ? kProgramTrue : kProgramFalse;
    while (Running != kProgramFalse) FramePass();
    EndSequence();
}

void frmMain::FramePass() {
    // The sum is formed in double and stored back as single; one subtraction keeps it in [0, 360).
    RotationAngle = static_cast<float>(static_cast<double>(RotationAngle) + kAngleStep);
    if (RotationAngle >= kWrap) RotationAngle = RotationAngle - kWrap;

    D3DXMatrixIdentity(&WorldMatrix);
    const float theta = static_cast<float>(static_cast<double>(kPi) / static_cast<double>(kHalfTurn) *
                                           static_cast<double>(RotationAngle));
    D3DXMatrixIdentity(&TempMatrix);
    D3DXMatrixRotationX(&TempMatrix, theta);
    D3DXMatrixMultiply(&WorldMatrix, &WorldMatrix, &TempMatrix);
    D3DXMatrixIdentity(&TempMatrix);
    D3DXMatrixRotationY(&TempMatrix, theta);
    D3DXMatrixMultiply(&WorldMatrix, &WorldMatrix, &TempMatrix);
    D3DXMatrixIdentity(&TempMatrix);
    D3DXMatrixRotationZ(&TempMatrix, theta);
    D3DXMatrixMultiply(&WorldMatrix, &WorldMatrix, &TempMatrix);
    platform::ThrowIfFailed(Device->SetTransform(D3DTS_WORLD, &WorldMatrix), "SetTransform");

    // Every light off and the active one on again, so exactly one is lit whatever changed.
    platform::ThrowIfFailed(Device->LightEnable(0, 0), "LightEnable");
    platform::ThrowIfFailed(Device->LightEnable(1, 0), "LightEnable");
    platform::ThrowIfFailed(Device->LightEnable(2, 0), "LightEnable");
    platform::ThrowIfFailed(Device->LightEnable(static_cast<DWORD>(std::int32_t{ActiveLight}), 1),
                            "LightEnable");

    Render();

    // The difference is taken in unsigned 32 bits, so the counter keeps updating when the tick
    // count passes 2^31 (negative in LastFpsTick) and when it wraps at 2^32.
    const std::uint32_t now = Host.GetTickCount();
    if (now - static_cast<std::uint32_t>(LastFpsTick) >= kFpsInterval) {
        FramesPerSecond = static_cast<std::int16_t>(std::min<std::int32_t>(FrameCount, 32767));
        FrameCount = 0;
        LastFpsTick = static_cast<std::int32_t>(Host.GetTickCount());
    }
    FrameCount = FrameCount + 1;

    Host.DispatchEvents();
}

// Inside the frame loop no trap is armed: a failure reaches the windowing layer's report.
void frmMain::Render() {
    render::Render({.device = *Device,
                    .helper = *D3DXUtil,
                    .texture = CubeTexture,
                    .vertexBuffer = VertexBuffer,
                    .font = OverlayFont,
                    .textRect = TextRect,
                    .framesPerSecond = FramesPerSecond,
                    .activeLight = ActiveLight});
}

void frmMain::EndSequence() {
    Device.reset();
    D3DRoot.reset();
    DxRoot.reset();
    Host.Unload();
    Host.End();
}

void frmMain::Click() { Running = kProgramFalse; }

void frmMain::KeyUp(std::int16_t keyCode, std::int16_t) {
    if (keyCode == kKey1) {
        ActiveLight = 0;
    } else if (keyCode == kKey2) {
        ActiveLight = 1;
    } else if (keyCode == kKey3) {
        ActiveLight = 2;
    }
}
