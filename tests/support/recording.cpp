// The recording objects: a call log with failure injection, and the stand-ins that write to it.
#include "tests/support/recording.h"

#include <cstdio>

namespace testing_support {

// Keeps a log of platform calls as text and implements the device, Direct3D, D3DX and font objects
// that write to it. A method formats its arguments with Arg and Join and passes them to
// CallLog::Record, which appends the entry, counts the occurrence and returns success or the
// failure set for that occurrence. Creating methods then ask NoObjectNow whether to succeed with
// an empty result. The objects share one log, so its order is the order of calls across all of
// them. Failures have to be set up before the call they concern, with occurrences counted from
// one.
void CallLog::FailCall(const std::string& name, int occurrence, HRESULT code) {
    failures_[{name, occurrence}] = code;
}

// The call still reports success; only its result is empty. This works just for methods that ask
// NoObjectNow after recording, such as CreateDevice and CreateFont, and has no effect on the
// others.
void CallLog::GiveNoObject(const std::string& name, int occurrence) {
    noObjects_[{name, occurrence}] = true;
}

// The entry is stored before the failure is looked up, so a failing call appears in the log and in
// its count.
HRESULT CallLog::Record(const std::string& name, const std::string& arguments) {
    std::string call = name;
    call += '(';
    call += arguments;
    call += ')';
    calls_.push_back(std::move(call));
    names_.push_back(name);
    // A name not seen before starts at zero in the map, so its first call is occurrence 1,
    // matching the numbers given to FailCall and GiveNoObject.
    const int occurrence = ++counts_[name];
    auto it = failures_.find({name, occurrence});
    if (it == failures_.end()) return D3D_OK;
    return platform::Fail(it->second, name + ": injected failure");
}

// Looks at the latest recorded occurrence without advancing it, so it must be asked after Record
// for the same call; asked earlier, it would answer for the previous one.
bool CallLog::NoObjectNow(const std::string& name) const {
    auto count = counts_.find(name);
    if (count == counts_.end()) return false;
    return noObjects_.count({name, count->second}) > 0;
}

std::vector<std::string> CallLog::Names() const { return names_; }

// Injected failures and empty results stay in place, while the counts restart. An occurrence of 1
// therefore means the first call after the last Clear.
void CallLog::Clear() {
    calls_.clear();
    names_.clear();
    counts_.clear();
}

// Failed calls are included. The lookup uses find because operator[] would insert an entry and
// cannot be used in a const method.
int CallLog::Count(const std::string& name) const {
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}

std::string Arg(float value) { return Arg(static_cast<double>(value)); }

std::string Arg(double value) {
    char text[32];
    // Nine significant digits are enough to tell any two singles apart, and %g drops trailing
    // zeros, so a depth of 1.0 is logged as 1.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string Arg(std::uint32_t value) { return std::to_string(value); }
std::string Arg(std::int32_t value) { return std::to_string(value); }
// Real addresses differ between runs, so only null or not null is logged; tests that need identity
// compare the stored objects.
std::string Arg(const void* pointer) { return pointer == nullptr ? "null" : "ptr"; }

namespace {
// Built by appending: GCC 12 warns falsely (-Wrestrict) on "\"" + text + "\"" at -O3.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// Arg(137) and Arg(1) become "137, 1". The comma depends on the text gathered so far and not on
// position, so an empty first part would get none after it.
std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}
}  // namespace

HRESULT RecordingDevice::Log(const std::string& name, const std::string& arguments) {
    return log_->Record(name, arguments);
}

HRESULT RecordingDevice::SetVertexShader(DWORD handle) { return Log("SetVertexShader", Arg(handle)); }

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    return Log("SetRenderState", Join({Arg(state), Arg(value)}));
}

// The getters write a fixed value before logging, so the output is defined even when the call is
// made to fail. They do not return what a setter was given.
HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value != nullptr) *value = 0;
    return Log("GetRenderState", Arg(state));
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    const HRESULT hr = Log("SetTransform", Arg(state));
    // Copies the matrix, since the caller may reuse its own afterwards. Only accepted calls are
    // kept, in call order, and setting the same state twice gives two entries.
    if (SUCCEEDED(hr) && matrix != nullptr) transforms.emplace_back(state, *matrix);
    return hr;
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix != nullptr) *matrix = {};
    return Log("GetTransform", Arg(state));
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT8* viewport) {
    return Log("SetViewport", Arg(static_cast<const void*>(viewport)));
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT8* viewport) {
    // Fixed at 640 by 480 with depth 0 to 1, whatever SetViewport received.
    if (viewport != nullptr) *viewport = {0, 0, 640, 480, 0, 1};
    return Log("GetViewport", "");
}

// Has three outcomes: a failure leaves *buffer untouched, a success with no object empties it, and
// otherwise the new buffer is shared between the caller and the buffers list, where tests can read
// its bytes.
HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            Ref<Direct3DVertexBuffer8>* buffer) {
    const HRESULT hr =
        Log("CreateVertexBuffer", Join({Arg(length), Arg(usage), Arg(fvf), Arg(pool)}));
    if (FAILED(hr)) return hr;
    if (log_->NoObjectNow("CreateVertexBuffer")) {
        buffer->reset();
        return hr;
    }
    auto made = std::make_shared<MemoryVertexBuffer>(length, usage, fvf, pool);
    buffers.push_back(made);
    *buffer = made;
    return hr;
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool,
                                       Ref<Direct3DTexture8>* texture) {
    // Follows the same three outcomes as CreateVertexBuffer, but the device keeps no reference, so
    // the caller alone owns the texture.
    const HRESULT hr = Log("CreateTexture", Join({Arg(width), Arg(height), Arg(levels), Arg(usage),
                                                  Arg(format), Arg(pool)}));
    if (FAILED(hr)) return hr;
    if (log_->NoObjectNow("CreateTexture")) {
        texture->reset();
        return hr;
    }
    *texture = std::make_shared<MemoryTexture>(width, height, levels, usage, pool);
    return hr;
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL8* material) {
    const HRESULT hr = Log("SetMaterial", Arg(static_cast<const void*>(material)));
    if (SUCCEEDED(hr) && material != nullptr) materials.push_back(*material);
    return hr;
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL8* material) {
    if (material != nullptr) *material = {};
    return Log("GetMaterial", "");
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    const HRESULT hr = Log("SetLight", Arg(index));
    // Stored with its index, so a test can check both the slot and the record; a rejected light is
    // logged but not stored.
    if (SUCCEEDED(hr) && light != nullptr) lights.emplace_back(index, *light);
    return hr;
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    if (light != nullptr) *light = {};
    return Log("GetLight", Arg(index));
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable) {
    return Log("LightEnable", Join({Arg(index), Arg(enable)}));
}

HRESULT RecordingDevice::GetLightEnable(DWORD index, BOOL* enable) {
    if (enable != nullptr) *enable = 0;
    return Log("GetLightEnable", Arg(index));
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                               float z, DWORD stencil) {
    return Log("Clear", Join({Arg(count), Arg(static_cast<const void*>(rects)), Arg(flags),
                              Arg(color), Arg(z), Arg(stencil)}));
}

HRESULT RecordingDevice::BeginScene() { return Log("BeginScene", ""); }
HRESULT RecordingDevice::EndScene() { return Log("EndScene", ""); }

HRESULT RecordingDevice::SetTexture(DWORD stage, const Ref<Direct3DBaseTexture8>& texture) {
    const HRESULT hr = Log("SetTexture", Join({Arg(stage), Arg(static_cast<const void*>(texture.get()))}));
    // A failed call keeps the previous binding. The reference is shared, so the texture stays
    // alive while it is bound.
    if (SUCCEEDED(hr)) boundTexture = texture;
    return hr;
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, const Ref<Direct3DVertexBuffer8>& buffer,
                                         UINT stride) {
    const HRESULT hr = Log("SetStreamSource", Join({Arg(stream),
                                                    Arg(static_cast<const void*>(buffer.get())),
                                                    Arg(stride)}));
    if (SUCCEEDED(hr)) boundStream = buffer;
    return hr;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    return Log("DrawPrimitive", Join({Arg(type), Arg(startVertex), Arg(primitiveCount)}));
}

HRESULT RecordingDevice::Present(const RECT* source, const RECT* dest, HWND overrideWindow,
                                 const void* dirtyRegion) {
    return Log("Present", Join({Arg(static_cast<const void*>(source)),
                                Arg(static_cast<const void*>(dest)), Arg(overrideWindow),
                                Arg(dirtyRegion)}));
}

HRESULT RecordingDevice::GetSceneTarget(const RECT& area, SceneTarget* target) {
    if (target != nullptr) *target = {};
    return Log("GetSceneTarget",
               Join({Arg(area.left), Arg(area.top), Arg(area.right), Arg(area.bottom)}));
}

HRESULT RecordingDirect3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType,
                                              D3DFORMAT adapterFormat, DWORD usage,
                                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    return log_->Record("CheckDeviceFormat", Join({Arg(adapter), Arg(deviceType), Arg(adapterFormat),
                                                   Arg(usage), Arg(resourceType), Arg(checkFormat)}));
}

HRESULT RecordingDirect3D8::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentation,
                                         Ref<Direct3DDevice8>* result) {
    // Saved before the outcome is known, so the parameters of a failed attempt can be inspected
    // too.
    if (presentation != nullptr) parameters.push_back(*presentation);
    const HRESULT hr = log_->Record("CreateDevice", Join({Arg(adapter), Arg(deviceType),
                                                          Arg(focusWindow), Arg(behaviorFlags)}));
    if (FAILED(hr)) return hr;
    if (log_->NoObjectNow("CreateDevice")) {
        result->reset();
        return hr;
    }
    // The member keeps the plain recording device for tests to examine, while the caller's
    // reference goes through Tracked. Another successful call replaces it.
    device = std::make_shared<RecordingDevice>(log_);
    *result = Tracked<Direct3DDevice8>(device, log_, "Device");
    return hr;
}

// d3d has to receive its copy of the reference before std::move empties log. Members are
// initialised in declaration order, so d3d must be declared ahead of log_.
RecordingDirectX8::RecordingDirectX8(Ref<CallLog> log)
    : d3d(std::make_shared<RecordingDirect3D8>(log)), log_(std::move(log)) {}

// Hands out the existing d3d and creates nothing, so tests can reach the same object through the
// root.
HRESULT RecordingDirectX8::Direct3DCreate(Ref<Direct3D8>* result) {
    const HRESULT hr = log_->Record("Direct3DCreate", "");
    if (FAILED(hr)) return hr;
    if (log_->NoObjectNow("Direct3DCreate")) {
        result->reset();
        return hr;
    }
    *result = Tracked<Direct3D8>(d3d, log_, "Direct3D8");
    return hr;
}

HRESULT RecordingD3DX8::CreateFont(const Ref<Direct3DDevice8>& device, HFONT font,
                                   Ref<D3DXFont>* result) {
    const HRESULT hr = log_->Record("CreateFont", Join({Arg(static_cast<const void*>(device.get())),
                                                        Arg(static_cast<const void*>(font))}));
    if (FAILED(hr)) return hr;
    if (log_->NoObjectNow("CreateFont")) {
        result->reset();
        return hr;
    }
    *result = std::make_shared<RecordingFont>();
    return hr;
}

HRESULT RecordingD3DX8::DrawText(const Ref<D3DXFont>& font, D3DCOLOR color, std::string_view text,
                                 RECT* rect, DWORD format, INT* height) {
    // Four ints of up to 11 characters with their braces and separators take 52, so the text fits
    // in 64 with its terminator.
    char where[64] = "null";
    if (rect != nullptr) {
        std::snprintf(where, sizeof where, "{%d, %d, %d, %d}", rect->left, rect->top, rect->right,
                      rect->bottom);
    }
    char colour[16];
    // Padded to eight digits, so a colour with a zero alpha byte keeps its leading zeros.
    std::snprintf(colour, sizeof colour, "0x%08X", color);
    // A constant height that does not depend on the text, the font or the outcome of the call.
    if (height != nullptr) *height = 16;
    return log_->Record("DrawText", Join({Arg(static_cast<const void*>(font.get())), colour,
                                          Quoted(text), where, Arg(format)}));
}

HRESULT RecordingD3DX8::CreateTextureFromFileEx(const Ref<Direct3DDevice8>& device,
                                                const std::string& path, UINT width, UINT height,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                                Ref<Direct3DTexture8>* texture) {
    // The path goes only into the log and no file is opened, so the test needs no bitmap on disk.
    // mipLevels is cast to signed so that the largest UINT is shown as -1.
    const HRESULT hr = log_->Record(
        "CreateTextureFromFileEx",
        Join({Arg(static_cast<const void*>(device.get())), path, Arg(width), Arg(height),
              Arg(static_cast<std::int32_t>(mipLevels)), Arg(usage), Arg(format), Arg(pool),
              Arg(filter), Arg(mipFilter), Arg(colorKey), Arg(static_cast<const void*>(info)),
              Arg(palette)}));
    if (FAILED(hr)) return hr;
    if (log_->NoObjectNow("CreateTextureFromFileEx")) {
        texture->reset();
        return hr;
    }
    *texture = std::make_shared<MemoryTexture>(width, height, 0, usage, pool);
    return hr;
}

// The suffix records the type as well as the value: a 16-bit 12 is logged as 12i16, so passing
// another integer type would not match. Variants holding anything other than a string or a 16-bit
// integer show as a question mark.
HRESULT RecordingStdFont::PutProperty(DISPID id, const Variant& value) {
    std::string shown = "?";
    if (const auto* text = std::get_if<std::string>(&value)) shown = Quoted(*text);
    if (const auto* small = std::get_if<std::int16_t>(&value)) shown = std::to_string(*small) + "i16";
    return log_->Record("PutProperty", Join({Arg(id), shown}));
}

// The same object serves as both interfaces. shared_from_this needs an existing shared owner,
// which RecordingPlatform provides by creating the font with make_shared.
HRESULT RecordingStdFont::QueryIFont(Ref<IFont>* font) {
    const HRESULT hr = log_->Record("QueryIFont", "");
    if (FAILED(hr)) return hr;
    *font = shared_from_this();
    return hr;
}

// Returns the address of a member, so the handle is not null and is valid only while this font
// object lives.
HRESULT RecordingStdFont::get_hFont(HFONT* font) {
    const HRESULT hr = log_->Record("get_hFont", "");
    if (FAILED(hr)) return hr;
    *font = &handle;
    return hr;
}

// The other three members are built from log, so it must be declared before them.
RecordingPlatform::RecordingPlatform()
    : log(std::make_shared<CallLog>()),
      root(std::make_shared<RecordingDirectX8>(log)),
      d3dx(std::make_shared<RecordingD3DX8>(log)),
      font(std::make_shared<RecordingStdFont>(log)) {}

// The functions capture this, so the platform must outlive whoever holds them. They read its
// members when called, which lets a test set rootMissing after the form has been constructed.
window::PlatformObjects RecordingPlatform::Objects() {
    window::PlatformObjects objects;
    objects.NewDirectX8 = [this]() -> Ref<DirectX8> {
        // The result of Record is ignored here and in the two functions below, so FailCall has no
        // influence on what they return. Recording comes before the rootMissing check, so a null
        // root still leaves one entry.
        log->Record("NewDirectX8", "");
        if (rootMissing) return nullptr;
        return Tracked<DirectX8>(root, log, "DirectX8");
    };
    objects.NewD3DX8 = [this]() -> Ref<D3DX8> {
        log->Record("NewD3DX8", "");
        // Each call returns the platform's one D3DX object, and NewStdFont likewise its one font.
        return d3dx;
    };
    objects.NewStdFont = [this]() -> Ref<StdFont> {
        log->Record("NewStdFont", "");
        return font;
    };
    return objects;
}

// Counts the pass first, so a clickAtPass of 1 means the first call. The entry is logged before
// the click, so anything Click records comes after it.
void RecordingHost::DispatchEvents() {
    ++passes;
    log_->Record("DispatchEvents", "");
    if (form != nullptr && passes == clickAtPass) form->Click();
}

}  // namespace testing_support
