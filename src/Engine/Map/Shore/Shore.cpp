/*
 * Reads chains of shore points from a map chunk and turns a chain into the vertices, indices,
 * colour and wave motion of a foam strip. ShoreLoad builds on ShoreCreate and takes records
 * through ReadChain until all are read or one is corrupt, in which case the whole shore is
 * destroyed. The shore owns its chains, and ShoreDestroy releases them after the grid.
 * ShrBuildStripData asks ShrBuildPointNormal for the direction in which to widen the strip at a
 * point. ShrWavePhases turns the clock into two phases, and ShrWaveStep turns a phase into alpha
 * and texture offset.
 */
#include "Engine/Map/Shore/Shore.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"

namespace {

constexpr uint32_t CHAIN_FIXED_BYTES = 20;  // flags, lift, alpha, frequency, count
constexpr float    TEXELS_PER_96     = 112.0f;
// White with zero alpha: the same RGB as the inner colour, so only alpha changes across the strip.
constexpr uint32_t COLOR_CLEAR       = 0x00FFFFFF;

// The names lie back to back, each ended by a NUL, with an empty name closing the list: "ab", "c",
// "" counts 2. A null list counts 0.
uint32_t CountNames(const char16_t* names) {
    uint32_t n = 0;
    for (const char16_t* p = names; p && *p; ++n)
        while (*p++) {
        }
    return n;
}

// Does not look for the end of the list, so index must be below CountNames; ReadChain checks this
// first.
const char16_t* NameAt(const char16_t* names, uint32_t index) {
    const char16_t* p = names;
    for (uint32_t i = 0; i < index; ++i)
        while (*p++) {
        }
    return p;
}

void FreeChain(ShrChain* chain) {
    delete chain;
}

// One chain record; false when it is corrupt. A chain that cannot make a
// strip is left out (*chain stays null).
bool ReadChain(MsChunkCursor* c, const char16_t* names, uint32_t nameCount, ShrChain** chain, uint32_t* dropped) {
    *chain = nullptr;
    if (c->Left() < CHAIN_FIXED_BYTES)
        return false;
    const uint32_t flags     = c->U32();
    const float    lift      = c->F32();
    const float    alpha     = c->F32();
    const float    frequency = c->F32();
    const uint32_t count     = c->U32();
    // Written as a negated range so that a NaN alpha is refused too.
    if (!(alpha >= 0.0f && alpha <= 1.0f) || count == 0)
        return false;
    // Eight bytes a point plus the texture index behind them. The 64-bit product matters:
    // 0x20000000 points times 8 would wrap to 0 in 32 bits.
    if (c->Left() < uint64_t(count) * 8 + 4)
        return false;
    // The index follows the points, so they are stepped over now and read later. All checks that
    // can fail thus come before the allocation, and no failure has a chain to free.
    const uint8_t* pointBytes = c->p;
    c->p += uint64_t(count) * 8;
    const uint32_t index = c->U32();
    if (index >= nameCount)
        return false;
    // The record has been read to its end by now, so the cursor already stands at the next one.
    if (count < 2) {
        ++*dropped;
        return true;
    }
    ShrChain* s  = new ShrChain;
    s->frequency = frequency;
    s->lift      = lift;
    s->loop      = flags & 1;
    s->alpha     = alpha;
    s->points.SetCount(count);
    MsChunkCursor pc{pointBytes, pointBytes + uint64_t(count) * 8};
    for (uint32_t i = 0; i < count; ++i) {
        ShrPoint& p = s->points[i];
        p.x         = pc.F32();
        p.y         = pc.F32();
        // Seeds the box from the first point; the default zeros would otherwise stretch it to the
        // origin.
        if (i == 0) {
            s->bounds[0] = s->bounds[2] = p.x;
            s->bounds[1] = s->bounds[3] = p.y;
        }
        s->bounds[0] = std::fmin(s->bounds[0], p.x);
        s->bounds[1] = std::fmin(s->bounds[1], p.y);
        s->bounds[2] = std::fmax(s->bounds[2], p.x);
        s->bounds[3] = std::fmax(s->bounds[3], p.y);
    }
    const char16_t* name = NameAt(names, index);
    for (const char16_t* p = name;; ++p) {
        s->texture.Add(*p);
        if (!*p)
            break;
    }
    *chain = s;
    return true;
}

bool Inside(const float r[4], const ShrPoint& p) {
    return r[0] <= p.x && p.x < r[2] && r[1] <= p.y && p.y < r[3];
}

}  // namespace

// For a rectangle of {0, 0, 6144, 3072}, the last camera is placed at (-6144, 6144), one map width
// west and one height north, and the range is 2 by 1 chunks.
CShore* ShoreCreate(const float rect[4]) {
    CShore* s = new CShore;
    for (int i = 0; i < 4; ++i)
        s->rect[i] = rect[i];
    // Outside the map, so that the first update always moves the grid.
    s->map.lastCamera[0] = 2 * rect[0] - rect[2];
    s->map.lastCamera[1] = 2 * rect[3] - rect[1];
    s->map.range[2]      = int32_t(std::lround((rect[2] - rect[0]) / SHORE_CHUNK_SIZE));
    s->map.range[3]      = int32_t(std::lround((rect[3] - rect[1]) / SHORE_CHUNK_SIZE));
    return s;
}

CShore* ShoreLoad(const float rect[4], uint32_t size, const uint8_t* data, const char16_t* names) {
    ASSERTMSG(!size || data, "!bloatDataLength || bloatData");
    CShore*        s = ShoreCreate(rect);
    MsChunkCursor  c{data, data + (data ? size : 0)};
    const uint32_t nameCount = CountNames(names);
    uint32_t       dropped   = 0;
    // The order of the tests is the order of the reads: 12 bytes must be there for magic, version
    // and count. Null data gives an empty cursor and fails here.
    bool ok = c.Left() >= 12 && c.U32() == SHORE_MAGIC && c.U32() == SHORE_VERSION;
    if (ok) {
        const uint32_t count = c.U32();
        for (uint32_t i = 0; ok && i < count; ++i) {
            ShrChain* chain = nullptr;
            ok              = ReadChain(&c, names, nameCount, &chain, &dropped);
            // Stays null for a one-point chain, which does not end the loop.
            if (chain)
                s->chains.Add(chain);
        }
    }
    if (ok) {
        const uint8_t* cursor = c.p;
        ok = MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, c.end, SHORE_TAG_END, nullptr);
    }
    if (!ok) {
        ShoreDestroy(s);
        return nullptr;
    }
    if (dropped)
        LogMsg(LOG_ERROR, "Shore: %u chains of one point dropped (a strip needs two)", dropped);
    return s;
}

// Also the way out for a load that failed halfway, when only some of the chains have been added.
void ShoreDestroy(CShore* shore) {
    if (!shore)
        return;
    ShoreFreeGrid(shore);
    for (ShrChain* chain : shore->chains)
        FreeChain(chain);
    delete shore;
}

void ShoreSetLight(CShore* shore, const float lightDir[3], const uint8_t diffuse[3], float diffuseIntensity,
                   const uint8_t ambient[3], float ambientIntensity) {
    ASSERTMSG(shore, "shore");
    // Only the z part of the direction scales the diffuse light. With z 0.5, diffuse 255 at
    // intensity 1 and no ambient, the byte is floor(127.5) = 127.
    const float e = lightDir[2];
    for (int i = 0; i < 3; ++i) {
        const float d = float(diffuse[i]) / 255.0f * diffuseIntensity;
        const float m = float(ambient[i]) / 255.0f * ambientIntensity;
        const float v = std::floor((e * d + m) * 255.0f);
        // A light from below (or a negative intensity) gives no colour, not a wrapped byte.
        shore->color[i] = uint8_t(v >= 255.0f ? 255.0f : v > 0.0f ? v : 0.0f);
        shore->lightDir[i] = lightDir[i];
    }
}

// Alpha starts at 127, is still 127 at phase 0.25, and climbs late to 229 at 0.5, where both
// halves meet without a jump; it reaches 0 at phase 1. The offset goes from -1 up to 0.0625 and
// back to about -0.25.
ShrWave ShrWaveStep(double c) {
    double alpha, s;
    if (c < 0.5) {
        alpha = std::pow(2 * c, 8) * 0.4 + 0.5;
        s     = std::sin(c * M_PI);
    } else {
        alpha = std::cos((c - 0.5) * M_PI) * 0.9;
        s     = std::cos((c - 0.5) * M_PI / 2);
    }
    const double a = std::floor(alpha * 255);
    return {uint8_t(a >= 255 ? 255 : a > 0 ? a : 0), float(s * 1.0625 - 1.0)};
}

void ShrWavePhases(double clock, float period, double* phaseA, double* phaseB) {
    // A still wave has period 0, which must not reach the division; 0.5 is the top of the wave.
    if (period == 0) {
        *phaseA = *phaseB = 0.5;
        return;
    }
    const double v = period;
    // With clock 7 and period 4, a is 1.75 and b is 2.25, giving phases 0.75 and 0.25. Taking off
    // the floor keeps a negative clock within range as well.
    const double a = clock / v, b = (clock + v / 2) / v;
    *phaseA = a - std::floor(a);
    *phaseB = b - std::floor(b);
}

void ShrBuildPointNormal(ShrPoint* out, uint32_t count, const ShrPoint* points, bool loop, uint32_t index) {
    ASSERTMSG(points, "points");
    ASSERTMSG(loop || index < count, "loop || index < pointCount");
    const int64_t n = count;
    const int64_t i = loop ? int64_t(index % count) : int64_t(index);
    const int64_t k = loop && count < 8 ? 1 : 2;
    double        sx = 0, sy = 0;
    // Segment j runs from point j to j + 1, so k = 2 takes two segments before the point and two
    // after it.
    for (int64_t j = i - k; j <= i + k - 1; ++j) {
        int64_t a = j, b = j + 1;
        if (loop) {
            // The remainder of a negative number is negative in C++, hence the added n: -1 becomes
            // n - 1.
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (a < 0 || b > n - 1) {
            continue;
        }
        // The segment (dx, dy) adds (-dy, dx) unnormalised, so longer segments weigh more: (10, 0)
        // adds (0, 10).
        sx += -(double(points[b].y) - points[a].y);
        sy += double(points[b].x) - points[a].x;
    }
    const double len = std::sqrt(sx * sx + sy * sy);
    if (!(len > 0)) {
        *out = {0, 0};
        return;
    }
    *out = {float(sx / len), float(sy / len)};
}

void ShrBuildStripData(const float rect[4], uint32_t count, const ShrPoint* points, float lift, bool loop,
                       const uint32_t textureSize[2], float alpha, std::vector<ShrVertex>* vertices,
                       std::vector<uint16_t>* indices) {
    ASSERTMSG(points, "points");
    ASSERTMSG(count >= 2, "pointCount >= 2");
    vertices->clear();
    indices->clear();
    // A texture 128 texels high makes a strip about 109.7 units wide.
    const float    width  = float(textureSize[1]) * 96.0f / TEXELS_PER_96;
    const float    zi     = lift - 1.0f;
    const float    zo     = (lift - 1.0f) / 2.0f;
    const uint32_t inner  = uint32_t(std::floor(alpha * 255.0f)) << 24 | 0xFFFFFF;
    const uint32_t segs   = loop ? count : count - 1;
    // For a texture 112 texels wide, u grows by 1 every 96 units.
    const float    uScale = TEXELS_PER_96 / 96.0f / float(textureSize[0]);
    float          u      = 0;
    bool           open   = false;  // the last segment awaits the next one's start vertices
    // Adds the outer vertex, then the inner one; the index pattern relies on this order. The outer
    // edge is clear throughout, and clear also hides the inner vertex at the two ends of an open
    // chain.
    auto put = [&](const ShrPoint& p, uint32_t index, float uu, bool clear) {
        ShrPoint nrm;
        ShrBuildPointNormal(&nrm, count, points, loop, index);
        vertices->push_back({p.x + width * nrm.x, p.y + width * nrm.y, zo, COLOR_CLEAR, uu, 1.0f});
        vertices->push_back({p.x, p.y, zi, clear ? COLOR_CLEAR : inner, uu, 0.0f});
    };
    for (uint32_t o = 0; o < segs; ++o) {
        const ShrPoint& s    = points[o];
        const uint32_t  next = o + 1 == count ? 0 : o + 1;
        const ShrPoint& e    = points[next];
        if (!Inside(rect, s))
            continue;
        // Room is needed for this segment's start and end pairs. If the previous segment is open,
        // its indices already name a pair not yet written, so that pair must be added before
        // stopping.
        if (vertices->size() + 4 > SHR_MAX_VERTICES) {
            if (open)
                put(s, o, u, !loop && o == count - 1);
            LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Shore: a strip of more than %u vertices is cut short", SHR_MAX_VERTICES);
            open = false;
            break;
        }
        const uint16_t b = uint16_t(vertices->size());
        put(s, o, u, !loop && o == 0);
        u += std::hypot(e.x - s.x, e.y - s.y) * uScale;
        // b + 2 and b + 3 do not exist yet: they come from the next segment's start or from the
        // closing put below.
        indices->insert(indices->end(), {b, uint16_t(b + 3), uint16_t(b + 1), b, uint16_t(b + 2), uint16_t(b + 3)});
        open = true;
        // If the end lies outside, the next segment will be skipped and cannot supply the shared
        // pair.
        if (o + 1 == segs || !Inside(rect, e)) {
            put(e, next, u, !loop && next == count - 1);
            open = false;
        }
    }
    // A quad whose averaged normals fold it over faces the other way.
    for (size_t t = 3; t + 2 < indices->size(); t += 6) {
        // t starts at 3 to take each quad's second triangle: outer start, outer end, inner end.
        // These are references into the vertex array, so a swap also shows in other triangles that
        // use the same vertices.
        ShrVertex& v0 = (*vertices)[(*indices)[t]];
        ShrVertex& v1 = (*vertices)[(*indices)[t + 1]];
        const ShrVertex& v2 = (*vertices)[(*indices)[t + 2]];
        const double ax = double(v2.x) - v1.x, ay = double(v2.y) - v1.y, az = double(v2.z) - v1.z;
        const double bx = double(v0.x) - v1.x, by = double(v0.y) - v1.y, bz = double(v0.z) - v1.z;
        const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // An unfolded quad has a negative nz: a segment along +x of length 10 with width w gives
        // -10w. Zero length means no facing, so such a triangle is left as it is.
        if (len > 0 && nz / len >= 0)
            std::swap(v0, v1);
    }
}
