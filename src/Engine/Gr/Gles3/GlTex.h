// Textures of the GL ES back end: one record per texture id of the graphics
// core, made the first time the back end needs the texture, with immutable GL
// storage filled once from the core's blits. Plain 2D textures also keep a CPU
// copy of all their levels, from which region updates are uploaded. Render
// targets share one depth texture per size. Filtering and wrapping live in the
// sampler objects, never on the textures.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Gles3/GlContext.h"

// Format table flags.
constexpr uint32_t FORMAT_COMPRESSED    = 2;
constexpr uint32_t FORMAT_RENDER_TARGET = 4;
// Rows 0 to 26 are the EGrFormat values; row 27 is none.
constexpr uint32_t GL_TEXTURE_FORMATS   = 28;
constexpr uint32_t GL_TEXTURE_NO_FORMAT = 27;
constexpr uint32_t GL_TEXTURE_UNITS     = 7;

struct GlTextureFormat {
    GLenum   internalFormat;  // GL_INVALID_ENUM: not usable
    GLenum   pixelFormat;
    GLenum   pixelType;
    uint32_t bitsPerPixel;
    uint32_t flags;
};
const GlTextureFormat& IGlTextureFormat(uint32_t format);

// A depth texture that every render target of its size shares.
struct GlDepthTexture {
    uint32_t width    = 0;
    uint32_t height   = 0;
    uint32_t refCount = 0;  // records that point to it
    GLuint   name     = 0;
};

struct GlTexture {
    GLuint               name = 0;  // 0 when GL refused the storage
    std::vector<uint8_t> m_buffer;  // every level, plain 2D textures only
    GlContext*           context = nullptr;
    GlDepthTexture*      depth   = nullptr;
    uint32_t             width   = 0;
    uint32_t             height  = 0;
    uint32_t             flags   = 0;
    uint32_t             m_format     = GL_TEXTURE_NO_FORMAT;
    uint32_t             bitsPerPixel = 0;
    uint32_t             levels       = 0;
    uint32_t             topLevel     = 0;  // the detail offset; only the estimate counts it
    uint32_t             m_textureId  = DDI_INVALID_ID;
    uint32_t             m_type       = DDI_TEXTURE_2D;
    uint32_t             memoryEstimate = 0;
};

// Level pitch and size of a format's row, in 64 bits.
uint64_t IGlTextureLevelPitch(uint32_t format, uint32_t width);
uint64_t IGlTextureLevelSize(uint32_t format, uint32_t width, uint32_t height);

// Fills the new record and its GL texture; fatal when the id has a record.
void IGlTextureCreate(GlTexture* texture, GlContext* context, uint32_t textureId);
// The record of the id, made when missing (null for an id the core does not
// know as a texture).
GlTexture* IGlTextureGet(GlContext* context, uint32_t textureId);
// The record of the id when it has one.
GlTexture* IGlTextureFind(GlContext* context, uint32_t textureId);

void IGlTextureTouch(GlContext* context, const DdiCmdUseTextures* cmd);
// A draw pass's textures on units 0..count-1 (count at most 7).
void IGlTextureBindStages(GlContext* context, uint32_t samplerCount, const uint32_t* textureIds);
void IGlTextureBindUnit(GlContext* context, uint32_t unit, uint32_t type, GLuint name);
void IGlTextureUnbindAll(GlContext* context);
void IGlTextureUpdate(GlContext* context, const DdiCmdTextureUpdate* cmd);
void IGlTextureUpdateRect(GlTexture* texture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// The texture as a render target: DDI_OK with its GL name (and with `depthName`
// the shared depth texture of its size), DDI_UNAVAILABLE for a texture that is
// not a render target or not known, DDI_OUT_OF_VIDEO_MEMORY without storage.
uint32_t IGlTextureGetRenderTarget(GlContext* context, uint32_t textureId, uint32_t* format,
                                   uint32_t size[2], GLuint* name, GLuint* depthName);
// False with 0, 0 when the id has no record.
bool IGlTextureGetSize(GlContext* context, uint32_t textureId, uint32_t* width, uint32_t* height);

void IGlTextureDestroy(GlContext* context, uint32_t textureId);
// With `destroy` clear nothing happens: the textures belong to the EGL
// context, which outlives surfaces.
void IGlTextureDestroyAll(GlContext* context, bool destroy);
// At every surface creation: the format masks, the unpack alignment, and the
// records whose storage failed made again.
void IGlTextureRestore(GlContext* context);
void IGlTextureSetLodSkip(GlContext* context, uint32_t level);
