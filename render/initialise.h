// Setting the device up once: the runtime's objects, the full-screen device, the fixed render state
// and transforms, the overlay font and the texture.
#pragma once

#include <string>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/std_font/std_font.h"
#include "platform/window/form_host.h"

namespace render {

// The form's fields that set-up fills, in the order it fills them.
struct DeviceFields {
    Ref<DirectX8>& dxRoot;
    Ref<Direct3D8>& d3dRoot;
    Ref<D3DX8>& helper;
    Ref<Direct3DDevice8>& device;
    D3DMATRIX& world;
    D3DMATRIX& view;
    D3DMATRIX& projection;
    Ref<StdFont>& fontSpec;  // made only when empty
    Ref<IFont>& fontDesc;
    Ref<D3DXFont>& overlayFont;
    Ref<Direct3DTexture8>& texture;
};

// Fills the fields step by step with the objects that objects makes, for the window of host and the
// texture.bmp of its executable's directory. A failing step is raised (platform::PlatformError),
// leaving the fields of the steps before it set.
void InitialiseDevice(const DeviceFields& fields, const window::PlatformObjects& objects,
                      window::FormHost& host);

}  // namespace render
