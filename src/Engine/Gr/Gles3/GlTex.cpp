#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Rtl/Assert.h"

uint32_t IGlTextureGetRenderTarget(GlContext* context, uint32_t textureId, bool depth,
                                   GlTexture** texture) {
    *texture = nullptr;
    const DdiCallbacks& core = GlCallbacks();
    if (textureId == DDI_INVALID_ID || !core.DdiTextureIsValid(textureId))
        return DDI_UNAVAILABLE;
    if (textureId >= context->texArray.size())
        context->texArray.resize(textureId + 1, nullptr);
    GlTexture*& tex = context->texArray[textureId];
    if (!tex) {
        uint32_t dims[2] = {0, 0}, levels = 0, flags = 0;
        core.DdiTextureGetInfo(textureId, dims, &levels, &flags);
        if (!dims[0] || !dims[1])
            return DDI_UNAVAILABLE;
        tex         = new GlTexture;
        tex->width  = dims[0];
        tex->height = dims[1];
        g_gl.glGenTextures(1, &tex->name);
        g_gl.glBindTexture(GL_TEXTURE_2D, tex->name);
        g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(tex->width), GLsizei(tex->height));
    }
    if (depth && !tex->depth) {
        g_gl.glGenTextures(1, &tex->depth);
        g_gl.glBindTexture(GL_TEXTURE_2D, tex->depth);
        g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, GLsizei(tex->width),
                            GLsizei(tex->height));
    }
    *texture = tex;
    return DDI_OK;
}

GlTexture* IGlTextureFind(GlContext* context, uint32_t textureId) {
    return textureId < context->texArray.size() ? context->texArray[textureId] : nullptr;
}

void IGlTextureDestroy(GlContext* context, uint32_t textureId) {
    GlTexture* tex = IGlTextureFind(context, textureId);
    if (!tex)
        return;
    g_gl.glDeleteTextures(1, &tex->name);
    if (tex->depth)
        g_gl.glDeleteTextures(1, &tex->depth);
    delete tex;
    context->texArray[textureId] = nullptr;
}

void IGlTextureDestroyAll(GlContext* context) {
    for (uint32_t id = 0; id < context->texArray.size(); ++id)
        IGlTextureDestroy(context, id);
    context->texArray.clear();
}

void IGlTextureRestore(GlContext*) {}

void IGlTextureSetLodSkip(GlContext* context, uint32_t skip) {
    context->texLodSkip = skip;
}

void IGlTextureTouch(GlContext*, const DdiCmdUseTextures*) {}

void IGlTextureUpdate(GlContext*, const DdiCmdTextureUpdate*) {}

void IGlTextureBindStages(GlContext*, uint32_t, const uint32_t*) {}

void IGlTextureUnbindAll(GlContext*) {}
