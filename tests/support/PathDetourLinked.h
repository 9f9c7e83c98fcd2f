// One plane of an imported path as a linked Detour navigation mesh, so that
// routes can be checked and timed against Detour's findPath and
// findStraightPath on the same polygons. Each trapezoid's horizontal edges
// are split at its neighbours' edge ends, so that neighbours share whole
// edges; the trapezoid becomes one polygon, or a chain of convex pieces
// where it needs more than six corners. Only the links our search walks are
// made (neighbours across horizontal edges); sides are borders. Corners keep
// their exact positions: the tile is built from quantised corners and its
// float vertices are then overwritten.
#pragma once
#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "PathDetour.h"

struct PathDetourLinked : PathDetour {
    dtPolyRef       base = 0;
    // Per trapezoid of the plane: its pieces' top and bottom points (left to
    // right) and the polygon number of its first piece.
    struct Trap {
        std::vector<float>    top, bottom;
        std::vector<uint32_t> topCut, bottomCut;  // piece k spans points cut[k]..cut[k+1]
        uint32_t              firstPoly = 0;
    };
    std::vector<Trap>     traps;
    std::vector<uint32_t> trapOfPoly;
    const PathMap*        plane = nullptr;

    uint32_t Pieces(uint32_t t) const { return uint32_t(traps[t].topCut.size() - 1); }
    dtPolyRef Ref(uint32_t poly) const { return base | dtPolyRef(poly); }
    uint32_t TrapOf(const PathTrapezoid* t) const { return uint32_t(t - plane->trapezoids); }

    // The piece of trapezoid t whose top (or bottom) holds x0..x1.
    uint32_t PieceAt(uint32_t t, bool top, float x0, float x1) const {
        const Trap& z   = traps[t];
        const auto& pts = top ? z.top : z.bottom;
        const auto& cut = top ? z.topCut : z.bottomCut;
        for (uint32_t k = 0; k + 1 < cut.size(); ++k)
            if (pts[cut[k]] <= x0 && x1 <= pts[cut[k + 1]] && pts[cut[k]] < pts[cut[k + 1]])
                return k;
        return 0;
    }

    // The polygons along a chain of trapezoids joined by horizontal edges,
    // from the piece holding `from` to the piece holding `to`.
    std::vector<dtPolyRef> Polys(const std::vector<const PathTrapezoid*>& chain, Vec2 from,
                                 Vec2 to) const {
        std::vector<dtPolyRef> out;
        auto                   pieceOf = [&](uint32_t t, Vec2 p) {
            const PathTrapezoid& z = plane->trapezoids[t];
            float u = z.yTop == z.yBottom ? 0.5f : (p.y - z.yBottom) / (z.yTop - z.yBottom);
            for (uint32_t k = 0; k < Pieces(t); ++k) {
                // The piece's right cut at p's height.
                const Trap& q  = traps[t];
                float       xr = q.bottom[q.bottomCut[k + 1]] +
                           u * (q.top[q.topCut[k + 1]] - q.bottom[q.bottomCut[k + 1]]);
                if (p.x <= xr)
                    return k;
            }
            return Pieces(t) - 1;
        };
        uint32_t entry = 0;
        for (size_t i = 0; i < chain.size(); ++i) {
            uint32_t t = TrapOf(chain[i]);
            if (i == 0)
                entry = pieceOf(t, from);
            uint32_t exit;
            uint32_t nextEntry = 0;
            if (i + 1 == chain.size()) {
                exit = pieceOf(t, to);
            } else {
                const PathTrapezoid& c  = *chain[i];
                const PathTrapezoid& d  = *chain[i + 1];
                uint32_t             dn = TrapOf(chain[i + 1]);
                bool                 up = &d == c.above[0] || &d == c.above[1];
                float x0 = up ? std::max(c.xTopLeft, d.xBottomLeft) : std::max(c.xBottomLeft, d.xTopLeft);
                float x1 = up ? std::min(c.xTopRight, d.xBottomRight) : std::min(c.xBottomRight, d.xTopRight);
                // The first sub-segment of the window decides the pieces.
                const Trap& q   = traps[t];
                const auto& pts = up ? q.top : q.bottom;
                float       end = x1;
                for (float x : pts)
                    if (x > x0 && x < end)
                        end = x;
                exit      = PieceAt(t, up, x0, end);
                nextEntry = PieceAt(dn, !up, x0, end);
            }
            for (uint32_t k = entry;; k += exit > entry ? 1 : 0, k -= exit < entry ? 1 : 0) {
                out.push_back(Ref(traps[t].firstPoly + k));
                if (k == exit)
                    break;
            }
            entry = nextEntry;
        }
        return out;
    }
};

inline bool PathDetourBuildLinked(const PathState* path, uint32_t planeIndex,
                                  PathDetourLinked* out) {
    const PathMap&  m   = path->staticData->map[planeIndex];
    const GridRect& r   = path->staticData->rect;
    constexpr int   NVP = DT_VERTS_PER_POLYGON;
    out->plane          = &m;
    out->traps.resize(m.trapezoidCount);
    // Split points and pieces.
    uint32_t polyCount = 0;
    float    minX = r.x0, minY = r.y0, maxX = r.x1, maxY = r.y1;
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid&    t = m.trapezoids[i];
        PathDetourLinked::Trap& z = out->traps[i];
        auto split = [](float lo, float hi, PathTrapezoid* const nb[2], bool top) {
            std::vector<float> pts = {lo};
            for (int k = 0; k < 2; ++k)
                if (nb[k])
                    for (float x : {top ? nb[k]->xBottomLeft : nb[k]->xTopLeft,
                                    top ? nb[k]->xBottomRight : nb[k]->xTopRight})
                        if (x > lo && x < hi)
                            pts.push_back(x);
            pts.push_back(hi);
            std::sort(pts.begin(), pts.end());
            pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
            return pts;
        };
        z.top     = split(t.xTopLeft, t.xTopRight, t.above, true);
        z.bottom  = split(t.xBottomLeft, t.xBottomRight, t.below, false);
        uint32_t mt = uint32_t(z.top.size() - 1), mb = uint32_t(z.bottom.size() - 1);
        uint32_t pieces = std::max({(mt + 1) / 2, (mb + 1) / 2, 1u});
        for (uint32_t k = 0; k <= pieces; ++k) {
            z.topCut.push_back(k == pieces ? mt : std::min(2 * k, mt));
            z.bottomCut.push_back(k == pieces ? mb : std::min(2 * k, mb));
        }
        z.firstPoly = polyCount;
        polyCount += pieces;
        for (uint32_t k = 0; k < pieces; ++k)
            out->trapOfPoly.push_back(i);
        minX = std::min({minX, t.xTopLeft, t.xBottomLeft});
        maxX = std::max({maxX, t.xTopRight, t.xBottomRight});
        minY = std::min(minY, t.yBottom);
        maxY = std::max(maxY, t.yTop);
    }
    // Corners, shared by exact position.
    std::map<std::pair<float, float>, uint16_t> index;
    std::vector<float>                          exact;
    std::vector<uint16_t>                       verts;
    float cs = std::max(maxX - minX, maxY - minY) / 60000.0f;
    bool  tooMany = false;
    auto  corner = [&](float x, float y) -> uint16_t {
        auto key   = std::make_pair(x, y);
        auto found = index.find(key);
        if (found != index.end())
            return found->second;
        if (index.size() >= 0xFFFE) {
            tooMany = true;
            return 0;
        }
        uint16_t n = uint16_t(index.size());
        index.emplace(key, n);
        exact.insert(exact.end(), {x, 0, y});
        verts.insert(verts.end(), {uint16_t(std::lround((x - minX) / cs)), 0,
                                   uint16_t(std::lround((y - minY) / cs))});
        return n;
    };
    std::vector<uint16_t> polys(size_t(polyCount) * 2 * NVP, 0xFFFF);
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid&          t = m.trapezoids[i];
        const PathDetourLinked::Trap& z = out->traps[i];
        for (uint32_t k = 0; k + 1 < z.topCut.size(); ++k) {
            // The ring: bottom left to right, then top right to left. Each
            // edge remembers what lies across it.
            struct Corner {
                float    x, y;
                uint16_t across;
            };
            std::vector<Corner> ring;
            uint32_t            piece = z.firstPoly + k;
            auto across = [&](bool top, float x0, float x1) -> uint16_t {
                PathTrapezoid* const* nb = top ? t.above : t.below;
                for (int n = 0; n < 2; ++n) {
                    if (!nb[n])
                        continue;
                    float lo = top ? nb[n]->xBottomLeft : nb[n]->xTopLeft;
                    float hi = top ? nb[n]->xBottomRight : nb[n]->xTopRight;
                    if (lo <= x0 && x1 <= hi) {
                        uint32_t other = out->TrapOf(nb[n]);
                        return uint16_t(out->traps[other].firstPoly +
                                        out->PieceAt(other, !top, x0, x1));
                    }
                }
                return 0x800F;
            };
            // A piece without area (the build leaves trapezoids of no height
            // or no width) is lifted by a thousandth so that Detour takes it.
            std::vector<Corner> clean;
            for (float nudge : {0.0f, 0.001f, 0.01f, 0.05f}) {
                ring.clear();
                clean.clear();
                float yTop = t.yTop + nudge;
                for (uint32_t j = z.bottomCut[k]; j <= z.bottomCut[k + 1]; ++j) {
                    bool last = j == z.bottomCut[k + 1];
                    ring.push_back({z.bottom[j], t.yBottom,
                                    last ? uint16_t(k + 1 < z.topCut.size() - 1 ? piece + 1 : 0x800F)
                                         : across(false, z.bottom[j], z.bottom[j + 1])});
                }
                for (uint32_t j = z.topCut[k + 1] + 1; j-- > z.topCut[k];) {
                    bool  last = j == z.topCut[k];
                    float x    = z.top[j] + (j == z.topCut[k + 1] ? nudge : 0);
                    ring.push_back({x, yTop,
                                    last ? uint16_t(k > 0 ? piece - 1 : 0x800F)
                                         : across(true, z.top[j - 1], z.top[j])});
                }
                // Drop repeated corners (a top or bottom of one point).
                for (const Corner& c : ring)
                    if (clean.empty() || c.x != clean.back().x || c.y != clean.back().y)
                        clean.push_back(c);
                    else
                        clean.back().across = c.across;
                while (clean.size() > 1 && clean.back().x == clean[0].x &&
                       clean.back().y == clean[0].y)
                    clean.pop_back();
                if (clean.size() >= 3)
                    break;
            }
            if (clean.size() > size_t(NVP) || clean.size() < 3) {
                std::printf("trapezoid %u piece %u: %zu corners\n", i, k, clean.size());
                return false;
            }
            // Detour winds the other way round: reversed, each edge keeps
            // what lies across it.
            uint16_t* p = &polys[size_t(piece) * 2 * NVP];
            size_t    n = clean.size();
            for (size_t j = 0; j < n; ++j) {
                const Corner& c = clean[n - 1 - j];
                p[j]            = corner(c.x, c.y);
                p[NVP + j]      = clean[(2 * n - 2 - j) % n].across;
            }
        }
    }
    if (tooMany) {
        std::printf("more than 65534 corners\n");
        return false;
    }
    std::vector<uint16_t> flags(polyCount, 1);
    std::vector<uint8_t>  areas(polyCount, 0);
    dtNavMeshCreateParams create = {};
    create.verts          = verts.data();
    create.vertCount      = int(verts.size() / 3);
    create.polys          = polys.data();
    create.polyFlags      = flags.data();
    create.polyAreas      = areas.data();
    create.polyCount      = int(polyCount);
    create.nvp            = NVP;
    create.walkableHeight = 2;
    create.walkableRadius = 0;
    create.walkableClimb  = 1;
    create.bmin[0]        = minX;
    create.bmin[1]        = 0;
    create.bmin[2]        = minY;
    create.bmax[0]        = maxX;
    create.bmax[1]        = 1;
    create.bmax[2]        = maxY;
    create.cs             = cs;
    create.ch             = 0.5f;
    create.buildBvTree    = true;
    unsigned char* data   = nullptr;
    int            bytes  = 0;
    if (!dtCreateNavMeshData(&create, &data, &bytes))
        return false;
    float* tileVerts = reinterpret_cast<float*>(data + dtAlign4(sizeof(dtMeshHeader)));
    std::copy(exact.begin(), exact.end(), tileVerts);
    out->mesh              = dtAllocNavMesh();
    dtNavMeshParams params = {};
    params.orig[0]         = minX;
    params.orig[2]         = minY;
    params.tileWidth       = maxX - minX + 1;
    params.tileHeight      = maxY - minY + 1;
    params.maxTiles        = 1;
    params.maxPolys        = int(polyCount);
    if (dtStatusFailed(out->mesh->init(&params))) {
        dtFree(data);
        return false;
    }
    dtTileRef tile = 0;
    if (dtStatusFailed(out->mesh->addTile(data, bytes, DT_TILE_FREE_DATA, 0, &tile))) {
        dtFree(data);
        return false;
    }
    out->base  = out->mesh->getPolyRefBase(out->mesh->getTileByRef(tile));
    out->query = dtAllocNavMeshQuery();
    return !dtStatusFailed(out->query->init(out->mesh, 65535));
}
