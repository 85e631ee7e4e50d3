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

void RaiseFailure(HRESULT hr, std::string_view operation) {
    std::string message(operation);
    message += ": ";
    message += lastReason.empty() ? ResultName(hr) : lastReason;
    lastReason.clear();
    throw PlatformError(hr, message);
}

}  // namespace platform
