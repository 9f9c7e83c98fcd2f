/*
 * Records the draw calls and clears a GL ES back end makes and replays them later with much
 * plainer programs, as a floor to measure the back end against. While a GlSceneCapture lives, its
 * functions sit in the back end's function table. Each draw that passes through becomes a
 * GlFloorDraw holding a copy of its vertices, its matrix, its texture names, its states and the
 * clears that came before it. GlSceneFloor turns such a list into GL objects once, in its
 * constructor, and Draw then only sets state and issues calls. Textures are recorded by name and
 * not copied, so they must still exist in the same context when the floor is built and drawn.
 */
#include "GlSceneFloor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/GrBackEnd.h"

namespace {

// The capture that the plain function pointers below report to, since a GL table slot has no room
// for an object pointer. It is set before the slots are replaced and cleared after they are
// restored, so a wrapper never finds it null.
GlSceneCapture* g_capture;

using DrawElementsProc = decltype(GlApi::glDrawElements);
using DrawArraysProc   = decltype(GlApi::glDrawArrays);
using ClearProc        = decltype(GlApi::glClear);

// Makes no GL draw itself: Note passes the call on once it has read the state. The pointer
// argument is a byte offset into the bound element buffer, which is how Note reads it.
void WrapDrawElements(GLenum mode, GLsizei count, GLenum type, const void* offset) {
    g_capture->Note(mode, count, type, uintptr_t(offset), 0);
}

// Index type 0 marks a draw without indices, and Note chooses both the way it lists vertices and
// the function it forwards to by that.
void WrapDrawArrays(GLenum mode, GLint first, GLsizei count) {
    g_capture->Note(mode, count, 0, 0, first);
}

void WrapClear(GLbitfield mask) {
    g_capture->NoteClear(mask);
}

// The objects the bound draw framebuffer writes.
GlFloorTarget CurrentTarget() {
    GlFloorTarget t;
    GLint         bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    // Framebuffer 0 has no attachments of this kind to ask about, so the target keeps its default
    // values.
    if (!bound)
        return t;
    t.surface  = false;
    // Asks for the type first, because a name alone does not tell a texture from a renderbuffer.
    // An empty attachment comes back as GL_NONE with name 0.
    auto point = [](GLenum attachment, GLuint* name, GLenum* type) {
        GLint value = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &value);
        *type = GLenum(value);
        *name = 0;
        if (value != GL_NONE) {
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &value);
            *name = GLuint(value);
        }
    };
    point(GL_COLOR_ATTACHMENT0, &t.color, &t.colorType);
    point(GL_DEPTH_ATTACHMENT, &t.depth, &t.depthType);
    GLuint stencil     = 0;
    GLenum stencilType = GL_NONE;
    point(GL_STENCIL_ATTACHMENT, &stencil, &stencilType);
    // True when one object serves both depth and stencil, with the same type and the same name.
    // Framebuffer() then attaches it to the combined point; otherwise only the depth part is
    // attached again.
    t.depthStencil = t.depthType != GL_NONE && stencilType == t.depthType && stencil == t.depth;
    return t;
}

// The whole of a buffer object, read through a mapping of its own binding point.
std::vector<uint8_t> ReadBuffer(GLuint name) {
    // The copy-read binding belongs to no vertex array and no draw uses it, so the back end's
    // array and element bindings stay as they are. Name 0, an empty buffer or a failed mapping
    // gives an empty vector.
    std::vector<uint8_t> bytes;
    GLint                previous = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    GLint64 size = 0;
    glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    if (size > 0) {
        const void* p = glMapBufferRange(GL_COPY_READ_BUFFER, 0, size, GL_MAP_READ_BIT);
        if (p)
            bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, GLuint(previous));
    return bytes;
}

// One enabled vertex attribute as GL reports it. The fields are GLint because glGetVertexAttribiv
// writes that type; offset is the byte position in the buffer, which GL hands back as a pointer.
struct Attribute {
    GLint     size = 0, type = 0, stride = 0, buffer = 0;
    uintptr_t offset = 0;
};

// A 4x4 built-in of the program, sent as the rows of its column-vector
// form: register r holds column r of the row-vector matrix.
bool ReadMatrix(const GlDrawSelected& s, uint32_t id, float m[16]) {
    // A negative location means the program does not use this built-in; m is then left untouched
    // and the caller tries the next one.
    GlUniformSlot slot = s.slots[id];
    if (slot.location < 0)
        return false;
    // The four registers sit at consecutive locations. Element i of register r goes to row i,
    // column r: a translation along x is element 3 of register 0 and lands in m[12], the usual
    // place in a row-vector matrix.
    for (GLint r = 0; r < 4; ++r) {
        float reg[4];
        glGetUniformfv(s.program->program, slot.location + r, reg);
        for (int i = 0; i < 4; ++i)
            m[i * 4 + r] = reg[i];
    }
    return true;
}

// Texture coordinate sets a draw may carry: unit u samples set min(u, sets - 1),
// as the back end's programs give each stage its own set.
constexpr uint32_t kMaxSets = 4;
// GL_TEXTURE_MAX_ANISOTROPY_EXT, which llvmpipe has.
constexpr GLenum kMaxAnisotropy = 0x84FE;

// The shader texts are generated in this file, so a failed compile is a programming error and ends
// the test run. The caller owns the shader that comes back.
GLuint Compile(GLenum type, const std::string& text) {
    GLuint      shader = glCreateShader(type);
    const char* p      = text.c_str();
    glShaderSource(shader, 1, &p, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        std::abort();
    return shader;
}

}  // namespace

// ---- Capture -----------------------------------------------------------------------------

GlSceneCapture::GlSceneCapture(uint32_t deviceIndex) : m_device(deviceIndex) {
    // A second capture would take the first one's wrappers for the real functions, and the
    // wrappers would then call themselves without end.
    ASSERTMSG(!g_capture, "one GlSceneCapture at a time");
    GlContext* c = GlDdiGetContext(deviceIndex);
    ASSERTMSG(c, "a GL ES context on the device index");
    g_capture   = this;
    m_boneLimit = c->boneLimit;
    // Skinned on the CPU: the vertex buffers hold where the bones put them.
    c->boneLimit  = 0;
    m_previous[0] = reinterpret_cast<void*>(g_gl.glDrawElements);
    m_previous[1] = reinterpret_cast<void*>(g_gl.glDrawArrays);
    m_previous[2] = reinterpret_cast<void*>(g_gl.glClear);
    g_gl.glDrawElements = WrapDrawElements;
    g_gl.glDrawArrays   = WrapDrawArrays;
    g_gl.glClear        = WrapClear;
}

GlSceneCapture::~GlSceneCapture() {
    g_gl.glDrawElements = reinterpret_cast<DrawElementsProc>(m_previous[0]);
    g_gl.glDrawArrays   = reinterpret_cast<DrawArraysProc>(m_previous[1]);
    g_gl.glClear        = reinterpret_cast<ClearProc>(m_previous[2]);
    // The context may have been destroyed while the capture lived, so it is looked up again and
    // not kept as a pointer.
    if (GlContext* c = GlDdiGetContext(m_device))
        c->boneLimit = m_boneLimit;
    g_capture = nullptr;
}

// Reads the clear's whole state before passing it on. Clears pile up in m_clears until the next
// draw takes them, which keeps their place in the frame; a clear with no draw after it is not part
// of any recorded draw.
void GlSceneCapture::NoteClear(GLbitfield mask) {
    GlFloorClear c;
    c.target = CurrentTarget();
    c.mask   = mask;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, c.color);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &c.depth);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &c.stencil);
    glGetBooleanv(GL_COLOR_WRITEMASK, c.colorMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &c.depthMask);
    c.scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, c.box);
    m_clears.push_back(c);
    reinterpret_cast<ClearProc>(m_previous[2])(mask);
}

// Turns one draw call into a GlFloorDraw, then makes the call through the saved slot. All of it is
// read back from GL at that moment, so it must run while the back end's program, vertex array and
// textures are still bound for the draw. The context must still exist on the device index.
void GlSceneCapture::Note(GLenum mode, GLsizei count, GLenum indexType, uintptr_t offset,
                          GLint first) {
    const GlContext*      c = GlDdiGetContext(m_device);
    const GlDrawSelected& s = c->drawSelected;
    GlFloorDraw           d;
    d.mode = mode;

    // Which vertices the call reads, in the order its indices name them.
    std::vector<uint32_t> source;
    if (indexType) {
        GLint elements = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        std::vector<uint8_t> bytes = ReadBuffer(GLuint(elements));
        // Bytes per index. With 16-bit indices, an offset of 12 and i = 3, the index is read from
        // byte 12 + 3 * 2 = 18. The copy fills the low bytes of a zeroed word, which relies on a
        // little-endian machine.
        uint32_t             width = indexType == GL_UNSIGNED_INT ? 4 : indexType == GL_UNSIGNED_SHORT ? 2 : 1;
        for (GLsizei i = 0; i < count; ++i) {
            uint32_t index = 0;
            std::memcpy(&index, bytes.data() + offset + size_t(i) * width, width);
            source.push_back(index);
        }
    } else {
        for (GLsizei i = 0; i < count; ++i)
            source.push_back(uint32_t(first + i));
    }
    // Only the range of vertices between the lowest and highest index is copied, and the indices
    // are moved down to start at 0. Indices 10, 14, 11 become 0, 4, 1 with a vertexCount of 5:
    // vertices 12 and 13 are copied too, though no index names them.
    uint32_t low = source.empty() ? 0 : *std::min_element(source.begin(), source.end());
    uint32_t high = source.empty() ? 0 : *std::max_element(source.begin(), source.end());
    for (uint32_t index : source)
        d.indices.push_back(index - low);
    d.vertexCount = source.empty() ? 0 : high - low + 1;

    // The attributes: position at 0, then the format's fields; texture
    // coordinates are the two-float ones, the colour the first four bytes.
    std::vector<Attribute>           attributes;
    // Copies of the vertex buffers by name, so attributes interleaved in one buffer cause a single
    // read.
    std::map<GLint, std::vector<uint8_t>> buffers;
    for (GLuint location = 0; location < 16; ++location) {
        // Disabled locations are skipped, so the list is packed: entry 0 is the lowest enabled
        // location and is taken as the position.
        GLint enabled = 0;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (!enabled)
            continue;
        Attribute a;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        a.offset = uintptr_t(pointer);
        if (!buffers.count(a.buffer))
            buffers[a.buffer] = ReadBuffer(GLuint(a.buffer));
        attributes.push_back(a);
    }
    // Address of an attribute for one vertex in the copied bytes, or null when fewer than 16 bytes
    // remain there. The callers then keep their defaults: zeros for positions and texture
    // coordinates, white for colours.
    auto at = [&buffers](const Attribute& a, uint32_t vertex) {
        const std::vector<uint8_t>& b = buffers[a.buffer];
        size_t where = a.offset + size_t(vertex) * size_t(a.stride);
        return where + 16 <= b.size() ? b.data() + where : nullptr;
    };
    const Attribute* color = nullptr;
    // These point into attributes, which must not grow from here on.
    std::vector<const Attribute*> sets;
    for (size_t i = 1; i < attributes.size(); ++i) {
        const Attribute& a = attributes[i];
        if (a.type == GL_FLOAT && a.size == 2)
            sets.push_back(&a);
        else if (a.type == GL_UNSIGNED_BYTE && a.size == 4 && !color)
            color = &a;
    }
    d.texSets = uint32_t(std::min<size_t>(sets.size(), kMaxSets));
    // The vertices are written out one after another, with the texture sets interleaved. With two
    // sets, set k of vertex v begins at float 4 * v + 2 * k, the layout for which the floor sets
    // its attribute pointers.
    for (uint32_t v = low; !attributes.empty() && v < low + d.vertexCount; ++v) {
        float xyz[3] = {};
        if (const uint8_t* p = at(attributes[0], v))
            std::memcpy(xyz, p, 12);
        d.positions.insert(d.positions.end(), xyz, xyz + 3);
        for (uint32_t k = 0; k < d.texSets; ++k) {
            float uv[2] = {};
            if (const uint8_t* p = at(*sets[k], v))
                std::memcpy(uv, p, 8);
            d.texcoords.insert(d.texcoords.end(), uv, uv + 2);
        }
        if (color) {
            // The four bytes are stored as they stand, in the order blue, green, red, alpha; the
            // floor's vertex shader swaps them.
            uint8_t bgra[4] = {255, 255, 255, 255};
            if (const uint8_t* p = at(*color, v))
                std::memcpy(bgra, p, 4);
            d.colors.insert(d.colors.end(), bgra, bgra + 4);
        }
    }

    // Placement: the program's world-view-projection, else its world (or
    // world-view) times what the draw code holds for the frustum.
    if (!ReadMatrix(s, DX_CONST_WORLD_VIEW_PROJ, d.mvp)) {
        float part[16];
        if (ReadMatrix(s, DX_CONST_WORLD, part)) {
            GrMatrix4Multiply(d.mvp, part, s.viewProj);
        } else if (ReadMatrix(s, DX_CONST_WORLD_VIEW, part)) {
            GrMatrix4Multiply(d.mvp, part, s.projection);
        } else {
            // No matrix was found in the program, so the positions are treated as being in world
            // space already. The counter lets a test see how many draws were placed by this
            // assumption.
            std::memcpy(d.mvp, s.viewProj, sizeof(d.mvp));
            ++unplaced;
        }
    }

    // Textures and how each unit samples.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Eight is the size the sampling arrays and KeptState work with. Only empty units at the end
    // are dropped; with A, none, B, none bound the count is 3, so B keeps unit 2.
    d.textureCount = std::min<uint32_t>(c->boundTextureCount, 8);
    while (d.textureCount && c->boundTextures[d.textureCount - 1] == DDI_INVALID_ID)
        --d.textureCount;
    for (uint32_t u = 0; u < d.textureCount; ++u) {
        // Texture and sampler queries answer for the active unit, so it has to be switched for
        // each one and put back after the loop, or the back end's next bind would go to the wrong
        // unit.
        glActiveTexture(GL_TEXTURE0 + u);
        GLint texture = 0, sampler = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        d.textures[u]        = GLuint(texture);
        const GLenum names[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                GL_TEXTURE_WRAP_T, kMaxAnisotropy};
        for (int k = 0; k < 5; ++k) {
            // A bound sampler object overrides the texture's own parameters, so the values are
            // read from whichever of the two GL uses. Their order in names is the one Sampler()
            // expects.
            if (sampler)
                glGetSamplerParameteriv(GLuint(sampler), names[k], &d.sampling[u][k]);
            else
                glGetTexParameteriv(GL_TEXTURE_2D, names[k], &d.sampling[u][k]);
        }
    }
    glActiveTexture(GLenum(active));

    // Fixed-function states.
    d.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &d.blendFunc[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &d.blendFunc[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &d.blendFunc[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &d.blendFunc[3]);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &d.blendEquation[0]);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &d.blendEquation[1]);
    d.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &d.depthMask);
    glGetIntegerv(GL_DEPTH_FUNC, &d.depthFunc);
    d.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &d.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &d.frontFace);
    glGetBooleanv(GL_COLOR_WRITEMASK, d.colorMask);
    d.polygonOffset = glIsEnabled(GL_POLYGON_OFFSET_FILL);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &d.offset[0]);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &d.offset[1]);
    glGetIntegerv(GL_VIEWPORT, d.viewport);
    d.target = CurrentTarget();
    d.clears = std::move(m_clears);
    // A moved-from vector has no guaranteed content, so it is emptied to keep these clears from
    // showing up in the next draw as well.
    m_clears.clear();
    draws.push_back(std::move(d));

    if (indexType)
        reinterpret_cast<DrawElementsProc>(m_previous[0])(mode, count, indexType,
                                                          reinterpret_cast<const void*>(offset));
    else
        reinterpret_cast<DrawArraysProc>(m_previous[1])(mode, first, count);
}

// ---- The floor ---------------------------------------------------------------------------

namespace {

// The GL state the floor sets, kept while it lives and put back after: the
// floor shares the back end's context, and the back end keeps what it bound
// (its sampler object on every unit, its program, vertex array and fixed-
// function states) instead of binding it again each draw. Left changed,
// the back end's next frame samples with the floor's sampler objects.
class KeptState {
public:
    KeptState() {
        // The active unit is saved first, because the loop below changes it.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &m_active);
        for (GLint u = 0; u < kUnits; ++u) {
            glActiveTexture(GLenum(GL_TEXTURE0 + u));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_textures[u]);
            glGetIntegerv(GL_SAMPLER_BINDING, &m_samplers[u]);
        }
        glActiveTexture(GLenum(m_active));
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_array);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
        // This is the draw framebuffer binding.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_framebuffer);
        for (size_t i = 0; i < std::size(kSwitches); ++i)
            m_switches[i] = glIsEnabled(kSwitches[i]);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &m_blendFunc[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &m_blendFunc[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &m_blendFunc[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &m_blendFunc[3]);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &m_blendEquation[0]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_blendEquation[1]);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &m_depthMask);
        glGetIntegerv(GL_DEPTH_FUNC, &m_depthFunc);
        glGetIntegerv(GL_CULL_FACE_MODE, &m_cullFace);
        glGetIntegerv(GL_FRONT_FACE, &m_frontFace);
        glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask);
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &m_offset[0]);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &m_offset[1]);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clearColor);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &m_clearDepth);
    }
    // Runs at the end of the floor's constructor and of Draw, after their last GL call. The active
    // unit is set after the loop that moves it.
    ~KeptState() {
        for (GLint u = 0; u < kUnits; ++u) {
            glActiveTexture(GLenum(GL_TEXTURE0 + u));
            glBindTexture(GL_TEXTURE_2D, GLuint(m_textures[u]));
            glBindSampler(GLuint(u), GLuint(m_samplers[u]));
        }
        glActiveTexture(GLenum(m_active));
        glUseProgram(GLuint(m_program));
        // The element buffer binding is part of the vertex array and returns with it. The array
        // buffer binding is not, so it is bound separately.
        glBindVertexArray(GLuint(m_array));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_arrayBuffer));
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_framebuffer));
        for (size_t i = 0; i < std::size(kSwitches); ++i)
            (m_switches[i] ? glEnable : glDisable)(kSwitches[i]);
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        glBlendFuncSeparate(GLenum(m_blendFunc[0]), GLenum(m_blendFunc[1]), GLenum(m_blendFunc[2]),
                            GLenum(m_blendFunc[3]));
        glBlendEquationSeparate(GLenum(m_blendEquation[0]), GLenum(m_blendEquation[1]));
        glDepthMask(m_depthMask);
        glDepthFunc(GLenum(m_depthFunc));
        glCullFace(GLenum(m_cullFace));
        glFrontFace(GLenum(m_frontFace));
        glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
        glPolygonOffset(m_offset[0], m_offset[1]);
        glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
        glClearDepthf(m_clearDepth);
    }
    KeptState(const KeptState&)            = delete;
    KeptState& operator=(const KeptState&) = delete;

private:
    // Note() caps a draw's textures at the same number; raising one means raising the other, or
    // units above this would keep the floor's textures and samplers.
    static constexpr GLint  kUnits     = 8;  // the floor's draws sample at most 8 units
    // The capabilities the floor turns on or off. Another one it starts to change must be added
    // here; the saved values go by position in this list.
    static constexpr GLenum kSwitches[] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE,
                                           GL_POLYGON_OFFSET_FILL, GL_SCISSOR_TEST, GL_STENCIL_TEST};
    GLint     m_active = 0, m_textures[kUnits] = {}, m_samplers[kUnits] = {};
    GLint     m_program = 0, m_array = 0, m_arrayBuffer = 0, m_framebuffer = 0;
    GLboolean m_switches[std::size(kSwitches)] = {};
    GLint     m_viewport[4] = {}, m_blendFunc[4] = {}, m_blendEquation[2] = {};
    GLboolean m_depthMask = GL_TRUE, m_colorMask[4] = {};
    GLint     m_depthFunc = 0, m_cullFace = 0, m_frontFace = 0;
    GLfloat   m_offset[2] = {}, m_clearColor[4] = {}, m_clearDepth = 1;
};

}  // namespace

// Builds everything the draws need ahead of time, so that Draw measures no uploads or compiles.
// m_objects gets one entry per draw in the same order, and Draw pairs them by index. Creating the
// objects binds them, hence the kept state.
GlSceneFloor::GlSceneFloor(const std::vector<GlFloorDraw>& draws) : m_draws(draws) {
    KeptState kept;
    for (const GlFloorDraw& d : draws) {
        // The result is not needed here: the call fills m_framebuffers, where Bind() later looks
        // the target up.
        Framebuffer(d.target);
        for (const GlFloorClear& c : d.clears) {
            Framebuffer(c.target);
            // One recorded clear of the surface anywhere in the list is enough for Draw to leave
            // out its own clear.
            m_surfaceCleared |= c.target.surface;
        }
        Object o;
        o.program = Program(d.textureCount, d.texSets, !d.colors.empty());
        o.mvp     = glGetUniformLocation(o.program, "u_mvp");
        for (uint32_t u = 0; u < d.textureCount; ++u)
            o.samplers[u] = Sampler(d.sampling[u]);
        glGenVertexArrays(1, &o.array);
        glBindVertexArray(o.array);
        glGenBuffers(2, o.buffers);
        // One buffer a draw: positions, texture coordinates, colours one after the other.
        size_t pos = d.positions.size() * 4, uv = d.texcoords.size() * 4, col = d.colors.size();
        glBindBuffer(GL_ARRAY_BUFFER, o.buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pos + uv + col), nullptr, GL_STATIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(pos), d.positions.data());
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(pos), GLsizeiptr(uv), d.texcoords.data());
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(pos + uv), GLsizeiptr(col), d.colors.data());
        // Locations: position 0, colour 1, the sets from 2.
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        for (uint32_t k = 0; k < d.texSets; ++k) {
            glEnableVertexAttribArray(2 + k);
            glVertexAttribPointer(2 + k, 2, GL_FLOAT, GL_FALSE, GLsizei(8 * d.texSets),
                                  reinterpret_cast<const void*>(pos + 8 * k));
        }
        if (col) {
            glEnableVertexAttribArray(1);
            // Normalised, so bytes 0 to 255 reach the shader as 0.0 to 1.0.
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4,
                                  reinterpret_cast<const void*>(pos + uv));
        }
        // The element buffer binding is stored in the vertex array, so this must happen while
        // o.array is bound; Draw then binds the array alone.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.indices.size() * 4), d.indices.data(),
                     GL_STATIC_DRAW);
        o.indexCount = uint32_t(d.indices.size());
        // The count covers triangle lists only; strips and fans are drawn but not added.
        if (d.mode == GL_TRIANGLES)
            m_triangles += o.indexCount / 3;
        m_objects.push_back(o);
    }
}

// Programs, samplers and framebuffers are shared between draws, so they are deleted from their
// maps and not per object. The textures attached or sampled belong to the back end and are left
// alone. The context must still be current.
GlSceneFloor::~GlSceneFloor() {
    for (Object& o : m_objects) {
        glDeleteVertexArrays(1, &o.array);
        glDeleteBuffers(2, o.buffers);
    }
    for (auto& [key, program] : m_programs)
        glDeleteProgram(program);
    for (auto& [key, sampler] : m_samplers)
        glDeleteSamplers(1, &sampler);
    for (auto& [key, framebuffer] : m_framebuffers)
        glDeleteFramebuffers(1, &framebuffer);
}

// Finds or makes the framebuffer for a target, with one object for equal targets. A new one is
// left bound, which the constructor's KeptState undoes. Attachments of type GL_NONE are passed
// over.
GLuint GlSceneFloor::Framebuffer(const GlFloorTarget& target) {
    if (target.surface)
        return 0;
    auto found = m_framebuffers.find(target);
    if (found != m_framebuffers.end())
        return found->second;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    auto attach = [](GLenum attachment, GLenum type, GLuint name) {
        if (type == GL_TEXTURE)
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, 0);
        else if (type == GL_RENDERBUFFER)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    };
    attach(GL_COLOR_ATTACHMENT0, target.colorType, target.color);
    attach(target.depthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, target.depthType, target.depth);
    m_framebuffers[target] = framebuffer;
    return framebuffer;
}

// Used while drawing, so it creates nothing. Surface targets were never put in the map and
// therefore resolve to framebuffer 0.
void GlSceneFloor::Bind(const GlFloorTarget& target) {
    auto found = m_framebuffers.find(target);
    glBindFramebuffer(GL_FRAMEBUFFER, found == m_framebuffers.end() ? 0 : found->second);
}

// Writes, links and caches one program per combination of texture count, set count and vertex
// colour. The fragment colour is the vertex colour multiplied by every texture, whatever the back
// end's own program did with them.
GLuint GlSceneFloor::Program(uint32_t textures, uint32_t sets, bool color) {
    // Two textures, one set and a colour give 0x200 | 0x2 | 0x1 = 0x203. Sets go up to 4 and fit
    // in bits 1 to 3, so the parts cannot overlap.
    uint32_t key = textures << 8 | sets << 1 | (color ? 1 : 0);
    auto     found = m_programs.find(key);
    if (found != m_programs.end())
        return found->second;
    // At least one coordinate is passed on even when the draw has none, so that a textured draw
    // has something to sample with; v_uv0 is then the position's x and y.
    const uint32_t used = std::max(sets, 1u);
    std::string    vs   = "#version 300 es\n"
                          "layout(location = 0) in vec3 a_pos;\n"
                          "layout(location = 1) in vec4 a_color;\n"
                          "uniform mat4 u_mvp;\n"
                          "out vec4 v_color;\n";
    std::string    fs   = "#version 300 es\nprecision mediump float;\nin vec4 v_color;\nout vec4 o;\n";
    for (uint32_t k = 0; k < used; ++k) {
        const std::string n = std::to_string(k);
        if (k < sets)
            vs += "layout(location = " + std::to_string(2 + k) + ") in vec2 a_uv" + n + ";\n";
        vs += "out vec2 v_uv" + n + ";\n";
        fs += "in vec2 v_uv" + n + ";\n";
    }
    vs += "void main() {\n    gl_Position = u_mvp * vec4(a_pos, 1.0);\n";
    vs += sets ? "" : "    v_uv0 = a_pos.xy;\n";
    for (uint32_t k = 0; k < sets; ++k)
        vs += "    v_uv" + std::to_string(k) + " = a_uv" + std::to_string(k) + ";\n";
    // Bytes stored as blue, green, red, alpha arrive in r, g, b, a in that order, and the swizzle
    // puts red and blue back in place.
    vs += color ? "    v_color = a_color.bgra;\n" : "    v_color = vec4(1.0);\n";
    vs += "}\n";
    for (uint32_t u = 0; u < textures; ++u)
        fs += "uniform sampler2D u_tex" + std::to_string(u) + ";\n";
    fs += "void main() {\n    vec4 c = v_color;\n";
    // Units beyond the last set share it: three textures with two sets sample v_uv0, v_uv1 and
    // v_uv1.
    for (uint32_t u = 0; u < textures; ++u)
        fs += "    c *= texture(u_tex" + std::to_string(u) + ", v_uv" + std::to_string(std::min(u, used - 1)) +
              ");\n";
    fs += "    o = c;\n}\n";
    GLuint program = glCreateProgram();
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    // While attached, the shaders are only marked for deletion and go away together with the
    // program.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
        std::abort();
    // Sampler uniforms are set on the program in use. Texture u stays on unit u for the program's
    // whole life, so Draw need not set them again.
    glUseProgram(program);
    for (uint32_t u = 0; u < textures; ++u)
        glUniform1i(glGetUniformLocation(program, ("u_tex" + std::to_string(u)).c_str()), GLint(u));
    m_programs[key] = program;
    return program;
}

// Settings are the minifying and magnifying filter, the wrap in s and t, and the anisotropy, in
// the order Note() recorded them. Equal settings share one sampler object.
GLuint GlSceneFloor::Sampler(const GLint settings[5]) {
    std::vector<GLint> key(settings, settings + 5);
    auto               found = m_samplers.find(key);
    if (found != m_samplers.end())
        return found->second;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, settings[0]);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, settings[1]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, settings[2]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, settings[3]);
    // An anisotropy of 1 is the default of a new sampler, so only larger values are set.
    if (settings[4] > 1)
        glSamplerParameterf(sampler, kMaxAnisotropy, GLfloat(settings[4]));
    m_samplers[key] = sampler;
    return sampler;
}

// Replays the recorded frame once, in the recorded order, and puts the back end's state back at
// the end. It does not swap buffers. The colour is used only when the recording holds no clear of
// the surface.
void GlSceneFloor::Draw(uint32_t clearArgb) {
    KeptState kept;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    if (!m_surfaceCleared) {
        // glClear obeys the write masks and the scissor test, so these are opened first to reach
        // the whole surface.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        // 0xFF336699 becomes red 0.2, green 0.4, blue 0.6 and alpha 1.
        glClearColor(float(clearArgb >> 16 & 0xFF) / 255, float(clearArgb >> 8 & 0xFF) / 255,
                     float(clearArgb & 0xFF) / 255, float(clearArgb >> 24) / 255);
        glClearDepthf(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const GlFloorDraw& d = m_draws[i];
        const Object&      o = m_objects[i];
        // The clears recorded before this draw come first, each on its own target, which may
        // differ from the target of the draw.
        for (const GlFloorClear& c : d.clears) {
            Bind(c.target);
            (c.scissor ? glEnable : glDisable)(GL_SCISSOR_TEST);
            glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
            glColorMask(c.colorMask[0], c.colorMask[1], c.colorMask[2], c.colorMask[3]);
            glDepthMask(c.depthMask);
            glClearColor(c.color[0], c.color[1], c.color[2], c.color[3]);
            glClearDepthf(c.depth);
            glClearStencil(c.stencil);
            glClear(c.mask);
        }
        // The last clear may have left the scissor test on, and its box would cut the draw.
        glDisable(GL_SCISSOR_TEST);
        Bind(d.target);
        glViewport(d.viewport[0], d.viewport[1], d.viewport[2], d.viewport[3]);
        (d.blend ? glEnable : glDisable)(GL_BLEND);
        glBlendFuncSeparate(GLenum(d.blendFunc[0]), GLenum(d.blendFunc[1]), GLenum(d.blendFunc[2]),
                            GLenum(d.blendFunc[3]));
        glBlendEquationSeparate(GLenum(d.blendEquation[0]), GLenum(d.blendEquation[1]));
        (d.depthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
        glDepthMask(d.depthMask);
        glDepthFunc(GLenum(d.depthFunc));
        (d.cull ? glEnable : glDisable)(GL_CULL_FACE);
        glCullFace(GLenum(d.cullFace));
        glFrontFace(GLenum(d.frontFace));
        glColorMask(d.colorMask[0], d.colorMask[1], d.colorMask[2], d.colorMask[3]);
        (d.polygonOffset ? glEnable : glDisable)(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(d.offset[0], d.offset[1]);
        glUseProgram(o.program);
        // The matrix is stored by rows for row vectors. GL reads the same 16 floats by columns,
        // which makes it the column-vector matrix the shader multiplies with, so no transpose is
        // asked for.
        glUniformMatrix4fv(o.mvp, 1, GL_FALSE, d.mvp);
        for (uint32_t u = 0; u < d.textureCount; ++u) {
            glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, d.textures[u]);
            // The sampler object takes precedence over the texture's own parameters, so the
            // recorded sampling holds even if those have changed since.
            glBindSampler(u, o.samplers[u]);
        }
        glBindVertexArray(o.array);
        // Draws recorded without indices go this way too, since Note() wrote a running index list
        // for them. The null pointer is offset 0 in the vertex array's element buffer.
        glDrawElements(d.mode, GLsizei(o.indexCount), GL_UNSIGNED_INT, nullptr);
    }
}
