/*
 * Flies models along arcs that are solved once at launch and then evaluated from the elapsed time,
 * so no error builds up from frame to frame. AvProjLaunch checks the flight, solves it over the
 * terrain line and puts a record on the active list; AvProjRenderAll advances each record, places
 * its model, and at the end plays the impact and moves the record to the free list for the next
 * launch. A pointer from AvProjLaunch is therefore good only until its flight ends or AvProjClear
 * runs.
 */
#include "Client/AgentView/AvProj.h"

#include <cmath>
#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvStreak.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

// Both lists link through the same AvProj::link, so a record is on one of them at a time and must
// be unlinked before it joins the other.
struct ProjLists {
    TList<AvProj>  active{offsetof(AvProj, link)};
    TList<AvProj>  free{offsetof(AvProj, link)};
    TArray<Vec3>   line;  // scratch: the terrain line while an arc is solved
    AvProjImpactFn impact      = nullptr;
    AvProjStreakFn streakStart = nullptr;
    AvProjLineFn   lineForTest = nullptr;
};

ProjLists& Projs() {
    static ProjLists s_projs;
    return s_projs;
}

bool ProjFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Closes the model but keeps the record. Its other fields stay stale on the free list, and
// AvProjLaunch overwrites each of them on reuse.
void ProjRetire(AvProj* proj) {
    ProjLists& l = Projs();
    l.active.Unlink(proj);
    ModelClose(proj->model);
    proj->model = nullptr;
    l.free.InsertTail(proj);
}

} // namespace

// Height follows z(t) = start.z + vz * t + a * t * t, with a not halved. Ending at dz after T
// seconds fixes vz = dz / T - T * a, so a alone shapes the arc. On level ground with T = 1 and a =
// 720, vz is -720 and the model is 180 units up at half time. The duration must be above 0 and the
// line must not be empty.
bool AvProjSolveArc(const Vec3& start, const Vec3& end, float duration, const TArray<Vec3>& line, AvProjArc* arc) {
    ASSERTMSG(line.Count(), "m_count");
    const uint32_t n = line.Count();
    auto dist = [&](uint32_t i) { return std::hypot(line[i].x - start.x, line[i].y - start.y); };
    const float D   = dist(n - 1);
    const float T   = duration;
    // With z pointing down the smaller value is the higher point, so the arc ends at the terrain
    // or at the end point, whichever is higher.
    const float dz  = std::fmin(line[n - 1].z - start.z, end.z - start.z);
    const float v   = D / T;
    if (v == 0)
        return false;
    float a  = AV_PROJ_ACCEL;
    float vz = dz / T - T * a;
    // An obstacle that needs more than the cap would be flown through.
    bool capped = false;
    if (T > AV_PROJ_SHORT_FLIGHT) {
        // The first and last points are left out, since the arc is fixed there. A larger a lifts
        // the arc at any moment between 0 and T, so a correction for a later point keeps the
        // earlier ones cleared.
        for (uint32_t i = 1; i + 1 < n; ++i) {
            const float d = dist(i);
            const float h = line[i].z - start.z;
            const float t = d / v;
            if ((a * t + vz) * t <= h)
                continue;
            const float A = (d - v * T) * d * T;
            if (A == 0)
                continue;
            // The a for which the arc passes exactly through this point. With v = 1000, T = 1, dz
            // = 0 and a hill of h = -300 at d = 500, A is -250000 and a becomes 1200; vz is then
            // -1200, and at t = 0.5 the height is -300.
            a      = v * (T * v * h - d * dz) / A;
            capped = capped || a > AV_PROJ_ACCEL_MAX;
            a      = std::fmin(a, AV_PROJ_ACCEL_MAX);
            vz     = dz / T - T * a;
        }
    }
    const float heading = std::atan2(end.y - start.y, end.x - start.x);
    arc->accel = a;
    arc->vz    = vz;
    arc->vx    = v * std::cos(heading);
    arc->vy    = v * std::sin(heading);
    return !capped && (arc->vx != 0 || arc->vy != 0) && std::fabs(a) <= AV_PROJ_ACCEL_MAX &&
           std::fabs(vz) <= AV_PROJ_VZ_MAX;
}

AvProj* AvProjLaunch(const char16_t modelName[], const Vec3& start, const Vec3& end, float duration,
                     uint32_t flags) {
    // The server's flight time and points reach here unchecked.
    if (!std::isfinite(duration) || !(duration > 0) || !ProjFinite(start) || !ProjFinite(end))
        return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y;
    // Compared as squares, so no root is needed; the height difference does not count towards the
    // distance.
    const float d2 = dx * dx + dy * dy;
    if (d2 > 25000000.0f || d2 < 144.0f)
        return nullptr;
    if (!ModelPreload(modelName))
        return nullptr;

    ProjLists& l = Projs();
    l.line.SetCount(0);
    if (l.lineForTest)
        l.lineForTest({start.x, start.y}, {end.x, end.y}, &l.line);
    else
        MapQueryTerrainLine({start.x, start.y}, {end.x, end.y}, &l.line);
    AvProjArc arc{};
    if (!l.line.Count() || !AvProjSolveArc(start, end, duration, l.line, &arc))
        return nullptr;

    // No record is taken and no model created until all the checks have passed, so the refusals
    // above have neither to give back.
    AvProj* proj = l.free.Head();
    if (proj)
        l.free.Unlink(proj);
    else
        proj = new AvProj{};
    proj->model       = ModelCreate(modelName, start, 2, nullptr);
    proj->start       = start;
    proj->end         = end;
    proj->duration    = duration;
    proj->vx          = arc.vx;
    proj->vy          = arc.vy;
    proj->vz          = arc.vz;
    proj->flags       = flags;
    proj->elapsed     = 0;
    proj->accel       = arc.accel;
    proj->streakClass = 0;
    ModelPlayAnim(proj->model, AV_PROJ_SEQUENCE, 6);
    // Adding at the tail keeps the active list in launch order, which AvProjFirstActive relies on.
    l.active.InsertTail(proj);
    return proj;
}

// Takes effect at the projectile's next rendered frame; class 0 stands for no streak.
void AvProjSetStreak(AvProj* proj, uint32_t streakClass) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    proj->streakClass = streakClass;
}

Vec3 AvProjPosition(const AvProj* p, float t) {
    return {p->start.x + t * p->vx, p->start.y + t * p->vy, p->start.z + t * (p->vz + t * p->accel)};
}

Vec3 AvProjForward(const AvProj* p, float t) {
    // The derivative of AvProjPosition, hence the factor 2 on the acceleration.
    Vec3 f{p->vx, p->vy, p->vz + 2 * p->accel * t};
    const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (len == 0) {
        LogMsg(LOG_ERROR, "Projectile forward: (%g,%g,%g)", double(f.x), double(f.y), double(f.z));
        return {0.57735f, 0.57735f, 0.57735f};
    }
    f = {f.x / len, f.y / len, f.z / len};
    if (p->flags & AV_PROJ_FLAG_BACKWARDS)
        f = {-f.x, -f.y, -f.z};
    return f;
}

void AvProjRenderAll(float seconds, TArray<HGrModel>* renderList) {
    ProjLists& l = Projs();
    for (AvProj* p = l.active.Head(); p;) {
        // Read before the record can retire, because ProjRetire relinks it into the free list.
        AvProj* next = l.active.Next(p);
        p->elapsed += seconds;
        if (p->elapsed > p->duration) {
            // A flight that ended during a long pause makes no late bang.
            if (p->elapsed - p->duration < 1) {
                // Evaluated at the duration, not at the elapsed time, so a long frame does not
                // carry the impact past the end of the arc.
                const Vec3 end = AvProjPosition(p, p->duration);
                if (l.impact)
                    l.impact(p->model, end);
                else
                    AvSoundPlayVoiceOnce(p->model, AV_SOUND_VOICE_IMPACT, end, false);
            }
            // Retiring comes after the impact, which still needs the open model.
            ProjRetire(p);
            p = next;
            continue;
        }
        const Vec3 pos = AvProjPosition(p, p->elapsed);
        const Vec3 fwd = AvProjForward(p, p->elapsed);
        Vec3 side, up;
        // Builds the model's up vector at right angles to the flight: flying level along x gives
        // (0, 0, -1). The cross product would vanish for a vertical flight, but AvProjSolveArc
        // refuses arcs without horizontal speed.
        MathCross3(&side, fwd, {0, 0, -1});
        MathNormalize3(&side);
        MathCross3(&up, side, fwd);
        ASSERTMSG(std::fabs(fwd.x) < HUGE_VALF, "(float)fabs(forward.x) < (float)HUGE_VAL");
        ASSERTMSG(std::fabs(fwd.y) < HUGE_VALF, "(float)fabs(forward.y) < (float)HUGE_VAL");
        ASSERTMSG(std::fabs(fwd.z) < HUGE_VALF, "(float)fabs(forward.z) < (float)HUGE_VAL");
        ASSERTMSG(std::fabs(side.x) < HUGE_VALF && std::fabs(side.y) < HUGE_VALF && std::fabs(side.z) < HUGE_VALF,
                  "(float)fabs(side) < (float)HUGE_VAL");
        ASSERTMSG(std::fabs(up.x) < HUGE_VALF && std::fabs(up.y) < HUGE_VALF && std::fabs(up.z) < HUGE_VALF,
                  "(float)fabs(up) < (float)HUGE_VAL");
        ModelSetPosition(p->model, pos, fwd, up);
        ModelUpdate(p->model, seconds, renderList, 0);
        if (p->streakClass) {
            const float left = std::fmax(p->duration - p->elapsed, 0.0f);
            if (l.streakStart)
                l.streakStart(p->streakClass, p->model, left);
            else
                AvStreakCreate(p->streakClass, p->model, left, 1, 1);
            // Started once, though the first frames passed no time.
            p->streakClass = 0;
        }
        p = next;
    }
}

void AvProjClear() {
    ProjLists& l = Projs();
    // Flying records go through the free list first, so that their models are closed and the loop
    // below deletes them along with the idle ones.
    while (AvProj* p = l.active.Head())
        ProjRetire(p);
    while (AvProj* p = l.free.Head()) {
        l.free.Unlink(p);
        delete p;
    }
    l.line.Clear();
}

uint32_t AvProjActiveCount() {
    uint32_t n = 0;
    for (AvProj* p = Projs().active.Head(); p; p = Projs().active.Next(p))
        ++n;
    return n;
}

const AvProj* AvProjFirstActive() {
    return Projs().active.Head();
}

uint32_t AvProjFreeCount() {
    uint32_t n = 0;
    for (AvProj* p = Projs().free.Head(); p; p = Projs().free.Next(p))
        ++n;
    return n;
}

void AvProjSetImpactForTest(AvProjImpactFn impact) {
    Projs().impact = impact;
}

void AvProjSetStreakStartForTest(AvProjStreakFn start) {
    Projs().streakStart = start;
}

void AvProjSetLineForTest(AvProjLineFn line) {
    Projs().lineForTest = line;
}
