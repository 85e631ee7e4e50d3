// The vertex-buffer upload: bounded copies, refused past the buffer's end.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d8/resources.h"
#include "platform/d3dx8/d3dx8.h"

namespace {

// Uploads a 64-byte source into a 64-byte buffer at several ranges and checks both the result code
// and the bytes left behind, then tries a null buffer.
TEST(VertexUpload, CopiesInsideTheBufferAndRefusesPastItsEnd) {
    struct Case {
        UINT offset, count;
        HRESULT expected;
    };
    // 60 + 4 ends exactly at 64 and passes; 61 + 4 is one byte over. 0xFFFFFFF0 + 0x20 wraps to
    // 0x10, which a 32-bit sum would accept.
    const Case cases[] = {
        {0, 64, D3D_OK},
        {60, 4, D3D_OK},
        {0, 0, D3D_OK},
        {61, 4, D3DERR_INVALIDCALL},
        {0, 65, D3DERR_INVALIDCALL},
        {0xFFFFFFF0u, 0x20, D3DERR_INVALIDCALL},  // offset + count wraps in 32 bits
    };
    std::vector<BYTE> source(64);
    // Values 1 to 64 are distinct and never zero, so a shifted or stray copy shows.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i + 1);

    for (const Case& c : cases) {
        // A new buffer per case keeps earlier uploads out of the all-zero check.
        auto buffer = std::make_shared<MemoryVertexBuffer>(64, 0, 274, D3DPOOL_DEFAULT);
        EXPECT_EQ(D3DXVertexBufferUpload(buffer, c.offset, c.count, 0, source.data()), c.expected)
            << c.offset << "+" << c.count;
        const BYTE* bytes = buffer->Bytes();
        if (c.expected == D3D_OK) {
            EXPECT_TRUE(std::equal(bytes + c.offset, bytes + c.offset + c.count, source.data()));
        } else {
            EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](BYTE b) { return b == 0; }))
                << "a refused upload copies nothing";
        }
    }
}

TEST(VertexUpload, RefusesAMissingBuffer) {
    const BYTE byte = 1;
    EXPECT_EQ(D3DXVertexBufferUpload(nullptr, 0, 1, 0, &byte), D3DERR_INVALIDCALL);
}

}  // namespace
