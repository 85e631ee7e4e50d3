// The form's set-up routines: each arms its error trap, runs its subsystem's work over the form's
// fields, and returns false with the reason kept when a platform call failed.
#include <utility>

#include "app/frm_main.h"
#include "render/initialise.h"
#include "scene/cube.h"
#include "scene/lights.h"

// On false, Load stores zero in Running, so no frame pass runs and control goes straight to
// EndSequence.
bool frmMain::Initialise() {
    try {
        // Must come first, because both later steps dereference Device.
        render::InitialiseDevice({.dxRoot = DxRoot,
                                  .d3dRoot = D3DRoot,
                                  .helper = D3DXUtil,
                                  .device = Device,
                                  .world = WorldMatrix,
                                  .view = ViewMatrix,
                                  .projection = ProjectionMatrix,
                                  .fontSpec = FontSpec,
                                  .fontDesc = FontDesc,
                                  .overlayFont = OverlayFont,
                                  .texture = CubeTexture},
                                 Objects, Host);
    } catch (const platform::PlatformError& error) {
        // Copied into the form's own string, since the exception is gone once the handler ends.
        SetupFailureReason = error.what();
        return false;
    }
    // The routine that failed has already stored its reason, so the result is just passed on and
    // the later step is skipped.
    if (!InitGeometryEx()) return false;
    if (!SetupLights()) return false;
    return true;
}

bool frmMain::InitGeometryEx() {
    try {
        scene::BuildCube(CubeVertices);
        VertexBuffer = scene::MakeCubeBuffer(*Device);  // releases any buffer held before
        // A null buffer that arrives without an exception also counts as failure; with no error
        // text to copy, the reason is written here.
        if (!VertexBuffer) {
            SetupFailureReason = "CreateVertexBuffer: no buffer came back";
            return false;
        }
        scene::UploadCube(VertexBuffer, CubeVertices);
        return true;
    } catch (const platform::PlatformError& error) {
        SetupFailureReason = error.what();
        return false;
    }
}

// FramePass later switches lights 0 to 2 by index, matching the three entries of Lights.
bool frmMain::SetupLights() {
    try {
        scene::SetupLights(*Device, Lights);
        return true;
    } catch (const platform::PlatformError& error) {
        SetupFailureReason = error.what();
        return false;
    }
}
