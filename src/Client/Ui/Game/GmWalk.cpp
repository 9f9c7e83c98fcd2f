#include "Client/Ui/Game/GmWalk.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/UiApi.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/Map.h"

namespace {

enum : uint32_t { KEY_AUTORUN, KEY_FORWARD, KEY_BACKWARD, KEY_STRAFE_LEFT, KEY_STRAFE_RIGHT, KEY_TURN_LEFT, KEY_TURN_RIGHT };

constexpr uint32_t kFlagDoubleTap = 0x1;
constexpr uint32_t kFlagElsewhere = 0x2;  // movement driven by a path or an outside order
constexpr float    kMoveAhead     = 768.0f;
constexpr float    kTurnRate      = 2.0943952f;  // 120 degrees a second at full turn
constexpr uint32_t kPlaneKeyMove  = 0xFFFFFFFF;

struct WalkState {
    PlayerId    player = 0;
    uint32_t    flags  = 0;
    uint32_t    keys[KEYSTATES]{};
    uint32_t    taps[KEYSTATES]{};
    // A slow frame can take a key's press and its release together: a press
    // the walk has not yet seen keeps its key down through one update.
    uint32_t    fresh[KEYSTATES]{};
    uint32_t    lateUp[KEYSTATES]{};
    bool        turnAround     = false;
    uint32_t    turnAroundTime = 0;
    Vec2        stick{0, 0};
    bool        padActive   = false;
    uint32_t    lastPadSend = 0;
    uint32_t    mouseFlags  = 0;
    Vec2        mousePos{0, 0};
    uint32_t    pressTime     = 0;
    bool        holdActive    = false;
    bool        keyMoveActive = false;
    GmWalkPoint lastDest{INFINITY, INFINITY, 0, 0};
    float       sentTurn    = 0;
    uint32_t    lastSend    = 0;
    int32_t     lastForward = 0, lastStrafe = 0;
    float       lastTurn    = 0;
    float       turnTime    = 0;
    uint32_t    ordering    = 0;  // inside one of the module's own orders
    // Each key's latest press and release on the display server's clock.
    uint32_t    downMs[KEYSTATES]{}, upMs[KEYSTATES]{};
    bool        downKnown[KEYSTATES]{}, upKnown[KEYSTATES]{};
    // A walk or a turn in place begun by one key from standing, while it
    // goes on unchanged: where it began and which key drives it, so that
    // its end can be placed by the key's real hold.
    struct Run {
        bool     on = false;
        uint32_t key = 0;
        Vec2     from{0, 0};
        Vec2     dir{0, 0};   // the walk's direction; for a turn the facing it began at
        float    rate = 0;    // a turn's input, -1 to 1
    } run;
};
WalkState s_walk;

// The character client stops the character when it refuses a move locally
// (no path that way) and tells the interface, which suspends this module.
// Suspended by its own order, the walk would drop every later order of the
// held key, the release's stop too, while the server walks the step it was
// sent: an order's own stop leaves the walk running.
struct GmWalkOrdering {
    GmWalkOrdering() { ++s_walk.ordering; }
    ~GmWalkOrdering() { --s_walk.ordering; }
    GmWalkOrdering(const GmWalkOrdering&)            = delete;
    GmWalkOrdering& operator=(const GmWalkOrdering&) = delete;
};

// ---- The default world ----
// Every order goes through the character client's requests, which apply
// their guards, move the controlled agent and tell the server.

void DefaultMoveDir(const Vec2& direction, float distance, int32_t forward, int32_t strafe, bool send) {
    CharCliMoveDirection(direction, distance, float(forward), float(strafe), send);
}

void DefaultMoveToPoint(const GmWalkPoint& point) {
    CharCliMoveToPoint({{point.x, point.y}, point.plane, nullptr});
}

void DefaultGoStraight(const Vec2& point) {
    CharCliWalkToPoint(point, 0);
}

void DefaultStop() {
    CharCliReportPosition();
}

void DefaultSetTurn(float rate) {
    CharCliTurn(std::fmax(-1.0f, std::fmin(1.0f, rate)));
}

void DefaultSetFacing(const Vec2& facing) {
    CharCliSetFacing(facing);
}

bool DefaultStanding(AgentId agent) {
    Vec3 v{};
    return !AvGetVelocity(agent, &v) || (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
}

bool DefaultGroundUnder(const Vec2& screen, Vec3* point, uint32_t* plane) {
    if (!MapIsCreated())
        return false;
    Vec3 nearPoint, farPoint, dir;
    GrTransUnprojectPoint(&nearPoint, screen.x, screen.y, 0);
    GrTransUnprojectPoint(&farPoint, screen.x, screen.y, 1);
    const Vec3 d{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    if (!(d.x * d.x + d.y * d.y + d.z * d.z > 0.0f))
        return false;
    MathNormalize3Fast(&dir, d);
    return MapPickRay(nearPoint, dir, point, plane);
}

bool DefaultStartPoint(uint32_t index, Vec2* point) {
    if (!MapIsCreated() || index >= MapGetMissionStartCount(1))
        return false;
    const MapMissionStart* start = MapGetMissionStart(1, index);
    *point                       = {start->x, start->y};
    return true;
}

// The latest such event of the action's bound keys.
bool DefaultInputTime(uint32_t action, bool down, uint32_t* ms) {
    uint32_t index = 0, osKey = 0, t = 0;
    bool     found = false;
    while (FrameEnumKeyBindings(action, &index, &osKey))
        if (OsInputKeyEventTime(osKey, down, &t) && (!found || int32_t(t - *ms) > 0)) {
            *ms   = t;
            found = true;
        }
    return found;
}

float DefaultSpeed(AgentId agent) {
    Vec2 v{};
    AgentGetVelocity(&v, agent);
    return std::hypot(v.x, v.y);
}

bool DefaultIsActionHeld(uint32_t action) {
    uint32_t index = 0, osKey = 0;
    while (FrameEnumKeyBindings(action, &index, &osKey))
        if (EvtOsIsKeyDown(osKey))
            return true;
    return false;
}

void TapTimerProc(const EvtMsg&, const void* data) {
    GmWalkTapTimer(static_cast<const EvtTimerData*>(data)->key);
}

const GmWalkWorldOps kDefaultWorld{
    TimeGetMs,
    CharCliPlayerGetAgentId,
    AvValidate,
    AgentGetPoint,
    CharCliGetControlledFacing,
    DefaultStanding,
    CharCliControlledIsLocked,
    DefaultMoveDir,
    DefaultMoveToPoint,
    DefaultGoStraight,
    DefaultStop,
    DefaultSetTurn,
    DefaultSetFacing,
    [](const Vec2&) {},  // the agent view has no move-direction display yet
    [](const Vec3&) {},  // nor a ground marker
    DefaultGroundUnder,
    DefaultStartPoint,
    DefaultIsActionHeld,
    [](uint32_t key) { EvtTimerAdd(0.2f, TapTimerProc, key); },
    [](uint32_t key) { EvtTimerCancel(TapTimerProc, key); },
    []() { return UiGetInputTuning().autorunCancelCosine; },
    DefaultInputTime,
    DefaultSpeed,
    [](const Vec2& point) { CharCliReportPositionAt(point); },
    [](const Vec2& facing) { CharCliTurnEndAt(facing); },
};
const GmWalkWorldOps* s_world = &kDefaultWorld;

const GmWalkWorldOps& W() {
    return *s_world;
}

// An input's time as the program took it, on the monotonic clock and on the
// agents' (which the character's walk and turn run on, and which stops while
// the server's time messages do): the key's release comes a frame or more
// after it was let go, and the movement runs until then.
void NoteInput(const char what[], double value) {
    char name[48];
    std::snprintf(name, sizeof(name), "%s %g", what, value);
    LogMilestone(name);
    if (s_world == &kDefaultWorld)
        LogMsg(LOG_DEBUG, "Walk: %s on the agents' clock at %u ms", name, AgentGetClientTime());
}

uint32_t NowNonZero() {
    const uint32_t now = W().now();
    return now ? now : 1;
}

bool IsZero(const Vec2& v) {
    return v.x == 0.0f && v.y == 0.0f;
}

// The camera's horizontal view direction scaled to unit length; (1, 0) for a
// view straight down (which the camera never outputs).
Vec2 ViewDir() {
    Vec3 v;
    GmCamGetViewDir(&v, false);
    const Vec2 h{v.x, v.y};
    if (!(h.x * h.x + h.y * h.y > 0.0f) || !std::isfinite(h.x * h.x + h.y * h.y))
        return {1, 0};
    Vec2 n;
    MathNormalize2Fast(&n, h);
    return n;
}

void GmWalkSendMove(const Vec2& pos, const Vec2& direction, float distance, int32_t forward, int32_t strafe,
                    bool record) {
    const float lenSq = direction.x * direction.x + direction.y * direction.y;
    // A zero direction (the cursor's ground at the character's own feet)
    // would normalise to NaN and order a NaN step.
    if (!(lenSq > 0.0f) || !std::isfinite(lenSq))
        return;
    Vec2 n;
    MathNormalize2Fast(&n, direction);
    const Vec2 dest{pos.x + n.x * distance, pos.y + n.y * distance};
    WalkState& w = s_walk;
    if (dest.x == w.lastDest.x && dest.y == w.lastDest.y && w.lastDest.plane == kPlaneKeyMove)
        return;
    if (record)
        w.lastDest = {dest.x, dest.y, kPlaneKeyMove, 0};
    GmWalkOrdering ordering;
    W().moveDir(n, distance, forward, strafe, record);
}

void GmWalkPathTo(const GmWalkPoint& point) {
    WalkState& w = s_walk;
    if (point.x == w.lastDest.x && point.y == w.lastDest.y && point.plane == w.lastDest.plane)
        return;
    w.lastDest = point;
    GmWalkOrdering ordering;
    W().moveToPoint(point);
}

bool GmWalkSetTurn(float rate) {
    if (rate == s_walk.sentTurn)
        return false;
    s_walk.sentTurn = rate;
    NoteInput("turn input", double(rate));
    W().setTurn(rate);
    return true;
}

void GmWalkStop() {
    s_walk.lastDest = {INFINITY, INFINITY, 0, 0};
    GmWalkOrdering ordering;
    W().stop();
}

// The hold of the key that drives the run, from its press and release as
// the window took them; false when either came without its time.
bool RunHeld(uint32_t* ms) {
    const WalkState& w = s_walk;
    const uint32_t   k = w.run.key;
    if (!w.run.on || !w.downKnown[k] || !w.upKnown[k] || int32_t(w.upMs[k] - w.downMs[k]) < 0)
        return false;
    *ms = w.upMs[k] - w.downMs[k];
    return true;
}

// A key walk's stop: where the walk had come to when the key was let go,
// its speed times the real hold from where it began, rather than where the
// frame that read the release finds it.
void StopWalk(AgentId agent) {
    WalkState&  w = s_walk;
    uint32_t    held;
    const float speed = W().speed && W().stopAt ? W().speed(agent) : 0.0f;
    const float length = std::hypot(w.run.dir.x, w.run.dir.y);
    if (w.run.on && w.run.rate == 0 && speed > 0 && length > 0 && RunHeld(&held)) {
        // The direction is kept at about unit length; the walk's own way at exactly that.
        const float d = speed * float(held) / 1000.0f / length;
        LogMsg(LOG_DEBUG, "Walk: the key held %u ms by its events' times, %.1f units at %.1f a second", held,
               double(d * length), double(speed));
        w.run.on   = false;
        w.lastDest = {INFINITY, INFINITY, 0, 0};
        GmWalkOrdering ordering;
        W().stopAt({w.run.from.x + w.run.dir.x * d, w.run.from.y + w.run.dir.y * d});
        return;
    }
    w.run.on = false;
    GmWalkStop();
}

// A turn in place ended: at the facing it began at turned by the real hold.
bool EndTurn() {
    WalkState& w = s_walk;
    uint32_t   held;
    if (!(w.run.on && w.run.rate != 0 && W().turnEndAt && RunHeld(&held))) {
        w.run.on = false;
        return GmWalkSetTurn(0);
    }
    w.run.on = false;
    const float a = std::atan2(w.run.dir.y, w.run.dir.x) + w.run.rate * float(held) / 1000.0f * kTurnRate;
    LogMsg(LOG_DEBUG, "Walk: the turn key held %u ms by its events' times", held);
    w.sentTurn = 0;
    NoteInput("turn input", 0);
    W().turnEndAt({std::cos(a), std::sin(a)});
    return true;
}

void GmWalkTurnAround() {
    WalkState& w = s_walk;
    if (w.taps[KEY_BACKWARD]) {
        w.taps[KEY_BACKWARD] = 0;
        W().timerCancel(KEY_BACKWARD);
    }
    if (!(w.mouseFlags & 0x7)) {
        w.turnAround     = true;
        w.turnAroundTime = NowNonZero();
    }
}

void EndHold() {
    s_walk.holdActive = false;
    W().setFacing(ViewDir());
    GmCamSetMode(GMCAM_MODE_MOUSEWALK, 0);
    GmWalkStop();
}

void GmWalkReset() {
    WalkState& w = s_walk;
    for (uint32_t i = 0; i < KEYSTATES; ++i) {
        w.keys[i] = w.taps[i] = w.fresh[i] = w.lateUp[i] = 0;
        w.downKnown[i] = w.upKnown[i] = false;
    }
    w.run            = {};
    w.stick          = {0, 0};
    w.turnAround     = false;
    w.turnAroundTime = 0;
    if (w.keyMoveActive)
        GmCamSetMode(GMCAM_MODE_KEYWALK, 0);
    if (w.holdActive)
        GmCamSetMode(GMCAM_MODE_MOUSEWALK, 0);
    if (w.padActive)
        GmCamSetMode(GMCAM_MODE_PAD, 0);
    w.keyMoveActive = w.holdActive = w.padActive = false;
    w.mousePos   = {0, 0};
    w.mouseFlags = 0;
    w.pressTime  = 0;
    w.lastPadSend = 0;
}

float SquaredGap(const Vec2& move, const Vec2& toDest) {
    Vec2 u;
    MathNormalize2Fast(&u, toDest);
    const float dx = move.x - u.x, dy = move.y - u.y;
    return dx * dx + dy * dy;
}

// Step 5 of the evaluation; false when nothing moves now or before (the
// evaluation ends at once).
bool KeyMovement(float dt, uint32_t now, bool elsewhere, AgentId agent, const Vec2& pt, Vec2 g, bool* moving) {
    WalkState&     w         = s_walk;
    const bool     mouseLook = (w.mouseFlags & 0x4) && !GmCamIsFreeLook();
    int32_t        forward   = (w.keys[KEY_AUTORUN] || w.keys[KEY_FORWARD] || (w.mouseFlags & 0x5) == 0x5) ? 1 : 0;
    forward -= w.keys[KEY_BACKWARD] ? 1 : 0;
    if (forward != w.lastForward)
        NoteInput("walk input forward", forward);
    int32_t strafe = int32_t(w.keys[KEY_STRAFE_RIGHT] ? 1 : 0) - int32_t(w.keys[KEY_STRAFE_LEFT] ? 1 : 0);
    float   turn   = 0;
    const float turnKeys = float(w.keys[KEY_TURN_LEFT] ? 1 : 0) - float(w.keys[KEY_TURN_RIGHT] ? 1 : 0);
    if (mouseLook)
        strafe -= int32_t(turnKeys);
    else if (forward || strafe || (W().standing(agent) && !W().turnLocked()))
        turn = turnKeys;
    if (!forward && !strafe && turn == 0 && !w.lastForward && !w.lastStrafe && w.lastTurn == 0) {
        // Idle: nothing to order. A turn-around's 500 ms still run out below,
        // or mode 4 would stay raised until the next key.
        return w.keyMoveActive || w.turnAroundTime;
    }
    if (turn != 0 && w.lastTurn == 0)
        GmCamMarkTurnStart();
    *moving = forward || strafe || turn != 0;

    if (!elsewhere && (forward || strafe) && !w.keyMoveActive && !GmCamIsFreeLook()) {
        g = ViewDir();
        W().setFacing(g);
    }

    if (turn == 0) {
        w.turnTime = 0;
    } else if (!forward && !strafe) {
        w.turnTime = INFINITY;
    } else {
        // Turning while running ramps up over a second.
        if (w.turnTime < 0.5f)
            turn *= 0.425f;
        else if (w.turnTime < 0.75f)
            turn *= 0.565f;
        else if (w.turnTime < 1.0f)
            turn *= 0.752f;
        w.turnTime += dt;
    }

    Vec2 h = g;
    if (!elsewhere && turn != 0) {
        const float a = std::atan2(g.y, g.x) + turn * dt * kTurnRate;
        h             = {std::cos(a), std::sin(a)};
        W().setFacing(h);
    }

    const Vec2 f{h.x * float(forward), h.y * float(forward)};
    const Vec2 s{h.y * float(strafe), -h.x * float(strafe)};
    Vec2       move = s;
    if (forward) {
        if (!strafe) {
            move = f;
        } else {
            const Vec2 sum = forward < 0 ? Vec2{f.x + s.x, f.y + s.y} : Vec2{2 * f.x + s.x, 2 * f.y + s.y};
            MathNormalize2Fast(&move, sum);
        }
    }

    if (!elsewhere) {
        // A run from standing by one key, while nothing else joins it.
        const bool idle = !w.lastForward && !w.lastStrafe && w.lastTurn == 0;
        if (idle && forward == 1 && !strafe && turn == 0 && w.keys[KEY_FORWARD] && !w.keys[KEY_AUTORUN] &&
            !(w.mouseFlags & 0x5))
            w.run = {true, KEY_FORWARD, pt, move, 0};
        else if (idle && !forward && !strafe && turn != 0 && turn == turnKeys)
            w.run = {true, turn < 0 ? KEY_TURN_RIGHT : KEY_TURN_LEFT, pt, g, turn};
        else if (w.run.on && !idle) {
            const float dx = move.x - w.run.dir.x, dy = move.y - w.run.dir.y;
            const bool  walking = w.run.rate == 0 && forward == 1 && !strafe && turn == 0 && dx * dx + dy * dy < 1e-8f;
            const bool  turning = w.run.rate != 0 && !forward && !strafe && turn == w.run.rate;
            const bool  ending  = !forward && !strafe && (turn == 0 || w.run.rate == 0);
            if (!walking && !turning && !ending)
                w.run.on = false;
        }
        const bool turnChanged = turn != w.sentTurn;
        bool       turnSent = false, resend = false;
        const Vec2 toDest{w.lastDest.x - pt.x, w.lastDest.y - pt.y};
        const uint32_t since = now - w.lastSend;
        if (forward == w.lastForward && strafe == w.lastStrafe && (w.lastTurn == 0 || turn != 0)) {
            if (!forward && !strafe) {
                turnSent = GmWalkSetTurn(turn);
            } else if (turnChanged) {
                turnSent = GmWalkSetTurn(turn);
                resend   = true;
            } else if (toDest.x * toDest.x + toDest.y * toDest.y >= 65536.0f) {
                const float gap = SquaredGap(move, toDest);
                if (since >= 500)
                    resend = gap > 0.0003f;
                else if (since >= 250)
                    resend = gap > 0.268f;
            } else {
                resend = true;
            }
        } else {
            if (turnChanged)
                turnSent = turn == 0 && !forward && !strafe ? EndTurn() : GmWalkSetTurn(turn);
            resend = true;
        }
        if (resend) {
            if (!forward && !strafe)
                StopWalk(agent);
            else
                GmWalkSendMove(pt, move, kMoveAhead, forward, strafe, true);
        } else if ((forward || strafe) && since >= 50 && SquaredGap(move, toDest) >= 0.0003f) {
            GmWalkSendMove(pt, move, kMoveAhead, forward, strafe, false);
        }
        if (turnSent || resend)
            w.lastSend = now;
    }
    w.lastForward = forward;
    w.lastStrafe  = strafe;
    w.lastTurn    = turn;
    return true;
}

}  // namespace

const GmWalkWorldOps* GmWalkWorld() {
    return s_world;
}

void GmWalkSetWorld(const GmWalkWorldOps* world) {
    s_world = world ? world : &kDefaultWorld;
}

void GmWalkRegisterKeys(uint32_t frame) {
    for (const uint32_t key : {GMWALK_KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT, GMWALK_KEY_TURN_LEFT, GMWALK_KEY_TURN_RIGHT,
                               GMWALK_KEY_BACKWARD, GMWALK_KEY_FORWARD, GMWALK_KEY_REVERSE, GMWALK_KEY_AUTORUN})
        FrameRegisterKey(frame, key, 4);
}

void GmWalkKeyDown(uint32_t action, bool* handled) {
    WalkState& w   = s_walk;
    const bool tap = w.flags & kFlagDoubleTap;
    *handled       = true;
    uint32_t   before[KEYSTATES];
    std::copy(std::begin(w.keys), std::end(w.keys), before);
    switch (action) {
    case GMWALK_KEY_STRAFE_LEFT: w.keys[KEY_STRAFE_LEFT] = 1, w.keys[KEY_STRAFE_RIGHT] = 0; break;
    case GMWALK_KEY_STRAFE_RIGHT: w.keys[KEY_STRAFE_RIGHT] = 1, w.keys[KEY_STRAFE_LEFT] = 0; break;
    case GMWALK_KEY_TURN_LEFT: w.keys[KEY_TURN_LEFT] = 1, w.keys[KEY_TURN_RIGHT] = 0; break;
    case GMWALK_KEY_TURN_RIGHT: w.keys[KEY_TURN_RIGHT] = 1, w.keys[KEY_TURN_LEFT] = 0; break;
    case GMWALK_KEY_BACKWARD:
        if (tap && w.taps[KEY_BACKWARD]) {
            GmWalkTurnAround();
            break;
        }
        w.keys[KEY_BACKWARD] = 1, w.keys[KEY_AUTORUN] = 0, w.keys[KEY_FORWARD] = 0;
        if (tap) {
            w.taps[KEY_BACKWARD] = 1;
            W().timerAdd(KEY_BACKWARD);
        }
        break;
    case GMWALK_KEY_FORWARD:
        if (tap && w.taps[KEY_FORWARD]) {
            w.taps[KEY_FORWARD] = 0;
            W().timerCancel(KEY_FORWARD);
            w.keys[KEY_FORWARD] = 0, w.keys[KEY_AUTORUN] = 1, w.keys[KEY_BACKWARD] = 0;
            break;
        }
        w.keys[KEY_FORWARD] = 1, w.keys[KEY_AUTORUN] = 0, w.keys[KEY_BACKWARD] = 0;
        if (tap) {
            w.taps[KEY_FORWARD] = 1;
            W().timerAdd(KEY_FORWARD);
        }
        break;
    case GMWALK_KEY_REVERSE: GmWalkTurnAround(); break;
    case GMWALK_KEY_AUTORUN:
        w.keys[KEY_FORWARD] = w.keys[KEY_BACKWARD] = 0;
        w.keys[KEY_AUTORUN] ^= 1;
        break;
    default: *handled = false; return;
    }
    uint32_t   pressMs = 0;
    const bool timed   = W().inputTime && W().inputTime(action, true, &pressMs);
    for (uint32_t i = 0; i < KEYSTATES; ++i) {
        if (w.keys[i] && !before[i]) {
            w.downMs[i]    = pressMs;
            w.downKnown[i] = timed;
            w.upKnown[i]   = false;
        }
        if (w.keys[i] && !before[i])
            w.fresh[i] = 1;
        if (!w.keys[i])
            w.lateUp[i] = 0;
    }
    w.flags &= ~kFlagElsewhere;
}

namespace {

// A key let go: it stays down through the next update when that update has
// not yet seen its press, unless the opposite key, still held, takes over.
void ReleaseKey(uint32_t key, uint32_t opposite, uint32_t oppositeAction, uint32_t action) {
    WalkState& w   = s_walk;
    w.upKnown[key] = W().inputTime && W().inputTime(action, false, &w.upMs[key]);
    w.keys[opposite] = W().isActionHeld(oppositeAction);
    if (w.keys[key] && w.fresh[key] && !w.keys[opposite]) {
        w.lateUp[key] = 1;
        return;
    }
    w.keys[key]   = 0;
    w.lateUp[key] = 0;
}

}  // namespace

void GmWalkKeyUp(uint32_t action, bool* handled) {
    *handled = true;
    switch (action) {
    case GMWALK_KEY_STRAFE_LEFT:
        ReleaseKey(KEY_STRAFE_LEFT, KEY_STRAFE_RIGHT, GMWALK_KEY_STRAFE_RIGHT, GMWALK_KEY_STRAFE_LEFT);
        break;
    case GMWALK_KEY_STRAFE_RIGHT:
        ReleaseKey(KEY_STRAFE_RIGHT, KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT);
        break;
    case GMWALK_KEY_TURN_LEFT:
        ReleaseKey(KEY_TURN_LEFT, KEY_TURN_RIGHT, GMWALK_KEY_TURN_RIGHT, GMWALK_KEY_TURN_LEFT);
        break;
    case GMWALK_KEY_TURN_RIGHT:
        ReleaseKey(KEY_TURN_RIGHT, KEY_TURN_LEFT, GMWALK_KEY_TURN_LEFT, GMWALK_KEY_TURN_RIGHT);
        break;
    case GMWALK_KEY_BACKWARD:
        ReleaseKey(KEY_BACKWARD, KEY_FORWARD, GMWALK_KEY_FORWARD, GMWALK_KEY_BACKWARD);
        break;
    case GMWALK_KEY_FORWARD:
        ReleaseKey(KEY_FORWARD, KEY_BACKWARD, GMWALK_KEY_BACKWARD, GMWALK_KEY_FORWARD);
        break;
    case GMWALK_KEY_REVERSE:
    case GMWALK_KEY_AUTORUN: break;
    default: *handled = false; break;
    }
}

namespace {

void Evaluate(float dt) {
    WalkState&     w   = s_walk;
    const uint32_t now = W().now();
    if (!w.player)
        return;
    const AgentId agent = W().playerAgent(w.player);
    if (!agent || !W().validate(agent))
        return;
    const bool elsewhere = w.flags & kFlagElsewhere;
    PathPoint  point;
    W().agentPoint(&point, agent);
    const Vec2 pt = point.position;
    const Vec2 g  = W().facing();
    bool       moving = false;

    if ((w.mouseFlags & 0x7) == 0x1 && w.pressTime) {
        // Hold-to-move: after 750 ms held still, renewed every 100 ms.
        if (now - w.pressTime >= (w.holdActive ? 100u : 750u)) {
            Vec3     hit;
            uint32_t plane = 0;
            if (!elsewhere && W().groundUnder(w.mousePos, &hit, &plane))
                GmWalkSendMove(pt, {hit.x - pt.x, hit.y - pt.y}, kMoveAhead, 1, 0, true);
            if (!w.holdActive)
                GmCamSetMode(GMCAM_MODE_MOUSEWALK, 1);
            w.holdActive = true;
            w.pressTime  = now ? now : 1;
        }
    } else if (w.turnAround) {
        w.turnAround = false;
        const Vec2 d = ViewDir();
        const Vec2 back{-d.x, -d.y};
        GmWalkSetTurn(0);
        GmWalkSendMove(pt, back, 2, 1, 0, true);
        W().setFacing(back);
    } else if (w.padActive || !IsZero(w.stick)) {
        if (!w.lastPadSend || now - w.lastPadSend >= 100) {
            if (!elsewhere && !IsZero(w.stick)) {
                GmWalkSendMove(pt, GmWalkStickToWorld(w.stick), kMoveAhead, 1, 0, true);
                w.lastPadSend = now ? now : 1;
            }
        }
        if (!w.padActive) {
            GmCamSetMode(GMCAM_MODE_PAD, 1);
            w.padActive = true;
        } else if (IsZero(w.stick)) {
            W().setFacing(ViewDir());
            GmCamSetMode(GMCAM_MODE_PAD, 0);
            GmWalkStop();
            w.padActive   = false;
            w.lastPadSend = 0;
        }
    } else if (!KeyMovement(dt, now, elsewhere, agent, pt, g, &moving)) {
        return;
    }

    bool active = moving;
    if (w.turnAroundTime) {
        if (now - w.turnAroundTime < 500)
            active = true;
        else
            w.turnAroundTime = 0;
    }
    if (active && !w.keyMoveActive)
        GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
    else if (!active && w.keyMoveActive)
        GmCamSetMode(GMCAM_MODE_KEYWALK, 0);
    w.keyMoveActive = active;
}

}  // namespace

void GmWalkUpdate(float dt) {
    Evaluate(dt);
    WalkState& w = s_walk;
    for (uint32_t i = 0; i < KEYSTATES; ++i) {
        if (w.lateUp[i])
            w.keys[i] = 0;
        w.fresh[i] = w.lateUp[i] = 0;
    }
}

Vec2 GmWalkStickToWorld(const Vec2& stick) {
    Vec3 v;
    GmCamGetViewDir(&v, false);
    const float a = std::atan2(stick.y, stick.x) - 1.5707963f + std::atan2(v.y, v.x);
    return {std::cos(a), std::sin(a)};
}

void GmWalkSetStick(const Vec2& stick) {
    WalkState& w = s_walk;
    w.flags &= ~kFlagElsewhere;
    w.stick = stick;
    if (-stick.y > W().padCancelCosine())
        w.keys[KEY_AUTORUN] = 0;
    if (w.padActive)
        GmCamSetPan(stick);
    W().setMoveDirection(IsZero(stick) ? Vec2{0, 0} : GmWalkStickToWorld(stick));
}

void GmWalkMousePress(const Vec2& screen) {
    WalkState& w = s_walk;
    if (w.player) {
        w.flags |= kFlagElsewhere;
        w.keys[KEY_AUTORUN] = 0;
        GmWalkUpdate(0);
        w.flags &= ~kFlagElsewhere;
    }
    w.mouseFlags |= 0x1;
    w.mousePos          = screen;
    w.pressTime         = NowNonZero();
    w.keys[KEY_AUTORUN] = 0;
    w.turnAround        = false;
    Vec3     hit;
    uint32_t plane = 0;
    if (w.player && W().groundUnder(screen, &hit, &plane)) {
        W().showGroundMarker(hit);
        GmWalkPathTo({hit.x, hit.y, plane, 0});
    }
}

void GmWalkMouseHoldBegin() {
    WalkState& w = s_walk;
    if (!w.player)
        return;
    w.flags &= ~kFlagElsewhere;
    w.mouseFlags |= 0x1;
    w.mousePos          = {0, 0};
    w.pressTime         = 0;
    w.turnAround        = false;
    w.keys[KEY_AUTORUN] = 0;
}

void GmWalkMouseMove(const Vec2& screen) {
    WalkState&  w  = s_walk;
    const float dx = screen.x - w.mousePos.x, dy = screen.y - w.mousePos.y;
    if (!(dx * dx + dy * dy >= 0.001f))
        return;
    w.mousePos = screen;
    if (w.mouseFlags & 0x1) {
        if (!w.pressTime)
            w.pressTime = NowNonZero();
        w.flags &= ~kFlagElsewhere;
        w.keys[KEY_AUTORUN] = 0;
    }
}

void GmWalkSetMouseButtons(uint32_t buttons, bool force) {
    WalkState& w = s_walk;
    w.mouseFlags = (w.mouseFlags & ~0x6u) | (buttons & 0x6u);
    if (force)
        w.flags &= ~kFlagElsewhere;
    else if (w.flags & kFlagElsewhere)
        return;
    if ((buttons & 0x6) && w.holdActive)
        EndHold();
}

void GmWalkMouseRelease() {
    WalkState& w = s_walk;
    w.mouseFlags &= ~0x1u;
    w.mousePos  = {0, 0};
    w.pressTime = 0;
    if (!(w.flags & kFlagElsewhere) && w.holdActive)
        EndHold();
}

void GmWalkSuspend() {
    if (s_walk.ordering) {
        LogMsg(LOG_DEBUG, "Walk: the character client stopped the walk's own order; the walk goes on");
        return;
    }
    s_walk.flags |= kFlagElsewhere;
    s_walk.keys[KEY_AUTORUN] = 0;
    GmWalkUpdate(0);
}

void GmWalkCancelAutoRun() {
    s_walk.keys[KEY_AUTORUN] = 0;
}

void GmWalkSetDoubleTap(bool on) {
    WalkState& w = s_walk;
    if (on) {
        w.flags |= kFlagDoubleTap;
        return;
    }
    w.flags &= ~kFlagDoubleTap;
    for (uint32_t i = 0; i < KEYSTATES; ++i)
        if (w.taps[i]) {
            w.taps[i] = 0;
            W().timerCancel(i);
        }
}

void GmWalkSetPlayer(PlayerId player) {
    GmWalkReset();
    s_walk.player = player;
}

void GmWalkShutdown() {
    GmWalkReset();
    s_walk.flags  = 0;
    s_walk.player = 0;
    // The next game's first click or turn is sent even where the last game's
    // ended: a destination or turn kept from it would swallow that order.
    s_walk.lastDest = {INFINITY, INFINITY, 0, 0};
    s_walk.sentTurn = 0;
}

void GmWalkMoveTo(const GmWalkPoint& point) {
    WalkState& w = s_walk;
    if (!w.player)
        return;
    w.flags |= kFlagElsewhere;
    w.keys[KEY_AUTORUN] = 0;
    GmWalkUpdate(0);
    GmWalkPathTo(point);
}

void GmWalkMoveToScreenPoint(const Vec2& screen) {
    Vec3     hit;
    uint32_t plane = 0;
    if (s_walk.player && W().groundUnder(screen, &hit, &plane))
        W().goStraight({hit.x, hit.y});
}

void GmWalkMoveToStartPoint(uint32_t index) {
    Vec2 point;
    if (s_walk.player && W().startPoint(index, &point))
        W().goStraight(point);
}

void GmWalkTapTimer(uint32_t key) {
    ASSERTMSG(key < KEYSTATES, "evt.code < KEYSTATES");
    if (s_walk.flags & kFlagDoubleTap)
        s_walk.taps[key] = 0;
}

bool GmWalkIsAutoRun() {
    return s_walk.keys[KEY_AUTORUN] != 0;
}
