// A light in the default zone that only brightens: no colour of its own and
// a white second colour, so that a lit material draws its texture's own
// colours where no scene brings lights (the player parts are lit, and the
// tests that tell parts by their colours draw them without a scene).
#pragma once
#include "Engine/Gr/GrLight.h"

class WhiteAmbient {
public:
    WhiteAmbient() {
        const ColorArgb black = 0xFF000000u, white = 0xFFFFFFFFu;
        const Vec3      down{0, 0, 1};
        m_light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &black, 0);
        GrLightSetSecondColor(m_light, &white, 1.0f);
        GrLightSetDirection(m_light, &down, false);
    }
    ~WhiteAmbient() { GrLightClose(m_light); }
    WhiteAmbient(const WhiteAmbient&)            = delete;
    WhiteAmbient& operator=(const WhiteAmbient&) = delete;

private:
    HGrLight m_light = nullptr;
};
