// Camera controllers: each kind turns the game's state into a target, a
// facing and a tension for the rig every frame, and decides what mouse,
// wheel and stick input do to the view. A controller is a record with a
// table of operations per kind; the pad kind shares the mouse-walk kind's
// effect, leave and zoom entries. The camera (GmCam) builds one on each
// rebuild and destroys it on the next.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Client/Ui/Game/GmCamRig.h"

using AgentId = uint32_t;
using SkillId = uint32_t;

enum GmCamKind : uint32_t {
    GMCAM_KIND_FOLLOW    = 0,
    GMCAM_KIND_CINEMATIC = 1,
    GMCAM_KIND_ORBIT     = 2,
    GMCAM_KIND_FLY       = 3,
    GMCAM_KIND_PAD       = 4,
    GMCAM_KIND_KEYWALK   = 5,
    GMCAM_KIND_MOUSEWALK = 6,
    GMCAM_KIND_OVERVIEW  = 7,
    GMCAM_KIND_ACTION    = 8,
    GMCAM_KIND_DUEL      = 9,
    GMCAM_KINDS          = 10,
};

// Effect skills the controllers take into account.
constexpr SkillId GMCAM_SKILL_RAISED_VIEW = 2504;  // view forward and up, limits 400..550
constexpr SkillId GMCAM_SKILL_FIXED_LIFT  = 3401;  // target raised by 80, not by the height

struct GmCamController;

struct GmCamCtlOps {
    // 1 when it advanced the rig, 0 when its agent is missing.
    bool (*Update)(GmCamController* ctl, GmCamRig* rig, float dt, AgentId agent);
    void (*OnEffectAdded)(GmCamController* ctl, SkillId skill);
    void (*OnLeave)(GmCamController* ctl, GmCamRig* rig);
    void (*SetPan)(GmCamController* ctl, const Vec2& stick);
    void (*OnInput)(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta);
    void (*OnZoom)(GmCamController* ctl, GmCamRig* rig, float steps);
    void (*OnEffectRemoved)(GmCamController* ctl, SkillId skill);
};

struct GmCamController {
    const GmCamCtlOps* ops   = nullptr;
    uint32_t           kind  = 0;
    AgentId            lookAt = 0;
    bool               raisedView = false;  // effect 2504 recorded
    bool               fixedLift  = false;  // effect 3401 recorded
    bool               behind     = false;
    bool               steering   = false;  // pad
    Vec2               pan{0, 0};           // pad
    // Orbit (2)
    float              direction    = 1;
    float              orbitFactor  = 1;
    float              heightOffset = 0;
    // Fly (3)
    Vec3               position{0, 0, 0};
    float              moveSpeed = 50;
    float              turnSpeed = 50;
    bool               printed   = false;
    // Overview (7) and action (8)
    AgentId            m_agent  = 0;
    GmCamPair          smoothed{};
    float              yawWeight    = 1;
    float              targetWeight = 1;
    TArray<AgentId>    m_reusableAgentArray{64};
};

// The world a controller reads and steers, as one table so that tests can
// hand the camera a fake agent view. The default reaches the agent view, the
// character client and the mission client.
struct GmCamWorldOps {
    bool     (*validate)(AgentId agent);
    bool     (*position)(AgentId agent, Vec3* position);
    bool     (*facing)(AgentId agent, Vec2* facing);
    bool     (*height)(AgentId agent, float* height);
    uint32_t (*charFlags)(AgentId agent);
    void     (*findAgents)(uint32_t mask, TArray<AgentId>* out);
    uint32_t (*teamToken)(AgentId agent);
    AgentId  (*controlledAgent)();
    void     (*setAlpha)(AgentId agent, uint8_t alpha);
    Vec2     (*playerFacing)();
    void     (*playerSetFacing)(const Vec2& facing);
    bool     (*playerMovedRecently)();
    void     (*playerSetCameraHidden)(bool hidden);
    uint32_t (*featureEnabled)(uint32_t feature);
    uint32_t (*missionId)();
};
const GmCamWorldOps* GmCamWorld();
// Null restores the default.
void                 GmCamSetWorld(const GmCamWorldOps* world);

// The camera-wide state the follow controllers share with the camera.
struct GmCamFirstPerson {
    bool  on         = false;
    float zoomOutSum = 0;
};
GmCamFirstPerson* GmCamGetFirstPerson();
float             GmCamGetFov();
float             GmCamGetRotateSensitivity();

// Builds the controller of a kind of ordinary play (0, 4, 5, 6, 9); null for
// the special kinds (GmCamCtlSpecialCreate).
GmCamController* GmCamCtlCreate(uint32_t kind, GmCamRig* rig, AgentId lookAt);
void             GmCamCtlDestroy(GmCamController* ctl);

// The first-person exit rule of kinds 0 and 5.
void GmCamFirstPersonDecay(GmCamController* ctl, GmCamRig* rig, float dt);
// The agent point the follow kinds aim at.
Vec3 GmCamCtlAgentPoint(const GmCamController* ctl, AgentId agent);
// atan2 of the rig's current target minus its eye, horizontally; NaN parts
// of the difference (points still unset) taken as minus infinity.
float GmCamCtlViewYaw(const GmCamRig* rig);
// The follow camera's input (kind 0), which the fly camera shares.
void  GmCamCtlFollowInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta);
// The base entries of the table: empty overrides, and the rig's own input
// and zoom step.
void  GmCamCtlNoEffect(GmCamController* ctl, SkillId skill);
void  GmCamCtlNoLeave(GmCamController* ctl, GmCamRig* rig);
void  GmCamCtlNoPan(GmCamController* ctl, const Vec2& stick);
void  GmCamCtlNoInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta);
void  GmCamCtlBaseInput(GmCamController* ctl, GmCamRig* rig, uint32_t flags, const Vec2& delta);
void  GmCamCtlBaseZoom(GmCamController* ctl, GmCamRig* rig, float steps);
