// The floor of the game view's frame as kv drew it standing in the world:
// the agent scene (the set's map, a player's character and the set's
// monster, made in the calling process where kv's character stood) drawn
// from kv's standing camera (its log line "The standing frame's camera":
// eye, target and field of view) at the given size, its draws written down
// once and drawn again by plain GL ES 3 (support/GlSceneFloor), each frame
// ended with glFinish. A test and the road's benchmark set kv's frame times
// beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The floor's frame in milliseconds (the median of 15), with its number of
// draws; negative with the reason when the log has no camera line or the
// scene does not load.
double KvStandingViewFloorMs(const std::string& kvLog, int32_t width, int32_t height, size_t* draws, std::string* why);
