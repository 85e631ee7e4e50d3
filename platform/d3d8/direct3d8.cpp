// The root object, the format checks and device creation. One adapter (0), drawing R5G6B5 with an
// optional D16 depth buffer; the HAL and reference device types are both this software device.
#include "platform/d3d8/direct3d8.h"

#include <new>
#include <string>

#include "platform/d3d8/device.h"
#include "platform/d3d8/present_target.h"

namespace {

// Resource types run from 1 to this value. CheckDeviceFormat refuses 0 in a test of its own.
constexpr D3DRESOURCETYPE kLastResourceType = 7;  // D3DRTYPE_INDEXBUFFER
// Masks the vertex processing bits out of the behaviour flags, so the other behaviour bits play no
// part in the exactly-one test in CreateDevice.
constexpr DWORD kVertexProcessingFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                         D3DCREATE_MIXED_VERTEXPROCESSING;
constexpr DWORD kPresentFlagLockableBackBuffer = 1;

// Joins the two parts into one message, such as "CreateDevice: no adapter 1", and hands back the
// result of Fail so that callers can return it directly.
HRESULT Invalid(const char* operation, const std::string& why) {
    return platform::Fail(D3DERR_INVALIDCALL, std::string(operation) + ": " + why);
}

// The first check in both CheckDeviceFormat and CreateDevice. The operation name is passed in so
// that a failure is reported under the method that was called.
HRESULT CheckAdapter(const char* operation, UINT adapter, D3DDEVTYPE deviceType) {
    if (adapter != D3DADAPTER_DEFAULT) {
        return Invalid(operation, "no adapter " + std::to_string(adapter));
    }
    if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) {
        return Invalid(operation, "device type " + std::to_string(deviceType) + " not offered");
    }
    return D3D_OK;
}

}  // namespace

// Tells two kinds of refusal apart: an adapter, device type or resource type that is out of range
// gives D3DERR_INVALIDCALL, while a well-formed question about something this device does not
// offer gives D3DERR_NOTAVAILABLE. The usage bits then pick one of three cases: depth, render
// target or plain.
HRESULT SoftwareDirect3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType,
                                             D3DFORMAT adapterFormat, DWORD usage,
                                             D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (HRESULT hr = CheckAdapter("CheckDeviceFormat", adapter, deviceType); FAILED(hr)) return hr;
    if (resourceType == 0 || resourceType > kLastResourceType) {
        return Invalid("CheckDeviceFormat", "no resource type " + std::to_string(resourceType));
    }
    const auto notAvailable = [](const std::string& why) {
        return platform::Fail(D3DERR_NOTAVAILABLE, "CheckDeviceFormat: " + why);
    };
    if (adapterFormat != D3DFMT_R5G6B5) return notAvailable("the display runs R5G6B5 only");
    const bool depth = (usage & D3DUSAGE_DEPTHSTENCIL) != 0;
    const bool target = (usage & D3DUSAGE_RENDERTARGET) != 0;
    if (depth && target) return notAvailable("a surface is not both depth and render target");
    if (depth) {
        if (resourceType == D3DRTYPE_SURFACE && checkFormat == D3DFMT_D16) return D3D_OK;
        return notAvailable("depth format " + std::to_string(checkFormat) + " (D16 surfaces only)");
    }
    if (target) {
        if (resourceType == D3DRTYPE_SURFACE && checkFormat == D3DFMT_R5G6B5) return D3D_OK;
        return notAvailable("render targets are R5G6B5 surfaces only");
    }
    // Reached only when neither usage bit is set. D16 asked for without D3DUSAGE_DEPTHSTENCIL
    // therefore ends in the refusal below, and textures are accepted only here.
    if ((resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE) &&
        checkFormat == D3DFMT_R5G6B5) {
        return D3D_OK;
    }
    return notAvailable("format " + std::to_string(checkFormat) + " for resource type " +
                        std::to_string(resourceType));
}

// Works in three stages: check every argument, take the window's screen, then build the device.
// The caller's parameters and device pointer are written only after the build succeeds, so a
// failed call leaves both as they were.
HRESULT SoftwareDirect3D8::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                        DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                        Ref<Direct3DDevice8>* device) {
    const char* op = "CreateDevice";
    if (HRESULT hr = CheckAdapter(op, adapter, deviceType); FAILED(hr)) return hr;
    // Must come before the reference to *parameters is bound below.
    if (parameters == nullptr) return Invalid(op, "no presentation parameters");
    if (device == nullptr) return Invalid(op, "no place for the device");
    // Exactly one kind of vertex processing is asked for.
    const DWORD processing = behaviorFlags & kVertexProcessingFlags;
    // Comparing the masked value for equality refuses both no bit and several: software and
    // hardware set together match none of the three.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return Invalid(op, "behaviour flags must name exactly one kind of vertex processing");
    }
    const D3DPRESENT_PARAMETERS& p = *parameters;
    const bool windowed = p.Windowed != 0;
    // A size of 0 is refused here, not filled in from the window. 2048 passes and 2049 fails; the
    // message spells the range out, so it has to change together with kMaxBackBufferSide.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
        p.BackBufferWidth > kMaxBackBufferSide || p.BackBufferHeight > kMaxBackBufferSide) {
        return Invalid(op, "back buffer " + std::to_string(p.BackBufferWidth) + "x" +
                               std::to_string(p.BackBufferHeight) + " outside 1..2048");
    }
    if (p.BackBufferFormat != D3DFMT_R5G6B5) {
        return Invalid(op, "back buffer format " + std::to_string(p.BackBufferFormat) +
                               " (this device draws R5G6B5)");
    }
    // Both 0 and 1 pass; 0 is turned into 1 in the caller's record at the end.
    if (p.BackBufferCount > 1) return Invalid(op, "more than one back buffer");
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return Invalid(op, "multisampling not offered");
    // A range test, which relies on the swap effect values being consecutive from DISCARD to
    // COPY_VSYNC.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) {
        return Invalid(op, "no swap effect " + std::to_string(p.SwapEffect));
    }
    // The depth format counts only when a depth buffer is asked for; otherwise whatever it holds
    // is ignored.
    if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D16) {
        return Invalid(op,
                       "depth format " + std::to_string(p.AutoDepthStencilFormat) + " (D16 only)");
    }
    if ((p.Flags & ~kPresentFlagLockableBackBuffer) != 0) {
        return Invalid(op, "unknown presentation flags");
    }
    const UINT interval = p.FullScreen_PresentationInterval;
    if (windowed) {
        // A windowed device keeps the desktop's rate and the default interval.
        if (p.FullScreen_RefreshRateInHz != D3DPRESENT_RATE_DEFAULT ||
            interval != D3DPRESENT_INTERVAL_DEFAULT) {
            return Invalid(op, "a windowed device takes the default refresh rate and interval");
        }
    } else if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
               interval != D3DPRESENT_INTERVAL_IMMEDIATE) {
        return Invalid(op, "presentation interval " + std::to_string(interval) + " not offered");
    }
    // The device window wins and the focus window is the fallback. Full screen still needs a focus
    // window, even when a device window is given.
    const HWND handle = p.hDeviceWindow != 0 ? p.hDeviceWindow : focusWindow;
    if (!windowed && focusWindow == 0)
        return Invalid(op, "a full-screen device needs a focus window");
    platform::PresentTarget* target = platform::FindWindow(handle);
    if (target == nullptr) {
        return Invalid(op, "no window with handle " + std::to_string(handle));
    }

    SoftwareDeviceSetup setup;
    setup.window = handle;
    setup.width = p.BackBufferWidth;
    setup.height = p.BackBufferHeight;
    setup.depthBuffer = p.EnableAutoDepthStencil != 0;
    // The two copying swap effects leave this false.
    setup.flip = p.SwapEffect == D3DSWAPEFFECT_FLIP || p.SwapEffect == D3DSWAPEFFECT_DISCARD;
    // Hardware and mixed processing both give false here; the device is not told which of the two
    // was asked for.
    setup.softwareVertexProcessing = processing == D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Comes after all the argument checks, so a refused call never touches the window. The last
    // argument is true for full screen. If this fails, its own result goes back to the caller and
    // no device is built.
    if (HRESULT hr = target->TakeScreen(p.BackBufferWidth, p.BackBufferHeight, !windowed);
        FAILED(hr)) {
        return hr;
    }
    Ref<SoftwareDevice> made;
    try {
        made = std::make_shared<SoftwareDevice>(setup);
    } catch (const std::bad_alloc&) {
        // Gives back what TakeScreen took, since no device exists that could do it later.
        target->ReleaseScreen();
        return platform::Fail(E_OUTOFMEMORY, "CreateDevice: out of memory for the buffers");
    }
    // A count of 0 means one back buffer, and the caller's record says so afterwards.
    parameters->BackBufferCount = 1;
    *device = std::move(made);
    return D3D_OK;
}

// Each successful call hands out a new, separate root object.
HRESULT SoftwareDirectX8::Direct3DCreate(Ref<Direct3D8>* d3d) {
    if (d3d == nullptr)
        return platform::Fail(D3DERR_INVALIDCALL, "Direct3DCreate: no place for it");
    *d3d = std::make_shared<SoftwareDirect3D8>();
    return D3D_OK;
}

// The entry point to the runtime: the caller gets the abstract DirectX8, asks it for a Direct3D8,
// and creates devices from that.
Ref<DirectX8> CreateSoftwareDirectX8() {
    return std::make_shared<SoftwareDirectX8>();
}
