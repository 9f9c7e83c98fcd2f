// A zone of its own (the default zone's lights left out) whose one light
// only brightens: no colour of its own and a white second colour, so that a
// lit material put in it draws its texture's own colours whatever lights
// other tests or models left in the default zone (the player parts are lit,
// and the tests that tell parts by their colours draw them without a scene).
#pragma once
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"

class WhiteAmbient {
public:
    explicit WhiteAmbient(float level = 1.0f) {
        const ColorArgb black = 0xFF000000u, white = 0xFFFFFFFFu;
        const Vec3      down{0, 0, 1};
        m_zone  = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
        m_light = GrLightCreateInZone(m_zone, GR_LIGHT_DIRECTIONAL, &black, 0);
        GrLightSetSecondColor(m_light, &white, level);
        GrLightSetDirection(m_light, &down, false);
    }
    ~WhiteAmbient() {
        GrLightClose(m_light);
        GrLightZoneClose(m_zone);
    }
    WhiteAmbient(const WhiteAmbient&)            = delete;
    WhiteAmbient& operator=(const WhiteAmbient&) = delete;

    void Apply(uint32_t count, const HGrModel models[]) const { GrModelsSetLightZone(count, models, m_zone); }

private:
    HGrLightZone m_zone  = nullptr;
    HGrLight     m_light = nullptr;
};
