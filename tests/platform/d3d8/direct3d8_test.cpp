// The root object and Direct3D8: which formats the device reports, and which presentation
// parameters CreateDevice accepts or refuses.
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/raster/device_harness.h"

namespace device_tests {
namespace {

// Returns the root interface both table tests query. The check is an EXPECT because gtest's ASSERT
// macros return without a value and so don't compile in a function that returns one. A failed
// creation is therefore reported, but the caller still carries on with whatever d3d holds.
Ref<Direct3D8> MakeDirect3D() {
    Ref<Direct3D8> d3d;
    EXPECT_EQ(CreateSoftwareDirectX8()->Direct3DCreate(&d3d), D3D_OK);
    return d3d;
}

TEST(Direct3D8, CheckDeviceFormatAnswersForWhatTheDeviceCanUse) {
    // One query and its expected answer. The name is printed on a mismatch, since the loop gives
    // no other clue to which row failed.
    struct Case {
        const char* name;
        UINT adapter;
        D3DDEVTYPE type;
        D3DFORMAT adapterFormat;
        DWORD usage;
        D3DRESOURCETYPE resource;
        D3DFORMAT format;
        HRESULT expected;
    };
    // Each refused row differs from an accepted one in a single argument, so the answer can be
    // pinned on that argument: "second adapter" is the D16 row with adapter 1. A bad adapter,
    // device type or resource type gives D3DERR_INVALIDCALL, while a well-formed question about a
    // format the device can't use gives D3DERR_NOTAVAILABLE.
    const Case cases[] = {
        {"D16 depth surface", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL,
         D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {"R5G6B5 texture", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5,
         D3D_OK},
        {"R5G6B5 render target", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET,
         D3DRTYPE_SURFACE, D3DFMT_R5G6B5, D3D_OK},
        {"D24S8 depth", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
         D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {"D32 depth", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
         D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {"A8R8G8B8 texture", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8,
         D3DERR_NOTAVAILABLE},
        {"X8R8G8B8 display", 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
         D3DRTYPE_SURFACE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
        {"second adapter", 1, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL,
         D3DRTYPE_SURFACE, D3DFMT_D16, D3DERR_INVALIDCALL},
        {"device type 0", 0, 0, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16,
         D3DERR_INVALIDCALL},
        {"device type 9", 0, 9, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16,
         D3DERR_INVALIDCALL},
        {"resource type 0", 0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, 0, D3DFMT_R5G6B5,
         D3DERR_INVALIDCALL},
    };
    const Ref<Direct3D8> d3d = MakeDirect3D();
    for (const Case& c : cases) {
        EXPECT_EQ(d3d->CheckDeviceFormat(c.adapter, c.type, c.adapterFormat, c.usage, c.resource,
                                         c.format),
                  c.expected)
            << c.name;
    }
}

// The starting point for every row below: 640 by 480, with the harness's windowed parameters
// switched to full screen.
D3DPRESENT_PARAMETERS FullScreen(HWND window) {
    D3DPRESENT_PARAMETERS p = WindowedParameters(window, 640, 480, true);
    p.Windowed = 0;
    return p;
}

TEST(Direct3D8, CreateDeviceValidatesThePresentationParameters) {
    struct Case {
        const char* name;
        // Edits the parameters, focus window and creation flags in place. It is a function rather
        // than stored values because the window handle exists only once the loop has made that
        // row's target.
        std::function<void(D3DPRESENT_PARAMETERS&, HWND&, DWORD&)> change;
        HRESULT expected;
    };
    using P = D3DPRESENT_PARAMETERS;
    // Some rows work as pairs. Clearing the depth format alone is refused, but clearing it
    // together with EnableAutoDepthStencil is accepted.
    const Case cases[] = {
        {"the demo's parameters", [](P&, HWND&, DWORD&) {}, D3D_OK},
        {"back buffer count 0", [](P& p, HWND&, DWORD&) { p.BackBufferCount = 0; }, D3D_OK},
        {"windowed", [](P& p, HWND&, DWORD&) { p.Windowed = 1; }, D3D_OK},
        {"800x600", [](P& p, HWND&, DWORD&) { p.BackBufferWidth = 800, p.BackBufferHeight = 600; },
         D3D_OK},
        {"discard swap", [](P& p, HWND&, DWORD&) { p.SwapEffect = D3DSWAPEFFECT_DISCARD; }, D3D_OK},
        {"no depth buffer",
         [](P& p, HWND&, DWORD&) { p.EnableAutoDepthStencil = 0, p.AutoDepthStencilFormat = 0; },
         D3D_OK},
        {"hardware vertex processing",
         [](P&, HWND&, DWORD& f) { f = D3DCREATE_HARDWARE_VERTEXPROCESSING; }, D3D_OK},
        {"depth format 0", [](P& p, HWND&, DWORD&) { p.AutoDepthStencilFormat = D3DFMT_UNKNOWN; },
         D3DERR_INVALIDCALL},
        {"depth format 12345", [](P& p, HWND&, DWORD&) { p.AutoDepthStencilFormat = 12345; },
         D3DERR_INVALIDCALL},
        {"width 0", [](P& p, HWND&, DWORD&) { p.BackBufferWidth = 0; }, D3DERR_INVALIDCALL},
        {"height 4096", [](P& p, HWND&, DWORD&) { p.BackBufferHeight = 4096; }, D3DERR_INVALIDCALL},
        {"X8R8G8B8 back buffer", [](P& p, HWND&, DWORD&) { p.BackBufferFormat = D3DFMT_X8R8G8B8; },
         D3DERR_INVALIDCALL},
        {"two back buffers", [](P& p, HWND&, DWORD&) { p.BackBufferCount = 2; },
         D3DERR_INVALIDCALL},
        {"multisampling", [](P& p, HWND&, DWORD&) { p.MultiSampleType = 2; }, D3DERR_INVALIDCALL},
        {"swap effect 0", [](P& p, HWND&, DWORD&) { p.SwapEffect = 0; }, D3DERR_INVALIDCALL},
        {"no vertex processing named", [](P&, HWND&, DWORD& f) { f = 0; }, D3DERR_INVALIDCALL},
        {"two kinds of vertex processing",
         [](P&, HWND&, DWORD& f) {
             // With the row before, which passes no flags, this pins the rule that one kind of
             // vertex processing must be named, and not both.
             f = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING;
         },
         D3DERR_INVALIDCALL},
        {"windowed with an interval",
         [](P& p, HWND&, DWORD&) {
             // Windowed alone is accepted further up, so the refusal here comes from the interval.
             p.Windowed = 1;
             p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
         },
         D3DERR_INVALIDCALL},
        {"an unknown window",
         [](P& p, HWND& focus, DWORD&) { p.hDeviceWindow = focus = 0x7FFFFFF0; },
         D3DERR_INVALIDCALL},
        {"full screen without a focus window", [](P&, HWND& focus, DWORD&) { focus = 0; },
         D3DERR_INVALIDCALL},
        {"no window at all",
         [](P& p, HWND& focus, DWORD&) { p.Windowed = 1, p.hDeviceWindow = focus = 0; },
         D3DERR_INVALIDCALL},
    };
    const Ref<Direct3D8> d3d = MakeDirect3D();
    for (const Case& c : cases) {
        // A new target for each row, because the refusal branch expects a width of 0, which a
        // window taken by an earlier row would not show. Being declared before device, it is also
        // destroyed after it.
        window::OffscreenTarget target;
        D3DPRESENT_PARAMETERS p = FullScreen(target.Handle());
        HWND focus = target.Handle();
        DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        c.change(p, focus, flags);
        Ref<Direct3DDevice8> device;
        // Must come before CreateDevice, since a reason left by an earlier refused row could
        // otherwise satisfy the LastFailureReason check below.
        platform::SetFailureReason("");
        // p is passed by address and may be written to, so the checks that follow read it as the
        // call left it.
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, flags, &p, &device), c.expected)
            << c.name;
        if (c.expected == D3D_OK) {
            EXPECT_TRUE(device) << c.name;
            // The window was prepared for frames of the asked size, and a count of 0 reads back
            // as 1.
            EXPECT_EQ(target.Width(), p.BackBufferWidth) << c.name;
            EXPECT_EQ(target.Height(), p.BackBufferHeight) << c.name;
            EXPECT_EQ(p.BackBufferCount, 1u) << c.name;
        } else {
            EXPECT_FALSE(device) << c.name;
            EXPECT_FALSE(platform::LastFailureReason().empty()) << c.name;
            EXPECT_EQ(target.Width(), 0u) << c.name << ": the window was taken anyway";
        }
    }
    // Kept out of the table because the loop always passes adapter 0 and real parameters. Here the
    // parameters are null, and the call must return an error rather than read through them.
    Ref<Direct3DDevice8> device;
    window::OffscreenTarget target;
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, target.Handle(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, nullptr, &device),
              D3DERR_INVALIDCALL);
}

TEST(Direct3D8, DeviceOutlivingItsWindowFailsPresentInsteadOfCrashing) {
    Ref<Direct3DDevice8> device;
    {
        TestDevice d;
        // Keeps a reference beyond the block, so the device survives when d is destroyed.
        device = d.device;
    }  // the off-screen window is gone now
    // Window 0 means the device's own window, which is the one that has gone.
    EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace device_tests
