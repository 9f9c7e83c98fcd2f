/*
 * Turns a list of model file names into parallel arrays of geosets, texture indices and flags,
 * plus one list of distinct textures. Geometry records are loaded for all names first; each is
 * then checked against the material rules, its geosets are made, and its texture is looked up by
 * folder and name among those already met. A file that fails leaves zero entries and the loop goes
 * on. The records are released only at the end, so whatever is handed out must hold its own
 * reference.
 */
#include "Engine/Model/MdlCluster.h"

#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelLoad.h"

namespace {

constexpr uint32_t CLUSTER_TEXTURE_FLAGS = 2;

// The simple material a cluster batches with: no flag but disabled culling,
// one stage of operation 7 with no texture flag but 0x40000.
constexpr uint32_t CLUSTER_MTL_FLAGS   = 0x80;  // GR_MATERIAL_DISABLE_CULLING
constexpr uint32_t CLUSTER_STAGE_FLAGS = 0x40000;
constexpr uint32_t CLUSTER_STAGE_OP    = 7;

// Needs a non-null record. The name serves only the log line.
bool PassesRules(const ModelGeomRecord* g, const char16_t name[]) {
    // The two material kinds are counted together, so exactly one material of either kind passes.
    // The texture path is required because GetClusterInfo reads m_texPaths[0] unchecked.
    if (g->m_geosets.size() != 1 || g->m_layeredMtls.size() + g->m_binaryMtls.size() != 1 ||
        !g->m_mtlTexRefs.empty() || !g->m_mtlConsts.empty() || g->m_texPaths.empty())
        return false;
    // The sum above is 1, so no layered material here means a single binary one, which is accepted
    // without looking into it.
    if (g->m_layeredMtls.size() != 1)
        return true;
    const ModelLayeredMtl& m = g->m_layeredMtls[0];
    // Masking out the permitted bit leaves the forbidden ones: flags 0x80 give 0 and pass, 0x81
    // gives 1 and fails. shaderCount is tested before entry 0 of the shader arrays is read.
    if ((m.flags & ~CLUSTER_MTL_FLAGS) || !m.shaderCount || (g->shaders.texFlags[0] & ~CLUSTER_STAGE_FLAGS) ||
        g->shaders.texOp[0] != CLUSTER_STAGE_OP)
        return false;
    // Missing this flag only costs a warning; the file still passes.
    if (!(m.flags & CLUSTER_MTL_FLAGS))
        LogMsgW(LOG_PERF, u"ClusterModel '%s' doesn't use GR_MATERIAL_DISABLE_CULLING", name);
    return true;
}

// A texture's folder and name: a relative path lies in the model file's folder.
struct TexturePlace {
    std::u16string folder, name;
};

TexturePlace PlaceOf(const char16_t modelName[], const std::u16string& texture) {
    const char16_t* base = texture.c_str();
    if (PathIsRelative(base)) {
        // An archive model's name (an encoded id) has no folder.
        const char16_t* file = ExtractArchiveFileId(modelName, nullptr) ? modelName : PathFindFileName(modelName);
        return {std::u16string(modelName, file), texture};
    }
    const char16_t* file = PathFindFileName(base);
    return {std::u16string(base, file), std::u16string(file)};
}

// Both parts compare without regard to case, so differently cased spellings share one texture.
bool SamePlace(const TexturePlace& a, const TexturePlace& b) {
    return a.folder.size() == b.folder.size() && !StrCmpI(a.folder.c_str(), b.folder.c_str()) &&
           !StrCmpI(a.name.c_str(), b.name.c_str());
}

}  // namespace

void ClusterLoadGeometries(uint32_t count, const char16_t* const fileNames[], ModelGeomRecord* records[]) {
    for (uint32_t i = 0; i < count; ++i) {
        records[i] = nullptr;
        std::vector<uint8_t> file;
        // The bytes only prove that the file opens; ModelFileLoad below goes by the name again.
        if (!ModelFileOpenExpanded(fileNames[i], 0, &file))
            continue;
        ModelGeomRecord* g = nullptr;
        ModelFileLoad(fileNames[i], &g, nullptr, nullptr);
        // Each record left non-null in the output carries this reference, and the caller has to
        // release it.
        ModelRecordTake(g);
        if (g->m_geosets.empty() && g->m_sClouds.empty() && g->m_cloths.empty() && g->m_lightnings.empty() &&
            g->m_streakGroups.empty()) {
            ModelRecordRelease(g, true);
            g = nullptr;
        }
        records[i] = g;
    }
}

void GetClusterInfo(uint32_t fileNameCount, const char16_t* const fileNames[], HGrGeoset geosets[],
                    uint32_t* textureCount, uint32_t textureIndices[], HGrTexture textures[], uint32_t clusterFlags[]) {
    ASSERTMSG(fileNameCount, "fileNameCount");
    ASSERTMSG(fileNames, "fileNames");
    ASSERTMSG(geosets, "geosets");
    ASSERTMSG(textureIndices, "textureIndices");
    ASSERTMSG(textures, "textures");
    ASSERTMSG(clusterFlags, "clusterFlags");
    ASSERTMSG(textureCount, "textureCount");
    std::vector<ModelGeomRecord*> records(fileNameCount);
    ClusterLoadGeometries(fileNameCount, fileNames, records.data());
    // places[k] describes textures[k]; both grow together.
    std::vector<TexturePlace> places;
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        ModelGeomRecord* g = records[i];
        // Entries of files that give nothing are 0, not left to the caller.
        geosets[i]        = nullptr;
        // 0 is also a real index, so callers must check for a null geoset before using it.
        textureIndices[i] = 0;
        clusterFlags[i]   = 0;
        if (!g)
            continue;
        const std::u16string display = ModelDisplayName(fileNames[i]);
        if (!PassesRules(g, display.c_str())) {
            LogMsgW(LOG_ERROR, u"Model: GetClusterInfo failed on '%s' %S", display.c_str(), "(undefined)");
            continue;
        }
        ModelMakeGeosets(g);
        HGrGeoset level0 = g->m_geosetLods[0][0];
        // A cluster merges each part as one rigid run of vertices: a geoset
        // skinned in several groups cannot be one (the file's, not ours).
        if (level0 && IGrGeosetGetGroupCount(IGrGeosetFromHandle(level0)) > 1) {
            LogMsgW(LOG_ERROR, u"Model: GetClusterInfo failed on '%s' %S", display.c_str(), "(more than one group)");
            continue;
        }
        // The duplicate keeps the geoset alive once the record is released below.
        geosets[i]       = level0 ? reinterpret_cast<HGrGeoset>(HandleDuplicate(HandleRecOf(level0))) : nullptr;

        TexturePlace place = PlaceOf(fileNames[i], g->m_texPaths[0]);
        uint32_t     index = 0;
        while (index < places.size() && !SamePlace(places[index], place))
            ++index;
        // Each file adds at most one place, so index never exceeds i and stays inside textures.
        if (index == places.size()) {
            std::u16string path = place.folder + place.name;
            // The size excludes the terminator, hence >=. Only the path to load is shortened; the
            // stored place keeps its folder for later matches.
            if (path.size() >= MAX_PATH) {
                LogMsgW(LOG_ERROR, u"Model: texture path of '%s' is too long", display.c_str());
                path = place.name;
            }
            places.push_back(place);
            textures[index] = GrTextureCreateFromFile(path.c_str(), CLUSTER_TEXTURE_FLAGS);
        }
        textureIndices[i] = index;
        clusterFlags[i]   = ((g->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000) ? MDL_CLUSTER_CLASS_1000 : 0) |
                          ((g->m_geosets[0].fvf & 0x300) ? MDL_CLUSTER_FVF_EXTRA : 0);
    }
    *textureCount = uint32_t(places.size());
    // Three files of which two share a texture give a count of 2 and a null textures[2].
    for (uint32_t i = *textureCount; i < fileNameCount; ++i)
        textures[i] = nullptr;
    // Files skipped by continue are still in records, so they are released here too.
    for (ModelGeomRecord* g : records)
        if (g)
            ModelRecordRelease(g, true);
}
