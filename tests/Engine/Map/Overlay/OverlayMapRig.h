// The set's map (its terrain on solid tiles) bloated, loaded and made the
// context's map, for the overlay tests; everything goes with the rig.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/ContentMap.h"

class OverlayMapRig {
public:
    OverlayMapRig() {
        TrnTableInit();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ContentRng rng(11);
        ContentMap m;
        ContentMapMake(rng, &m);
        for (std::u16string& name : m.terrain.tileNames)
            name = TERRAIN_SOLID_TILE;
        ContentBytes file;
        ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
        MsProgress      progress;
        TArray<uint8_t> bloated;
        if (!MapDataBloat(u"overlay.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                          &progress, &bloated, nullptr, nullptr))
            return;
        MsProgress loadProgress;
        CMap*      map = MapDataLoad(MAP_TYPE_CLIENT, u"overlay.map", bloated.Count(), bloated.Ptr(), &loadProgress);
        if (!map || !map->terrain)
            return;
        MapTestSetMap(map);
        rect = map->params.rect;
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
    MapOverlayList* List() const { return &MapGetCurrent()->overlays; }
    // A point well inside the map.
    MapOverlayPosition Centre() const { return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0, 0}; }

    Rect rect{};

private:
    PropContext* m_context = nullptr;
};
