// The chapter scenes. Their models, lights, birds and water are not loaded
// yet: each scene answers the screen's questions (own projection, material
// set, light zone) as its chapter does, stands the character at the origin
// and draws nothing.
#include "Client/Ui/Pregame/PreChapter.h"

namespace {

class PreChapter final : public PreEnvironment {
public:
    PreChapter(uint32_t ownProjection, uint32_t altMaterials) : m_own(ownProjection), m_alt(altMaterials) {}
    HGrLightZone GetLightZone() override { return nullptr; }
    void         GetPlacement(Vec3* position, Vec3* facing) override {
        if (position)
            *position = Vec3{0, 0, 0};
        if (facing)
            *facing = Vec3{0, 1, 0};
    }
    uint32_t HasOwnProjection() override { return m_own; }
    uint32_t UsesAltMaterials() override { return m_alt; }

protected:
    void OnLoad() override {}
    void OnUnload() override {}
    void OnSetup() override {}
    void OnRender(float, const Vec3&, const Vec3&) override {}

private:
    uint32_t m_own, m_alt;
};

}  // namespace

PreEnvironment* PreChapter1Create() { return new PreChapter(1, 0); }
PreEnvironment* PreChapter2Create() { return new PreChapter(0, 0); }
PreEnvironment* PreChapter3Create() { return new PreChapter(0, 1); }
PreEnvironment* PreChapter4Create() { return new PreChapter(0, 1); }
