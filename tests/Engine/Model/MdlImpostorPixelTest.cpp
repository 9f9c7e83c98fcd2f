// Impostors drawn by Mesa (llvmpipe, no display) through the whole graphics
// core: an upright box, lopsided so that a flipped or shifted picture shows,
// captured into its sheet region from each of the eight angles; from each
// angle's eye the pixels its quad covers and those the model covers agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/ModelGlScene.h"
#include "support/StepUntil.h"

namespace {

constexpr uint32_t kBox   = 0x7155;
constexpr uint32_t kImpostorClear = 0xFF203080;
constexpr uint32_t kSide  = 64;  // the targets' size: a texel to a pixel
constexpr float    kSize  = 3000;  // the file's impostor size: the capture eyes' distance

// The box: x from -34 to 10, y from -25 to 25, 60 high, within the cylinder
// of radius 45 and height 100 it stands in (the capture frames the cylinder).
struct Face {
    float n[3];      // outward
    float along[3];  // the face's x axis: up x (-n), up being -z
    float offset;    // distance of the plane from the origin along n
    float x0, x1;    // extent along `along`
};
const Face kFaces[] = {
    {{0, -1, 0}, {1, 0, 0}, 25, -34, 10},
    {{0, 1, 0}, {-1, 0, 0}, 25, -10, 34},
    {{1, 0, 0}, {0, 1, 0}, 10, -25, 25},
    {{-1, 0, 0}, {0, -1, 0}, 34, -25, 25},
};

uint32_t ImpostorTexel(uint32_t x, uint32_t y) {
    return (x + y) % 2 ? 0xFF40C060 : 0xFF60E080;
}

void BoxFile(ModelGlScene& scene, ContentExpFile* file, uint8_t pixelShader = 0) {
    ModelGlScene::TexturedFigure(file, scene.Texture("box.dds", 4, 4, ImpostorTexel), 0, 0, 1, 1);
    ContentExpGeometry&    g    = file->geometry;
    const ContentExpGeoset base = g.geosets[0];
    g.geosets.clear();
    for (const Face& f : kFaces) {
        ContentExpGeoset s = base;
        s.transforms       = {0};
        s.groupCounts      = {1};
        ContentExpQuadFace(&s, f.x0, 0, f.x1, 60);
        // Stand the face up: its y axis becomes the model's up (-z), its
        // normal (-z) the outward direction.
        for (size_t v = 0; v + 8 <= s.vertices.size(); v += 8) {
            const float x = s.vertices[v], y = s.vertices[v + 1];
            for (int k = 0; k < 3; ++k) {
                const float up    = k == 2 ? -1.0f : 0.0f;
                s.vertices[v + k] = x * f.along[k] + y * up + f.offset * f.n[k];
                s.vertices[v + 3 + k] = f.n[k];
            }
        }
        g.geosets.push_back(s);
    }
    file->geometry.layered[0].pixelShader = pixelShader;
    file->skeleton.cylinders        = {{0, 45, 100, 0}};
    file->skeleton.impostorDistance = kSize;
}

// The camera at angle k's capture eye, looking where the capture looked,
// with the capture's own window: the pictures of model and quad fill the frame alike.
void CameraAt(uint32_t setId, uint32_t k) {
    ImpostorSetInfo  set;
    ImpostorSlotInfo slot;
    ASSERT_TRUE(ImpostorGetSetInfo(setId, &set));
    ASSERT_TRUE(ImpostorGetSlotInfo(setId, k, &slot));
    GrTransResetStacks();
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &set.window, set.depth);
    const Vec3 target{0, 0, -76}, up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &slot.eye, &target, &up);
    ModelSetView(slot.eye.x, slot.eye.y, slot.eye.z, -slot.eye.x, -slot.eye.y, -76 - slot.eye.z);
}

// Covered: at least half-way from the clear colour to the box's (the quad's
// blended edge texels count as the model's edge pixels do).
std::vector<bool> Mask(const std::vector<uint32_t>& frame) {
    std::vector<bool> mask(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        int distance = 0;
        for (int shift = 0; shift < 24; shift += 8)
            distance += std::abs(int(frame[i] >> shift & 0xFF) - int(kImpostorClear >> shift & 0xFF));
        mask[i] = distance > 48;
    }
    return mask;
}

double IntersectionOverUnion(const std::vector<bool>& a, const std::vector<bool>& b, size_t* area) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    *area = either;
    return either ? double(both) / double(either) : 0;
}

// A box model of the scene with its impostor's target set, and the pixels it
// covers, drawn as a model from each angle's eye (its textures load meanwhile).
struct Box {
    HModel                         h;
    CModel*                        m;
    uint32_t                       setId;
    std::vector<std::vector<bool>> models;
};
Box MakeBox(ModelGlScene& scene, uint32_t id, uint8_t pixelShader = 0) {
    ContentExpFile file;
    BoxFile(scene, &file, pixelShader);
    scene.Put(id, file);
    Box box;
    box.h = scene.Create(id);
    box.m = ModelFromHandle(box.h);
    EXPECT_NE(box.m->m_impostor, 0u);
    // The capture eyes lie nearer than the file's distance (they are above it).
    ModelSetImpostorDistance(box.h, kSize - 200);
    box.setId = ImpostorGetTargetSet(box.m->m_impostor);
    ModelForceNoImpostors(1);
    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        CameraAt(box.setId, k);
        EXPECT_TRUE(StepUntil([&] { scene.Draw({box.h}, kImpostorClear); },
                              [&] { return (box.m->m_flags2 & MODEL_READY) != 0; }, "the model ready"));
        box.models.push_back(Mask(scene.Draw({box.h}, kImpostorClear)));
    }
    ModelForceNoImpostors(0);
    return box;
}

}  // namespace

TEST(ImpostorPixel, EachAngleCapturedAndItsQuadCoversTheModel) {
    ModelGlScene scene(kSide, kSide);
    ASSERT_TRUE(scene.Ready());
    const Box                             box    = MakeBox(scene, kBox);
    const uint32_t                        setId  = box.setId;
    const HModel                          h      = box.h;
    const std::vector<std::vector<bool>>& models = box.models;

    ImpostorCreateSheets();
    ASSERT_TRUE(ImpostorsEnabled());
    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        SCOPED_TRACE(testing::Message() << "angle " << k);
        CameraAt(setId, k);
        const std::vector<uint32_t> frame = scene.Draw({h}, kImpostorClear);
        ImpostorSlotInfo            slot;
        ASSERT_TRUE(ImpostorGetSlotInfo(setId, k, &slot));
        EXPECT_EQ(slot.status, IMP_STATUS_RENDERED);
        size_t       area = 0;
        const double iou  = IntersectionOverUnion(models[k], Mask(frame), &area);
        EXPECT_GE(iou, 0.9) << "over " << area << " pixels";
        EXPECT_GT(area, kSide * kSide / 20);

        // The region holds the picture: opaque texels, a good part of it.
        // (Render targets read back bottom row first on this back end: the
        // region may lie mirrored top to bottom in the sheet.)
        GrDeviceSetRenderTarget(scene.device, slot.target, false, nullptr);
        std::vector<uint32_t> sheet(IMP_SHEET_SIZE * IMP_SHEET_SIZE);
        const uint32_t        dims[2] = {IMP_SHEET_SIZE, IMP_SHEET_SIZE};
        ASSERT_TRUE(GrDeviceReadPixels(scene.device, GR_FORMAT_ARGB_8888, dims, sheet.data()));
        GrDeviceSetRenderTarget(scene.device, nullptr, true, nullptr);
        GrDeviceEndFrame(scene.device);
        const uint32_t x0 = uint32_t(slot.rect[0] * IMP_SHEET_SIZE), y0 = uint32_t(slot.rect[1] * IMP_SHEET_SIZE);
        const uint32_t x1 = uint32_t(slot.rect[2] * IMP_SHEET_SIZE), y1 = uint32_t(slot.rect[3] * IMP_SHEET_SIZE);
        auto opaque = [&](uint32_t from, uint32_t to) {
            size_t count = 0;
            for (uint32_t y = from; y < to; ++y) {
                for (uint32_t x = x0; x < x1; ++x)
                    count += sheet[size_t(y) * IMP_SHEET_SIZE + x] >> 24 == 0xFF;
            }
            return count;
        };
        const size_t covered = std::max(opaque(y0, y1), opaque(IMP_SHEET_SIZE - y1, IMP_SHEET_SIZE - y0));
        EXPECT_GT(covered, size_t(x1 - x0) * (y1 - y0) / 8);
    }
    ImpostorReleaseGpu();
}

// Layered materials of pixel-shader ids 1 and 2 give their capture stages
// the same passes as on a device without the built-in images, which take
// no capture flags: the quad covers the model as a layer material's does.
TEST(ImpostorPixel, PixelShaderMaterialsCaptured) {
    ModelGlScene scene(kSide, kSide);
    ASSERT_TRUE(scene.Ready());
    std::vector<Box> boxes;
    for (uint8_t id : {1, 2})
        boxes.push_back(MakeBox(scene, kBox + id, id));
    ImpostorCreateSheets();
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pixel shader " << i + 1);
        CameraAt(boxes[i].setId, 2);
        const std::vector<uint32_t> frame = scene.Draw({boxes[i].h}, kImpostorClear);
        EXPECT_EQ(ImpostorGetFadeLevel(boxes[i].m->m_impostor), IMP_FADE_TICKS);
        size_t area = 0;
        EXPECT_GE(IntersectionOverUnion(boxes[i].models[2], Mask(frame), &area), 0.9) << "over " << area << " pixels";
        EXPECT_GT(area, kSide * kSide / 20);
    }
    ImpostorReleaseGpu();
}

// Each capture clears its own region only, so every angle keeps its picture
// while the others are captured; a device reset renders them all again, in
// one go, and the frames from each angle show the same pixels as before it.
TEST(ImpostorPixel, RegionsKeptAcrossCapturesAndADeviceReset) {
    ModelGlScene scene(kSide, kSide);
    ASSERT_TRUE(scene.Ready());
    const Box box = MakeBox(scene, kBox);
    ImpostorCreateSheets();
    ModelTick(0);
    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        CameraAt(box.setId, k);
        scene.Draw({box.h}, kImpostorClear);
    }
    std::vector<std::vector<uint32_t>> before;
    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        SCOPED_TRACE(testing::Message() << "angle " << k);
        CameraAt(box.setId, k);
        before.push_back(scene.Draw({box.h}, kImpostorClear));
        ASSERT_EQ(ImpostorGetFadeLevel(box.m->m_impostor), IMP_FADE_TICKS);
        size_t area = 0;
        EXPECT_GE(IntersectionOverUnion(box.models[k], Mask(before[k]), &area), 0.9) << "over " << area << " pixels";
    }
    const uint32_t renders = ImpostorGetRenderTotal();

    GrDeviceReset(scene.device);
    ModelTick(0);
    EXPECT_EQ(ImpostorGetRenderTotal(), renders + MODEL_IMPOSTOR_ANGLES);
    for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        CameraAt(box.setId, k);
        const std::vector<uint32_t> after  = scene.Draw({box.h}, kImpostorClear);
        size_t                      differ = 0;
        for (size_t i = 0; i < after.size(); ++i)
            differ += after[i] != before[k][i];
        EXPECT_EQ(differ, 0u) << "pixels from angle " << k;
    }
    ImpostorReleaseGpu();
}
