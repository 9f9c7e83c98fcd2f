// Textures of the GL ES back end. What is here is the least the device
// needs: the GL textures that serve as render targets and copy destinations,
// made at the graphics core's size, with a depth texture when asked. Uploads
// of texture data, formats and the video-memory budget come with the texture
// module proper.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gles3/GlContext.h"

struct GlTexture {
    GLuint   name   = 0;
    GLuint   depth  = 0;  // made on the first render-target use with depth
    uint32_t width  = 0;
    uint32_t height = 0;
};

// The texture's GL object (made at its size on first use) and, with `depth`,
// a depth texture of the same size. DDI_OK, or DDI_UNAVAILABLE for an id the
// graphics core does not know as a texture.
uint32_t IGlTextureGetRenderTarget(GlContext* context, uint32_t textureId, bool depth,
                                   GlTexture** texture);
// The texture's GL object when it has one.
GlTexture* IGlTextureFind(GlContext* context, uint32_t textureId);
void IGlTextureDestroy(GlContext* context, uint32_t textureId);
void IGlTextureDestroyAll(GlContext* context);
// Textures whose GL object went missing are made again (none go here: the
// EGL context, which owns them, survives a new surface).
void IGlTextureRestore(GlContext* context);
void IGlTextureSetLodSkip(GlContext* context, uint32_t skip);
void IGlTextureTouch(GlContext* context, const DdiCmdUseTextures* cmd);
void IGlTextureUpdate(GlContext* context, const DdiCmdTextureUpdate* cmd);
// Binds the texture ids (DDI_INVALID_ID: none) to units 0..count-1.
void IGlTextureBindStages(GlContext* context, uint32_t count, const uint32_t* textureIds);
void IGlTextureUnbindAll(GlContext* context);
