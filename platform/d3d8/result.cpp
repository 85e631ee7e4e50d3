// Names of result codes and the per-thread reason of the last failure.
#include "platform/d3d8/result.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {
thread_local std::string lastReason;
}

std::string ResultName(HRESULT hr) {
    switch (hr) {
        case D3D_OK: return "D3D_OK";
        case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
        case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
        case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
        case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
        case D3DXERR_INVALIDDATA: return "D3DXERR_INVALIDDATA";
        case E_FAIL: return "E_FAIL";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        case E_INVALIDARG: return "E_INVALIDARG";
        case E_NOINTERFACE: return "E_NOINTERFACE";
        default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void SetFailureReason(std::string reason) { lastReason = std::move(reason); }

const std::string& LastFailureReason() { return lastReason; }

HRESULT Fail(HRESULT hr, std::string reason) {
    lastReason = std::move(reason);
    return hr;
}

std::string FailureMessage(HRESULT hr, std::string_view operation, std::string_view reason) {
    std::string message(operation);
    if (reason.empty()) return message + ": " + ResultName(hr);
    // A reason that begins with the operation's own name ("CreateDevice: out of memory",
    // `font "Verdana": ...` for "font") says it once, with any detail the caller's name has
    // ("SetRenderState(LIGHTING)").
    const std::string_view name = operation.substr(0, operation.find('('));
    if (!name.empty() && reason.substr(0, name.size()) == name) {
        const std::string_view rest = reason.substr(name.size());
        if (rest.substr(0, 2) == ": ") return message + std::string(rest);
        if (name == operation && rest.substr(0, 1) == " ") return std::string(reason);
    }
    return message + ": " + std::string(reason);
}

void RaiseFailure(HRESULT hr, std::string_view operation) {
    std::string message = FailureMessage(hr, operation, lastReason);
    lastReason.clear();
    throw PlatformError(hr, message);
}

}  // namespace platform
