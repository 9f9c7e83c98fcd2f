// The trapezoidation of one path map on segment soups: crossings, collinear
// overlaps, near-horizontal segments and shared ends, with start points taken
// from the data. A plane is built or refused with a log line; nothing may
// reach an assertion.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Map/Path/PathBuild.h"

namespace {

struct Bytes {
    const uint8_t* p;
    const uint8_t* end;
    bool           More() const { return p < end; }
    uint8_t        U8() { return p < end ? *p++ : 0; }
    int16_t        S16() { return int16_t(U8() | U8() << 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    Bytes                       in{data, data + size};
    std::vector<PathSegment>    segs;
    std::vector<PathBuildStart> starts;
    while (in.More() && segs.size() < 600) {
        uint8_t op = in.U8();
        double  x0 = in.S16() / 8.0, y0 = in.S16() / 8.0;
        double  x1 = in.S16() / 8.0, y1 = in.S16() / 8.0;
        switch (op % 6) {
            case 1: y1 = y0 + (op >> 3) / 1000.0; break;  // near horizontal
            case 2:
                if (!segs.empty()) {  // collinear with the last one
                    const PathSegment& s = segs.back();
                    double             a = int8_t(op) / 32.0, b = a + (op & 7) / 4.0 + 0.25;
                    x0 = s.x0 + a * s.dx, y0 = s.y0 + a * s.dy;
                    x1 = s.x0 + b * s.dx, y1 = s.y0 + b * s.dy;
                }
                break;
            case 3:
                if (!segs.empty()) {  // from the last one's end
                    x0 = segs.back().x1;
                    y0 = segs.back().y1;
                }
                break;
            case 4: starts.push_back({x0, y0, 0}); continue;
            default: break;
        }
        if (y1 > y0 || (y1 == y0 && x1 > x0)) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        if (x0 == x1 && y0 == y1)
            continue;
        segs.push_back({x0, y0, x1, y1, x1 - x0, y1 - y0, 0, -1});
    }
    PathExtentTable extents;
    TArray<uint8_t> out;
    PathMapBuildOne(MAP_STAGE_BLOAT, 0, segs.data(), uint32_t(segs.size()), nullptr, 0,
                    starts.data(), uint32_t(starts.size()), nullptr, &extents, &out);
    return 0;
}
