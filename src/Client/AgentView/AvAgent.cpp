/*
 * Keeps the drawn view of one agent in step with it: place, heading, ground height, opacity,
 * selection marker, name tag and picking. Update pulls the agent's facing and point, takes the
 * height through the GroundZ cache, and has PlaceModel build the model's axes from the heading and
 * the last ground normal. m_flags is shared by nearly all of this; changes made through
 * AvViewSetFlag reach BroadcastNameTag, which turns them into name tag messages. Up is negative z,
 * so a body's top is m_position.z minus its height.
 */
#include "Client/AgentView/AvAgent.h"

#include <cmath>
#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"

namespace {

constexpr float ONE_DEGREE     = 0.017453292f;
constexpr float TURN_RATE      = 6.3661976f;  // 20 / pi: a half turn takes a tenth of a second and more
// In radians a second. It takes over from TURN_RATE once less than 5 / 6.366 = 0.785 (45 degrees)
// is left, so a turn ends instead of creeping ever closer.
constexpr float MIN_TURN_RATE  = 5.0f;
constexpr float GROUND_RADIUS  = 0.25f;
constexpr float GROUND_LIFT    = 1.0f;
constexpr uint32_t TAG_MASK    = AV_FLAG_NEAR_CURSOR | AV_FLAG_TARGET | AV_FLAG_SELECTED | AV_FLAG_SECONDARY |
                              AV_FLAG_HIGHLIGHT_A;  // 0x598
constexpr uint32_t MODEL_EFFECT_TARGET = 5;

uint32_t s_groundQueries;

Vec2 FacingOf(AgentId agent) {
    Vec2 f;
    AgentGetFacing(&f, agent);
    if (f.x == 0 && f.y == 0)
        f = {1, 0};
    return f;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Normalised(const Vec3& v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? Vec3{v.x / len, v.y / len, v.z / len} : v;
}

uint32_t MarkerState(uint32_t flags) {
    return (flags & AV_FLAG_TARGET) ? 2 : (flags & AV_FLAG_SELECTED) ? 1 : 0;
}

} // namespace

uint32_t AvAgentGroundQueriesForTest() {
    return s_groundQueries;
}
void AvAgentResetGroundQueriesForTest() {
    s_groundQueries = 0;
}

// No real point equals the infinite cache position, so the first GroundZ has to ask the map. An
// agentId of 0 skips the agent lookups and leaves those members at their defaults.
CAvAgent::CAvAgent(AgentId agentId, uint32_t type)
    : m_agentId(agentId), m_groundCacheX(INFINITY), m_groundCacheY(INFINITY), m_type(type) {
    m_partition.view = this;
    if (agentId) {
        PathPoint point;
        AgentGetPoint(&point, agentId);
        m_position = {point.position.x, point.position.y, 0};
        m_plane    = point.plane;
        Vec2 velocity;
        AgentGetVelocity(&velocity, agentId);
        m_velocity    = {velocity.x, velocity.y, 0};
        m_facing      = FacingOf(agentId);
        m_forward     = {m_facing.x, m_facing.y, 0};
        m_facingAngle = std::atan2(m_facing.y, m_facing.x);
    }
    if (!AvSelectionEnabled())
        m_flags |= AV_FLAG_NO_SELECT;
}

CAvAgent::~CAvAgent() {
    ASSERTMSG(!m_selectLink.IsLinked(), "!m_selectLink.IsLinked()");
    HandleCloseOpt(HandleRecOf(m_model));
    HandleCloseOpt(HandleRecOf(m_selectionModel));
    bool shown, attention;
    NameTagRule(m_flags, &shown, &attention);
    if (shown)
        FrameBroadcastMsg(AV_UI_NAME_TAG_REMOVED, m_agentId, 0);
    m_selectLink.Unlink();
    m_managerLink.Unlink();
    // Other modules own what they attached; the view only lets go.
    if (m_attachedList.LinkOffset() != LINK_OFFSET_UNINIT)
        m_attachedList.ListUnlinkAll();
}

void CAvAgent::GetSelectionStyle(bool, AvSelectionStyle* style) {
    *style = {0, 2};
}

// Leaves word[0] at zero, which BroadcastNameTag takes as no name, so with this version no new or
// updated tag is announced.
bool CAvAgent::GetNameColors(AvNameRecord* name, AvNameRecord* extra) {
    if (name)
        *name = {};
    if (extra)
        *extra = {};
    return false;
}

uint32_t CAvAgent::TestFlags(uint32_t mask, uint32_t* extra) {
    if (extra)
        *extra = 0;
    return mask & m_flags;
}

// Works from the flags alone, so the tags for old and new flags can be compared without extra
// state. AV_FLAG_NO_SELECT overrides the rest; attention is set only when nearness with
// AV_FLAG_HIGHLIGHT_B is the sole reason for the tag.
void CAvAgent::NameTagRule(uint32_t flags, bool* shown, bool* attention) {
    *shown = *attention = false;
    if (flags & AV_FLAG_NO_SELECT)
        return;
    if (flags & TAG_MASK) {
        *shown = true;
    } else if ((flags & AV_FLAG_NEAR_FOCUS) && (flags & AV_FLAG_HIGHLIGHT_B) && !(flags & AV_FLAG_NO_PROXIMITY)) {
        *shown     = true;
        *attention = true;
    }
}

// Turns the heading towards the agent's facing, never past it, and returns whether it changed.
// With 1 radian left the rate is 6.37, so 0.05 seconds cover about 0.32; with 0.5 left the rate of
// 3.18 is raised to 5 and covers 0.25.
bool CAvAgent::UpdateFacing(float seconds) {
    Vec2 target = FacingOf(m_agentId);
    if (target.x == m_facing.x && target.y == m_facing.y) {
        m_flags &= ~(AV_FLAG_TURNING_UP | AV_FLAG_TURNING_DOWN);
        return false;
    }
    float d = std::atan2(target.y, target.x) - m_facingAngle;
    AvWrapAngle(&d);
    if (std::fabs(d) < ONE_DEGREE) {
        // The target is copied exactly because the early return above compares for equality; a
        // heading rebuilt from cos and sin might never match, and the turning flags would stay
        // set.
        m_facing      = target;
        m_facingAngle = std::atan2(target.y, target.x);
    } else {
        float rate = d * TURN_RATE;
        if (std::fabs(rate) < MIN_TURN_RATE)
            rate = d > 0 ? MIN_TURN_RATE : -MIN_TURN_RATE;
        float step = seconds * rate;
        if (std::fabs(step) > std::fabs(d))
            step = d;
        m_facingAngle += step;
        AvWrapAngle(&m_facingAngle);
        m_facing = {std::cos(m_facingAngle), std::sin(m_facingAngle)};
    }
    m_flags &= ~(AV_FLAG_TURNING_UP | AV_FLAG_TURNING_DOWN);
    m_flags |= d > 0 ? AV_FLAG_TURNING_UP : AV_FLAG_TURNING_DOWN;
    return true;
}

// Returns the height of the last successful query. The map is asked again only when x, y or plane
// differ from that query's, or when the point is off plane 0 and the latest query failed. A
// failure leaves height and normal as they were, so the caller gets the previous ground, not an
// error.
float CAvAgent::GroundZ(const PathPoint& point, Vec3* normal) {
    if (point.position.x != m_groundCacheX || point.position.y != m_groundCacheY ||
        int32_t(point.plane) != m_groundCachePlane || (point.plane && (m_flags & AV_FLAG_NO_GROUND))) {
        float altitude;
        Vec3  n;
        ++s_groundQueries;
        if (MapQueryAltitude(point, GROUND_RADIUS * BodyRadius(), &altitude, &n)) {
            m_groundCacheX     = point.position.x;
            m_groundCacheY     = point.position.y;
            m_groundCachePlane = int32_t(point.plane);
            m_flags &= ~AV_FLAG_NO_GROUND;
            m_groundNormal = n;
            // Subtracting raises the view, as up is negative z: an altitude of 100 gives 99.
            m_groundZ      = altitude - GROUND_LIFT;
        } else {
            m_flags |= AV_FLAG_NO_GROUND;
        }
    }
    if (normal)
        *normal = m_groundNormal;
    return m_groundZ;
}

void CAvAgent::AlignAxes(const Vec3& normal) {
    m_forward = {m_facing.x, m_facing.y, 0};
    m_up      = {0, 0, -1};
    bool changed = false;
    if (m_flags & AV_FLAG_GROUND_ALIGN) {
        m_up    = normal;
        changed = true;
    } else if (ModelGetSkeletonFlags(m_model) & AV_MODEL_FLAG_TILT) {
        // Only the slope along the heading is used, so the model pitches but does not roll. For a
        // normal of (0.6, 0, -0.8), facing (1, 0) gives that same up vector, while facing (0, 1)
        // gives along = 0 and the model stays upright.
        float along = normal.x * m_facing.x + normal.y * m_facing.y;
        m_up        = {along * m_facing.x, along * m_facing.y, 0};
        float xy2   = m_up.x * m_up.x + m_up.y * m_up.y;
        m_up.z      = -std::sqrt(std::fmax(0.0f, 1 - xy2));
        changed     = true;
    }
    if (changed) {
        // Forward stays in the heading's vertical plane, perpendicular to up.
        Vec3 side = Cross(m_forward, m_up);
        // This takes out the part of forward that lies along up: heading (1, 0, 0) with up (0.6,
        // 0, -0.8) becomes (0.64, 0, 0.48), normalised to (0.8, 0, 0.6).
        m_forward = Normalised(Cross(m_up, side));
    }
}

// Uses the normal left by the latest GroundZ, so callers that change the position take the height
// first.
void CAvAgent::PlaceModel() {
    if (!m_model)
        return;
    AlignAxes(m_groundNormal);
    Vec3 s = Normalised(Cross(m_forward, m_up));
    ModelSetPosition(m_model, m_position, {s.y, m_forward.y, m_up.y}, {s.z, m_forward.z, m_up.z});
}

// The heading comes first because model and marker placement both read m_facing; the position
// follows, so nearness and marker use this update's point.
void CAvAgent::Update(float seconds) {
    bool      turned = UpdateFacing(seconds);
    bool      moved  = false;
    PathPoint point;
    AgentGetPoint(&point, m_agentId);
    if (point.position.x != m_position.x || point.position.y != m_position.y) {
        Vec2 velocity;
        AgentGetVelocity(&velocity, m_agentId);
        // Averaging with the stored value smooths changes: from rest, a steady 10 gives 5, then
        // 7.5, then 8.75.
        m_velocity.x = (velocity.x + m_velocity.x) / 2;
        m_velocity.y = (velocity.y + m_velocity.y) / 2;
        m_plane      = point.plane;
        m_position   = {point.position.x, point.position.y, GroundZ(point, nullptr)};
        moved        = true;
    } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || m_plane || m_groundCachePlane < 0) {
        // Standing still: the leftover velocity is dropped and the height taken once more. Off
        // plane 0, or while m_groundCachePlane is negative, this repeats on each update, so ground
        // not found earlier is asked for again.
        m_velocity = {};
        m_plane    = point.plane;
        m_position = {point.position.x, point.position.y, GroundZ(point, nullptr)};
        moved      = true;
    }
    if (moved || turned)
        PlaceModel();

    Vec3  focus = AvGetFocusPoint();
    float dx = m_position.x - focus.x, dy = m_position.y - focus.y, dz = m_position.z - focus.z;
    bool  near = dx * dx + dy * dy + dz * dz < AV_FOCUS_RANGE * AV_FOCUS_RANGE;
    if (near != ((m_flags & AV_FLAG_NEAR_FOCUS) != 0))
        AvViewSetFlag(AV_FLAG_NEAR_FOCUS, near);

    if (m_selectionModel) {
        MapOverlayPosition at{m_position.x, m_position.y, m_plane, 0};
        MapOverlaySetPosition(m_selectionModel, at, m_facing);
    }
}

void CAvAgent::AvViewSetFlag(uint32_t mask, bool on) {
    uint32_t old = m_flags;
    m_flags      = on ? (old | mask) : (old & ~mask);
    if (m_flags != old)
        BroadcastNameTag(old, m_flags, false);
}

void CAvAgent::AvViewNameTagChanged(uint32_t oldFlags, uint32_t newFlags, bool force) {
    BroadcastNameTag(oldFlags, newFlags, force);
}

// Compares the tag the old flags called for with the one the new flags call for. A tag that goes
// is withdrawn at once; otherwise nothing is sent unless shown, attention or marker state differ
// or force is set.
void CAvAgent::BroadcastNameTag(uint32_t oldFlags, uint32_t newFlags, bool force) {
    bool oldShown, oldAttention, newShown, newAttention;
    NameTagRule(oldFlags, &oldShown, &oldAttention);
    NameTagRule(newFlags, &newShown, &newAttention);
    if (oldShown && !newShown) {
        FrameBroadcastMsg(AV_UI_NAME_TAG_REMOVED, m_agentId, 0);
        return;
    }
    if (!force && MarkerState(oldFlags) == MarkerState(newFlags) && oldShown == newShown &&
        oldAttention == newAttention)
        return;
    // Nothing to withdraw and nothing to show: no tag ever went out.
    if (!newShown)
        return;
    AvNameRecord name{}, extra{};
    const bool   target = (newFlags & AV_FLAG_TARGET) != 0;
    GetNameColors(&name, target ? &extra : nullptr);
    if (!name.word[0])
        return;
    const bool   selected = (newFlags & AV_FLAG_SELECTED) != 0;
    uintptr_t    show     = name.word[1] || !newAttention || selected;
    AvNameTagMsg msg{m_agentId,
                     show,
                     show,
                     name.word[0],
                     MarkerState(newFlags),
                     (newAttention && !selected) ? name.word[3] : name.word[2],
                     name.word[4],
                     uintptr_t(target) << 8,
                     {extra.word[0], extra.word[2], extra.word[4]}};
    // The message lives on this stack frame, so a receiver that needs it later must copy it. With
    // force, a tag already shown gets an update, not a second new tag.
    FrameBroadcastMsg(oldShown == newShown ? AV_UI_NAME_TAG_UPDATE : AV_UI_NAME_TAG_NEW, uintptr_t(&msg), 0);
}

void CAvAgent::AvViewShowTarget(bool show) {
    if (((m_flags & AV_FLAG_TARGET) != 0) == show)
        return;
    const bool controlled = AvGetControlledAgent() == m_agentId;
    if (m_model && !controlled) {
        if (show)
            ModelAddEffect(m_model, MODEL_EFFECT_TARGET);
        else
            ModelRemoveEffect(m_model, MODEL_EFFECT_TARGET);
    }
    // A selected view keeps its selected marker.
    if (!(m_flags & AV_FLAG_SELECTED)) {
        ReleaseSelectionMarker();
        if (show)
            CreateSelectionMarker(false);
    }
    AvViewSetFlag(AV_FLAG_TARGET, show);
}

// There is one marker slot, so the target's marker is released before the selected one is made,
// and made anew on deselection if the view is still the target.
void CAvAgent::AvViewSetSelected(bool on) {
    if (((m_flags & AV_FLAG_SELECTED) != 0) == on)
        return;
    ReleaseSelectionMarker();
    if (on) {
        CreateSelectionMarker(true);
        AvViewSetFlag(AV_FLAG_SELECTED, true);
        return;
    }
    AvViewSetFlag(AV_FLAG_SELECTED, false);
    if (m_flags & AV_FLAG_TARGET)
        CreateSelectionMarker(false);
}

void CAvAgent::CreateSelectionMarker(bool selected) {
    // Markers are ground overlays: nothing while selection is off or no map is there to lay them on.
    if (!AvSelectionEnabled() || !MapGetCurrent())
        return;
    AvSelectionStyle style{};
    GetSelectionStyle(selected, &style);
    m_selectionModel = AvSelectMakeMarker(style.art, BodyRadius());
    if (!m_selectionModel)
        return;
    MapOverlaySetPosition(m_selectionModel, {m_position.x, m_position.y, m_plane, 0}, m_facing);
    MapOverlaySetColor(m_selectionModel, style.colour);
}

void CAvAgent::ReleaseSelectionMarker() {
    HandleCloseOpt(HandleRecOf(m_selectionModel));
    m_selectionModel = nullptr;
}

void CAvAgent::SetScale(float scale, bool applyToModel) {
    if (scale == 0)
        scale = 1;
    // The cylinders already carry the old scale, so only the ratio is applied: going from 2 to 3
    // multiplies by 1.5. Taking 0 as 1 keeps m_scale from becoming a zero divisor here.
    float ratio = scale / m_scale;
    for (auto& c : m_cylinders) {
        c.radius *= ratio;
        c.height *= ratio;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

// The view holds its own duplicate of the handle, so the one passed in is neither kept nor closed.
// Null drops the model but leaves the cylinders at the last model's sizes.
void CAvAgent::SetModel(HModel model) {
    HandleCloseOpt(HandleRecOf(m_model));
    m_model = model ? reinterpret_cast<HModel>(HandleDuplicate(HandleRecOf(model))) : nullptr;
    if (m_model) {
        for (uint32_t i = 0; i < 3; ++i) {
            float radius, top, bottom;
            ModelGetCylinder(m_model, i, &radius, &top, &bottom);
            m_cylinders[i] = {radius * m_scale, (top - bottom) * m_scale};
        }
    }
    PathPoint point{{m_position.x, m_position.y}, m_plane, nullptr};
    m_position.z = GroundZ(point, nullptr);
    PlaceModel();
    if (m_model && m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
}

void CAvAgent::SetGroundAlign(bool on) {
    if (((m_flags & AV_FLAG_GROUND_ALIGN) != 0) == on)
        return;
    m_flags ^= AV_FLAG_GROUND_ALIGN;
    PathPoint point{{m_position.x, m_position.y}, m_plane, nullptr};
    m_position.z = GroundZ(point, nullptr);
    PlaceModel();
}

// The view's handle passes to the manager; the pointer is cleared without closing, or the
// destructor would close it a second time.
void CAvAgent::DetachModel() {
    ASSERTMSG(m_model, "m_model");
    AvManagerDeferRelease(m_model);
    m_model = nullptr;
}

void CAvAgent::UpdateOpacity() {
    float d = AvDistanceToCamera(m_position);
    if (d > AV_VIEW_RANGE) {
        if (m_opacity) {
            if (m_model)
                ModelSetOpacity(m_model, 0);
            m_opacity = 0;
        }
        return;
    }
    uint32_t target = (AvIsCinematic() && !(m_flags & AV_FLAG_FADING)) ? 255 : m_baseOpacity;
    if (d > AV_VIEW_RANGE - AV_FADE_DISTANCE) {
        // Over the last AV_FADE_DISTANCE of the range opacity falls in a straight line to zero:
        // halfway through, a target of 200 loses 100.
        float fall = (d - (AV_VIEW_RANGE - AV_FADE_DISTANCE)) * float(target) / AV_FADE_DISTANCE;
        int32_t v  = int32_t(target) - int32_t(std::lround(fall));
        target     = v < 0 ? 0 : uint32_t(v);
    }
    if (target != m_opacity) {
        m_opacity = uint8_t(target);
        if (m_model)
            ModelSetOpacity(m_model, target);
    }
}

// Falls back to the middle of the body when the model is not drawn or yields no such attach point.
void CAvAgent::GetAnchorPoint(uint32_t attachId, Vec3* point) {
    if ((m_flags & AV_FLAG_DRAWN) && m_model && AvModelGetAttachPoint(m_model, attachId, point))
        return;
    *point = {m_position.x, m_position.y, m_position.z - BodyHeight() * 0.5f};
}

void CAvAgent::GetVelocity(Vec3* velocity) {
    PathPoint point{{m_position.x, m_position.y}, m_plane, nullptr};
    // The gap to the ground is spread over a tenth of a second: 0.5 below gives 5. The result
    // stays in m_velocity, so a view at rest with a nonzero z enters the settling branch of
    // Update.
    m_velocity.z = (m_position.z - GroundZ(point, nullptr)) / 0.1f;
    *velocity    = m_velocity;
}

bool CAvAgent::PickTest(const Vec3& origin, const Vec3& dir, float* distance) {
    if (!m_opacity)
        return false;
    return AvRayHitsCylinder({m_position.x, m_position.y}, BodyRadius(), m_position.z - BodyHeight(), m_position.z,
                             origin, dir, distance);
}

// Tests the ray against the body's cylinder, widened by slack for each unit of t, so distant
// bodies are easier to hit. t and maxDistance count in lengths of d.
bool CAvAgent::RayHitsBody(const Vec3& o, const Vec3& d, float maxDistance, float slack) {
    if (!m_opacity)
        return false;
    const Vec3& p = m_position;
    const float q = d.x * d.x + d.y * d.y;
    if (q == 0) {
        // Looking straight down (or up): no closest horizontal approach; the
        // ray meets the body where it passes the top, if over the circle.
        if (d.z == 0)
            return false;
        float t = (p.z - BodyHeight() - o.z) / d.z;
        if (t < 0 || t > maxDistance)
            return false;
        float s  = t * slack;
        float dx = o.x - p.x, dy = o.y - p.y;
        return std::sqrt(dx * dx + dy * dy) <= s + BodyRadius();
    }
    // Where the ray passes closest to the body's axis, seen from above: from (0, 0) along (1, 0),
    // a body at (10, 1) gives t = 10.
    const float t = -(d.x * (o.x - p.x) + d.y * (o.y - p.y)) / q;
    if (t > maxDistance)
        return false;
    const float s = t * slack;
    if (std::fabs(d.x * (o.y - p.y) - d.y * (o.x - p.x)) / q > s + BodyRadius())
        return false;
    const float h = o.z + t * d.z;
    // The top has the smaller z, and the slack opens both ends: feet at 0, height 70 and s = 2
    // accept h from -72 to 2.
    return (p.z - BodyHeight()) - s <= h && h <= p.z + s;
}

bool CAvAgent::RayHitsModel(HGrModel model, const Vec3& origin, const Vec3& dir, float* distance) {
    if (!m_opacity || !(m_flags & AV_FLAG_DRAWN))
        return false;
    return GrModelIntersectRay(model, origin, dir, 0.01f, distance, 0) != 0;
}

// The record is a local array and the text is passed by pointer, so a receiver that keeps either
// must copy it. Views out of range or with a base opacity under 2 send nothing; the value and icon
// variants use the same gate.
void CAvAgent::ShowFloatingText(uint32_t kind, const char16_t text[], uint32_t colour, uint32_t a, uint32_t b) {
    ASSERTMSG(text, "text");
    if (!AvSelectionEnabled() || AvDistanceToCamera(m_position) > AV_VIEW_RANGE || m_baseOpacity < 2)
        return;
    const uintptr_t record[] = {m_agentId, kind, uintptr_t(text), colour, a, b};
    FrameBroadcastMsg(AV_UI_FLOAT_TEXT, uintptr_t(record), 0);
}

void CAvAgent::ShowFloatingValue(int32_t value, uint32_t a, uint32_t b) {
    if (!AvSelectionEnabled() || AvDistanceToCamera(m_position) > AV_VIEW_RANGE || m_baseOpacity < 2)
        return;
    // Going through intptr_t extends the sign, so -5 can be read back as a signed value.
    const uintptr_t record[] = {m_agentId, 0, uintptr_t(intptr_t(value)), a, b};
    FrameBroadcastMsg(AV_UI_FLOAT_VALUE, uintptr_t(record), 0);
}

void CAvAgent::ShowFloatingIcon(const void* icon, uint32_t a, uint32_t b, uint32_t c) {
    if (!AvSelectionEnabled() || AvDistanceToCamera(m_position) > AV_VIEW_RANGE || m_baseOpacity < 2)
        return;
    const uintptr_t record[] = {m_agentId, uintptr_t(icon), a, b, c};
    FrameBroadcastMsg(AV_UI_FLOAT_ICON, uintptr_t(record), 0);
}
