// Contacts and detours: each copy is filed in its world's cell grid, and its
// cell, obstacle and radius events are set to the next time it crosses into
// new cells, touches a path obstacle or touches another agent. An event that
// finds a contact stops the copy, reports arrival at its target agent, or
// steps aside and tries again, at most six times per order.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"

namespace {

constexpr uint32_t MAX_DETOURS        = 6;
constexpr float    MAX_CONTACT_MS     = 60000.0f;
// Tested before the conversion to milliseconds, so that an infinite time never reaches lround.
constexpr float    MAX_OBSTACLE_S     = 536870.94f;
constexpr float    DETOUR_CLEARANCE   = 10.0f;
constexpr float    MIN_WAY_CLEAR_S    = 0.0005f;
// The cosine of 60 degrees: others count as ahead only within that angle on either side of the
// direction of movement.
constexpr float    COS_AHEAD          = 0.5f;
constexpr uint32_t DETOUR_WALK_POINTS = 4;
constexpr uint32_t NEAR_SCAN          = 0;  // who this copy saw at its last scan
constexpr uint32_t NEAR_OTHERS        = 1;  // who it last told of its movement

float Dot(const Vec2& a, const Vec2& b) {
    return a.x * b.x + a.y * b.y;
}

Vec2 Sub(const Vec2& a, const Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}

bool Moving(const CAgent* a) {
    return a->m_velocity.x != 0 || a->m_velocity.y != 0;
}

bool Blocking(const CAgent* a) {
    return (a->m_flags & AGENT_FLAG_BLOCKING) != 0;
}

bool Visible(const CAgent* a) {
    return !(a->m_flags & AGENT_FLAG_INVISIBLE);
}

float Spacing(const CAgent* a) {
    return a->m_context->def[a->m_agentDef].spacing;
}

MapRect ClipOf(const AgentCellRect& r) {
    return {r.x0 * AGENT_CELL_SIZE, r.y0 * AGENT_CELL_SIZE, r.x1 * AGENT_CELL_SIZE, r.y1 * AGENT_CELL_SIZE};
}

// The other copy's position and velocity at t, as its own update would give them.
void Predict(const CAgent* other, uint32_t t, PathPoint* at, Vec2* velocity) {
    // A copy whose stop time has come may not have run its stop event yet, so it is treated as
    // standing from that moment whichever event runs first.
    bool      arrived = other->IsMoving() && AgentTimeReached(t, other->m_timeStopMovement);
    PathPoint point   = other->GetPointAt(t);
    // CAgent::ClampToWorld, inline: the scans call this for every copy they list.
    *at       = AgentClampToWorld(other->m_context, point);
    at->hint  = point.hint;
    *velocity    = arrived ? Vec2{0, 0} : other->m_velocity;
}

// The result is the same from either side, so both copies agree on when they touch. With bounding
// radii 12 and 12 and spacing 10, two copies of one def touch at 34, result 1156. If they share a
// nonzero team, neither targets the other and their team radii are 8 and 10, they touch at 16,
// result 256.
float CombinedRadiusSq(const CAgent* a, const CAgent* b) {
    float r;
    if (a->m_agentDef != b->m_agentDef)
        r = a->m_boundingRadius + b->m_boundingRadius;
    else if (a->m_teamToken && a->m_teamToken == b->m_teamToken && a->m_targetAgent != b->GetId() &&
             b->m_targetAgent != a->GetId())
        r = 2 * std::fmin(a->m_teamRadius, b->m_teamRadius);
    else
        r = a->m_boundingRadius + b->m_boundingRadius + Spacing(a);
    return r * r;
}

// Solves for the moment when the squared distance equals radiusSq and takes the earlier root, in
// seconds. At distance 100, closing at 20 per second with radius 40: c is 8400, disc 640000, and t
// is (2000 - 800) / 400 = 3. A grazing pass, a root in the past or no relative movement means no
// contact. The caller must rule out an overlap first, as c may not be negative.
float TimeToContact(float distSq, float speedSq, float dot, float radiusSq) {
    if (speedSq == 0)
        return HUGE_VALF;
    float c = distSq - radiusSq;
    ASSERTMSG(c >= 0, "c >= 0");
    float disc = dot * dot - speedSq * c;
    if (!(disc > 0))
        return HUGE_VALF;
    float t = (-dot - std::sqrt(disc)) / speedSq;
    return t < 0 ? HUGE_VALF : t;
}

// Rounds up so that the event does not come before the contact, and gives at least 1 ms so that an
// event never lands on the current instant again. 12.3 becomes 13, and infinity becomes the cap.
uint32_t DelayOf(float ms) {
    ms = std::ceil(std::fmin(ms, MAX_CONTACT_MS));
    return ms < 1 ? 1 : uint32_t(ms);
}

uint32_t ContactDelay(float seconds) {
    return DelayOf(seconds * 1000.0f);
}

// Calls visit(id) for every id of `now`, or only for those not in `before`.
template <class Visit>
void ForEachId(const BitArray& now, const BitArray* before, Visit visit) {
    // Ids come in ascending order. The current word is held in a local, but the array is read
    // again for the next one, so a visitor that refills it has to return false.
    for (uint32_t w = 0; w < now.Count(); ++w) {
        uint32_t bits = now[w];
        // The older set may be shorter, since trailing zero words are dropped; ids past its end
        // count as new.
        if (before && w < before->Count())
            bits &= ~(*before)[w];
        while (bits) {
            uint32_t b = uint32_t(__builtin_ctz(bits));
            bits &= bits - 1;
            if (!visit(w * 32 + b))
                return;
        }
    }
}

// Detour directions, way checks and the detour offset use the fast roots, as
// the server's copy of this code does: the copies must agree bit for bit.
PathPoint FindDetour(CAgent* a, const PathPoint& p, const Vec2& center, float radiusSq) {
    const PathPoint& target = a->m_targetPoint;
    // Without a distinct target there is no line to measure from, and the reciprocal root below
    // would get 0.
    if (!PathPointIsValid(target) || (target.position.x == p.position.x && target.position.y == p.position.y))
        return PathPointInvalid();
    Vec2 toCenter = Sub(center, target.position);
    // A target inside the contact circle cannot be reached by going around it.
    if (Dot(toCenter, toCenter) < radiusSq)
        return PathPointInvalid();
    Vec2  u = Sub(target.position, p.position);
    Vec2  w = Sub(center, p.position);
    float k = Dot(u, u);
    MathFastRecipSqrt(&k);
    // Signed distance of the obstacle's centre from the line to the target. The step goes to the
    // other side, just far enough for the clearance. From (0,0) to (100,0) with the centre at
    // (30,5) and radius 20, dist is -5 and offset 25; moving along +x, the detour is (0,-25), 30
    // below the centre.
    float dist = (u.y * w.x - u.x * w.y) * k;
    float r    = radiusSq;
    MathFastSqrt(&r);
    float offset = r + DETOUR_CLEARANCE - std::fabs(dist);
    const Vec2& v    = a->m_velocity;
    Vec2        side = dist < 0 ? Vec2{v.y, -v.x} : Vec2{-v.y, v.x};
    float       n    = Dot(side, side);
    MathFastRecipSqrt(&n);
    PathPoint detour = {{p.position.x + side.x * n * offset, p.position.y + side.y * n * offset}, p.plane, nullptr};

    const AgentWorldRect& world = a->m_context->worldDims;
    if (!(detour.position.x >= world.x0 && detour.position.x <= world.x1 && detour.position.y >= world.y0 &&
          detour.position.y <= world.y1))
        return PathPointInvalid();
    if (!MapIsPointWalkable(detour) || !AgentIsWayClear(a, p, detour))
        return PathPointInvalid();
    PathPoint walk[DETOUR_WALK_POINTS];
    uint32_t  count = 0;
    // The detour was given the starting plane, so a walk that changes plane on the way would not
    // lead to that point.
    MapFindPathAlong(p, Sub(detour.position, p.position), false, DETOUR_WALK_POINTS, &count, walk);
    for (uint32_t i = 0; i < count; ++i) {
        if (walk[i].plane != p.plane)
            return PathPointInvalid();
    }
    return detour;
}

// The map's answer for a circle leaving p with velocity v, as event time in
// seconds; anything but a time from now on counts as no obstacle.
float ObstacleTime(CAgent* a, const PathPoint& p, const Vec2& v, Vec2* center, float* radius) {
    *center = {HUGE_VALF, HUGE_VALF};
    *radius = 0;
    // The search is bounded by the cells the copy is filed in, so these have to be current before
    // the call. The comparison also turns NaN into no obstacle.
    float time = MapFindPathNear(p, v, a->m_boundingRadius, ClipOf(a->m_blockingCells), center, radius);
    return time >= 0 ? time : HUGE_VALF;
}

// Only the client copy reports the stop. Its cookie is zeroed once posted, so a later end cannot
// report the same order twice.
void EndOrder(CAgent* a, const PathPoint& p) {
    if (a->GetWorld() == WORLD_CLIENT) {
        a->Post(AGENT_NOTIFY_STOP, 0, a->m_stopCookie);
        a->m_stopCookie = 0;
    }
    a->StopAt(p);
}

} // namespace

// Refiles the copy and sets the time when one of its circles leaves the filed cells. Returns
// nonzero if either link changed. The two links mirror each other: a scan looks up blocking cells
// under its own radius cells, and AgentUpdateOthersRadius does the reverse.
uint32_t AgentUpdateCells(CAgent* a, uint32_t t, const PathPoint& p) {
    a->m_timeCellEvent = 0;
    CAgentCells&  cells   = a->Cells();
    // Each copy carries half the spacing, so two touching copies of one def have circles that meet
    // at the full combined radius.
    float         r0      = Spacing(a) * 0.5f + a->m_boundingRadius;
    float         r1      = a->m_visibilityRadiusCount ? a->m_visibilityRadius[0] : r0;
    const AgentCellRect none = {0, 0, 0, 0};
    if (!PathPointIsValid(p) || !a->IsInWorld()) {
        uint32_t changed = cells.Update(AGENT_LINK_BLOCKING, a->GetId(), &a->m_blockingCells, none);
        changed |= cells.Update(AGENT_LINK_RADIUS, a->GetId(), &a->m_radiusCells, none);
        return changed;
    }
    bool visible = Visible(a);
    // An invisible copy leaves the blocking link, where others would find it, but stays in the
    // radius link.
    uint32_t changed = cells.Update(AGENT_LINK_BLOCKING, a->GetId(), &a->m_blockingCells,
                                    visible ? CAgentCells::CellRect(p.position, r0) : none);
    changed |= cells.Update(AGENT_LINK_RADIUS, a->GetId(), &a->m_radiusCells, CAgentCells::CellRect(p.position, r1));

    const Vec2& v     = a->m_velocity;
    uint32_t    delay = AGENT_MAX_DELAY_MS;
    auto axis = [&](float c, float speed, int8_t bx0, int8_t bx1, int8_t rx0, int8_t rx1) {
        if (speed == 0)
            return;
        auto toEdge = [&](int8_t lo, int8_t hi, float r) {
            return speed > 0 ? hi * AGENT_CELL_SIZE - (c + r) : (c - r) - lo * AGENT_CELL_SIZE;
        };
        // Distance from the leading side of the circle to the cell edge ahead. With position 3000,
        // radius 100 and cells 1..2, the edge is at 4096 and 996 units remain; at speed 200 that
        // is 4980 ms.
        float dist = toEdge(rx0, rx1, r1);
        // The blocking cells of an invisible copy are empty, so their edges mean nothing.
        if (visible)
            dist = std::fmin(dist, toEdge(bx0, bx1, r0));
        // Clipped cells can end short of the circle; the distance is then 0 and the delay 1 ms.
        dist        = std::fmax(dist, 0.0f);
        uint32_t ms = DelayOf(dist * 1000.0f / std::fabs(speed));
        if (ms < delay)
            delay = ms;
    };
    const AgentCellRect& b = a->m_blockingCells;
    const AgentCellRect& r = a->m_radiusCells;
    axis(p.position.x, v.x, b.x0, b.x1, r.x0, r.x1);
    axis(p.position.y, v.y, b.y0, b.y1, r.y0, r.y1);
    if (delay < AGENT_MAX_DELAY_MS)
        a->m_timeCellEvent = AgentEventTime(t + delay);
    return changed;
}

// Returns 1 if the copy touches an obstacle now. Each detour changes the velocity, so the loop
// asks the map again until the way is free, the order ends or no further detour can be made.
uint32_t AgentCheckObstacles(CAgent* a, uint32_t t, const PathPoint& p) {
    uint32_t touched = 0;
    for (;;) {
        if (!Moving(a) || !Blocking(a)) {
            a->m_timeObstacleEvent = 0;
            return touched;
        }
        Vec2  center;
        float radius;
        float time = ObstacleTime(a, p, a->m_velocity, &center, &radius);
        if (time != HUGE_VALF && center.x == p.position.x && center.y == p.position.y) {
            // Set down on an obstacle's very centre (a server teleport can do
            // that): there is no side to step to, so the order ends here.
            EndOrder(a, p);
            return 1;
        }
        // Rounds to the nearest millisecond, so an obstacle less than half a millisecond away
        // counts as touched now.
        uint32_t delay = time <= MAX_OBSTACLE_S ? uint32_t(std::lround(time * 1000.0f)) : AGENT_MAX_DELAY_MS;
        if (delay) {
            a->m_timeObstacleEvent = delay == AGENT_MAX_DELAY_MS ? 0 : AgentEventTime(t + delay);
            return touched;
        }
        touched  = 1;
        float R  = a->m_boundingRadius + radius;
        Vec2  tc = Sub(a->m_targetPoint.position, center);
        // The target lies within the obstacle's reach, so stepping aside would not help, and the
        // order ends unless the flag demands a detour.
        if (!(a->m_flags & AGENT_FLAG_ALWAYS_DETOUR) && Dot(tc, tc) < R * R) {
            EndOrder(a, p);
            return 1;
        }
        // The count is shared with contacts between agents. Once it is used up the order is not
        // ended here: only the obstacle event is cleared.
        if (a->m_detourCount++ >= MAX_DETOURS) {
            a->m_timeObstacleEvent = 0;
            return 1;
        }
        PathPoint detour = FindDetour(a, p, center, R * R);
        if (!PathPointIsValid(detour)) {
            a->m_timeObstacleEvent = 0;
            return 1;
        }
        a->StartSegment(detour, true, false);
        // The new velocity changes when the cells are left, and the next obstacle search is
        // bounded by these cells.
        AgentUpdateCells(a, t, p);
    }
}

bool AgentIsWayClear(CAgent* a, const PathPoint& from, const PathPoint& to) {
    AgentContext* context = a->m_context;
    // A separate scratch set: AgentScanRadius reaches this through FindDetour while it is still
    // walking radiusScratch.
    BitArray&     found   = context->blockingScratch;
    a->Cells().Query(&found, AGENT_LINK_BLOCKING, a->m_blockingCells);
    uint32_t now   = a->Now();
    Vec2     ahead = Sub(to.position, from.position);
    bool     clear = true;
    ForEachId(found, nullptr, [&](uint32_t id) {
        CAgent* other = AgentFind(context, a->GetWorld(), id);
        if (id == a->GetId() || !other || !Visible(other))
            return true;
        PathPoint q;
        Vec2      ov;
        Predict(other, now, &q, &ov);
        Vec2  e = Sub(q.position, from.position);
        float k = Dot(ahead, ahead) * Dot(e, e);
        MathFastRecipSqrt(&k);
        // Only a copy that is already within touching distance and ahead blocks the way; contacts
        // further along are left to the later scans.
        if (Dot(ahead, e) * k > COS_AHEAD && Dot(e, e) <= CombinedRadiusSq(a, other))
            clear = false;
        return clear;
    });
    if (!clear)
        return false;
    float n = Dot(ahead, ahead);
    // A way of no length has no direction to normalise.
    if (n == 0)
        return true;
    MathFastRecipSqrt(&n);
    float speed = a->m_maxSpeed * a->m_moveSpeed;
    Vec2  v     = {ahead.x * n * speed, ahead.y * n * speed};
    Vec2  center;
    float radius;
    // The limit matches the rounding in AgentCheckObstacles: anything sooner would count there as
    // touched at once.
    return ObstacleTime(a, from, v, &center, &radius) >= MIN_WAY_CLEAR_S;
}

// Sets the radius event to this copy's earliest contact and returns 1 if it touches another now.
// Without recalculate, only ids absent from the last scan are examined, and the event already set
// stands for the rest.
uint32_t AgentScanRadius(CAgent* a, uint32_t t, const PathPoint& start, bool recalculate) {
    AgentContext* context = a->m_context;
    BitArray&     found   = context->radiusScratch;
    BitArray&     seen    = a->m_nearSets[NEAR_SCAN];
    a->Cells().Query(&found, AGENT_LINK_BLOCKING, a->m_radiusCells);
    uint32_t  changed = 0;
    PathPoint p       = start;
    float     best    = HUGE_VALF;
    bool      again   = true;
    while (again) {
        again = false;
        // A detour in the previous pass changed the velocity, so contact times found before it no
        // longer hold.
        best  = HUGE_VALF;
        ForEachId(found, recalculate ? nullptr : &seen, [&](uint32_t id) {
            CAgent* other = AgentFind(context, a->GetWorld(), id);
            if (id == a->GetId() || !other || !Visible(other) || !other->IsInWorld())
                return true;
            // Before the prediction, which has no effects: most copies listed are passed over here.
            if (!Moving(a) || !Blocking(a) || !Blocking(other))
                return true;
            PathPoint q;
            Vec2      ov;
            Predict(other, t, &q, &ov);
            Vec2  rel  = Sub(q.position, p.position);
            Vec2  relV = Sub(ov, a->m_velocity);
            float dot  = Dot(rel, relV);
            // Copies moving apart cannot touch, and one at the very same position gives no
            // direction to judge by.
            if (!(dot <= 0 || recalculate) || (q.position.x == p.position.x && q.position.y == p.position.y))
                return true;
            float distSq = Dot(rel, rel);
            float cosK   = Dot(a->m_velocity, a->m_velocity) * distSq;
            // Others to the side or behind are passed over. With velocity (100,0), one at (50,80)
            // passes, 5000 against about 4717, while one at (50,90) does not.
            if (!(Dot(a->m_velocity, rel) > COS_AHEAD * std::sqrt(cosK)))
                return true;
            float radiusSq = CombinedRadiusSq(a, other);
            // Handling the overlap separately also keeps the precondition of TimeToContact.
            if (distSq >= radiusSq) {
                best = std::fmin(best, TimeToContact(distSq, Dot(relV, relV), dot, radiusSq));
                return true;
            }
            changed = 1;
            // Touching the target agent is the goal of the order, so it is reported as an arrival
            // and no detour is tried.
            if (id == a->m_targetAgent) {
                if (a->GetWorld() == WORLD_CLIENT) {
                    a->Post(AGENT_NOTIFY_ARRIVE, id, a->m_stopCookie);
                    a->m_stopCookie = 0;
                }
                a->StopAt(p);
                return false;
            }
            bool targetHere = a->m_targetPoint.position.x == a->m_point.position.x &&
                              a->m_targetPoint.position.y == a->m_point.position.y;
            // The target test comes first, so a copy already at its target uses up no detour.
            if (!targetHere && a->m_detourCount++ < MAX_DETOURS) {
                PathPoint detour = FindDetour(a, p, q.position, radiusSq);
                if (PathPointIsValid(detour)) {
                    a->StartSegment(detour, true, false);
                    AgentCheckObstacles(a, t, p);
                    AgentUpdateCells(a, t, p);
                    // The detour may have moved the copy to other cells. This overwrites the set
                    // being walked, so the visitor must stop and start a new pass.
                    a->Cells().Query(&found, AGENT_LINK_BLOCKING, a->m_radiusCells);
                    again = true;
                    return false;
                }
            }
            EndOrder(a, p);
            return false;
        });
        // A copy that was stopped has no contacts to wait for, whatever times were found before.
        if (!Moving(a))
            best = HUGE_VALF;
    }
    // Ids skipped as already seen are known only through the old event, so an earlier one is kept:
    // 500 ms left beats a new contact in 0.8 s.
    if (!recalculate && a->m_timeRadiusEvent && Moving(a) && int32_t(a->m_timeRadiusEvent - t) > 0)
        best = std::fmin(best, float(a->m_timeRadiusEvent - t) / 1000.0f);
    a->m_timeRadiusEvent = best == HUGE_VALF ? 0 : AgentEventTime(t + ContactDelay(best));
    seen = found;
    return changed;
}

// The reverse of the scan: finds the moving copies that this one may run into and brings their
// radius events forward. Unless forced, only ids not told before are visited, and an invisible
// copy tells nobody.
void AgentUpdateOthersRadius(CAgent* a, uint32_t t, const PathPoint& p, bool forced, bool all) {
    if (!Visible(a) && !forced)
        return;
    AgentContext* context = a->m_context;
    BitArray&     found   = context->radiusScratch;
    BitArray&     told    = a->m_nearSets[NEAR_OTHERS];
    a->Cells().Query(&found, AGENT_LINK_RADIUS, a->m_blockingCells);
    ForEachId(found, forced ? nullptr : &told, [&](uint32_t id) {
        CAgent* other = AgentFind(context, a->GetWorld(), id);
        if (id == a->GetId() || !other || !other->IsInWorld() || !Moving(other) || !Blocking(a) ||
            !Blocking(other))
            return true;
        PathPoint q;
        Vec2      ov;
        Predict(other, t, &q, &ov);
        if (q.position.x == p.position.x && q.position.y == p.position.y)
            return true;
        // Seen from the other copy: where this one is and how it closes in.
        Vec2  rel  = Sub(p.position, q.position);
        Vec2  relV = Sub(a->m_velocity, ov);
        float dot  = Dot(rel, relV);
        if (!(dot <= 0 || all))
            return true;
        float distSq   = Dot(rel, rel);
        float radiusSq = CombinedRadiusSq(other, a);
        // An existing overlap gives 0, which becomes a 1 ms delay, so the other copy handles the
        // contact in its own event.
        float time     = distSq < radiusSq ? 0 : TimeToContact(distSq, Dot(relV, relV), dot, radiusSq);
        if (time == HUGE_VALF)
            return true;
        uint32_t event = AgentEventTime(t + ContactDelay(time));
        // Events are only ever moved earlier, since the one already set may belong to a different
        // neighbour. The signed difference keeps the comparison right when the clock wraps.
        if (other->m_timeRadiusEvent && int32_t(event - other->m_timeRadiusEvent) >= 0)
            return true;
        other->m_timeRadiusEvent = event;
        // The other copy's queue entry has to follow its earlier event, or it would wake too late.
        other->Reschedule(other->Now());
        return true;
    });
    // Remembered even for ids that were passed over, so the next unforced call visits newcomers
    // only.
    told = found;
}
