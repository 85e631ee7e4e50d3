// The vertex-buffer upload: a bounded copy through the buffer's lock.
#include <cstring>

#include "platform/d3dx8/d3dx8.h"

// Copies count bytes to a byte offset in the buffer, checking the range against the buffer's
// description before locking; the first failing step's result is returned.
HRESULT D3DXVertexBufferUpload(const Ref<Direct3DVertexBuffer8>& buffer, UINT offset, UINT count,
                                DWORD flags, const void* source) {
    if (!buffer || (source == nullptr && count > 0)) {
        return platform::Fail(D3DERR_INVALIDCALL, "vertex upload: no buffer or no source");
    }
    D3DVERTEXBUFFER_DESC desc;
    HRESULT hr = buffer->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    // Summed in 64 bits: in UINT, offset 0xFFFFFFFF plus count 2 would wrap to 1 and pass.
    if (std::uint64_t{offset} + count > desc.Size) {
        return platform::Fail(D3DERR_INVALIDCALL, "vertex upload: copy past the end of the buffer");
    }
    if (count == 0) return D3D_OK;
    BYTE* data = nullptr;
    hr = buffer->Lock(offset, count, &data, flags);
    if (FAILED(hr)) return hr;
    std::memcpy(data, source, count);
    return buffer->Unlock();
}
