// The base of the pre-game screens' animated backdrop scenes. It fixes the
// order of loading, unloading and forwarding; a scene supplies the work
// through the protected hooks. PreEnvironmentLookAt sets a scene's view.
//
// Other names for these operations: ApplyEnvironment -> Setup, Draw ->
// Render, SetSubject -> SetFocus, GetKind -> GetLightZone, GetBounds ->
// GetPlacement, GetQuery8 -> HasOwnProjection, GetQuery9 -> UsesAltMaterials,
// PreLookAt -> PreEnvironmentLookAt.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"

class UiChModel;

class PreEnvironment {
public:
    // Ends and frees the scene; OnUnload runs only for a loaded one.
    virtual void Destroy();
    // The shared rendering state is reset, then the scene loads itself.
    virtual void Load();
    // The scene's fog and lights; the scene must be loaded.
    virtual void Setup();
    virtual void Render(float elapsed, const Vec3& eye, const Vec3& lookAt);
    virtual void SetFocus(UiChModel* model);
    // The character light zone of the scene; null: the shared one.
    virtual HGrLightZone GetLightZone() = 0;
    // Where the character stands and faces; either output may be null.
    virtual void     GetPlacement(Vec3* position, Vec3* facing) = 0;
    virtual uint32_t HasOwnProjection() { return 0; }
    virtual uint32_t UsesAltMaterials() { return 1; }
    // 0: the scene gives no camera and the outputs are left as they are.
    virtual uint32_t GetCamera(float elapsed, Vec3* eye, Vec3* lookAt, float* fov);

    bool       IsStarted() const { return m_started != 0; }
    bool       IsLoaded() const { return m_loaded != 0; }
    UiChModel* Focus() const { return m_focus; }

protected:
    PreEnvironment() = default;
    virtual ~PreEnvironment() = default;
    virtual void     OnLoad()   = 0;
    virtual void     OnUnload() = 0;
    virtual void     OnSetup()  = 0;
    virtual void     OnRender(float elapsed, const Vec3& eye, const Vec3& lookAt) = 0;
    virtual void     OnFocus(UiChModel*) {}
    virtual uint32_t OnGetCamera(float, Vec3*, Vec3*, float*) { return 0; }

private:
    UiChModel* m_focus   = nullptr;
    uint32_t   m_started = 0;
    uint32_t   m_loaded  = 0;
};

// The view transform of a pre-game scene. centred: the eye moves onto the
// vertical axis through the origin (look-at moved with it); mirror: both
// heights (z) are negated, for the water reflection passes.
void PreEnvironmentLookAt(Vec3 eye, Vec3 lookAt, const Vec3* up, uint32_t mirror, uint32_t centred);
