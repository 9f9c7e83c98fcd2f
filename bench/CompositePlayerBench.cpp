// Building a player composite with five armour items and painting its
// component textures, beside the floor: the same rectangles composited with
// pixman into plain ARGB buffers (OVER for skin parts, SRC for armour), then
// the three textures compressed to DXT5 with libsquish (range fit, its
// fastest). The component textures stay cached (a second composite holds
// them), so both sides paint from decoded sources.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsPlayer.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlTex.h"
#include "content/ContentCompositeData.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentTexture.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"

namespace {

// Builds a small archive of made-up models and textures and times how long a dressed player takes
// from creation to painted textures. The shared fixture sets up the context, device and archive,
// stores the files, parses the composite table that names them, and keeps one dressed composite
// open. The first benchmark creates, dresses, paints and closes another composite in each
// iteration. The second takes only the rectangle tables from the composite module and does the
// pixel work with pixman and squish in plain memory. File ids tie the table to the archive, so
// Data and the fixture must agree on them.
constexpr uint32_t kSkeleton = 0x6400, kGeometry = 0x6500, kBlit1 = 0x6F00, kBlit0 = 0x6F02;
constexpr uint32_t kProf = 1;
// Records: 1 skeleton, 2..7 base parts (face, hair, four body parts), 8..12 armour.
constexpr uint32_t kBaseClasses[]  = {10, 12, 3, 5, 6, 4};
constexpr uint32_t kArmourClasses[] = {17, 15, 16, 18, 14};  // helm, chest, gloves, legs, boots
constexpr uint32_t kArmourFirst     = 8;

// Writes one stream of a file; the fixture opens the default archive before the first call.
void Store(uint32_t id, uint8_t stream, const ContentBytes& bytes) {
    HFile file = FileOpenIdInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
}

// The same bytes go into streams 2 and 0, so a reader of either finds the whole model.
void StoreModel(uint32_t id, const ContentExpFile& file) {
    ContentBytes bytes;
    ContentExpWrite(file, &bytes);
    Store(id, 2, bytes);
    Store(id, 0, bytes);
}

ContentCompositeData Data() {
    ContentCompositeData data;
    data.rows = 1;
    // An empty record takes index 0, so that the skeleton is record 1 and the parts start at 2.
    data.records.push_back({0, {}});
    data.records.push_back({ContentCompositeHeader(0, kProf, 0, 0x21), {kSkeleton, kSkeleton}});
    uint32_t record = 2;
    // The geometry id follows from the record's index: record 2 names 0x6502 and record 12 names
    // 0x650C. The fixture stores a model under each of these ids. All parts share the same two
    // texture ids.
    auto part       = [&](uint32_t classId) {
        data.records.push_back({ContentCompositeHeader(classId, kProf, 0, 0x16B),
                                      {kGeometry + record, kBlit1, kBlit0, kGeometry + record, kBlit1, kBlit0}});
        ++record;
    };
    for (uint32_t c : kBaseClasses)
        part(c);
    for (uint32_t c : kArmourClasses)
        part(c);
    // The third number of a key is the class a base record was made with, such as 3 for record 4;
    // classes 11 and 13 reuse the records of 10 and 12. The armour records are in no list, as
    // DressAndPaint names them by index.
    auto& l = data.lists;
    l[{0, kProf, 1}]  = {1};
    l[{0, kProf, 10}] = l[{0, kProf, 11}] = {2};
    l[{0, kProf, 12}] = l[{0, kProf, 13}] = {3};
    l[{0, kProf, 3}]  = {4};
    l[{0, kProf, 5}]  = {5};
    l[{0, kProf, 6}]  = {6};
    l[{0, kProf, 4}]  = {7};
    return data;
}

class Fixture {
public:
    Fixture() {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_device = GrDeviceCreate(0, 0, nullptr);
        MdlTexInit();
        m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        ContentExpFile skeleton;
        skeleton.hasGeometry = false;
        skeleton.skeleton.flags = 0x1;
        // Drops any bones the content type starts with, so the skeleton has exactly the four added
        // here.
        skeleton.skeleton.bones.clear();
        for (uint32_t b = 0; b < 4; ++b) {
            ContentExpBone bone;
            bone.pivot = {float(b) * 6, float(b) * 4, 0};
            // Gives the flags 0, 1, 2 and 2 for bones 0 to 3.
            bone.flags = b == 0 ? 0 : b == 3 ? 2 : b;
            skeleton.skeleton.bones.push_back(bone);
        }
        skeleton.skeleton.boneChunkFlags = 2;
        StoreModel(kSkeleton, skeleton);
        // Runs over records 2 to 12, the same range that Data gives geometry ids to.
        for (uint32_t r = 2; r < kArmourFirst + std::size(kArmourClasses); ++r) {
            ContentExpFile part;
            ContentExpPart(&part);
            part.geometry.clouds.clear();
            part.geometry.cloths.clear();
            StoreModel(kGeometry + r, part);
        }
        // Each texture takes two neighbouring ids, 512 pixels wide at the first and 256 at the
        // second: 0x6F00 and 0x6F01, then 0x6F02 and 0x6F03. That is why the two constants lie two
        // apart.
        for (uint32_t id : {kBlit1, kBlit0})
            for (uint32_t half : {0u, 1u}) {
                ContentRng   rng(id + half);
                ContentBytes bytes;
                ContentWriteDdsImage({512u >> half, 512u >> half, 10 - half, "DXT5", false}, rng, &bytes);
                Store(id + half, 0, bytes);
            }
        ContentBytes bytes;
        ContentPutCompositeData(Data(), &bytes);
        CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
        // Holds the component textures in the cache and loads every file once.
        m_holder = CompositeCreatePlayer(0, 0, 0, {0, 0, 0}, nullptr, nullptr);
        DressAndPaint(m_holder);
    }
    // Undoes the constructor from the last step back. m_folder is a member and so is destroyed
    // after this body, when the archive inside it is already closed.
    ~Fixture() {
        CompositeClose(m_holder);
        CompositeShutdown();
        CompositeDataFree();
        ArchiveCloseDefault(m_archive, m_context);
        MdlTexShutdown();
        GrDeviceClose(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // Runs texture frames until the three blit textures are ready and no longer queued, or until
    // 1000 frames have passed. The check comes before the work, so a composite that is already
    // painted costs no frame. The model and each texture handle fetched here are closed again.
    static void Flush(HComposite composite) {
        HModel model = CompositeGetModel(composite);
        for (uint32_t frame = 0; frame < 1000; ++frame) {
            bool done = true;
            for (uint32_t blit : {0u, 1u, 2u}) {
                HGrTexture t = ModelGetBlitTexture(model, blit);
                done         = done && GrTexture2dGetView(t).ready && !GrTexture2dGetView(t).queued;
                HandleClose(HandleRecOf(t));
            }
            if (done)
                break;
            IGrTextureResetWork();
            IGrTextureEndFrame();
        }
        ModelClose(model);
    }
    static void DressAndPaint(HComposite composite) {
        // Sets records 8 to 12 as items. The update must come before Flush, which only waits for
        // painting that has been asked for.
        for (uint32_t i = 0; i < std::size(kArmourClasses); ++i)
            CompositeSetItem(composite, kArmourFirst + i, 0, 0);
        CompositeUpdate();
        Flush(composite);
    }

private:
    PropContext* m_context = nullptr;
    HGrDevice    m_device  = nullptr;
    TempFolder   m_folder;
    HArchive     m_archive = nullptr;
    HComposite   m_holder  = nullptr;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_PlayerCompositeFiveItems(benchmark::State& state) {
    // Builds the fixture before the loop, so that its set-up is not timed.
    Shared();
    for (auto _ : state) {
        HComposite c = CompositeCreatePlayer(0, 0, 0, {0, 0, 0}, nullptr, nullptr);
        Fixture::DressAndPaint(c);
        CompositeClose(c);
    }
}
BENCHMARK(BM_PlayerCompositeFiveItems)->Unit(benchmark::kMillisecond);

// The floor: decoded sources composited rectangle by rectangle into ARGB
// buffers of the three blit sizes, then each compressed to DXT5.
void BM_PixmanSquishFloor(benchmark::State& state) {
    Shared();
    std::vector<uint32_t> source(512 * 512);
    // The product is cut to 32 bits, which spreads neighbouring indices over all four channels, so
    // OVER meets many different alpha values.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint32_t(i * 2654435761u);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, source.data(), 512 * 4);
    const uint32_t  dims[3][2] = {{512, 256}, {512, 512}, {256, 128}};
    std::vector<uint32_t> buffers[3];
    std::vector<uint8_t>  blocks[3];
    for (uint32_t b = 0; b < 3; ++b) {
        buffers[b].resize(dims[b][0] * dims[b][1]);
        // DXT5 takes 16 bytes for each 4 by 4 block, so 512 by 256 pixels need 128 * 64 * 16 =
        // 131,072 bytes.
        blocks[b].resize(squish::GetStorageRequirements(int(dims[b][0]), int(dims[b][1]), squish::kDxt5));
    }
    // Components painted: six base parts, then five armour items on 2..6.
    const uint32_t painted[] = {0, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6};
    for (auto _ : state) {
        pixman_image_t* dst[3];
        // The image only wraps the buffer and does not own it. Pixels therefore stay from one
        // iteration to the next, and the unref below frees the image alone.
        for (uint32_t b = 0; b < 3; ++b)
            dst[b] = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(dims[b][0]), int(dims[b][1]), buffers[b].data(),
                                              int(dims[b][0] * 4));
        for (uint32_t c : painted)
            for (uint32_t blit : {0u, 1u}) {
                ImgRect  box = CompositeGetComponentBounds(kProf, 0, blit, c);
                ImgRect  rects[16];
                // n is checked against 16 as well in the loop below, so that the array is never
                // read past its end.
                uint32_t n = CompositeGetComponentRects(kProf, 0, blit, c, rects, 16);
                for (uint32_t i = 0; i < n && i < 16; ++i)
                    pixman_image_composite32(blit == 0 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, nullptr, dst[blit],
                                             int(rects[i].x0 - box.x0), int(rects[i].y0 - box.y0), 0, 0,
                                             int(rects[i].x0), int(rects[i].y0), int(rects[i].x1 - rects[i].x0),
                                             int(rects[i].y1 - rects[i].y0));
            }
        for (uint32_t b = 0; b < 3; ++b) {
            squish::CompressImage(reinterpret_cast<const squish::u8*>(buffers[b].data()), int(dims[b][0]),
                                  int(dims[b][1]), blocks[b].data(), squish::kDxt5 | squish::kColourRangeFit);
            pixman_image_unref(dst[b]);
        }
        benchmark::DoNotOptimize(blocks[0].data());
    }
    pixman_image_unref(src);
}
BENCHMARK(BM_PixmanSquishFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
