// The set's map made the context's map in a context of the rig's own, for the
// overlay tests; everything goes with the rig.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Model/MdlApi.h"
#include "support/MapSetMap.h"

class OverlayMapRig {
public:
    OverlayMapRig() {
        TrnTableInit();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        CMap* map = MapSetMapLoad();
        if (!map || !map->terrain) {
            MapDataDestroy(map);
            return;
        }
        MapTestSetMap(map);
        rect = map->params.rect;
        // The rings lie on the ground round the map's middle, which is the
        // set's lake: drained (every level far below the ground), no frame
        // is a water frame and nothing covers them.
        if (CEnvironment* env = map->environment) {
            env->base.v.waterLevel = -1e6f;
            for (EnvRecord* r : env->envArray)
                r->v.waterLevel = -1e6f;
        }
    }
    ~OverlayMapRig() {
        MapTestSetMap(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransResetStacks();
    }
    OverlayMapRig(const OverlayMapRig&)            = delete;
    OverlayMapRig& operator=(const OverlayMapRig&) = delete;

    bool            Ready() const { return MapIsCreated(); }
    // The camera at eye: frames of the map's view until its terrain has
    // settled, then the graphics and model views set to it.
    static void Settle(const Vec3& eye, const Vec3& target, const Vec3& up) {
        MapSetTerrainBudget(2);
        Vec3 direction{};
        for (int i = 0; i < 40; ++i)
            MapSetView(0, eye, target, up, &direction);
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        ModelSetView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    }
    MapOverlayList* List() const { return &MapGetCurrent()->overlays; }
    // A point well inside the map.
    MapOverlayPosition Centre() const { return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0, 0}; }

    Rect rect{};

private:
    PropContext* m_context = nullptr;
};
