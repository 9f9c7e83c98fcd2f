/*
 * Makes, fills, binds and frees the GL textures behind the engine's texture ids. Records sit in
 * texArray by id and are made on first need through IGlTextureGet; IGlTextureCreate picks a
 * format, allocates storage and pulls the texels in through the callbacks. boundTextures caches
 * the id on each unit, so IGlTextureBindStages touches only what changed, and code that binds for
 * other reasons has to invalidate the slot. IGlTextureRestore must run before textures are made,
 * since it fills the format masks and sets the unpack alignment. A record whose name is 0 has no
 * GL texture and waits there for another try.
 */
#include "Engine/Gr/Gles3/GlTex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlDev.h"

namespace {

// GL_INVALID_ENUM as the internal format marks a row that gets no GL storage. IGlTextureRestore
// leaves such rows out of the supported masks, so ChooseFormat passes them over.
constexpr GlTextureFormat kNone = {GL_INVALID_ENUM, 0, 0, 0, 0};
// Bits and flags stay filled in, so pitches and sizes can still be worked out for these formats.
constexpr GlTextureFormat Unusable(uint32_t bits, uint32_t flags) {
    return {GL_INVALID_ENUM, 0, 0, bits, flags};
}

// By EGrFormat; row 27 is none.
constexpr GlTextureFormat kFormats[GL_TEXTURE_FORMATS] = {
    Unusable(32, FORMAT_RENDER_TARGET),  // 0 ARGB 8888
    Unusable(32, FORMAT_RENDER_TARGET),  // 1
    Unusable(16, FORMAT_RENDER_TARGET),  // 2
    Unusable(16, FORMAT_RENDER_TARGET),  // 3
    Unusable(16, FORMAT_RENDER_TARGET),  // 4
    Unusable(16, FORMAT_RENDER_TARGET),  // 5
    Unusable(16, FORMAT_RENDER_TARGET),  // 6
    {GL_R32F, GL_RED, GL_FLOAT, 32, 0},  // 7 R 32F
    Unusable(8, 0), Unusable(8, 0), Unusable(8, 0), Unusable(8, 0), Unusable(8, 0),
    Unusable(16, 0), Unusable(16, 0),  // 8 to 14
    Unusable(4, FORMAT_COMPRESSED),    // 15 DXT1
    Unusable(8, FORMAT_COMPRESSED), Unusable(8, FORMAT_COMPRESSED), Unusable(8, FORMAT_COMPRESSED),
    Unusable(8, FORMAT_COMPRESSED), Unusable(8, FORMAT_COMPRESSED), Unusable(8, FORMAT_COMPRESSED),
    Unusable(8, FORMAT_COMPRESSED),  // 16 to 22
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 32, FORMAT_RENDER_TARGET},  // 23 INTZ
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 32, FORMAT_RENDER_TARGET},  // 24 ABGR 8888
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 24, FORMAT_RENDER_TARGET},    // 25 BGR 888
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 16, 0},                            // 26 UV 88
    kNone,
};

// A unit whose binding GL changed behind the cache: the next pass binds it again.
constexpr uint32_t kUnitUnknown = 0xFFFFFFFE;

const DdiCallbacks& Core() {
    return GlCallbacks();
}

GLenum Target(uint32_t type) {
    switch (type) {
        case DDI_TEXTURE_2D:     return GL_TEXTURE_2D;
        case DDI_TEXTURE_VOLUME: return GL_TEXTURE_3D;
        case DDI_TEXTURE_CUBE:   return GL_TEXTURE_CUBE_MAP;
        default:                 FATAL("No valid case for switch variable 'type'");
    }
}

// Size of a mip level, halved per level and never below 1: Dim(5, 1) is 2 and Dim(5, 3) is 1. The
// level is tested first because shifting a 32-bit value by 32 or more is undefined.
uint32_t Dim(uint32_t size, uint32_t level) {
    return level < 32 && size >> level ? size >> level : 1;
}

// Binds on the active unit for making or filling a texture; the unit's cached
// binding no longer holds.
void BindOnActiveUnit(GlContext* c, GLenum target, GLuint name) {
    g_gl.glBindTexture(target, name);
    // A slot marked empty may stay so: a pass that wants a texture there sees a different id and
    // binds anyway.
    if (c->activeTexture < c->boundTextureCount &&
        c->boundTextures[c->activeTexture] != DDI_INVALID_ID)
        c->boundTextures[c->activeTexture] = kUnitUnknown;
}

// activeTexture mirrors GL's active unit, so a change of unit has to go through here, or later
// binds would land on the wrong unit.
void MakeActive(GlContext* c, uint32_t unit) {
    if (c->activeTexture != unit) {
        g_gl.glActiveTexture(GL_TEXTURE0 + unit);
        c->activeTexture = unit;
    }
}

// Counts the level at topLevel and adds a third for the smaller levels below it. A 256 x 256
// texture of 32 bits with a full chain from level 0 gives 262144 * 4 / 3 = 349525 bytes. The sum
// is 64-bit and is capped to fit the field.
void Estimate(GlTexture* t) {
    uint32_t d    = t->levels == 1 ? 0 : t->topLevel & 31;
    uint64_t size = uint64_t(Dim(t->width, d)) * Dim(t->height, d) * t->bitsPerPixel / 8;
    if (t->levels >= 2)
        size = size * 4 / 3;
    t->memoryEstimate = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF));
}

bool HasBit(uint32_t mask, uint32_t format) {
    // Formats of 32 and up have no bit in the mask and would make the shift undefined.
    return format < 32 && (mask >> format & 1);
}

void ChooseFormat(GlTexture* t) {
    GlContext* c           = t->context;
    bool       target      = t->flags & DDI_TEXTURE_RENDER_TARGET;
    uint32_t   mask        = target ? c->texSupportedRenderTargets : c->texSupportedFormats;
    // Candidates are asked for in rising order until the callback returns false, and the first one
    // in the mask wins. The assertion below relies on the record starting out with
    // GL_TEXTURE_NO_FORMAT.
    for (uint32_t candidate = 0;; ++candidate) {
        uint32_t format = GL_TEXTURE_NO_FORMAT, bits = 0;
        if (!Core().DdiTextureGetFormat(t->m_textureId, candidate, &format, &bits))
            break;
        // Render targets pass over 16-bit candidates even where the mask would allow them.
        if (target && bits == 16)
            continue;
        if (HasBit(mask, format)) {
            t->m_format     = format;
            t->bitsPerPixel = bits;
            break;
        }
    }
    ASSERTMSG(t->m_format != GL_TEXTURE_NO_FORMAT, "m_format != GR_FORMATS");
    ASSERTMSG(!target || HasBit(c->texSupportedRenderTargets, t->m_format),
              "context->texSupportedRenderTargets & (1 << m_format)");
}

// size matters only for compressed data. For other formats GL works out the bytes from w, h and
// the unpack state, so the rows must be packed as that state says.
void Upload(GLenum target, uint32_t level, uint32_t w, uint32_t h, const GlTextureFormat& f,
            uint64_t size, const uint8_t* data) {
    if (f.flags & FORMAT_COMPRESSED)
        g_gl.glCompressedTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h),
                                       f.internalFormat, GLsizei(size), data);
    else
        g_gl.glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.pixelFormat,
                             f.pixelType, data);
}

// immutable storage; false (the name deleted) when GL refuses it.
bool Storage(GlTexture* t, GLenum target, const GlTextureFormat& f) {
    // Errors left by earlier calls are drained first, or the check after glTexStorage2D would
    // blame this texture for them.
    while (g_gl.glGetError() != GL_NO_ERROR) {
    }
    g_gl.glTexStorage2D(target, GLsizei(t->levels), f.internalFormat, GLsizei(t->width),
                        GLsizei(t->height));
    if (g_gl.glGetError() == GL_NO_ERROR)
        return true;
    // Name 0 tells the other functions that there is no GL texture: updates return early, and
    // IGlTextureRestore tries again.
    g_gl.glBindTexture(target, 0);
    g_gl.glDeleteTextures(1, &t->name);
    t->name = 0;
    return false;
}

// A stored 0 means not asked yet. A query that yields nothing is kept as 1, so it is not repeated
// until IGlTextureRestore clears the value.
uint32_t MaxTextureSize(GlContext* c) {
    if (!c->texMaxSize) {
        GLint size = 0;
        g_gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        c->texMaxSize = size > 0 ? uint32_t(size) : 1;
    }
    return c->texMaxSize;
}

// Depth textures are shared by size, so the GL object goes only with its last user. The key must
// be formed as in IGlTextureGetRenderTarget, or the table would keep a dangling pointer.
void ReleaseDepth(GlContext* c, GlDepthTexture* depth) {
    ASSERTMSG(depth->refCount, "m_refCount.count");
    if (--depth->refCount)
        return;
    g_gl.glDeleteTextures(1, &depth->name);
    c->depthBufferHash.erase(uint64_t(depth->width) << 32 | depth->height);
    delete depth;
}

// Frees the record and its GL objects; an id without a record is ignored. The current render
// target is not looked at here: IGlTextureDestroy deals with it beforehand.
void Destroy(GlContext* c, uint32_t textureId) {
    GlTexture* t = IGlTextureFind(c, textureId);
    if (!t)
        return;
    ASSERTMSG(t == c->texArray[t->m_textureId], "this == m_context->texArray[m_textureId]");
    c->texArray[textureId] = nullptr;
    if (t->name)
        g_gl.glDeleteTextures(1, &t->name);
    // GL unbinds a deleted texture from its units; a record made again for the
    // id must bind again.
    for (uint32_t unit = 0; unit < c->boundTextureCount; ++unit) {
        if (c->boundTextures[unit] == textureId)
            c->boundTextures[unit] = kUnitUnknown;
    }
    if (t->depth)
        ReleaseDepth(c, t->depth);
    delete t;
    ASSERTMSG(!c->texArray[textureId], "!context->texArray[textureId]");
}

// The table never shrinks here, and new slots are null, which means not made yet.
void Grow(GlContext* c, size_t count) {
    if (c->texArray.size() < count)
        c->texArray.resize(count, nullptr);
}

}  // namespace

// Formats past the table fall to its last row, whose zero bits make pitches and sizes 0.
const GlTextureFormat& IGlTextureFormat(uint32_t format) {
    return kFormats[format < GL_TEXTURE_FORMATS ? format : GL_TEXTURE_NO_FORMAT];
}

uint64_t IGlTextureLevelPitch(uint32_t format, uint32_t width) {
    const GlTextureFormat& f = IGlTextureFormat(format);
    // Compressed rows count blocks of 4 x 4 texels, rounded up and at least one. DXT1 has 4 bits
    // per pixel, so a block is 4 * 16 / 8 = 8 bytes, and a width of 10 gives 3 blocks or 24 bytes.
    if (f.flags & FORMAT_COMPRESSED)
        return uint64_t(std::max((uint64_t(width) + 3) / 4, uint64_t(1))) * f.bitsPerPixel * 16 / 8;
    return uint64_t(width) * f.bitsPerPixel / 8;
}

// For compressed formats the height counts in rows of blocks: 10 x 10 in DXT1 is 24 * 3 = 72
// bytes.
uint64_t IGlTextureLevelSize(uint32_t format, uint32_t width, uint32_t height) {
    uint64_t pitch = IGlTextureLevelPitch(format, width);
    if (IGlTextureFormat(format).flags & FORMAT_COMPRESSED)
        return pitch * std::max((uint64_t(height) + 3) / 4, uint64_t(1));
    return pitch * height;
}

// Takes a fresh record for an id that has none; texArray holds it from then on and Destroy deletes
// it. The record is registered even when no storage could be had, so IGlTextureGet finds it
// instead of trying again at each use.
void IGlTextureCreate(GlTexture* t, GlContext* c, uint32_t textureId) {
    ASSERTMSG(textureId >= c->texArray.size() || !c->texArray[textureId],
              "!context->texArray[textureId]");
    t->context     = c;
    t->m_textureId = textureId;
    t->m_type      = Core().DdiTextureGetType(textureId);
    uint32_t dims[2] = {0, 0};
    Core().DdiTextureGetInfo(textureId, dims, &t->levels, &t->flags);
    t->width  = dims[0];
    t->height = dims[1];
    ChooseFormat(t);
    const GlTextureFormat& f      = IGlTextureFormat(t->m_format);
    bool                   target = t->flags & DDI_TEXTURE_RENDER_TARGET;
    // Only these textures keep their texels in m_buffer, which IGlTextureUpdateRect patches later.
    // Other filled textures go through scratch, and render targets have nothing to load.
    bool plain = t->m_type == DDI_TEXTURE_2D && !target && !(t->flags & DDI_TEXTURE_TRANSFER_DEVICE);
    GLenum glTarget = Target(t->m_type);

    // An outsized texture gets no storage, before any level size is added up.
    uint32_t limit  = MaxTextureSize(c);
    bool     fits   = t->width && t->height && t->width <= limit && t->height <= limit &&
                t->levels && t->levels <= 32;
    std::vector<uint8_t> scratch;
    if (!fits) {
        LogMsg(LOG_ERROR, "Texture %u of %u x %u with %u levels cannot be made (limit %u)\n",
               textureId, t->width, t->height, t->levels, limit);
    } else if (!target) {
        if (plain) {
            // The levels lie one after another: a 4 x 4 texture of 32 bits with 3 levels takes 64
            // + 16 + 4 = 84 bytes.
            uint64_t total = 0;
            for (uint32_t i = 0; i < t->levels; ++i)
                total += IGlTextureLevelSize(t->m_format, Dim(t->width, i), Dim(t->height, i));
            t->m_buffer.resize(size_t(total));
        } else {
            // Level 0 is the largest, so this one buffer serves each level and face in turn.
            scratch.resize(size_t(IGlTextureLevelSize(t->m_format, t->width, t->height)));
        }
    }

    if (fits) {
        g_gl.glGenTextures(1, &t->name);
        BindOnActiveUnit(c, glTarget, t->name);
        // Storage runs as part of the test. A render target gets its storage here and skips the
        // fill, and a refusal skips the fill as well.
        if (t->m_type == DDI_TEXTURE_2D && Storage(t, GL_TEXTURE_2D, f) && !target) {
            uint8_t* dst = t->m_buffer.empty() ? scratch.data() : t->m_buffer.data();
            for (uint32_t i = 0; i < t->levels; ++i) {
                uint32_t w = Dim(t->width, i), h = Dim(t->height, i);
                uint64_t size = IGlTextureLevelSize(t->m_format, w, h);
                Core().DdiTextureBlt(textureId, dst, t->m_format,
                                     uint32_t(IGlTextureLevelPitch(t->m_format, w)), i);
                Upload(GL_TEXTURE_2D, i, w, h, f, size, dst);
                // Only m_buffer keeps the levels apart; scratch is written from its start each
                // time.
                if (!t->m_buffer.empty())
                    dst += size;
            }
        } else if (t->m_type == DDI_TEXTURE_CUBE && Storage(t, GL_TEXTURE_CUBE_MAP, f) && !target) {
            // The six face targets have consecutive values in GL, so the face number can be added
            // to the positive X one.
            for (uint32_t face = 0; face < 6; ++face) {
                for (uint32_t i = 0; i < t->levels; ++i) {
                    uint32_t w = Dim(t->width, i), h = Dim(t->height, i);
                    Core().DdiTextureCubeBlt(textureId, face, scratch.data(), t->m_format,
                                             uint32_t(IGlTextureLevelPitch(t->m_format, w)), i);
                    Upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, i, w, h, f,
                           IGlTextureLevelSize(t->m_format, w, h), scratch.data());
                }
            }
        }
    }
    // Without a GL texture the kept copy serves nothing, as updates return before they reach it.
    if (!t->name)
        t->m_buffer.clear();
    // Reported after the last upload, when no more texels are needed from the callbacks.
    if (t->name && !target && (t->flags & DDI_TEXTURE_TRANSFER_DEVICE))
        Core().DdiTextureUploaded(textureId);
    Estimate(t);
    Grow(c, size_t(textureId) + 1);
    c->texArray[textureId] = t;
    Core().GrIdMarkCreated(c->deviceIndex, DDI_ID_TEXTURE, textureId);
}

GlTexture* IGlTextureFind(GlContext* c, uint32_t textureId) {
    return textureId < c->texArray.size() ? c->texArray[textureId] : nullptr;
}

// May make the texture, which disturbs the binding of the active unit. Returns null for
// DDI_INVALID_ID and for ids the callbacks call invalid.
GlTexture* IGlTextureGet(GlContext* c, uint32_t textureId) {
    if (GlTexture* t = IGlTextureFind(c, textureId))
        return t;
    if (textureId == DDI_INVALID_ID || !Core().DdiTextureIsValid(textureId))
        return nullptr;
    auto* t = new GlTexture;
    IGlTextureCreate(t, c, textureId);
    return t;
}

void IGlTextureTouch(GlContext* c, const DdiCmdUseTextures* cmd) {
    // Each word covers 32 ids, so the table is brought to its full length once instead of step by
    // step as textures are made.
    Grow(c, size_t(cmd->count) * 32 + 1);
    const uint8_t* words = reinterpret_cast<const uint8_t*>(cmd) + sizeof(DdiCmdUseTextures);
    for (uint32_t w = 0; w < cmd->count; ++w) {
        uint32_t bits;
        std::memcpy(&bits, words + 4 * w, 4);
        // Set bits only, highest first: the words are sparse, and all clear
        // after a flush without draws.
        while (bits) {
            // bit_width is the position of the highest set bit plus one: for 0x28 it is 6, so bit
            // 5 comes first and 0x08 remains. In word 2 that bit is id 69.
            const uint32_t bit = uint32_t(std::bit_width(bits)) - 1;
            bits &= ~(1u << bit);
            // An id that died before the flush is left out.
            uint32_t id = 32 * w + bit;
            if (!IGlTextureFind(c, id) && Core().DdiTextureIsValid(id)) {
                GlTexture* t = IGlTextureGet(c, id);
                ASSERTMSG(t, "texture");
            }
        }
    }
}

// Leaves boundTextures alone; the caller has to record the new id.
void IGlTextureBindUnit(GlContext* c, uint32_t unit, uint32_t type, GLuint name) {
    GLenum target = Target(type);
    MakeActive(c, unit);
    g_gl.glBindTexture(target, name);
}

void IGlTextureBindStages(GlContext* c, uint32_t count, const uint32_t* ids) {
    ASSERTMSG(count <= GL_TEXTURE_UNITS, "samplerCount <= SHADER_MAX_STAGES");
    // Every texture is made before any unit binds: making one binds it on the
    // active unit, which may be one already bound for this pass.
    for (uint32_t unit = 0; unit < count; ++unit) {
        if (ids[unit] != DDI_INVALID_ID && ids[unit] != c->boundTextures[unit])
            IGlTextureGet(c, ids[unit]);
    }
    // Slots past the old count may hold leftovers from before IGlTextureUnbindAll, so they are
    // marked empty before the loops below compare them.
    for (uint32_t unit = c->boundTextureCount; unit < count; ++unit)
        c->boundTextures[unit] = DDI_INVALID_ID;
    if (c->boundTextureCount < count)
        c->boundTextureCount = count;
    // Units the pass leaves free are emptied first. The count does not shrink here, so units used
    // by an earlier, wider pass are still visited.
    for (uint32_t unit = c->boundTextureCount; unit-- > 0;) {
        bool drop = unit >= count || ids[unit] == DDI_INVALID_ID;
        if (drop && c->boundTextures[unit] != DDI_INVALID_ID) {
            MakeActive(c, unit);
            g_gl.glBindTexture(GL_TEXTURE_2D, 0);
            c->boundTextures[unit] = DDI_INVALID_ID;
        }
    }
    // A slot holding kUnitUnknown differs from the wanted id, so a disturbed unit is bound again
    // even for the same texture.
    for (uint32_t unit = count; unit-- > 0;) {
        uint32_t id = ids[unit];
        if (id == c->boundTextures[unit] || id == DDI_INVALID_ID)
            continue;
        GlTexture* t = IGlTextureGet(c, id);
        ASSERTMSG(t, "texture");
        ASSERTMSG(t == c->texArray[t->m_textureId], "this == m_context->texArray[m_textureId]");
        if (t->name)
            IGlTextureBindUnit(c, unit, t->m_type, t->name);
        c->boundTextures[unit] = id;
    }
}

void IGlTextureUnbindAll(GlContext* c) {
    for (uint32_t unit = c->boundTextureCount; unit-- > 0;) {
        if (c->boundTextures[unit] == DDI_INVALID_ID)
            continue;
        MakeActive(c, unit);
        g_gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    c->boundTextureCount = 0;
}

void IGlTextureUpdate(GlContext* c, const DdiCmdTextureUpdate* cmd) {
    // A texture not made yet needs no update, since IGlTextureCreate reads its levels from the
    // callbacks when it is made.
    if (GlTexture* t = IGlTextureFind(c, cmd->textureId))
        IGlTextureUpdateRect(t, cmd->region[0], cmd->region[1], cmd->region[2], cmd->region[3]);
}

// Refreshes a rectangle given in level 0 texels, with x1 and y1 exclusive, on each level: first in
// m_buffer through the callbacks, then from there to GL. It needs a plain 2D texture, because the
// others keep no m_buffer.
void IGlTextureUpdateRect(GlTexture* t, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (!t->name)
        return;
    const GlTextureFormat& f = IGlTextureFormat(t->m_format);
    ASSERTMSG(!t->m_buffer.empty(), "m_buffer");
    ASSERTMSG(t->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    ASSERTMSG(!(f.flags & FORMAT_COMPRESSED), "!(format.flags & FORMAT_COMPRESSED)");
    // Clamping comes before the empty test, so a rectangle wholly outside ends here too: x0 = 70
    // on a width of 64 leaves x1 = 64, which is not above x0.
    x1 = std::min(x1, t->width);
    y1 = std::min(y1, t->height);
    if (x1 <= x0 || y1 <= y0)
        return;
    std::vector<void*>    levels(t->levels);
    std::vector<uint32_t> pitches(t->levels);
    uint8_t*              level = t->m_buffer.data();
    // This walk must match the layout IGlTextureCreate gave m_buffer: tightly packed levels,
    // largest first.
    for (uint32_t i = 0; i < t->levels; ++i) {
        levels[i]  = level;
        pitches[i] = uint32_t(IGlTextureLevelPitch(t->m_format, Dim(t->width, i)));
        level += IGlTextureLevelSize(t->m_format, Dim(t->width, i), Dim(t->height, i));
    }
    uint32_t position[2] = {x0, y0}, dims[2] = {t->width, t->height};
    uint32_t rect[4]     = {x0, y0, x1, y1};
    Core().DdiTextureBltRect(t->m_textureId, levels.data(), t->m_format, position, dims,
                             pitches.data(), rect, t->levels);
    BindOnActiveUnit(t->context, GL_TEXTURE_2D, t->name);
    for (uint32_t i = 0; i < t->levels; ++i) {
        // The level's cover of the rectangle, at least one texel, within the level.
        uint32_t lw = Dim(t->width, i), lh = Dim(t->height, i);
        // The start can pass the end of a level whose size was rounded down: with a width of 5,
        // level 1 is 2 texels wide and x0 = 4 shifts to 2, so it is held at 1.
        uint32_t xs = std::min(x0 >> i, lw - 1), ys = std::min(y0 >> i, lh - 1);
        uint32_t w = std::min(std::max((x1 - x0) >> i, 1u), lw - xs);
        uint32_t h = std::min(std::max((y1 - y0) >> i, 1u), lh - ys);
        // The source rows are as long as the whole level, not as the rectangle; without the row
        // length GL would step only w pixels from row to row.
        g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(lw));
        g_gl.glTexSubImage2D(GL_TEXTURE_2D, GLint(i), GLint(xs), GLint(ys), GLsizei(w), GLsizei(h),
                             f.pixelFormat, f.pixelType,
                             static_cast<uint8_t*>(levels[i]) + size_t(pitches[i]) * ys +
                                 size_t(f.bitsPerPixel) * xs / 8);
    }
    // Upload needs 0 here, which makes GL take rows as wide as the area it uploads.
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The names stay 0 unless the result is DDI_OK, but format and size are filled in whenever the
// texture exists, even with a failure code.
uint32_t IGlTextureGetRenderTarget(GlContext* c, uint32_t textureId, uint32_t* format,
                                   uint32_t size[2], GLuint* name, GLuint* depthName) {
    *name = 0;
    if (depthName)
        *depthName = 0;
    GlTexture* t = IGlTextureGet(c, textureId);
    if (!t) {
        *format = GL_TEXTURE_NO_FORMAT;
        size[0] = size[1] = 0;
        return DDI_UNAVAILABLE;
    }
    *format = t->m_format;
    size[0] = t->width;
    size[1] = t->height;
    if (!(t->flags & DDI_TEXTURE_RENDER_TARGET))
        return DDI_UNAVAILABLE;
    ASSERTMSG(t == c->texArray[t->m_textureId], "this == m_context->texArray[m_textureId]");
    ASSERTMSG(t->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    // The texture was too large for the limit or GL refused its storage.
    if (!t->name)
        return DDI_OUT_OF_VIDEO_MEMORY;
    *name = t->name;
    if (depthName) {
        if (!t->depth) {
            // Width takes the upper 32 bits and height the lower, so 1024 x 512 and 512 x 1024
            // stay apart while targets of equal size share one depth texture.
            uint64_t         key   = uint64_t(t->width) << 32 | t->height;
            // A reference into the table, so the assignment below also stores the new object
            // there.
            GlDepthTexture*& depth = c->depthBufferHash[key];
            if (!depth) {
                depth         = new GlDepthTexture;
                depth->width  = t->width;
                depth->height = t->height;
                g_gl.glGenTextures(1, &depth->name);
                BindOnActiveUnit(c, GL_TEXTURE_2D, depth->name);
                g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, GLsizei(t->width),
                                    GLsizei(t->height));
            }
            t->depth = depth;
            // Each texture takes one reference, once, because t->depth is kept; Destroy gives it
            // back.
            ++depth->refCount;
        }
        *depthName = t->depth->name;
    }
    return DDI_OK;
}

// Only looks the texture up: an id without a record gives 0 x 0 and false, and nothing is made.
bool IGlTextureGetSize(GlContext* c, uint32_t textureId, uint32_t* width, uint32_t* height) {
    GlTexture* t = IGlTextureFind(c, textureId);
    *width       = t ? t->width : 0;
    *height      = t ? t->height : 0;
    return t != nullptr;
}

void IGlTextureDestroy(GlContext* c, uint32_t textureId) {
    GlTexture* t = IGlTextureFind(c, textureId);
    if (!t)
        return;
    if ((t->flags & DDI_TEXTURE_RENDER_TARGET) && textureId == IGlDeviceGetRenderTarget(c)) {
        // Drawing goes back to the window first, so nothing draws into a
        // texture that is gone, and the framebuffer lets go of it.
        if (c->framebuffer && c->boundFramebuffer == c->framebuffer) {
            // These calls act on the framebuffer bound at the moment, hence the test above, and so
            // they come before the switch to the window.
            g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                        0, 0);
        }
        // Invalid ids for both color and depth select the window.
        DdiCmdRenderTarget window{};
        window.hdr     = {sizeof(window), DDI_CMD_RENDER_TARGET};
        window.colorId = DDI_INVALID_ID;
        window.depthId = DDI_INVALID_ID;
        IGlDeviceSetRenderTarget(c, &window.hdr);
        c->devRenderTarget = DDI_INVALID_ID;
    }
    Destroy(c, textureId);
}

void IGlTextureDestroyAll(GlContext* c, bool destroy) {
    if (!destroy)
        return;
    // Destroy empties slots without resizing texArray, so the bound holds throughout the loop.
    for (uint32_t id = 0; id < c->texArray.size(); ++id)
        Destroy(c, id);
    c->texArray.clear();
    c->texArray.shrink_to_fit();
    c->boundTextureCount = 0;
}

void IGlTextureRestore(GlContext* c) {
    c->texSupportedFormats = c->texSupportedRenderTargets = 0;
    for (uint32_t f = 0; f < GL_TEXTURE_NO_FORMAT; ++f) {
        if (kFormats[f].internalFormat == GL_INVALID_ENUM)
            continue;
        // Bit n stands for table row n, which HasBit relies on.
        c->texSupportedFormats |= 1u << f;
        if (kFormats[f].flags & FORMAT_RENDER_TARGET)
            c->texSupportedRenderTargets |= 1u << f;
    }
    // Levels are tightly packed; GL's default of 4 would read a 24-bit level
    // narrower than 4 pixels with padding that runs into the next level.
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    c->texMaxSize = 0;

    // Collected first, because remaking a texture writes to texArray, which must not change while
    // it is being walked.
    std::vector<GlTexture*> failed;
    for (GlTexture* t : c->texArray) {
        if (t && !t->name)
            failed.push_back(t);
    }
    // Render targets come first, then textures with flag 0x200, then larger estimates before
    // smaller ones, so these are the first to claim video memory.
    std::stable_sort(failed.begin(), failed.end(), [](const GlTexture* a, const GlTexture* b) {
        bool ta = a->flags & DDI_TEXTURE_RENDER_TARGET, tb = b->flags & DDI_TEXTURE_RENDER_TARGET;
        if (ta != tb)
            return ta;
        bool ea = a->flags & 0x200, eb = b->flags & 0x200;
        if (ea != eb)
            return ea;
        return a->memoryEstimate > b->memoryEstimate;
    });
    for (GlTexture* t : failed) {
        uint32_t id = t->m_textureId;
        // The old record goes first, since IGlTextureCreate demands an empty slot. An id that is
        // no longer valid is simply left without one.
        Destroy(c, id);
        if (Core().DdiTextureIsValid(id)) {
            auto* fresh = new GlTexture;
            IGlTextureCreate(fresh, c, id);
        }
    }
}

// Recomputes topLevel and the memory estimate of each existing texture; no GL call is made here.
void IGlTextureSetLodSkip(GlContext* c, uint32_t level) {
    if (level == c->texLodSkip)
        return;
    c->texLodSkip = level;
    for (GlTexture* t : c->texArray) {
        if (!t)
            continue;
        uint32_t last = t->levels ? t->levels - 1 : 0;
        // Textures with flag 0x8 skip one level fewer: level 3 becomes 2 for them, while 0 stays
        // 0. The result is then held to the last level, so a texture with 2 levels ends at 1.
        uint32_t skip = level > 0 && (t->flags & 0x8) ? level - 1 : level;
        t->topLevel   = std::min(skip, last);
        Estimate(t);
    }
}
