// The textures a geometry record's materials use: the base textures shared by
// every model of the file, the file's blit-slot textures, and each model's own
// copies of them.
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"

namespace {

struct Loader {
    ModelGeomRecord* g;
    bool             blitFlag;
    HGrTexture*      blit;
    uint32_t         modelFlags;

    HGrTexture Load(uint32_t p, bool cube, uint32_t flags) const {
        return MdlTexLoad(g->m_name.c_str(), g->m_texPaths[p].c_str(), cube, flags);
    }

    // One stage or texture reference; t is the texture flags of its material.
    void Use(uint32_t pathWord, uint32_t slotWord, uint32_t t) const {
        const uint32_t p    = pathWord & MODEL_TEXPATH_INDEX_MASK;
        const bool     cube = (pathWord & MODEL_TEXPATH_CUBE) != 0;
        const uint32_t s    = slotWord & 0x1F;
        const uint32_t count = uint32_t(g->m_texPaths.size());
        if (p >= count)
            return;
        if (s < MDL_BLIT_SLOTS) {
            if (blit[s])
                return;
            const uint32_t u = t | (cube ? 0 : GR_TEXTURE_ENABLE_MODIFICATION) | (blitFlag ? 0x80 : 0);
            if (!g->m_blitTexs[s] && !(modelFlags & 0x1)) {
                g->m_blitTexs[s] = Load(p, cube, u);
                // The second texture is the next path, when the file has one.
                if ((slotWord & MODEL_BLIT_SECOND) && !g->m_blitTexs2[s] && p + 1 < count)
                    g->m_blitTexs2[s] = Load(p + 1, cube, 0);
            }
            // A slot whose file texture is missing stays empty for the caller
            // (or a recombine) to fill; its stages draw the missing texture.
            if (g->m_blitTexs[s])
                blit[s] = GrTextureDuplicate(g->m_blitTexs[s]);
            return;
        }
        if (g->m_baseTexs.size() < count)
            g->m_baseTexs.resize(count, nullptr);
        if (!g->m_baseTexs[p])
            g->m_baseTexs[p] = Load(p, cube, t);
    }
};

}  // namespace

void MdlTexLoadModelTextures(ModelGeomRecord* g, bool blitFlag, HGrTexture blit[MDL_BLIT_SLOTS], uint32_t modelFlags) {
    const Loader loader{g, blitFlag, blit, modelFlags};
    uint32_t     s = 0;
    for (const ModelLayeredMtl& m : g->m_layeredMtls) {
        ASSERTMSG(m.shaderCount < MDL_MAX_STAGES, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
        const uint32_t t = (m.options & 0x8) ? GR_TEXTURE_SINGLE_LEVEL : 0;
        for (uint32_t k = 0; k < m.shaderCount; ++k)
            loader.Use(g->shaders.texPathIndex[s + k], g->shaders.blitSlot[s + k], t);
        s += m.shaderCount;
    }
    for (const ModelMtlTexRef& ref : g->m_mtlTexRefs)
        loader.Use(ref.pathWord, ref.slotWord, 0);
}
