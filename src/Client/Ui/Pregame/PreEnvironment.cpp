/*
 * Runs the fixed steps around a scene's own hooks, so a derived scene fills in the On... methods
 * and leaves the loaded state to this class.
 */
#include "Client/Ui/Pregame/PreEnvironment.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/PostProc/PostProcManager.h"

void PreEnvironment::Destroy() {
    if (m_loaded) {
        OnUnload();
        m_loaded = 0;
    }
    // The object must come from new, and nothing may touch it after this call.
    delete this;
}

void PreEnvironment::Load() {
    ModelSetView(0, 0, 0, 0, 1, 0);
    PostProcResetTransitions();
    OnLoad();
    m_started = 1;
    m_loaded  = 1;
}

void PreEnvironment::Setup() {
    ASSERTMSG(m_loaded, "m_loaded");
    OnSetup();
}

void PreEnvironment::Render(float elapsed, const Vec3& eye, const Vec3& lookAt) {
    OnRender(elapsed, eye, lookAt);
}

void PreEnvironment::SetFocus(UiChModel* model) {
    m_focus = model;
    OnFocus(model);
}

uint32_t PreEnvironment::GetCamera(float elapsed, Vec3* eye, Vec3* lookAt, float* fov) {
    return OnGetCamera(elapsed, eye, lookAt, fov);
}

void PreEnvironmentLookAt(Vec3 eye, Vec3 target, const Vec3* up, uint32_t mirror, uint32_t centred) {
    if (centred) {
        // The target moves first because it needs the eye's old position: eye (3, 4, 5) and target
        // (3, 10, 5) become (0, 0, 5) and (0, 6, 5).
        target.x -= eye.x;
        target.y -= eye.y;
        eye.x = 0;
        eye.y = 0;
    }
    if (mirror) {
        eye.z    = -eye.z;
        target.z = -target.z;
    }
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, up);
}
