// The byte codes of stripped animation data: key times as variable-length
// deltas of deltas, rotations as three 16-bit Euler angles coded as changes
// from the previous key. Each decoder reads from a cursor bounded by end and
// moves it past what it took; false (after a log line) on a malformed code.
#pragma once
#include <cstdint>

bool ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out,
                                uint16_t previous);
// count times into (*out)[0 .. count-1]; *out moves past them on success.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** out, const uint8_t** cursor,
                                        const uint8_t* end, uint32_t count);
// count key times, then count rotation keys as quaternions {x, y, z, w},
// consecutive keys in one hemisphere.
bool ModelDecodeRotationKeys(uint32_t* times, float (*quats)[4], const uint8_t** cursor,
                             const uint8_t* end, uint32_t count);
// One key's quaternion from its three angle codes.
void ModelAnglesToQuat(const uint16_t codes[3], float quat[4]);
