/*
 * Ages a list of ground overlays by the seconds passed in and drives their scale, alpha and
 * visibility from a table of classes. The flags of an entry name the stages still to come, and a
 * stage clears its flag once it is done. Times in the class table count from the moment the entry
 * was added. An entry holds its overlay's handle, which is closed when the entry outlives its
 * class or when AvDecalClear empties the list.
 */
#include "Client/AgentView/AvDecal.h"

#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

struct DecalClass {
    float       showAt, lifetime;
    float       scaleStart, scaleEnd;
    float       fadeInStart, fadeInEnd;
    float       fadeOutStart, fadeOutEnd;
    float       scaleFrom, scaleTo;
    uint8_t     color[3];
    uint8_t     alpha;
    const char16_t* textureName;
    HGrTexture  texture;
};

struct DecalEntry {
    uint32_t    decalClass;
    HMapOverlay decal;
    float       age;
    uint32_t    flags;
};

DecalClass s_decalClass[AV_DECAL_CLASSES] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, {255, 255, 255}, 255, nullptr, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, {0, 0, 0}, 128, nullptr, nullptr},
};
TArray<DecalEntry> s_decals;

uint8_t DecalAlpha(float alpha) {
    return uint8_t(std::lround(alpha));
}

}  // namespace

void AvDecalInit() {
    // A class that already has its texture is passed over, so a second call does not load it
    // twice.
    for (DecalClass& c : s_decalClass)
        if (c.textureName && !c.texture)
            c.texture = GrTextureCreateFromFile(c.textureName, 32);
}

void AvDecalUpdate(float seconds) {
    uint32_t count = s_decals.Count();
    for (uint32_t i = 0; i < count;) {
        DecalEntry& e = s_decals[i];
        ASSERTMSG(e.decalClass < AV_DECAL_CLASSES, "ptr->decalClass < arrsize(s_decalClass)");
        const DecalClass& c = s_decalClass[e.decalClass];
        e.age += seconds;
        if (e.flags & AV_DECAL_SCALING) {
            // The end is tested before the start here and in the fades below. A window of no
            // length, such as 0 to 0, then goes straight to its final value and never reaches the
            // division.
            if (e.age > c.scaleEnd) {
                MapOverlaySetScale(e.decal, c.scaleTo);
                e.flags &= ~AV_DECAL_SCALING;
            } else if (e.age > c.scaleStart) {
                const float t = (e.age - c.scaleStart) / (c.scaleEnd - c.scaleStart);
                MapOverlaySetScale(e.decal, c.scaleFrom + t * (c.scaleTo - c.scaleFrom));
            }
        }
        if (e.flags & AV_DECAL_FADE_IN) {
            if (e.age > c.fadeInEnd) {
                MapOverlaySetAlpha(e.decal, c.alpha);
                e.flags &= ~AV_DECAL_FADE_IN;
            } else if (e.age > c.fadeInStart) {
                // Class 0 at age 0.5: 255 * 0.5 / 1 = 127.5, which rounds to 128.
                MapOverlaySetAlpha(e.decal, DecalAlpha(c.alpha * (e.age - c.fadeInStart) / (c.fadeInEnd - c.fadeInStart)));
            }
        }
        if (e.flags & AV_DECAL_FADE_OUT) {
            if (e.age > c.fadeOutEnd) {
                MapOverlaySetHidden(e.decal);
                e.flags &= ~AV_DECAL_FADE_OUT;
            } else if (e.age > c.fadeOutStart) {
                // Class 1 at age 25: 128 * (1 - 5 / 10) = 64.
                MapOverlaySetAlpha(e.decal, DecalAlpha(c.alpha * (1 - (e.age - c.fadeOutStart) /
                                                                         (c.fadeOutEnd - c.fadeOutStart))));
            }
        }
        if ((e.flags & AV_DECAL_HIDDEN) && e.age > c.showAt) {
            MapOverlayClearHidden(e.decal);
            e.flags &= ~AV_DECAL_HIDDEN;
        }
        if (e.age > c.lifetime) {
            // The last entry takes this place and is treated next.
            HandleClose(HandleRecOf(e.decal));
            // i stays put, because the entry moved here has not been aged in this call. The stale
            // tail is cut off after the loop.
            e = s_decals[--count];
            continue;
        }
        ++i;
    }
    s_decals.SetCount(count);
}

void AvDecalClear() {
    for (DecalEntry& e : s_decals)
        HandleClose(HandleRecOf(e.decal));
    s_decals.Clear();
    for (DecalClass& c : s_decalClass)
        if (c.texture) {
            HandleClose(HandleRecOf(c.texture));
            // Null lets a later AvDecalInit load the texture again.
            c.texture = nullptr;
        }
}

void AvDecalTestAdd(uint32_t decalClass, HMapOverlay decal, uint32_t flags) {
    s_decals.Add({decalClass, decal, 0, flags});
}

uint32_t AvDecalTestCount() {
    return s_decals.Count();
}

HMapOverlay AvDecalTestGet(uint32_t index) {
    return s_decals[index].decal;
}
