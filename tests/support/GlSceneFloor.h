// The floor of a GL ES frame: the draws the back end made, written down once
// as plain data (the vertices each draw read, its indices, its world-view-
// projection, the GL textures and sampler settings it sampled, its blend,
// depth and cull states) and drawn again with plain GL ES 3 calls and one
// small program per material kind (textures sampled x vertex colour or not).
// No item list, caches, state rules or lighting in between: what is left is
// what GL itself costs for the same triangles and textures.
//
// The frame's render targets and clears are written down too: each draw
// names the colour and depth objects it drew into (none: the surface) and
// carries the clears the frame made since the draw before it. The floor
// draws into the same objects and clears them where the frame did, so a
// pass drawn into a texture (the water's reflection) does not leave its
// depth in the way of the next pass's fragments.
//
// The capture forces the back end to skin on the CPU for the frame it writes
// down (bone limit 0), so every vertex read is in the space its world matrix
// places. The floor draws the back end's own texture objects: it lives in the
// same context and must go before the device does. Making and drawing it
// puts back the bindings and states it changed (the back end keeps its own
// bound instead of binding them each draw).
//
//   { GlSceneCapture capture(deviceIndex); <draw one frame>; draws = capture.draws; }
//   GlSceneFloor floor(draws);
//   floor.Draw(0xFF000000);
#pragma once
#include <GLES3/gl3.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// Where a draw went: the framebuffer's colour and depth attachments (GL
// object names and types; a depth and stencil texture has both points).
struct GlFloorTarget {
    bool   surface = true;
    GLuint color = 0, depth = 0;
    GLenum colorType = GL_NONE, depthType = GL_NONE;
    bool   depthStencil = false;
    bool   operator<(const GlFloorTarget& o) const {
        return std::tie(surface, color, depth, colorType, depthType, depthStencil) <
               std::tie(o.surface, o.color, o.depth, o.colorType, o.depthType, o.depthStencil);
    }
};

// A clear as the frame made it: its buffers, values, masks and scissor box.
struct GlFloorClear {
    GlFloorTarget target;
    GLbitfield    mask = 0;
    GLfloat       color[4] = {};
    GLfloat       depth    = 1;
    GLint         stencil  = 0;
    GLboolean     colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean     depthMask    = GL_TRUE;
    bool          scissor      = false;
    GLint         box[4]       = {};
};

struct GlFloorDraw {
    GLenum                mode = GL_TRIANGLES;
    uint32_t              vertexCount = 0;
    std::vector<float>    positions;  // x, y, z a vertex
    uint32_t              texSets = 0;  // at most 4; texture unit u samples set min(u, texSets - 1)
    std::vector<float>    texcoords;  // u, v a set a vertex
    std::vector<uint8_t>  colors;     // the back end's four bytes a vertex (B, G, R, A); empty: none
    std::vector<uint32_t> indices;    // into the vertices above
    float                 mvp[16] = {};  // row vectors: clip = (x, y, z, 1) x mvp
    uint32_t              textureCount = 0;
    GLuint                textures[8]  = {};
    GLint                 sampling[8][5] = {};  // min and mag filter, wrap s and t, most anisotropy
    bool                  blend = false;
    GLint                 blendFunc[4]     = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};  // src, dst rgb, alpha
    GLint                 blendEquation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
    bool                  depthTest = false;
    GLboolean             depthMask = GL_TRUE;
    GLint                 depthFunc = GL_LESS;
    bool                  cull      = false;
    GLint                 cullFace  = GL_BACK;
    GLint                 frontFace = GL_CCW;
    GLboolean             colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    bool                  polygonOffset = false;
    GLfloat               offset[2]     = {};  // factor, units
    GLint                 viewport[4]   = {};
    GlFloorTarget              target;
    std::vector<GlFloorClear> clears;  // made since the draw before, in order
};

// While it lives, every draw call of the GL ES back end on the device index
// is written down into `draws` (one at a time).
class GlSceneCapture {
public:
    explicit GlSceneCapture(uint32_t deviceIndex);
    ~GlSceneCapture();
    GlSceneCapture(const GlSceneCapture&)            = delete;
    GlSceneCapture& operator=(const GlSceneCapture&) = delete;

    std::vector<GlFloorDraw> draws;
    // Draws whose placement could not be read from the program (drawn with
    // the view-projection alone).
    uint32_t unplaced = 0;

    // Internal: the wrapped draw and clear calls.
    void Note(GLenum mode, GLsizei count, GLenum indexType, uintptr_t offset, GLint first);
    void NoteClear(GLbitfield mask);

private:
    uint32_t                  m_device;
    uint32_t                  m_boneLimit;
    void*                     m_previous[3];
    std::vector<GlFloorClear> m_clears;  // not yet followed by a draw
};

// The written-down draws as GL objects of their own, drawn in order.
class GlSceneFloor {
public:
    explicit GlSceneFloor(const std::vector<GlFloorDraw>& draws);
    ~GlSceneFloor();
    GlSceneFloor(const GlSceneFloor&)            = delete;
    GlSceneFloor& operator=(const GlSceneFloor&) = delete;

    // Clears the surface's colour and depth (unless the frame written down
    // cleared the surface itself: then its own clears), draws every draw in
    // its target after the clears the frame made before it; the caller
    // reads or finishes.
    void Draw(uint32_t clearArgb);
    // Programs made: one a material kind.
    uint32_t Programs() const { return uint32_t(m_programs.size()); }
    uint32_t Triangles() const { return m_triangles; }

private:
    struct Object {
        GLuint   array = 0, buffers[2] = {};
        GLuint   program = 0;
        GLint    mvp     = -1;
        GLuint   samplers[8] = {};
        uint32_t indexCount  = 0;
    };
    GLuint Program(uint32_t textures, uint32_t sets, bool color);
    GLuint Sampler(const GLint settings[5]);
    GLuint Framebuffer(const GlFloorTarget& target);
    void   Bind(const GlFloorTarget& target);

    const std::vector<GlFloorDraw>& m_draws;
    std::vector<Object>             m_objects;
    std::map<uint32_t, GLuint>      m_programs;
    std::map<std::vector<GLint>, GLuint> m_samplers;
    std::map<GlFloorTarget, GLuint>      m_framebuffers;
    bool                                 m_surfaceCleared = false;
    uint32_t                        m_triangles = 0;
};
