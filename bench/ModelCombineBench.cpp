// The recombine of a six-part character (it runs on the interactive thread
// when equipment changes): 6 parts of 40 x 36 vertices each on a 30-bone
// composite skeleton, every part's top row welded to the bottom row of the
// part before, about 8,600 vertices in all. Timed whole (ModelRecombineIds
// with its build on the null device, the part files already loaded) and the
// combine alone, beside meshoptimizer's meshopt_generateVertexRemap welding
// the same vertex bytes as a floor (goal: the whole recombine under 2 ms).
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cstring>
#include <vector>

#include "../tests/Engine/Model/ModelMemoryArchive.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelLoad.h"
#include "content/ContentModelExpanded.h"

namespace {

// With H = 36, r / 8 runs from 0 to 4, so a part uses five bones of its own and six parts use
// exactly the 30. A part holds 1,440 vertices, which fits 16-bit indices; the six hold 8,640.
constexpr uint32_t PARTS = 6, W = 40, H = 36, BONES = 30, SKEL = 0x7100;

// Carries an integer's bit pattern through the float vertex array. The memcpy keeps the bits as
// they are, where a conversion would turn group 3 into 3.0f.
float Bits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Returns the caller's own buffer so that the call can stand as an argument; the name lasts until
// that buffer is filled again.
char16_t* IdName(uint32_t id, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(id, name);
    return name;
}

// Part p: a grid of W x H vertices, rows skinned to bones 5p + row / 8, every
// other row blending two bones; row 0 is the seam with part p - 1.
ContentExpFile Part(uint32_t p, std::vector<float>* allVertices) {
    ContentExpFile f;
    f.hasSkeleton = false;
    f.textures    = {u"skin.dds"};
    ContentExpGeoset& g = f.geometry.geosets.emplace_back();
    g.fvfWord           = 0x17;
    // 36 bytes are the nine 4-byte values inserted per vertex below, and the remap benchmark
    // counts on the same size.
    g.stride            = 36;
    g.vertexCount       = W * H;
    std::vector<uint32_t> groupOfRow(H);
    for (uint32_t r = 0; r < H; ++r) {
        const uint32_t bone = 5 * p + r / 8;
        // The group's number is the list's length before the push. Each row adds one group, so row
        // r gets group r, numbered from 0 again in every part.
        groupOfRow[r]       = uint32_t(g.groupCounts.size());
        // The bound matters in the last part: rows 32 to 35 sit on bone 29, so rows 33 and 35 stay
        // with one bone because there is no bone 30.
        if (r % 2 && bone + 1 < BONES) {
            g.groupCounts.push_back(2);
            g.transforms.insert(g.transforms.end(), {bone, bone + 1});
        } else {
            g.groupCounts.push_back(1);
            g.transforms.push_back(bone);
        }
    }
    for (uint32_t r = 0; r < H; ++r) {
        for (uint32_t c = 0; c < W; ++c) {
            // Neighbouring parts overlap by one row: row 35 of part 0 and row 0 of part 1 both get
            // y = 35, so the welded rows coincide.
            const float y = float(p * (H - 1) + r);
            g.vertices.insert(g.vertices.end(), {float(c), y, 0, Bits(groupOfRow[r]), 0, 0, -1, float(c) / W, y / 64});
            // Both sides of a weld carry the same last two values. For column 3 between parts 0
            // and 1, part 0 stores {1403, 1, 3} and part 1 stores {3, 1, 3}. The first part has no
            // upper seam and the last no lower one.
            if (p && r == 0)
                g.seams.push_back({c, p, c});
            if (p + 1 < PARTS && r == H - 1)
                g.seams.push_back({r * W + c, p + 1, c});
        }
    }
    allVertices->insert(allVertices->end(), g.vertices.begin(), g.vertices.end());
    for (uint32_t r = 0; r + 1 < H; ++r) {
        for (uint32_t c = 0; c + 1 < W; ++c) {
            // Two triangles per cell: the first cell has a = 0, b = 1, d = 40, e = 41 and gives 0,
            // 40, 1 and 1, 40, 41.
            const uint16_t a = uint16_t(r * W + c), b = uint16_t(a + 1), d = uint16_t(a + W), e = uint16_t(d + 1);
            g.indices[0].insert(g.indices[0].end(), {a, d, b, b, d, e});
        }
    }
    g.indices[1] = g.indices[0];
    // Each cell adds six indices, so half the list still ends on a whole triangle: 8,190 indices
    // become 4,095, or 1,365 triangles.
    g.indices[2] = std::vector<uint16_t>(g.indices[0].begin(), g.indices[0].begin() + g.indices[0].size() / 2);
    return f;
}

struct Character {
    Character() {
        device = GrDeviceCreate(0, 0, nullptr);
        MdlTexInit();
        ContentExpFile skel;
        skel.hasGeometry = false;
        skel.skeleton.flags = 0x1;
        skel.skeleton.bones.resize(BONES);
        for (uint32_t b = 0; b < BONES; ++b)
            skel.skeleton.bones[b].flags = b % 5 ? b : 0;  // chains of five
        Store(SKEL, skel);
        for (uint32_t p = 0; p < PARTS; ++p) {
            Store(SKEL + 1 + p, Part(p, &vertices));
            ids.push_back(SKEL + 1 + p);
        }
        char16_t name[FILE_ID_MAX_PATH];
        model = ModelCreateFromSkeleton(IdName(SKEL, name), {0, 0, 0}, 0, nullptr);
        for (uint32_t id : ids) {
            ModelGeomRecord* g = nullptr;
            ModelFileLoad(IdName(id, name), &g, nullptr, nullptr);
            // Each take here is paired with a release in the destructor, so the records are held
            // for as long as the benchmarks use them.
            ModelRecordTake(g);
            parts.push_back(g);
        }
        ModelFileLoad(IdName(SKEL, name), nullptr, &skeleton, nullptr);
        ModelRecordTake(skeleton);
    }
    // Gives up the held records and the model before the purge, and closes the device after it.
    // The archive member goes last, once this body has ended.
    ~Character() {
        for (ModelGeomRecord* g : parts)
            ModelRecordRelease(g, true);
        ModelRecordRelease(skeleton, true);
        ModelClose(model);
        ModelPurgeUnused();
        GrDeviceClose(device);
        MdlTexShutdown();
    }
    void Store(uint32_t id, const ContentExpFile& f) {
        ContentBytes out;
        ContentExpWrite(f, &out);
        archive.streams[{id, MODEL_STREAM_EXPANDED}] = out;
    }

    ModelMemoryArchive            archive;
    HGrDevice                     device = nullptr;
    std::vector<uint32_t>         ids;
    std::vector<float>            vertices;  // every part's, back to back
    std::vector<ModelGeomRecord*> parts;
    ModelSkelRecord*              skeleton = nullptr;
    HModel                        model    = nullptr;
};

Character& Get() {
    // Built on the first call and shared by all three benchmarks. Each calls Get before its loop,
    // so the set-up is not timed.
    static Character c;
    return c;
}

void BM_ModelRecombine(benchmark::State& state) {
    Character& c = Get();
    uint32_t   words[PARTS];
    for (auto _ : state)
        ModelRecombineIds(c.model, PARTS, c.ids.data(), words);
    const ModelGeomRecord* g = ModelFromHandle(c.model)->m_geom;
    state.counters["vertices"] = g->m_geosets.empty() ? 0 : double(g->m_geosets[0].vertexCount);
}
BENCHMARK(BM_ModelRecombine)->Unit(benchmark::kMillisecond);

void BM_MdlCombineGeometry(benchmark::State& state) {
    Character& c = Get();
    uint32_t   words[PARTS];
    const bool blits[MODEL_NUM_TEX_BLITIDS] = {};
    for (auto _ : state) {
        // The derived skeleton is made and released in every pass, so its cost is part of the
        // measured time, as is that of dst.
        ModelSkelRecord* skel = ModelSkelDerive(c.skeleton);
        ModelRecordTake(skel);
        ModelGeomRecord dst(u"");
        MdlCombineGeometry(&dst, PARTS, c.parts.data(), skel, blits, words);
        benchmark::DoNotOptimize(dst.m_geosets.data());
        ModelRecordRelease(skel, true);
    }
}
BENCHMARK(BM_MdlCombineGeometry)->Unit(benchmark::kMillisecond);

void BM_meshopt_generateVertexRemap(benchmark::State& state) {
    Character&            c     = Get();
    const size_t          count = c.vertices.size() / 9;
    std::vector<uint32_t> remap(count);
    size_t                unique = 0;
    for (auto _ : state) {
        // A null index pointer means unindexed input, so the index count equals the vertex count.
        // Seam vertices differ in their group word (35 against 0), so this byte comparison does
        // not merge them.
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, count, c.vertices.data(), count, 36);
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["vertices"] = double(unique);
}
BENCHMARK(BM_meshopt_generateVertexRemap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
