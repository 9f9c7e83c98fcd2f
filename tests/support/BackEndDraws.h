// What each back end drew, draw call by draw call, read from the back end's
// own state at the moment of the call: the item, the texture ids bound, the
// render target and the clip planes applied, and the built-in constants its
// vertex program received (GL ES from the program's uniforms, Direct3D 9
// from the recording device's registers).
// Two lists compare draw for draw; GL's projection also maps depth 0..1 to
// -1..1, which is undone before comparing. Draws of two scenes made one
// after the other number their objects differently: given a BackEndContent
// made before each device, the geoset and the textures are compared by what
// they held instead (the model by its world matrix among the constants).
//
//   std::vector<BackEndDraw> gl, dx;
//   GlCalls calls;  calls.onDraw = WatchGlDraws(deviceIndex, &gl);
//   rec.onCall = WatchDx9Draws(rec, deviceIndex, &dx);
//   ... draw on each ...
//   ExpectSameDraws(gl, dx);
#pragma once
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "support/BackEndContent.h"
#include "support/Dx9Recorder.h"

struct BackEndDraw {
    uint32_t              type     = 0;
    uint32_t              geometry = 0;
    uint32_t              model    = 0;
    std::vector<uint32_t> textures;  // by stage, without trailing empty stages
    // With a BackEndContent: what the geoset and the textures (by stage) held.
    bool                     byContent = false;
    std::string              geometryKey;
    std::vector<std::string> textureKeys;
    std::map<uint32_t, std::vector<float>> constants;  // id -> 4 floats per register
    std::string        target;      // "back buffer", or the target texture's size ("256x256")
    std::vector<float> clipPlanes;  // the planes applied, 4 floats each, as the core gave them
};

// The built-in constants compared by default: world, view-projection,
// world-view-projection and every light constant.
inline std::vector<uint32_t> BackEndDrawConstantIds() {
    std::vector<uint32_t> ids = {DX_CONST_WORLD, DX_CONST_VIEW_PROJ, DX_CONST_WORLD_VIEW_PROJ};
    for (uint32_t id = DX_CONST_LIGHT_AMBIENT; id < DX_CONST_TEX_TRANS0; ++id)
        ids.push_back(id);
    return ids;
}

inline bool BackEndDrawIsMatrix(uint32_t id) {
    return id == DX_CONST_WORLD || id == DX_CONST_VIEW_PROJ || id == DX_CONST_WORLD_VIEW_PROJ;
}

// The render target as a name that does not depend on the texture's id.
template <class GetSize>
std::string BackEndDrawTarget(uint32_t textureId, GetSize getSize) {
    if (textureId == DDI_INVALID_ID)
        return "back buffer";
    uint32_t width = 0, height = 0;
    if (!getSize(textureId, &width, &height))
        return "unknown target";
    return std::to_string(width) + "x" + std::to_string(height);
}

// The item and the textures bound, read alike from either back end; with
// their content keys when the content is given.
inline BackEndDraw BackEndDrawHead(const DdiCmdDrawItem* item, const uint32_t* bound, uint32_t count,
                                   const BackEndContent* content) {
    BackEndDraw d;
    d.type     = item->hdr.type;
    d.geometry = item->geometryId;
    d.model    = item->modelId;
    d.textures.assign(bound, bound + count);
    while (!d.textures.empty() && d.textures.back() == DDI_INVALID_ID)
        d.textures.pop_back();
    if (content) {
        d.byContent   = true;
        d.geometryKey = d.type == DDI_CMD_BATCH_GEOSET ? content->Geoset(d.geometry) : std::string("dynaset");
        for (uint32_t id : d.textures)
            d.textureKeys.push_back(id == DDI_INVALID_ID ? std::string() : content->Texture(id));
    }
    return d;
}

// For GlCalls::onDraw: appends what the GL ES context of the device index draws.
inline std::function<void()> WatchGlDraws(uint32_t deviceIndex, std::vector<BackEndDraw>* out,
                                          std::vector<uint32_t> ids = BackEndDrawConstantIds(),
                                          const BackEndContent* content = nullptr) {
    return [=] {
        GlContext*            c   = GlDdiGetContext(deviceIndex);
        const GlDrawSelected& sel = c->drawSelected;
        BackEndDraw           d   = BackEndDrawHead(sel.item, c->boundTextures, c->boundTextureCount, content);
        d.target = BackEndDrawTarget(c->devRenderTarget, [c](uint32_t id, uint32_t* w, uint32_t* h) {
            return IGlTextureGetSize(c, id, w, h);
        });
        for (uint32_t i = 0; i < c->clipPlanes && i < c->clipPlaneArray.size(); ++i)
            d.clipPlanes.insert(d.clipPlanes.end(), c->clipPlaneArray[i].begin(), c->clipPlaneArray[i].end());
        for (uint32_t id : ids) {
            GlUniformSlot slot = sel.slots[id];
            if (slot.location < 0)
                continue;
            uint32_t count = BackEndDrawIsMatrix(id) ? std::min(slot.count, 4u) : 1;
            std::vector<float>& v = d.constants[id];
            v.resize(4 * size_t(count));
            for (uint32_t r = 0; r < count; ++r)
                glGetUniformfv(sel.program->program, slot.location + GLint(r), &v[4 * r]);
        }
        out->push_back(d);
    };
}

// For Dx9Recorder::onCall: appends what the Direct3D 9 context of the device
// index draws at each of its draw calls.
inline std::function<void(const std::string&)> WatchDx9Draws(
    const Dx9Recorder& rec, uint32_t deviceIndex, std::vector<BackEndDraw>* out,
    std::vector<uint32_t> ids = BackEndDrawConstantIds(), const BackEndContent* content = nullptr) {
    return [&rec, deviceIndex, out, ids, content](const std::string& call) {
        if (call.rfind("DrawIndexedPrimitive(", 0) != 0 && call.rfind("DrawPrimitive(", 0) != 0)
            return;
        Dx9Context*           c   = Dx9DdiGetContext(deviceIndex);
        const DxDrawSelected& sel = c->drawSelected;
        BackEndDraw           d   = BackEndDrawHead(sel.item, c->boundTextures, c->boundTextureCount, content);
        d.target = BackEndDrawTarget(c->devRenderTarget, [c](uint32_t id, uint32_t* w, uint32_t* h) {
            return IDxTexGetSize(c, id, w, h);
        });
        for (uint32_t i = 0; i < c->clipPlanes && i < c->clipPlaneArray.Count(); ++i)
            d.clipPlanes.insert(d.clipPlanes.end(), c->clipPlaneArray[i].v, c->clipPlaneArray[i].v + 4);
        for (uint32_t id : ids) {
            uint32_t reg = sel.constRegs[id];
            if (reg == 0xFFFFFFFF)
                continue;
            uint32_t count = BackEndDrawIsMatrix(id) ? std::min(reg >> 16 ? reg >> 16 : 4, 4u) : 1;
            std::vector<float>& v = d.constants[id];
            for (uint32_t r = 0; r < count; ++r) {
                const auto& value = rec.vertexConstants[(reg & 0xFFFF) + r];
                v.insert(v.end(), value.begin(), value.end());
            }
        }
        out->push_back(d);
    };
}

// The order draws by content compare in: the core sorts the draws of one
// shader by the ids of their objects, which two scenes number differently.
// Among draws of the same content the model's place tells them apart: its
// world-view-projection where the draw has one (both back ends agree on it
// but for the depth row, left out), else its world matrix. A GL ES program
// that takes the whole transform at once has no world matrix to compare.
inline std::vector<float> BackEndDrawPlace(const BackEndDraw& d) {
    auto wvp = d.constants.find(DX_CONST_WORLD_VIEW_PROJ);
    if (wvp != d.constants.end() && wvp->second.size() == 16) {
        std::vector<float> place(wvp->second.begin(), wvp->second.begin() + 8);
        place.insert(place.end(), wvp->second.begin() + 12, wvp->second.end());
        return place;
    }
    auto world = d.constants.find(DX_CONST_WORLD);
    return world == d.constants.end() ? std::vector<float>() : world->second;
}

inline bool BackEndDrawContentLess(const BackEndDraw& a, const BackEndDraw& b) {
    auto head = [](const BackEndDraw& d) { return std::tie(d.target, d.type, d.geometryKey, d.textureKeys); };
    return head(a) < head(b) || (head(a) == head(b) && BackEndDrawPlace(a) < BackEndDrawPlace(b));
}

// Draw for draw (by content: in BackEndDrawContentLess order): the same item
// (its ids, or what its geoset and textures held), constants and values
// (relative tolerance 1e-5). GL ES's linker drops a uniform that nothing the
// draw writes depends on (a lit vertex colour that no stage reads), so GL's
// constants may be fewer, but every matrix must be on both (the world but
// where the program takes the whole transform at once); it drops a
// matrix's trailing rows that nothing reads too (the water's world, read as
// three rows), which Direct3D 9's flat registers still receive: those rows
// compare as far as GL holds them.
inline void ExpectSameDraws(std::vector<BackEndDraw> gl, std::vector<BackEndDraw> dx) {
    ASSERT_EQ(dx.size(), gl.size());
    if (!gl.empty() && gl[0].byContent) {
        std::stable_sort(gl.begin(), gl.end(), BackEndDrawContentLess);
        std::stable_sort(dx.begin(), dx.end(), BackEndDrawContentLess);
    }
    for (size_t i = 0; i < gl.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i) + " geometry " + std::to_string(gl[i].geometry) + " " +
                     gl[i].geometryKey);
        EXPECT_EQ(dx[i].type, gl[i].type);
        EXPECT_EQ(dx[i].target, gl[i].target);
        EXPECT_EQ(dx[i].clipPlanes.size(), gl[i].clipPlanes.size());
        for (size_t k = 0; k < std::min(dx[i].clipPlanes.size(), gl[i].clipPlanes.size()); ++k) {
            const float want = dx[i].clipPlanes[k];
            EXPECT_NEAR(gl[i].clipPlanes[k], want, 1e-5f * std::max(1.0f, std::fabs(want))) << "clip plane float " << k;
        }
        EXPECT_EQ(dx[i].byContent, gl[i].byContent);
        if (gl[i].byContent) {
            EXPECT_EQ(dx[i].geometryKey, gl[i].geometryKey);
            EXPECT_EQ(dx[i].textureKeys, gl[i].textureKeys);
        } else {
            EXPECT_EQ(dx[i].geometry, gl[i].geometry);
            EXPECT_EQ(dx[i].model, gl[i].model);
            EXPECT_EQ(dx[i].textures, gl[i].textures);
        }
        // A program given the whole transform may leave the world matrix unread.
        const bool wholeTransform = gl[i].constants.count(DX_CONST_WORLD_VIEW_PROJ) != 0;
        for (const auto& [id, v] : dx[i].constants) {
            if (BackEndDrawIsMatrix(id) && !(id == DX_CONST_WORLD && wholeTransform)) {
                EXPECT_TRUE(gl[i].constants.count(id)) << "constant " << id << " missing on GL ES";
            }
        }
        for (const auto& [id, glValue] : gl[i].constants) {
            auto found = dx[i].constants.find(id);
            if (found == dx[i].constants.end()) {
                ADD_FAILURE() << "constant " << id << " missing on Direct3D 9";
                continue;
            }
            std::vector<float> want = found->second;
            if ((id == DX_CONST_VIEW_PROJ || id == DX_CONST_WORLD_VIEW_PROJ) && want.size() == 16) {
                // Register r holds column r: GL's third is 2 x the third less the fourth.
                for (int k = 0; k < 4; ++k)
                    want[8 + size_t(k)] = 2 * want[8 + size_t(k)] - want[12 + size_t(k)];
            }
            if (BackEndDrawIsMatrix(id) && !glValue.empty() && glValue.size() < want.size())
                want.resize(glValue.size());
            ASSERT_EQ(want.size(), glValue.size()) << "constant " << id;
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(glValue[k], want[k], 1e-5f * std::max(1.0f, std::fabs(want[k])))
                    << "constant " << id << " float " << k;
        }
    }
}
