// Result codes of the platform, the one-line reason that goes with a failure, and the small helper
// that turns a failure code into a C++ exception for the system's own code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

using HRESULT = std::int32_t;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

namespace platform {

// The platform name of a result code ("D3DERR_INVALIDCALL"), or its hex form when it has none.
std::string ResultName(HRESULT hr);

// Every failing platform operation records why it failed in one line ("texture.bmp: no such file"),
// so that the caller that shows the failure can name it. The reason lives per thread until the next
// failure replaces it.
void SetFailureReason(std::string reason);
const std::string& LastFailureReason();

// Records the reason and returns the code, so a failing operation reads `return Fail(code, why);`.
HRESULT Fail(HRESULT hr, std::string reason);

// A platform failure raised in the system's own code.
class PlatformError : public std::runtime_error {
public:
    PlatformError(HRESULT hr, const std::string& message) : std::runtime_error(message), code(hr) {}
    HRESULT code;
};

// "operation: reason", the reason being the code's name when it is empty. A reason that already
// begins with the operation's name ("CreateDevice: ...", or `font "Verdana": ...` for "font") is
// not prefixed with it a second time.
std::string FailureMessage(HRESULT hr, std::string_view operation, std::string_view reason);

// Throws a PlatformError with the FailureMessage of the code, the operation and the last reason
// recorded.
[[noreturn]] void RaiseFailure(HRESULT hr, std::string_view operation);

// Raises a failure code; success passes through untouched.
inline void ThrowIfFailed(HRESULT hr, std::string_view operation) {
    if (FAILED(hr)) RaiseFailure(hr, operation);
}

}  // namespace platform
