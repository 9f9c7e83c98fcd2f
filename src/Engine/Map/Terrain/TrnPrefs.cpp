/*
 * Holds the terrain settings shared by the whole module and carries them into a terrain's update
 * state. Setting a preference only stores it; a new texture quality reaches a terrain when
 * TerrainPrefsApply is called for it. The other setters write the shared values or the update
 * state directly, and the work that follows is left to later task runs.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TrnPriv.h"

TerrainPrefs s_prefs;
float        s_lodDistanceScale = 1.0f;

uint32_t TerrainPrefGet(uint32_t pref) {
    switch (pref) {
        case MAP_PREF_REFLECTIONS:
            return s_prefs.reflections;
        case MAP_PREF_TEX_QUALITY:
            return s_prefs.texQuality;
        default:
            NO_VALID_CASE("Invalid pref");
    }
}

// The values come from the user's saved settings: one out of range is
// reported and the current value kept.
void TerrainPrefSet(uint32_t pref, uint32_t value) {
    switch (pref) {
        case MAP_PREF_REFLECTIONS:
            if (value >= MAP_PREF_REFLECTIONS_TERM) {
                LogMsg(LOG_ERROR, "Terrain: reflections setting %u is out of range.", value);
                return;
            }
            s_prefs.reflections = value;
            break;
        case MAP_PREF_TEX_QUALITY:
            if (value >= MAP_PREF_TEX_QUALITY_TERM) {
                LogMsg(LOG_ERROR, "Terrain: texture quality setting %u is out of range.", value);
                return;
            }
            s_prefs.texQuality = value;
            break;
        default:
            break;
    }
}

void TerrainPrefsApply(CTerrain* terrain) {
    TerrainAssertClient(terrain);
    // Only texture quality is compared, so a changed reflections value alone causes no rebuild.
    if (int32_t(s_prefs.texQuality) == terrain->textures.quality)
        return;
    // The new quality has to be in the texture set before the active chunks are rebuilt and the
    // tasks flushed, or that work would run with the old one.
    TerrainTexturesSetQuality(&terrain->textures, int32_t(s_prefs.texQuality));
    TerrainRebuildRect(terrain, terrain->update.active, 0);
    terrain->update.flags |= TERRAIN_UPDATE_REEVALUATE;
    TerrainFlushTasks(terrain);
}

void TerrainSetBudget(CTerrain* terrain, uint32_t budget) {
    static const uint32_t s_levels[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};
    TerrainAssertClient(terrain);
    ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    terrain->update.budgetLevel = s_levels[budget];
}

// Only the flag changes: while it is set TerrainTakeBudget grants no work units.
void TerrainEnableTasks(CTerrain* terrain, bool enable) {
    TerrainAssertClient(terrain);
    if (enable)
        terrain->update.flags &= ~TERRAIN_UPDATE_SUSPENDED;
    else
        terrain->update.flags |= TERRAIN_UPDATE_SUSPENDED;
}

void TerrainSetDetailFactor(uint32_t factor) {
    // Zero becomes 1, since the factor multiplies the radius and would otherwise make the product
    // 0.
    s_prefs.detailFactor = factor ? factor : 1;
}

void TerrainSetLodDistanceFactor(CTerrain* terrain, float factor) {
    if (!(factor >= 0.1f))  // NaN too
        factor = 0.1f;
    // The reciprocal is stored: a factor of 0.5 gives a scale of 2, and the lower limit of 0.1
    // keeps it at 10 or less. The scale is shared by all terrains, but only the one passed in is
    // marked for re-evaluation; with null, none is.
    s_lodDistanceScale = 1.0f / factor;
    if (terrain) {
        TerrainAssertClient(terrain);
        terrain->update.flags |= TERRAIN_UPDATE_REEVALUATE;
    }
}

void TerrainSetRadius(CTerrainUpdate* update, float distance) {
    // Any radius of 12 or more gives the largest rectangle; the cap only keeps
    // the product with the detail factor far from overflow.
    float chunks = distance >= 0.0f ? std::round(std::min(distance, 1e6f) / TERRAIN_CHUNK_SIZE) : 0.0f;
    // 25000 / 3072 is about 8.14 and gives 8. Negative and NaN distances were turned into 0 above,
    // before the cast to unsigned, and end at the minimum of 3.
    update->radius = std::max(3u, uint32_t(chunks));
}
