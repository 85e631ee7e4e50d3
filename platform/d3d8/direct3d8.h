// The software runtime's root object and its Direct3D8: format checks and device creation with the
// validation of the presentation parameters.
#pragma once

#include "platform/d3d8/d3d8.h"

class SoftwareDirect3D8 final : public Direct3D8 {
public:
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, Ref<Direct3DDevice8>* device) override;

    // The largest back buffer side a device may have.
    static constexpr UINT kMaxBackBufferSide = 2048;
};

class SoftwareDirectX8 final : public DirectX8 {
public:
    HRESULT Direct3DCreate(Ref<Direct3D8>* d3d) override;
};
