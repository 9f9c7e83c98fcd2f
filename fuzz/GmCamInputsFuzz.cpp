// The camera and the movement input take values from the server (shakes,
// effects), from preferences and from the agents' positions: any sequence of
// calls with any floats must raise no assertion and no sanitizer report, and
// every frame's view must be finite or the previous frame's.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/GmCamFakeWorld.h"

namespace {

// Hands out the input front to back and yields zeros once it is used up, so an operation cut short
// by the end still gets all its arguments; the main loop then stops, as left is 0.
struct Reader {
    const uint8_t* p;
    size_t         left;
    uint8_t        Byte() {
        if (!left)
            return 0;
        --left;
        return *p++;
    }
    float Float() {
        // Elements of a braced list are evaluated left to right, so the bytes keep their input
        // order. Copying the bits lets any pattern through, NaN and infinity included.
        uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
        float   f;
        std::memcpy(&f, b, 4);
        return f;
    }
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Compares bits, not values: a NaN equals the same NaN, and 0 differs from -0. An untouched vector
// is thus recognised whatever it holds.
bool Same(const Vec3& a, const Vec3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// State behind the kWalk callbacks. Those are lambdas without captures, so what they share has to
// live at namespace scope.
uint32_t g_now      = 1;
Vec2     g_position = {0, 0};
Vec2     g_facing   = {1, 0};
Vec3     g_ground   = {0, 0, 0};

const GmWalkWorldOps kWalk{
    []() { return g_now; },
    [](PlayerId) { return AgentId(1); },
    [](AgentId a) { return a == 1; },
    [](PathPoint* p, AgentId) { *p = {g_position, 0, nullptr}; },
    []() { return g_facing; },
    [](AgentId) { return true; },
    []() { return false; },
    [](const Vec2& d, float distance, int32_t, int32_t, bool) {
        // Stick, position and ground values may enter as NaN or infinity; the walk code has to
        // filter them before they reach this callback.
        Check(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(distance));
    },
    [](const GmWalkPoint&) {},
    [](const Vec2&) {},
    []() {},
    [](float rate) { Check(rate >= -1.0f && rate <= 1.0f); },
    [](const Vec2& f) { g_facing = f; },
    [](const Vec2&) {},
    [](const Vec3&) {},
    [](const Vec2&, Vec3* p, uint32_t* plane) {
        *p     = g_ground;
        *plane = 0;
        return true;
    },
    [](uint32_t, Vec2*) { return false; },
    [](uint32_t) { return false; },
    [](uint32_t) {},
    [](uint32_t) {},
    []() { return 0.70710678f; },
    // No key times: every walk stops the way a frame sees its release.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const uint32_t kSkills[] = {2504, 3401, 2310, 2327, 2401, 2410, 3436, 1};
const uint32_t kKeys[]   = {145, 146, 162, 163, 172, 173, 177, 183, 7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    FakeWorld world;
    world.agents[1] = FakeAgent{};
    world.agents[2] = FakeAgent{{500, 0, -1000}, {1, 0}, 100, 0, 0x6E6F6E63, 0x80};
    g_world         = &world;
    GmCamSetWorld(&kFakeOps);
    GmWalkSetWorld(&kWalk);
    GmCamSetFovDegrees(75);
    GmCamSetRotateSensitivity(1);
    GmCamInit();
    GmCamReset();
    GmCamSetAgent(1);
    GmWalkSetPlayer(1);
    // These outlive a call, so they are put back to fixed starting values before the first
    // operation.
    g_now = 1, g_position = {0, 0}, g_facing = {1, 0};

    Reader r{data, size};
    // Kept across operations, since an update may leave the previous view in place. The start
    // values are finite, which together with the check in case 12 keeps eye and target finite
    // throughout.
    Vec3   eye{1, 2, 3}, target{4, 5, 6};
    float  fov = 1;
    while (r.left) {
        const uint8_t op = r.Byte();
        switch (op % 21) {
        case 0: GmCamSetMode(r.Byte() % GMCAM_MODES, r.Byte() & 1); break;
        case 1: {
            const uint32_t skill = kSkills[r.Byte() % 8];
            GmCamAddEffect({skill, 0, uint32_t(r.Byte() % 4)});
            break;
        }
        case 2: GmCamRemoveEffect(r.Byte() % 5); break;
        case 3: {
            // The first float goes into a local because the evaluation order of call arguments is
            // unspecified; two reads inside the call could swap between compilers.
            const float a = r.Float();
            GmCamShake(a, r.Float());
            break;
        }
        case 4: {
            const float a = r.Float(), p = r.Float();
            GmCamShakeSmooth(a, p, r.Float());
            break;
        }
        case 5: GmCamZoom(r.Float()); break;
        case 6: {
            const uint32_t flags = r.Byte() & 6;
            const float    x     = r.Float();
            GmCamInput(flags, {x, r.Float()});
            break;
        }
        case 7: {
            const float x = r.Float();
            GmCamSetPan({x, r.Float()});
            break;
        }
        case 8: {
            const float x = r.Float();
            GmCamSetRotateRate({x, r.Float()});
            break;
        }
        case 9: {
            FakeAgent& a = world.agents[1 + (r.Byte() & 1)];
            const float x = r.Float(), y = r.Float();
            a.position    = {x, y, r.Float()};
            g_position    = {world.agents[1].position.x, world.agents[1].position.y};
            break;
        }
        case 10: {
            const float x          = r.Float();
            world.agents[1].facing = {x, r.Float()};
            world.playerFacing     = world.agents[1].facing;
            break;
        }
        case 11: world.agents[1].height = r.Float(); break;
        case 12: {
            const Vec3 e0 = eye, t0 = target;
            GmCamUpdate(r.Float(), &eye, &target, &fov);
            // A frame either yields a finite eye, target and fov or leaves eye and target bit for
            // bit alone; fov is not compared in that second case.
            Check((Finite(eye) && Finite(target) && std::isfinite(fov)) || (Same(eye, e0) && Same(target, t0)));
            break;
        }
        case 13: {
            bool           handled = false;
            const uint8_t  b       = r.Byte();
            // Bit 0 picks press or release and the higher bits the key: 5 gives index 2, key 162,
            // pressed. Releases without a press and repeated presses can occur.
            const uint32_t key     = kKeys[(b >> 1) % 9];
            if (b & 1)
                GmWalkKeyDown(key, &handled);
            else
                GmWalkKeyUp(key, &handled);
            break;
        }
        case 14:
            // During a run the walk clock moves only here, by 0 to 1020, so events between two
            // updates share one time.
            g_now += r.Byte() * 4u;
            GmWalkUpdate(r.Float());
            break;
        case 15: {
            const float x = r.Float();
            GmWalkSetStick({x, r.Float()});
            break;
        }
        case 16: {
            const uint8_t b = r.Byte();
            const float   x = r.Float(), y = r.Float();
            switch (b % 5) {
            case 0: GmWalkMousePress({x, y}); break;
            case 1: GmWalkMouseMove({x, y}); break;
            case 2: GmWalkMouseRelease(); break;
            case 3: GmWalkSetMouseButtons(b & 6, b & 8); break;
            default: GmWalkMouseHoldBegin(); break;
            }
            // Set after the event, so a ground point handed out during the call above is still the
            // earlier one.
            g_ground = {x, y, 0};
            break;
        }
        case 17: {
            const uint8_t b = r.Byte();
            // The id runs from 0 to 2, and no agent 0 is set up here. With b = 4 both bits are
            // clear and the camera is told that agent 1 is gone, although the world still holds
            // it.
            if (b & 1)
                GmCamSetAgent(b % 3);
            else if (b & 2)
                GmCamSetLookAtAgent(b % 3);
            else
                GmCamOnAgentRemoved(b % 3);
            break;
        }
        case 18: {
            GmCamSetFovDegrees(r.Float());
            GmCamSetRotateSensitivity(r.Float());
            break;
        }
        case 19: {
            const uint8_t b = r.Byte();
            GmCamSetReverseView(b & 1);
            GmCamSetFreeLook(b & 2);
            GmCamSetInvertY(b & 4);
            GmWalkSetDoubleTap(b & 8);
            break;
        }
        default: world.mission = 686 + r.Byte() % 3; break;
        }
    }
    // The walk code shuts down while its world is still installed. Then the worlds are unhooked,
    // because g_world points at a local that dies when this function returns.
    GmWalkShutdown();
    GmWalkSetWorld(nullptr);
    GmCamReset();
    GmCamSetWorld(nullptr);
    g_world = nullptr;
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
