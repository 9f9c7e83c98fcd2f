/*
 * Turns a countdown into wedge triangles and keeps them in a dynamic vertex set that a model draws
 * from. Set, Advance and CreateModel each change the clock's state and then call Rebuild, which
 * gets the points from GmClockWedge and writes them into m_vertices. CreateModel builds its model
 * on the geometry of that same vertex set, so later rebuilds write to what the model already uses.
 * The clocks share one material, counted by s_count: the first constructor builds it and the last
 * destructor closes it.
 */
#include "Client/Ui/Game/GmClock.h"

#include <cmath>
#include <numbers>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr float     PI                   = std::numbers::pi_v<float>;
constexpr ColorArgb CLOCK_COLOR          = 0xA0000000;
constexpr uint32_t  CLOCK_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t  CLOCK_RENDER_GROUP   = 6;
constexpr uint32_t  CLOCK_FVF            = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

enum Side : uint32_t { LEFT, BOTTOM, RIGHT, TOP };

// limit is the angle in radians at which the side ends, and tangent is the tangent of that same
// angle, stored as an exact number rather than computed.
struct Stop {
    float    limit;
    float    tangent;
    uint32_t side;
};
// Each side's stop at its clockwise end: the square's corners, then the top
// centre where the hand started.
constexpr Stop STOPS[] = {
    {PI / 4, 1, TOP}, {3 * PI / 4, -1, RIGHT}, {5 * PI / 4, 1, BOTTOM}, {7 * PI / 4, -1, LEFT}, {2 * PI, 0, TOP},
};
constexpr uint32_t STOP_COUNT = sizeof(STOPS) / sizeof(STOPS[0]);

struct ClockVertex {
    float     x, y, z;
    ColorArgb color;
    float     u, v;
};

HGrMaterial s_material;
uint32_t    s_count;

bool RectIsValid(const Rect& r) {
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

// Where the hand at tangent t meets a side of the rectangle.
void SidePoint(const Rect& r, uint32_t side, float t, float out[2]) {
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const float hw = (r.x1 - r.x0) / 2, hh = (r.y1 - r.y0) / 2;
    // Only the left and right sides divide by t. The hand is at least 45 degrees from vertical
    // there, so t cannot be near 0.
    switch (side) {
        case LEFT:
            out[0] = r.x0, out[1] = cy - hw / t;
            return;
        case BOTTOM:
            out[0] = cx - hh * t, out[1] = r.y0;
            return;
        case RIGHT:
            out[0] = r.x1, out[1] = cy + hw / t;
            return;
        case TOP:
            out[0] = cx + hh * t, out[1] = r.y1;
            return;
        default:
            NO_VALID_CASE(side);
    }
}

}  // namespace

uint32_t GmClockWedge(float elapsed, float seconds, const Rect& rect, float (*points)[2]) {
    const float angle = elapsed / seconds * 2 * PI;
    // A side is passed once the angle reaches its limit. With elapsed equal to seconds the angle
    // is 2 * PI, which passes all five stops and returns 0; a NaN angle from 0 / 0 fails the
    // comparison and ends the same way.
    uint32_t    first = 0;
    while (first < STOP_COUNT && !(STOPS[first].limit > angle))
        ++first;
    if (first == STOP_COUNT)
        return 0;
    ASSERTMSG(RectIsValid(rect), "MathRectIsValid(rect)");
    const float centre[2] = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    float       edge[2];
    SidePoint(rect, STOPS[first].side, std::tan(angle), edge);
    uint32_t n = 0;
    // A quarter of the way through, the angle is PI / 2, first is 1 and the edge starts halfway
    // down the right side: four triangles, 12 points. At elapsed 0 all five stops run and fill 15
    // points, so the caller's array needs GM_CLOCK_MAX_VERTICES entries.
    for (uint32_t s = first; s < STOP_COUNT; ++s) {
        float next[2];
        SidePoint(rect, STOPS[s].side, STOPS[s].tangent, next);
        for (const float* p : {centre, static_cast<const float*>(edge), static_cast<const float*>(next)}) {
            points[n][0] = p[0];
            points[n][1] = p[1];
            ++n;
        }
        edge[0] = next[0];
        edge[1] = next[1];
    }
    return n;
}

GmClock::GmClock(float seconds) : m_seconds(seconds) {
    m_vertices = GrDynasetCreate(CLOCK_FVF, 0);
    if (s_count++ == 0)
        s_material = GrBuildColorMaterial(&CLOCK_COLOR, CLOCK_MATERIAL_FLAGS, 0);
}

GmClock::~GmClock() {
    HandleClose(HandleRecOf(m_vertices));
    ASSERTMSG(s_count, "s_count");
    if (--s_count == 0) {
        HandleClose(HandleRecOf(s_material));
        s_material = nullptr;
    }
}

void GmClock::Set(float elapsed, float seconds) {
    ASSERTMSG(elapsed <= seconds, "elapsedSeconds <= seconds");
    m_elapsed = elapsed;
    m_seconds = seconds;
    Rebuild();
}

bool GmClock::Advance(float dt) {
    // Clamped so that elapsed stops exactly at m_seconds, which makes the return value false and
    // the wedge empty.
    m_elapsed = std::fmin(m_seconds, m_elapsed + dt);
    Rebuild();
    return m_elapsed < m_seconds;
}

HGrModel GmClock::CreateModel(const Rect& rect) {
    m_rect = rect;
    Rebuild();
    const HGrGeometry geometry = GrGeometryOf(m_vertices);
    HGrModel          model    = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    ASSERTMSG(model, "model");
    // The push and pop keep the caller's world transform intact while the model is given an
    // identity one.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetRenderGroup(model, CLOCK_RENDER_GROUP);
    return model;
}

// Before the model is made the rectangle is empty: every point of the wedge
// then lies at its centre.
void GmClock::Rebuild() {
    float          points[GM_CLOCK_MAX_VERTICES][2];
    const uint32_t n = GmClockWedge(m_elapsed, m_seconds, m_rect, points);
    if (!n)
        return;
    auto* v = static_cast<ClockVertex*>(GrDynasetLockVertices(m_vertices, n));
    // White vertices and one fixed texture coordinate: the dark tint comes from the shared
    // material's colour.
    for (uint32_t i = 0; i < n; ++i)
        v[i] = {points[i][0], points[i][1], 0, 0xFFFFFFFF, 0.5f, 0.5f};
    GrDynasetUnlockVertices(m_vertices, {m_rect.x0, m_rect.y0, 0}, {m_rect.x1, m_rect.y1, 0});
}
