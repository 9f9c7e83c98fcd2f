// The finest ground cover's texture atlas: every model's texture is one of
// seventeen size classes (8 x 8 up to 2048 x 2048, each twice the area of
// the one below), packed as a binary tree in which an even class splits into
// two odd ones stacked and an odd class into two squares side by side.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/MdlCluster.h"

namespace IZones {

namespace {

constexpr uint32_t ATLAS_CLASSES = ZONE_ATLAS_MAX_CLASS + 1;

// A size that is no class of its own counts as the smallest.
uint32_t AtlasClass(uint32_t w, uint32_t h) {
    if (w > 512 || h > 512 || w < 8 || h < 8 || h > w || w > 2 * h)
        return 0;
    uint32_t area = w * h, c = 0;
    while ((64u << c) < area)
        ++c;
    uint32_t size[2];
    ZoneAtlasSize(c, size);
    return size[0] == w && size[1] == h ? c : 0;
}

// A model the model module cannot give: a 32 x 32 upright quad.
HGrGeoset PlaceholderQuad() {
    struct Vertex {
        float position[3], normal[3], uv[2];
    };
    static const Vertex vertices[4] = {
        {{-16, 0, 0}, {0, 0, -1}, {0, 1}},
        {{-16, 0, -32}, {0, 0, -1}, {0, 0}},
        {{16, 0, 0}, {0, 0, -1}, {1, 1}},
        {{16, 0, -32}, {0, 0, -1}, {1, 0}},
    };
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), vertices, 6, indices, 0);
}

// Opaque white in DXT3 blocks: full alpha, both colours white.
HGrTexture PlaceholderTexture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> blocks(size_t(std::max(w / 4, 1u)) * std::max(h / 4, 1u) * 16, 0xFF);
    for (size_t b = 0; b < blocks.size(); b += 16)
        std::fill_n(&blocks[b + 12], 4, 0);  // every texel colour 0
    uint8_t* levels[1] = {blocks.data()};
    return GrTextureCreate(levels, GR_FORMAT_DXT3, {w, h}, 1, 0);
}

} // namespace

void ZoneAtlasPack(uint32_t count, const uint32_t sizes[][2], uint32_t places[][2], uint32_t atlas[2]) {
    atlas[0] = atlas[1] = 0;
    if (!count)
        return;
    std::vector<uint64_t> keys(count);  // class, then index, in the high and low words
    uint32_t textures[ATLAS_CLASSES] = {}, slots[ATLAS_CLASSES] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c = AtlasClass(sizes[i][0], sizes[i][1]);
        keys[i]    = uint64_t(c) << 32 | i;
        ++textures[c];
    }
    slots[0] = textures[0];
    for (uint32_t c = 1; c < ATLAS_CLASSES; ++c)
        slots[c] = textures[c] + (slots[c - 1] + 1) / 2;
    if (slots[ZONE_ATLAS_MAX_CLASS] >= 2) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        for (uint32_t i = 0; i < count; ++i)
            places[i][0] = places[i][1] = 0;
        ZoneAtlasSize(ZONE_ATLAS_MAX_CLASS, atlas);
        return;
    }
    uint32_t root = ZONE_ATLAS_MAX_CLASS;
    while (root > 0 && slots[root - 1] == 1)
        --root;
    std::sort(keys.begin(), keys.end(), std::greater<uint64_t>());

    // Node places of the class at hand; its first nodes pair up the class
    // below, the rest are its own textures in sorted order.
    std::vector<std::array<uint32_t, 2>> nodes{{0, 0}}, below;
    size_t next = 0;
    for (uint32_t c = root + 1; c-- > 0;) {
        uint32_t size[2];
        ZoneAtlasSize(c, size);
        uint32_t inner = c ? (slots[c - 1] + 1) / 2 : 0;
        below.assign(c ? slots[c - 1] : 0, {0, 0});
        for (uint32_t j = 0; j < inner; ++j) {
            below[2 * j] = nodes[j];
            if (2 * j + 1 < below.size())
                below[2 * j + 1] = c & 1 ? std::array<uint32_t, 2>{nodes[j][0] + size[0] / 2, nodes[j][1]}
                                         : std::array<uint32_t, 2>{nodes[j][0], nodes[j][1] + size[1] / 2};
        }
        for (uint32_t k = 0; k < textures[c]; ++k, ++next) {
            uint32_t index   = uint32_t(keys[next]);
            places[index][0] = nodes[inner + k][0];
            places[index][1] = nodes[inner + k][1];
        }
        nodes.swap(below);
    }
    ZoneAtlasSize(root, atlas);
}

void ZoneBuildAtlas(CZones* zones) {
    CZoneMap& m = zones->map;
    m.clusterRangeLogged = false;
    std::vector<const char16_t*> names;
    zones->defs.GetLevel0ModelNames(true, &names);
    const uint32_t n = uint32_t(names.size());
    if (!n)
        return;
    std::vector<std::array<uint32_t, 2>> modelSize(n, {8, 8});
    for (uint32_t i = 0; i < n; ++i)
        if (const ModelEntry* entry = zones->models.GetPreloaded(names[i]))
            modelSize[i] = {entry->atlasWidth, entry->atlasHeight};

    std::vector<HGrGeoset>  geosets(n, nullptr);
    std::vector<uint32_t>   texIndex(n, 0), flags(n, 0);
    std::vector<HGrTexture> textures(2 * size_t(n), nullptr);  // room for a placeholder each
    uint32_t                texCount = 0;
    GetClusterInfo(n, names.data(), geosets.data(), &texCount, texIndex.data(), textures.data(), flags.data());
    for (uint32_t i = 0; i < n; ++i) {
        if (geosets[i])
            continue;
        geosets[i]           = PlaceholderQuad();
        texIndex[i]          = texCount;
        textures[texCount++] = PlaceholderTexture(modelSize[i][0], modelSize[i][1]);
        flags[i]             = 0;
    }

    std::vector<std::array<uint32_t, 2>> texSize(texCount, {8, 8}), places(texCount);
    for (uint32_t i = 0; i < n; ++i) {
        if (texIndex[i] >= texCount) {
            LogMsg(LOG_ERROR, "Zones: texIndex[index] < texCount (model %u names texture %u of %u)", i, texIndex[i],
                   texCount);
            continue;
        }
        texSize[texIndex[i]] = modelSize[i];
    }
    ZoneAtlasPack(texCount, reinterpret_cast<const uint32_t(*)[2]>(texSize.data()),
                  reinterpret_cast<uint32_t(*)[2]>(places.data()), m.atlasSize);
    m.atlas = GrTextureCreateBlank(GR_FORMAT_DXT3, {m.atlasSize[0], m.atlasSize[1]}, 0, 0);
    for (uint32_t t = 0; t < texCount; ++t) {
        if (!textures[t])
            continue;
        GrTextureBltFull(m.atlas, {places[t][0], places[t][1]}, textures[t], 0);
        HandleCloseOpt(HandleRecOf(textures[t]));
    }

    const float W = float(m.atlasSize[0]), H = float(m.atlasSize[1]);
    m.clusterTextures.assign(n + 1, ClusterPart{});
    for (uint32_t i = 0; i < n; ++i) {
        ClusterPart& part = m.clusterTextures[i + 1];
        part.geoset       = geosets[i];
        part.flags        = flags[i];
        if (texIndex[i] >= texCount)
            continue;  // drawn from the atlas's corner
        const auto& place          = places[texIndex[i]];
        part.xTextureTransform[0] = float(modelSize[i][0]) / W;
        part.xTextureTransform[2] = float(place[0]) / W;
        part.yTextureTransform[1] = float(modelSize[i][1]) / H;
        part.yTextureTransform[2] = float(place[1]) / H;
    }
}

void ZoneReleaseClusters(CZones* zones) {
    CZoneMap& m = zones->map;
    for (Cluster& cluster : m.clusters)
        ZoneReleaseCluster(&cluster);
    m.visibleClusters[0].clear();
    m.visibleClusters[1].clear();
    for (size_t k = 1; k < m.clusterTextures.size(); ++k)
        HandleCloseOpt(HandleRecOf(m.clusterTextures[k].geoset));
    m.clusterTextures.clear();
    HandleCloseOpt(HandleRecOf(m.atlas));
    m.atlas        = nullptr;
    m.atlasSize[0] = m.atlasSize[1] = 0;
    m.m_propsInvalid = true;
    m.clusterScratch.clear();
    m.clusterScratch.shrink_to_fit();
}

} // namespace IZones
