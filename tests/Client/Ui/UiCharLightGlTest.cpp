// The shared character light zone as the GL ES back end receives it: a lit
// quad put in the zone and drawn headless on llvmpipe; the light uploads
// (command 29) carry both lights' colours, second colours and directions,
// at half intensity when the alternative materials were on at the first
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Client/Ui/UiCharModel.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Model/MdlTex.h"
#include "support/GrGlDevice.h"

namespace {

// The published light table, colours as 0xRRGGBB.
struct CharLightWant {
    uint32_t color;
    float    intensity;
    float    dir[3];
    uint32_t second;
};
const CharLightWant kWant[2] = {
    {0xD1A486, 0.347f, {0.219465f, -0.845841f, 0.484308f}, 0x626270},
    {0x7DCDFF, 0.323232f, {0, -1, 0}, 0x000000},
};

struct LightTap {
    static inline DdiProc                     next;
    static inline std::vector<DdiCmdSetLight> uploads;
    static uint32_t Proc(uint32_t device, uint32_t bytes, const void* stream) {
        const uint8_t* at = static_cast<const uint8_t*>(stream);
        for (uint32_t left = bytes; left;) {
            const auto* cmd     = reinterpret_cast<const DdiCommand*>(at);
            uint32_t    advance = DdiRecordAdvance(cmd, left);
            if (cmd->type == DDI_CMD_SET_LIGHT) {
                DdiCmdSetLight light;
                std::memcpy(&light, at, sizeof(light));
                uploads.push_back(light);
            }
            at += advance;
            left -= advance;
        }
        return next(device, bytes, stream);
    }
};

class UiCharLightGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Open(64, 64));
        MdlTexInit();
        GrTransResetStacks();
        const Rect window = {-100, -100, 100, 100};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
        LightTap::next = GrDeviceSetDdiProc(GR_INTERFACE_GLES, LightTap::Proc);
        LightTap::uploads.clear();
    }
    void TearDown() override {
        if (LightTap::next)
            GrDeviceSetDdiProc(GR_INTERFACE_GLES, LightTap::next);
        LightTap::next = nullptr;
        if (quad)
            GrModelClose(quad);
        if (material)
            HandleClose(HandleRecOf(material));
        ModelSetAltMaterials(0);
        MdlTexShutdown();
        GrLightZoneResetCurrent();
        GrTransResetStacks();
        gl.Close();
    }

    // A white quad facing the camera (normal -z), lit by its lights.
    void MakeQuad() {
        Coord2u dims = {4, 4};
        ImgBits bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
        std::fill_n(reinterpret_cast<uint32_t*>(bits[0]), 16, 0xFFFFFFFFu);
        HGrTexture     texture = GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
        const uint32_t op = 0, flags = 0x22;  // the texture times the lit vertex colour
        material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
        HandleClose(HandleRecOf(texture));
        float v[4][8];
        const float corner[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int k = 0; k < 4; ++k) {
            const float vertex[8] = {corner[k][0] * 50, corner[k][1] * 50, 50, 0, 0, -1, (corner[k][0] + 1) / 2,
                                     (1 - corner[k][1]) / 2};
            std::memcpy(v[k], vertex, sizeof(vertex));
        }
        const uint16_t    indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset         geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), v, 6,
                                                  indices, 0);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        quad                       = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(quad, 0);
        GrModelSetFrustum(quad);
    }

    // Draws the quad in the zone; the uploads of that frame.
    std::vector<DdiCmdSetLight> Draw() {
        LightTap::uploads.clear();
        CharLightApply(1, &quad);
        frame = gl.DrawModels(1, &quad, 0xFF000000);
        return LightTap::uploads;
    }

    static void ExpectUploads(const std::vector<DdiCmdSetLight>& uploads, float factor) {
        ASSERT_EQ(uploads.size(), 2u);
        for (const CharLightWant& want : kWant) {
            // The lights may take the slots in either order: find each by its direction.
            const float len = std::sqrt(want.dir[0] * want.dir[0] + want.dir[1] * want.dir[1] +
                                        want.dir[2] * want.dir[2]);
            const DdiCmdSetLight* got = nullptr;
            for (const DdiCmdSetLight& u : uploads)
                if (std::fabs(u.vector[1] - want.dir[1] / len) < 1e-4f)
                    got = &u;
            ASSERT_TRUE(got) << std::hex << want.color;
            EXPECT_EQ(got->type, uint32_t(GR_LIGHT_DIRECTIONAL));
            for (uint32_t c = 0; c < 3; ++c) {  // blue, green, red
                EXPECT_NEAR(got->diffuse[c], float((want.color >> (8 * c)) & 0xFF) / 255 * want.intensity * factor,
                            1e-6f);
                EXPECT_NEAR(got->ambient[c], float((want.second >> (8 * c)) & 0xFF) / 255 * factor, 1e-6f);
                EXPECT_NEAR(got->vector[c], want.dir[c] / len, 1e-5f);
            }
        }
    }

    GrGlDevice            gl;
    HGrMaterial           material = nullptr;
    HGrModel              quad     = nullptr;
    std::vector<uint32_t> frame;
};

// The quad's lighting worked out here: per channel the second colours plus
// N.L times each light's colour (N = (0, 0, -1)), clamped, times the white texel.
uint32_t ExpectedChannel(uint32_t channel, float factor) {
    double sum = 0;
    for (const CharLightWant& want : kWant) {
        const double len   = std::sqrt(double(want.dir[0]) * want.dir[0] + double(want.dir[1]) * want.dir[1] +
                                       double(want.dir[2]) * want.dir[2]);
        const double nDotL = std::max(0.0, want.dir[2] / len);
        sum += double((want.second >> (8 * channel)) & 0xFF) / 255 * factor;
        sum += nDotL * double((want.color >> (8 * channel)) & 0xFF) / 255 * want.intensity * factor;
    }
    return uint32_t(std::lround(std::min(1.0, sum) * 255));
}

// Vertex lighting in floats and the 8-bit frame.
constexpr int kLightTolerance = 3;

TEST_F(UiCharLightGlTest, BothLightsReachTheBackEndAtFullAndHalfIntensity) {
    MakeQuad();
    for (uint32_t alternative : {0u, 1u}) {
        SCOPED_TRACE(alternative);
        const float factor = alternative ? 0.5f : 1.0f;
        ModelSetAltMaterials(alternative);
        CharLightAddRef();
        ExpectUploads(Draw(), factor);
        const uint32_t pixel = gl.At(frame, 32, 32);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(int((pixel >> (8 * c)) & 0xFF), int(ExpectedChannel(c, factor)), kLightTolerance)
                << "channel " << c << std::hex << " pixel " << pixel;
        CharLightRelease();
    }
}

} // namespace
