// Arbitrary bytes as the primary effect table, then every key it lists (and
// the special keys) built into material sets of a small geometry record whose
// binary materials the sample file lists. Whatever the reader accepts must
// build without an assertion: the builders' lookups trust the checked data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"

namespace {

std::u16string IdName(uint32_t id) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(id, name);
    return name;
}

ModelGeomRecord* Record() {
    static ModelGeomRecord* s_geom;
    if (s_geom)
        return s_geom;
    s_geom             = ModelGeomRecordCreate(IdName(0x5000).c_str());
    s_geom->m_texPaths = {u"a.dds", u"b.dds"};
    s_geom->m_mtlPaths = {IdName(0x2150), IdName(0x2151)};
    // Stages: a load; a two-layer glow; sort order 11; a first operation 3.
    const struct {
        uint32_t sort, ps, count;
    } layered[] = {{0, 0, 1}, {0, 1, 2}, {11, 0, 1}, {0, 0, 2}};
    const uint32_t ops[] = {0, 0, 3, 0, 3, 3};
    uint32_t       stage = 0;
    for (const auto& l : layered) {
        s_geom->m_layeredMtls.push_back({0x80, 0, l.count, l.sort, 0, 0, l.ps});
        for (uint32_t k = 0; k < l.count; ++k, ++stage) {
            s_geom->shaders.blitSlot.push_back(stage == 1 ? 2 : 6);
            s_geom->shaders.texFlags.push_back(0);
            s_geom->shaders.texArray.push_back(0);
            s_geom->shaders.texTransformHash.push_back(0);
            s_geom->shaders.transformSlot.push_back(0);
            s_geom->shaders.texOp.push_back(ops[stage]);
            s_geom->shaders.texPathIndex.push_back(stage % 3);
        }
    }
    s_geom->m_binaryMtls = {{0, 0, 0, 1, 0, 0, 0, 2, 0}, {0, 0, 1, 0, 0, 0, 2, 2, 0}};
    s_geom->m_mtlTexRefs = {{0, 1, 6}};
    s_geom->m_mtlConsts.resize(2);
    return s_geom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16) || !AmetCheckHeader(data, size))
        return 0;
    auto        parsed = std::make_shared<AmetData>();
    const char* why    = nullptr;
    if (!AmetParse(data, uint32_t(size), parsed.get(), &why))
        return 0;
    if (!MdlTexIsInitialized())
        MdlTexInit();
    // Effect textures stand in without reading the files the data names.
    for (uint32_t i = 0; i < parsed->TextureCount(); ++i)
        parsed->textures.push_back(GrTextureDuplicate(MdlTexGetBuiltin(MDL_TEX_GREY_160)));
    for (uint32_t color : parsed->colors)
        parsed->colorTextures.push_back(GrBuildColorTexture(color));
    ModelEffectsGetTable(false)->data = parsed;

    ModelGeomRecord* g         = Record();
    HGrTexture       blit[6]   = {};
    MdlMtlSet*       slot      = nullptr;
    uint32_t         flags     = 0;
    std::vector<uint32_t> keys = parsed->keys;
    keys.insert(keys.end(), {0u, 1u, 2u, 7u});
    for (size_t i = 0; i < keys.size() && i < 64; ++i) {
        MdlMtlSetBuild(g, keys[i], blit, 3, &slot, &flags);
        std::vector<MdlMtlNamedConstant> named;
        MdlMtlSetGetNamedConstants(slot, &named);
        for (uint32_t c : slot->constIndexes)
            if (c >= g->m_mtlConsts.size())
                __builtin_trap();
    }
    MdlMtlSetRelease(g, slot);
    MdlMtlCachePurge();
    ModelEffectsFree(ModelEffectsGetTable(false));
    return 0;
}
