// Interface queries between the counted objects.
#include "platform/d3d8/d3d8.h"

// Both checks come before the assignment, so *base keeps its old value on failure.
HRESULT QueryBaseTexture(const Ref<Direct3DTexture8>& texture, Ref<Direct3DBaseTexture8>* base) {
    if (base == nullptr) return platform::Fail(E_INVALIDARG, "interface query: no result pointer");
    // An empty reference is an error, not a null result.
    if (!texture) return platform::Fail(E_NOINTERFACE, "interface query: no texture");
    *base = texture;
    return S_OK;
}
