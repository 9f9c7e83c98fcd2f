// The chapter scenes. Their models, lights, birds and water are not loaded
// yet: each scene answers the screen's questions (own projection, material
// set, light zone) as its chapter does, stands the character at the origin
// and draws nothing.
#include "Client/Ui/Pregame/PreChapter.h"

#include "Base/Rtl/MathVec.h"

#include <cmath>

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

Vec3 PreChapterWind(float* clock, float elapsed) {
    *clock += elapsed;
    const float t = *clock;
    const Vec3  w{std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0};
    if (w.x == 0 && w.y == 0)
        return Vec3{0, 0, 0};
    Vec3 unit;
    MathNormalize3Fast(&unit, w);
    return Vec3{unit.x * 5.6f, unit.y * 5.6f, 0};
}

Vec3 PreChapterFacing(const Vec3& direction) {
    const Vec3 flat{direction.x, direction.y, 0};
    if (flat.x == 0 && flat.y == 0)
        return Vec3{0, 1, 0};
    Vec3 unit;
    MathNormalize3Fast(&unit, flat);
    return unit;
}
