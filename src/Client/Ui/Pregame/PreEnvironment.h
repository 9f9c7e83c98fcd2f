// The base of the pre-game screens' animated backdrop scenes. It fixes the
// order of loading, unloading and forwarding; a scene supplies the work
// through the protected hooks. PreLookAt sets a scene's view transform.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

class PreEnvironment {
public:
    // Ends and frees the scene; OnUnload runs only for a loaded one.
    virtual void Destroy();
    // The shared rendering state is reset, then the scene loads itself.
    virtual void Load();
    // The scene's fog and lights; the scene must be loaded.
    virtual void     ApplyEnvironment();
    virtual uint32_t Draw(float time, const Vec3& eye, const Vec3& target);
    virtual void     SetSubject(void* subject);
    virtual uint32_t GetKind() = 0;
    virtual void     GetBounds(Vec3* low, Vec3* high) = 0;
    virtual uint32_t GetQuery8() { return 0; }
    virtual uint32_t GetQuery9() { return 1; }
    // 0: the scene gives no camera and the outputs are left as they are.
    virtual uint32_t GetCamera(float time, Vec3* eye, Vec3* target, float* extra);

    bool  IsStarted() const { return m_started != 0; }
    bool  IsLoaded() const { return m_loaded != 0; }
    void* Subject() const { return m_subject; }

protected:
    PreEnvironment() = default;
    virtual ~PreEnvironment() = default;
    virtual void     OnLoad()             = 0;
    virtual void     OnUnload()           = 0;
    virtual void     OnApplyEnvironment() = 0;
    virtual uint32_t OnDraw(float time, const Vec3& eye, const Vec3& target) = 0;
    virtual void     OnSubjectChanged(void*) {}
    virtual uint32_t OnGetCamera(float, Vec3*, Vec3*, float*) { return 0; }

private:
    void*    m_subject = nullptr;
    uint32_t m_started = 0;
    uint32_t m_loaded  = 0;
};

// The view transform of a pre-game scene. relative: the camera moves onto
// the vertical axis through the origin (target moved with it); mirror: both
// heights (z) are negated, for the water reflection passes.
void PreLookAt(Vec3 eye, Vec3 target, const Vec3* up, uint32_t mirror, uint32_t relative);
