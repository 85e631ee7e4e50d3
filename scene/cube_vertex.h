// The system's vertex record, exactly as the device reads it from the vertex buffer.
#pragma once

#include <cstddef>

#include "platform/records/d3d8constants.h"

struct CubeVertex {
    float X, Y, Z;     // position, object space
    float NX, NY, NZ;  // normal
    float TU, TV;      // texture coordinates
};

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1: the device expects exactly the fields above.
inline constexpr DWORD CubeVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

static_assert(CubeVertexFormat == 274);
static_assert(sizeof(CubeVertex) == 32);
static_assert(offsetof(CubeVertex, NX) == 12 && offsetof(CubeVertex, TU) == 24 &&
              offsetof(CubeVertex, TV) == 28);
