// The content set's map loaded as the context's map, for the camera's
// terrain tests: written to an archive of the test's own and created from it
// as the client creates a downloaded map. SetHeights rewrites the loaded
// height grid (a plane written as terrain).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/ContentMap.h"
#include "support/MapArchive.h"
#include "support/TempFolder.h"

struct GmCamWorld : testing::Test {
    static constexpr uint32_t kMapId = 0x102024;
    static void               SetUpTestSuite() { TrnTableInit(); }
    void                      SetUp() override {
        m_archive = std::make_unique<MapArchive>(dir / "Kv.dat");
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        m_archive.reset();
    }
    void CreateSetMap() {
        ContentRng rng(11);
        ContentMap m;
        ContentMapMake(rng, &m);
        for (std::u16string& name : m.terrain.tileNames)
            name = TERRAIN_SOLID_TILE;  // no tile files in this archive
        ContentBytes file;
        ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
        m_archive->Write(kMapId, MAP_STREAM_STRIPPED, file);
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(kMapId, name);
        ASSERT_TRUE(MapCreate(name));
        MapGetRect(&rect);
        MapGetTerrainVertexRect(&vertices);
    }
    // The map's drawn surface built over the whole map, as in play.
    void BuildDrawnSurface() {
        CTerrain* terrain = MapRequire()->terrain;
        TerrainSetRadius(&terrain->update, 1e6f);
        const Vec3 middle{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0};
        TerrainUpdate(terrain, middle, middle, 0);
        while (terrain->taskMgr.m_total)
            TerrainRunTaskLoop(terrain, int64_t(1) << 40);
    }
    // Every grid height from its world point (x, y).
    void SetHeights(const std::function<float(float, float)>& height) {
        TTileGridIter<float> it;
        for (MapGetTerrainIterator(&it, {0, 0, vertices.x1, vertices.y1}); !it.Done(); TileGridIterNext(&it))
            *it.cell = height(rect.x0 + 96.0f * float(it.x), rect.y1 - 96.0f * float(it.y));
        MapTerrainHeightsChanged({0, 0, vertices.x1, vertices.y1});
    }
    float Height(uint32_t col, uint32_t row) {
        TTileGridIter<float> it;
        MapGetTerrainIterator(&it, {col, row, col + 1, row + 1});
        return *it.cell;
    }

    TempFolder                  dir;
    PropContext*                m_context = nullptr;
    std::unique_ptr<MapArchive> m_archive;
    MapRect                     rect{};
    TerrainVertexRect           vertices{};
};
