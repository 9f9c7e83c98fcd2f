/*
 * Draws the fading ribbon a moving model leaves between its two edge points. AvStreakCreate sets
 * the rates from the class's row and puts the streak on the active list; AvStreakRenderAll then,
 * once a frame, fades the quads there are, adds the segments that have come due, uploads the
 * vertices and hands the model to the render list. Streaks are counted by reference: the list
 * holds one and a returned handle another, so a streak can leave the list and stay in memory until
 * its handle is released.
 */
#include "Client/AgentView/AvStreak.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/ConstStreak.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

// vertices and indices hold six entries a quad and quadFree one, so the three grow together with
// quads. segments counts what has been made since the start and does not fall when quads fade.
struct AvStreak {
    uint32_t              refCount = 0;
    float                 age      = 0;
    const ConstStreakRow* row      = nullptr;
    uint32_t              alpha    = 0;
    float                 createRate = 0;  // segments per second
    float                 fadeRate   = 0;  // alpha per second
    float                 fadeTime   = 0;
    float                 fadeCarry  = 0;  // the part of a step not yet taken
    float                 duration   = 0;
    HGrDynaset            dynaset    = nullptr;
    HGrModel              grModel    = nullptr;
    HGrMaterial           material   = nullptr;
    Vec3                  prev[2]{};
    // Edge points where the last segment ended; the next one starts from them, which keeps the
    // ribbon unbroken.
    Vec3                  cur[2]{};
    int32_t               newest = -1;
    // Starts inside out, so the first point sets both corners. The box only grows: faded quads do
    // not shrink it.
    Vec3                  boxMin{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    Vec3                  boxMax{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    HModel                model    = nullptr;
    uint32_t              segments = 0;
    uint32_t              quads    = 0;
    std::vector<AvStreakVertex> vertices;
    std::vector<uint8_t>  quadFree;   // per quad: on the free list
    std::vector<uint32_t> freeQuads;  // faded quads, taken last in first out
    std::vector<uint16_t> indices;
    TLink                 link;
};

namespace {

constexpr uint32_t STREAK_FLAT_COLOUR  = 0xFFC04040;
constexpr uint32_t STREAK_TEX_FLAGS    = 16;
// Blended over what lies behind, the texture times the vertex colour; both
// faces, since a ribbon turns.
constexpr uint32_t STREAK_TEX_OP       = 7;
constexpr uint32_t STREAK_LAYER_FLAGS  = 0x62;
constexpr uint32_t STREAK_MATERIAL     = GR_MATERIAL_DISABLE_CULLING;
constexpr uint32_t STREAK_SORT_ORDER   = 4;
constexpr uint32_t STREAK_RENDER_GROUP = 2;
constexpr float    STREAK_U_STEP       = 0.1f;
// 16-bit indices: a set of 6 vertices a quad holds this many quads at most.
constexpr uint32_t STREAK_MAX_QUADS = 65536 / 6;

struct StreakLists {
    TList<AvStreak> active{offsetof(AvStreak, link)};
    std::u16string  textureForTest;
};

StreakLists& Streaks() {
    static StreakLists s_streaks;
    return s_streaks;
}

bool StreakFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The model's two edge points; without them, with fallback, attachment 0
// five units up and down. A model without either has no streak (the point
// would be the world's origin).
bool StreakEdges(HModel model, uint32_t fallback, Vec3 edges[2]) {
    if (AvModelGetAttachPoints(model, AV_STREAK_EDGE_ATTACH, 2, edges))
        return true;
    Vec3 p;
    if (!fallback || !AvModelGetAttachPoint(model, 0, &p))
        return false;
    edges[0] = {p.x, p.y, p.z + 5};
    edges[1] = {p.x, p.y, p.z - 5};
    return true;
}

void StreakGrow(AvStreak* s, const Vec3& p) {
    ASSERTMSG(p.x != HUGE_VALF, "position.x != (float)HUGE_VAL");
    s->boxMin = {std::fmin(s->boxMin.x, p.x), std::fmin(s->boxMin.y, p.y), std::fmin(s->boxMin.z, p.z)};
    s->boxMax = {std::fmax(s->boxMax.x, p.x), std::fmax(s->boxMax.y, p.y), std::fmax(s->boxMax.z, p.z)};
}

Vec3 StreakLerp(const Vec3& a, const Vec3& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// The texture comes from the test's path if set, else from the row's file, else it is one flat
// colour.
void StreakBuildGraphics(AvStreak* s) {
    HGrTexture texture;
    if (!Streaks().textureForTest.empty()) {
        texture = GrTextureCreateFromFile(Streaks().textureForTest.c_str(), STREAK_TEX_FLAGS);
    } else if (s->row->file) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(s->row->file, name);
        texture = GrTextureCreateFromFile(name, STREAK_TEX_FLAGS);
    } else {
        texture = GrBuildColorTexture(STREAK_FLAT_COLOUR);
    }
    const uint32_t op = STREAK_TEX_OP, layerFlags = STREAK_LAYER_FLAGS;
    s->material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, STREAK_MATERIAL, STREAK_SORT_ORDER);
    if (texture)
        HandleClose(HandleRecOf(texture));
    s->dynaset                 = GrDynasetCreate(AV_STREAK_FVF, 0);
    const HGrGeometry geometry = GrGeometryOf(s->dynaset);
    s->grModel                 = GrModelCreate(1, &geometry, &s->material, nullptr, nullptr);
    if (s->grModel) {
        GrModelSetRenderGroup(s->grModel, STREAK_RENDER_GROUP);
        // The vertices are in world coordinates.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(s->grModel, 0);
    }
}

// Runs when the last reference goes. The model is closed before the material and vertex set it was
// built from.
void StreakDestroy(AvStreak* s) {
    ASSERTMSG(!s->refCount, "!m_refCount");
    if (s->grModel)
        GrModelClose(s->grModel);
    if (s->material)
        HandleClose(HandleRecOf(s->material));
    if (s->dynaset)
        HandleClose(HandleRecOf(s->dynaset));
    if (s->model)
        ModelClose(s->model);
    delete s;
}

// The streak may be gone on return, so callers must not touch it afterwards.
void StreakDrop(AvStreak* s) {
    ASSERTMSG(s->refCount, "prevCount");
    if (--s->refCount == 0)
        StreakDestroy(s);
}

// A quad from the free list, or a new one at the end of the set.
uint32_t StreakTakeQuad(AvStreak* s) {
    if (!s->freeQuads.empty()) {
        const uint32_t q = s->freeQuads.back();
        s->freeQuads.pop_back();
        // Must change together with the free list: a quad in use but still marked free would be
        // passed over by the fade.
        s->quadFree[q] = 0;
        return q;
    }
    const uint32_t q = s->quads++;
    s->vertices.resize(size_t(s->quads) * 6);
    s->quadFree.push_back(0);
    // A quad's indices are its own six vertices in order and stay the same on reuse. The last quad
    // allowed, 10921, takes 65526 to 65531, which still fits 16 bits.
    for (uint32_t k = 0; k < 6; ++k)
        s->indices.push_back(uint16_t(q * 6 + k));
    return q;
}

// Two triangles sharing the diagonal from a1 to b0. The colour is the row's with the full starting
// alpha. The texture runs on along the ribbon by segment number: segment 3 covers u 0.3 to 0.4, so
// ten segments span it once.
void StreakWriteQuad(AvStreak* s, uint32_t q, const Vec3 older[2], const Vec3 newer[2], uint32_t segment) {
    const uint32_t colour = (s->row->color & 0x00FFFFFF) | (s->alpha << 24);
    const float    u0     = float(segment) * STREAK_U_STEP;
    const float    u1     = u0 + STREAK_U_STEP;
    const AvStreakVertex a0{older[0].x, older[0].y, older[0].z, colour, u0, 0};
    const AvStreakVertex a1{older[1].x, older[1].y, older[1].z, colour, u0, 1};
    const AvStreakVertex b0{newer[0].x, newer[0].y, newer[0].z, colour, u1, 0};
    const AvStreakVertex b1{newer[1].x, newer[1].y, newer[1].z, colour, u1, 1};
    AvStreakVertex* v = &s->vertices[size_t(q) * 6];
    v[0] = a0, v[1] = a1, v[2] = b0;
    v[3] = b0, v[4] = a1, v[5] = b1;
}

// Fades, makes the segments due; false once the streak is dead.
bool StreakUpdate(AvStreak* s, float seconds) {
    bool alive = false;
    if (s->quads) {
        // Steps of whole alpha units: what a frame's step leaves over counts
        // toward the next, so short frames fade too.
        s->fadeCarry += seconds * s->fadeRate;
        // At 100 alpha a second and 4 ms frames the carry is 0.4, which rounds to no step; the
        // next frame makes it 0.8, which takes 1 and leaves -0.2 to be made up later.
        const float step = std::round(s->fadeCarry);
        s->fadeCarry -= step;
        const uint32_t fade = step > 255 ? 255 : step > 0 ? uint32_t(step) : 0;
        for (uint32_t q = 0; q < s->quads; ++q) {
            // Already on the free list; adding it again would hand the same quad out twice.
            if (s->quadFree[q])
                continue;
            bool visible = false;
            for (uint32_t k = 0; k < 6; ++k) {
                AvStreakVertex& v = s->vertices[size_t(q) * 6 + k];
                const uint32_t  a = v.colour >> 24;
                // Stops at zero, since an unsigned difference below it would wrap round to a
                // bright alpha.
                const uint32_t  n = a > fade ? a - fade : 0;
                v.colour          = (v.colour & 0x00FFFFFF) | (n << 24);
                visible           = visible || n;
            }
            if (visible) {
                alive = true;
                continue;
            }
            s->quadFree[q] = 1;
            s->freeQuads.push_back(q);
            // The slot may soon hold another segment, so the index must not outlive the quad.
            if (s->newest == int32_t(q))
                s->newest = -1;
        }
    }
    // A new streak has no quads to show yet and must not be taken for a faded one.
    if (!s->segments)
        alive = true;
    ASSERTMSG(seconds >= 0, "m_age >= 0.0f");
    ASSERTMSG(s->createRate >= 0.0f, "m_createRate >= 0.0f");
    s->age += seconds;
    // With 20 segments over 2 seconds the rate is 10; at age 0.35 the product 3.5 gives 3 due. The
    // row's count caps it once the duration has passed.
    const float    due    = std::floor(std::fmin(s->createRate * s->age, float(s->row->word)));
    const uint32_t target = due > 0 ? uint32_t(due) : 0;
    if (s->segments < target) {
        // A model whose points went (a change of its file) ends its streak.
        Vec3 edges[2];
        // The fallback is allowed here whatever AvStreakCreate was told. False ends the streak at
        // once, even with quads still visible.
        if (!StreakEdges(s->model, 1, edges) || !StreakFinite(edges[0]) || !StreakFinite(edges[1]))
            return false;
        // The starting edge is not the end of any segment, so it is added to the box here.
        if (!s->segments) {
            StreakGrow(s, s->cur[0]);
            StreakGrow(s, s->cur[1]);
        }
        const uint32_t n = target - s->segments;
        Vec3 older[2] = {s->cur[0], s->cur[1]};
        for (uint32_t k = 1; k <= n; ++k) {
            if (s->freeQuads.empty() && s->quads >= STREAK_MAX_QUADS)
                break;
            // Several segments due in one frame share the way moved evenly: with two, the first
            // ends halfway and the second at the model's present edge.
            const float f        = float(k) / float(n);
            const Vec3  newer[2] = {StreakLerp(s->cur[0], edges[0], f), StreakLerp(s->cur[1], edges[1], f)};
            const uint32_t q = StreakTakeQuad(s);
            StreakWriteQuad(s, q, older, newer, s->segments);
            StreakGrow(s, newer[0]);
            StreakGrow(s, newer[1]);
            s->newest = int32_t(q);
            ++s->segments;
            older[0] = newer[0], older[1] = newer[1];
        }
        // Segments past the set's room are counted as made, not drawn.
        s->segments = target;
        // Only after the loop, which measures each segment from the old cur.
        s->prev[0] = s->cur[0], s->prev[1] = s->cur[1];
        s->cur[0] = edges[0], s->cur[1] = edges[1];
        alive = true;
    }
    // Segments still to come keep it, though every quad so far has faded.
    if (s->age < s->duration)
        alive = true;
    if (s->dynaset && s->quads) {
        // Free quads are uploaded too; their alpha is zero, so they stay in the set without
        // showing.
        const uint32_t count = s->quads * 6;
        void*          dst   = GrDynasetLockVertices(s->dynaset, count);
        std::memcpy(dst, s->vertices.data(), count * sizeof(AvStreakVertex));
        GrDynasetUnlockVertices(s->dynaset, s->boxMin, s->boxMax);
        // Indices are sent only when the set has grown, as reusing a quad leaves them unchanged.
        if (GrDynasetFromHandle(s->dynaset)->GetIndexCount() != count)
            GrDynasetSetIndices(s->dynaset, count, s->indices.data());
    }
    return alive;
}

} // namespace

// Null means either that no streak was made or that bit 0 of noHandle asked for none back; in the
// second case the streak still runs on the active list.
HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t noHandle, uint32_t fallback) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    // The duration divides the segment count below, so it must be above zero.
    if (!model || !std::isfinite(duration) || !(duration > 0))
        return nullptr;
    // A flight time from the server: a minute or more would outlast what a streak may.
    if (duration >= AV_STREAK_MAX_SECONDS)
        duration = std::nextafter(AV_STREAK_MAX_SECONDS, 0.0f);
    Vec3 edges[2];
    if (!StreakEdges(model, fallback, edges) || !StreakFinite(edges[0]))
        return nullptr;
    auto* s       = new AvStreak;
    s->row        = ConstStreakGet(streakClass);
    s->alpha      = s->row->color >> 24;
    s->duration   = duration;
    s->fadeTime   = s->row->divisor;
    s->createRate = float(s->row->word) / duration;
    // An alpha of 200 with a divisor of 0.5 fades at 400 a second. Without a divisor the rate is
    // 1000 times the alpha, so a quad is gone after about a millisecond.
    s->fadeRate   = s->fadeTime > 0 ? float(s->alpha) / s->fadeTime : float(s->alpha) * 1000;
    s->cur[0] = s->prev[0] = edges[0];
    s->cur[1] = s->prev[1] = edges[1];
    // The streak's own handle, since the edge points are read on later frames; StreakDestroy
    // closes it.
    s->model      = HModel(HandleDuplicate(HandleRecOf(model)));
    // This reference belongs to the active list.
    s->refCount   = 1;
    Streaks().active.InsertTail(s);
    StreakBuildGraphics(s);
    if (noHandle & 1)
        return nullptr;
    // The caller's reference, given back through AvStreakRelease.
    ++s->refCount;
    return s;
}

// Gives up the handle only: a streak still on the active list goes on drawing until it dies.
void AvStreakRelease(HStreak streak) {
    if (streak)
        StreakDrop(streak);
}

void AvStreakRenderAll(float seconds, TArray<HGrModel>* renderList) {
    StreakLists& l = Streaks();
    for (AvStreak* s = l.active.Head(); s;) {
        // Read before the update, because dropping s may delete it along with its link.
        AvStreak* next = l.active.Next(s);
        if (!StreakUpdate(s, seconds)) {
            // Unlinked first, so the list does not point at a deleted streak.
            l.active.Unlink(s);
            StreakDrop(s);
        } else if (s->grModel && s->quads) {
            // The list's holder closes what it holds.
            renderList->Add(reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(s->grModel))));
        }
        s = next;
    }
}

// Drops the list's references. A streak whose handle is still out stays readable but is no longer
// updated or drawn.
void AvStreakClear() {
    StreakLists& l = Streaks();
    while (AvStreak* s = l.active.Head()) {
        l.active.Unlink(s);
        StreakDrop(s);
    }
}

// Reads straight through the handle, so it must not be null.
AvStreakStats AvStreakGetStats(HStreak s) {
    return {s->segments, s->quads, uint32_t(s->freeQuads.size()), s->newest, s->boxMin, s->boxMax, s->createRate,
            s->fadeRate};
}

const AvStreakVertex* AvStreakVertices(HStreak s, uint32_t* count) {
    *count = uint32_t(s->vertices.size());
    // Points into the streak's own array, faded quads included; it holds until the set grows or
    // the streak is destroyed.
    return s->vertices.data();
}

// Counts the list, so a dead streak kept by its handle is left out.
uint32_t AvStreakActiveCount() {
    uint32_t n = 0;
    for (AvStreak* s = Streaks().active.Head(); s; s = Streaks().active.Next(s))
        ++n;
    return n;
}

// The path is copied and applies to streaks created from now on; null goes back to the row's file.
void AvStreakSetTextureForTest(const char16_t path[]) {
    Streaks().textureForTest = path ? path : u"";
}
