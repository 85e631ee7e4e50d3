// The form frmMain: the program's one window, its state record and every routine of the system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/window/form_host.h"
#include "platform/std_font/std_font.h"
#include "scene/builders.h"
#include "scene/cube_vertex.h"

// The program's Boolean: 16 bits, true is -1.
using ProgramBoolean = std::int16_t;
inline constexpr ProgramBoolean kProgramTrue = -1;
inline constexpr ProgramBoolean kProgramFalse = 0;

class frmMain final : public window::Form {
public:
    frmMain(window::FormHost& host, window::PlatformObjects objects);

    // Events, raised by the windowing layer.
    void Load() override;
    void Click() override;
    void KeyUp(std::int16_t keyCode, std::int16_t shift) override;
    std::string SetupFailure() const override { return SetupFailureReason; }

    // The state record; every field starts at zero.
    Ref<DirectX8> DxRoot;
    Ref<Direct3D8> D3DRoot;
    Ref<Direct3DDevice8> Device;
    Ref<D3DX8> D3DXUtil;
    Ref<Direct3DVertexBuffer8> VertexBuffer;
    ProgramBoolean Running = kProgramFalse;
    CubeVertex CubeVertices[36] = {};
    Ref<D3DXFont> OverlayFont;
    Ref<IFont> FontDesc;
    RECT TextRect = {};
    Ref<StdFont> FontSpec;
    Ref<Direct3DTexture8> CubeTexture;
    D3DLIGHT8 Lights[3] = {};
    std::int16_t ActiveLight = 0;
    D3DMATRIX WorldMatrix = {};
    D3DMATRIX ViewMatrix = {};
    D3DMATRIX ProjectionMatrix = {};
    std::int32_t LastFpsTick = 0;
    std::int32_t FrameCount = 0;
    std::int16_t FramesPerSecond = 0;

    // Set-up, each with its error trap: the work is render's InitialiseDevice, scene's cube and
    // scene's lights (app/setup.cpp).
    bool Initialise();
    bool InitGeometryEx();
    bool SetupLights();

    // One frame: render's Render over the form's fields.
    void Render();

    // The frame loop's steps (app/frm_main.cpp); Load runs them.
    void FramePass();
    void EndSequence();

    // The builders of scene/builders.h.
    static D3DVECTOR MakeVector(float X, float Y, float Z) { return scene::MakeVector(X, Y, Z); }
    static CubeVertex MakeVertex(float X, float Y, float Z, float NX, float NY, float NZ, float TU,
                                 float TV) {
        return scene::MakeVertex(X, Y, Z, NX, NY, NZ, TU, TV);
    }
    static D3DVECTOR FaceNormal(const CubeVertex& first, const CubeVertex& second,
                                const CubeVertex& third) {
        return scene::FaceNormal(first, second, third);
    }

    // The Load handler's locals that live for the whole run.
    float RotationAngle = 0.0f;
    D3DMATRIX TempMatrix = {};

private:
    window::FormHost& Host;
    window::PlatformObjects Objects;
    // What the set-up's error trap caught, for the one line the process prints.
    std::string SetupFailureReason;
};
