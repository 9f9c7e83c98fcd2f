// Vertex formats (GrFvf words) as GL vertex attributes: one attribute per
// component at consecutive locations from 0, in the format word's field order,
// the tangent frame taking three.
#pragma once
#include <cstdint>

// Enables and points the attributes of the vertex array object bound now,
// at `offset` into its buffer. `enabled` is that array object's count of
// enabled attributes: attributes past the new format's are disabled, since an
// array left enabled past its buffer reads out of bounds.
void     IGlFvfSetAttribPointers(uint32_t fvf, uintptr_t offset, uint32_t* enabled);
// The location of a component of the format (the bit of the component).
uint32_t IGlFvfGetAttribIndex(uint32_t fvf, uint32_t bit);
// Bytes of one vertex as the attributes lay it out.
uint32_t IGlFvfGetStride(uint32_t fvf);
