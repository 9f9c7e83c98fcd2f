/*
 * Turns zone definitions into per-layer records and keeps two tables of models looked up by
 * case-folded name. The distance functions derive each level's reach and window radius from the
 * detail setting, and Create uses the reach to place a layer's fade. A definition's layers point
 * into arrays the definition itself owns, so they end with it when Collect frees unreferenced
 * definitions and recycles their ids. The preloaded model table is replaced as a whole, while the
 * other fills on demand from model files; a lookup in one does not consult the other.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/ModelSide.h"

namespace IZones {

// Indexed by level together with the two tables below. Each distance is a whole multiple of its
// cell size (1920 / 96 = 20, 4416 / 192 = 23), so ZoneLevelRadius divides without remainder.
const uint32_t s_levelDistance[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
const uint32_t s_levelCellSize[ZONE_LEVEL_COUNT] = {96, 192, 384, 768, 1536};
const uint32_t s_levelBorder[ZONE_LEVEL_COUNT]   = {4, 1, 1, 1, 1};
const float    s_fadeLength[3]                   = {500, 1000, 2000};

// From detail 2 on, level 0 reaches twice as far per step as its table entry: detail 2 gives 7680,
// not 3840.
uint32_t ZoneLevelDistance(uint32_t level, uint32_t detail) {
    if (level == 0 && detail >= 2)
        return detail * 3840;
    return detail * s_levelDistance[level];
}

// Half the window's edge in cells, border included: level 0 at detail 1 gives 20 + 4 = 24.
// ZonesNew sizes the ring as twice this.
uint32_t ZoneLevelRadius(uint32_t level, uint32_t detail) {
    return ZoneLevelDistance(level, detail) / s_levelCellSize[level] + s_levelBorder[level];
}

// Each code doubles one side, the first side leading: codes 0 to 3 give 8 x 8, 16 x 8, 16 x 16 and
// 32 x 16.
void ZoneAtlasSize(uint32_t code, uint32_t size[2]) {
    size[0] = 8u << ((code + 1) / 2);
    size[1] = 8u << (code / 2);
}

namespace {

// Model names compare without case (A-Z folded), as the file layer does.
std::u16string FoldKey(const char16_t* name) {
    std::u16string key;
    for (; *name; ++name)
        key.push_back(*name >= u'A' && *name <= u'Z' ? char16_t(*name + 32) : *name);
    return key;
}

// Takes the first level whose cell edge is more than ten spacings long. The limits are 9.6, 19.2,
// 38.4 and 76.8, so a spacing of 10 gives level 1 and 80 gives level 4.
uint32_t LayerLevel(float spacing) {
    for (uint32_t level = 0; level < 4; ++level)
        if (spacing < float(1u << level) * 96.0f * 0.1f)
            return level;
    return 4;
}

} // namespace

CZoneDefs::~CZoneDefs() {
    for (ZoneDef* def : m_defArray)
        delete def;
}

// Copies the descriptor into a new definition that m_defArray owns. Weights, flags and names
// arrive as flat arrays, layer after layer. Having no models is logged but still yields a
// definition.
ZoneDef* CZoneDefs::Create(const ZoneDefDesc& d) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < d.layerCount; ++i)
        total += d.modelCounts[i];
    if (!total) {
        if (d.name)
            LogMsg(LOG_PERF, "Zones: Zone definition %S has zero models", d.name);
        else
            LogMsg(LOG_PERF, "Zones: Zone id #%d has zero models", int(d.id));
    }
    uint32_t id = d.id;
    // Id 0 asks for a free one: the id freed last if there is one, otherwise the next past the
    // end.
    if (!id) {
        if (!m_freeIds.empty()) {
            id = m_freeIds.back();
            m_freeIds.pop_back();
        } else {
            id = uint32_t(m_defArray.size());
        }
    }
    // A caller's id may lie past the end; the gap is filled with nulls, which is why the loops
    // over this array test each entry.
    if (id >= m_defArray.size())
        m_defArray.resize(size_t(id) + 1, nullptr);
    ASSERTMSG(!m_defArray[id], "!m_defArray[id]");

    ZoneDef* def = new ZoneDef;
    if (d.name)
        def->name = d.name;
    def->id = id;
    def->weights.assign(d.weights, d.weights + total);
    def->modelFlags.assign(d.modelFlags, d.modelFlags + total);
    for (uint32_t i = 0; i < total; ++i)
        def->names.emplace_back(d.modelNames[i]);
    // A separate pass, because growing the names vector can move short strings together with their
    // characters and leave earlier pointers dangling.
    for (const std::u16string& n : def->names)
        def->namePtrs.push_back(n.c_str());
    def->entries.assign(total, nullptr);
    def->fade.assign(total, 0.0f);
    def->layers.resize(d.layerCount);
    uint32_t first = 0;
    for (uint32_t i = 0; i < d.layerCount; ++i) {
        ZoneLayer& layer = def->layers[i];
        layer.spacing    = d.spacings[i];
        layer.level      = LayerLevel(layer.spacing);
        layer.fadeKind   = d.fadeKinds[i];
        const float D    = float(ZoneLevelDistance(layer.level, m_detail));
        const float fade = s_fadeLength[layer.fadeKind <= 2 ? layer.fadeKind : 1];
        // The fade starts one fade length before the reach, but not before half of it. At level 0,
        // detail 1, the reach is 1920: kind 0 starts at 1420, while kind 1 would start at 920 and
        // is raised to 960. Kinds above 2 use the length of kind 1.
        layer.fadeStart  = std::max(D - fade, D / 2);
        layer.clearance  = d.clearances[i];
        layer.density    = d.densities[i];
        layer.scale      = d.scales[i];
        ASSERTMSG(layer.scale >= 0 && layer.scale <= 0.5f, "curr->scale >= 0 && curr->scale <= 0.5f");
        layer.pattern      = d.patterns[i];
        layer.modelCount   = d.modelCounts[i];
        // Each layer gets a slice of the shared arrays: counts 2 and 3 start at 0 and 2. These
        // arrays must not grow afterwards, or the slices would dangle.
        layer.weights      = def->weights.data() + first;
        layer.modelFlags   = def->modelFlags.data() + first;
        layer.modelNames   = def->namePtrs.data() + first;
        layer.modelEntries = def->entries.data() + first;
        layer.modelFade    = def->fade.data() + first;
        first += layer.modelCount;
    }
    m_defArray[id] = def;
    return def;
}

void CZoneDefs::AddRef(ZoneDef* def) {
    ++def->refCount;
}

// Dropping the last reference frees nothing; the definition stays usable until Collect runs.
void CZoneDefs::Release(ZoneDef* def) {
    ASSERTMSG(def->refCount, "def->refCount");
    --def->refCount;
}

void CZoneDefs::Collect() {
    ASSERTMSG(!m_defArray.empty(), "m_defArray.Count()");
    // Starts at 1 because 0 is the request for a free id in Create and must not enter the free
    // list.
    for (uint32_t id = 1; id < m_defArray.size(); ++id) {
        ZoneDef* def = m_defArray[id];
        if (!def || def->refCount)
            continue;
        delete def;
        m_defArray[id] = nullptr;
        m_freeIds.push_back(id);
    }
}

// Appends to out without clearing it. Names differing only in case count once, in the first
// spelling met. The pointers belong to the definitions and end with them.
void CZoneDefs::GetLevel0ModelNames(bool onlyReferenced, std::vector<const char16_t*>* out) const {
    std::unordered_set<std::u16string> seen;
    for (const ZoneDef* def : m_defArray) {
        if (!def || (onlyReferenced && !def->refCount))
            continue;
        for (const ZoneLayer& layer : def->layers) {
            if (layer.level != 0)
                continue;
            for (uint32_t i = 0; i < layer.modelCount; ++i)
                if (seen.insert(FoldKey(layer.modelNames[i])).second)
                    out->push_back(layer.modelNames[i]);
        }
    }
}

// Replaces the table, which invalidates entries handed out by GetPreloaded. Numbers count distinct
// names from 1, so "A", "a", "B" gives A = 1 and B = 2, with the first A's sizes kept.
void CZoneModels::SetPreloaded(uint32_t count, const char16_t* const names[], const std::array<uint32_t, 2> sizes[]) {
    m_preloaded.clear();
    uint32_t number = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string key = FoldKey(names[i]);
        if (m_preloaded.count(key))
            continue;
        auto entry         = std::make_unique<ModelEntry>();
        entry->name        = names[i];
        entry->number      = ++number;
        entry->atlasWidth  = sizes[i][0];
        entry->atlasHeight = sizes[i][1];
        m_preloaded.emplace(std::move(key), std::move(entry));
    }
}

ModelEntry* CZoneModels::GetPreloaded(const char16_t* name) {
    auto it = m_preloaded.find(FoldKey(name));
    return it == m_preloaded.end() ? nullptr : it->second.get();
}

// Does not return null: when the file cannot be opened, an entry with default values is cached, so
// the same name is not tried again.
ModelEntry* CZoneModels::FindOrLoad(const char16_t* name) {
    std::u16string key = FoldKey(name);
    auto           it  = m_cached.find(key);
    if (it != m_cached.end())
        return it->second.get();
    auto entry  = std::make_unique<ModelEntry>();
    entry->name = name;
    std::vector<uint8_t> file;
    uint32_t             error = 0;
    ++m_loads;
    if (ModelOpenCollisionFile(name, &file, &error)) {
        uint32_t                    value = 0, infoFlags = 0;
        TArray<ModelCylinderRecord> bounds{8};
        ModelReadFileInfo(&file, &value, &infoFlags, nullptr, &bounds);
        for (const ModelCylinderRecord& b : bounds) {
            if (b.kind == 0) {
                if (entry->height == 0)
                    entry->height = b.top;
                // The draw distance grows with the larger of height and diameter, about 6.79 units
                // per unit of size, held between 3000 and 16000. A size of 50 gives about 339 and
                // is raised to 3000; 1000 gives about 6788.
                const float size   = std::max(b.top, 2 * b.radius);
                float       dist   = size * 5.2083335f / 0.767327f;
                if (dist < 3000)
                    dist = 3000;
                if (dist >= 16000)
                    dist = 16000;
                entry->drawDistance = dist;
            } else if (b.kind == 1) {
                // Overrides the height from a kind 0 record whichever comes first, since that
                // branch fills the height only while it is 0.
                entry->radius = b.radius;
                entry->height = b.top;
            }
        }
        entry->excluded = (infoFlags & 0x40) != 0;
    }
    // Taken before the entry moves into the map. The map owns the entry through a pointer, so this
    // address survives rehashing.
    ModelEntry* result = entry.get();
    m_cached.emplace(std::move(key), std::move(entry));
    return result;
}

} // namespace IZones
