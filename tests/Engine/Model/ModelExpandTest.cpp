// The model file expansion over the content writer's models and their
// malformed variants, in an in-memory archive.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelFixture.h"
#include "content/ContentPlain.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Log lines print these ids in two forms, `0x5001` and the six-digit `0x005001`; the expected
// texts below must use the form of the message they look for.
constexpr uint32_t MODEL_ID = 0x5001, ANIM_ID = 0x5002;

// Does no bounds check, so the caller must know that four bytes follow `at`.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return LoadLe32(b.data() + at);
}

// Reduces a chunk map to its ids, so that one comparison shows both a chunk that is absent and one
// that should not be there.
std::set<uint32_t> Ids(const std::map<uint32_t, std::vector<uint8_t>>& chunks) {
    std::set<uint32_t> ids;
    for (const auto& c : chunks)
        ids.insert(c.first);
    return ids;
}

// A container of raw chunks.
std::vector<uint8_t> Raw(uint8_t type, const std::vector<std::pair<uint32_t, ContentBytes>>& chunks) {
    ContentBytes out;
    ContentRiffBegin(&out, type);
    for (const auto& c : chunks)
        ContentRiffChunk(&out, c.first, c.second);
    return out;
}

// Builds a chunk body from 32-bit words. It serves for input chunks and for the expected bytes of
// output chunks alike.
ContentBytes Words(std::initializer_list<uint32_t> words) {
    ContentBytes out;
    for (uint32_t w : words)
        ContentPut32(&out, w);
    return out;
}

// A well-formed geometry chunk body, taken from the figure that names no animation file.
ContentBytes Geometry() {
    ContentModelFile file;
    ContentModelFigure(&file, u"");
    ContentBytes out;
    ContentModelWriteGeometry(file.geometry, &out);
    return out;
}

}  // namespace

TEST(ModelExpandTest, FigureWithItsAnimationFile) {
    ModelMemoryArchive archive;
    ContentModelFile   anim, figure;
    ContentModelAnimation(&anim);
    ContentModelFigure(&figure, ModelIdName(ANIM_ID));
    LogCapture log;
    // The animation file goes first, so its expanded stream is already in the archive when the
    // figure merges it.
    ASSERT_EQ(archive.Expand(ANIM_ID, ModelBytes(anim)), 1u);
    ASSERT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
    // Puts the first unexpected log line into the failure text, cutting each 16-bit character down
    // to a `char`.
    EXPECT_TRUE(log.lines.empty()) << (log.lines.empty() ? "" : std::string(log.lines[0].begin(), log.lines[0].end()));

    auto main = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED));
    auto coll = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_COLLISION));
    EXPECT_EQ(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED)[4], 2);
    // Between them the two streams hold every output chunk; the two id sets are compared whole and
    // share no id.
    EXPECT_EQ(Ids(main), (std::set<uint32_t>{4000, 4001, 4005, 4006, 4008, 4009, 4013, 4014}));
    EXPECT_EQ(Ids(coll), (std::set<uint32_t>{4004, 4007, 4011, 4012}));
    EXPECT_FALSE(archive.Has(MODEL_ID, MODEL_STREAM_PICTURE));
    EXPECT_FALSE(archive.Has(MODEL_ID, MODEL_STREAM_PICTURE_MASK));
    EXPECT_EQ(coll[4012], Words({1, 0x1000, 0x20}));
    EXPECT_EQ(U32(coll[4007], 4), 1u);
    std::vector<uint8_t> names = Words({1});
    // Chunk 4008 is a count followed by the names as 16-bit characters, low byte first, each name
    // with its terminating zero. The character 0x0041 becomes the bytes 0x41, 0x00.
    for (char16_t c : ModelIdName(ANIM_ID) + u'\0') {
        names.push_back(uint8_t(c));
        names.push_back(uint8_t(c >> 8));
    }
    EXPECT_EQ(main[4008], names);
    EXPECT_EQ(U32(main[4005], 0), 1u);

    // Skeleton: the figure's sequences 1 and 2, and 30 of the animation file
    // (its 2 is hidden by the figure's), with their markers gathered.
    const std::vector<uint8_t>& skel = main[4001];
    // The fixed part of the skeleton is 88 bytes. The reads below have no bounds checks, so a
    // shorter chunk must end the test here.
    ASSERT_GE(skel.size(), 88u);
    EXPECT_EQ(U32(skel, 24), 3u);
    EXPECT_EQ(U32(skel, 44), 2u);
    // Four markers in all: three of the figure's and one of the animation's sequence 30. The walk
    // below skips them as 4 records of 5 bytes.
    EXPECT_EQ(LoadLe16(skel.data() + 60), 4u);
    EXPECT_EQ(U32(skel, 64), 3u);  // sound events kept
    size_t at = 88 + 16 + 24;      // cylinder, attachment point
    at += 32;                      // bone heads
    // Key data has no fixed size, so each bone must be walked to find what follows it. Three
    // 16-bit counts come first, then records of 16, 20 and 16 bytes: counts of 1, 2 and 0 would
    // advance `at` by 6 + 16 + 40 = 62.
    for (int b = 0; b < 2; ++b) {
        uint32_t p = LoadLe16(skel.data() + at), r = LoadLe16(skel.data() + at + 2), s = LoadLe16(skel.data() + at + 4);
        at += 6 + 16 * p + 20 * r + 16 * s;
    }
    at += 4 * 5;  // markers
    // Set 0 is the figure itself and set 1 the first merged file. Marker ranges exclude their end,
    // so 0-2, 2-3 and 3-4 cover the four markers without a gap; the merged sequence's range starts
    // after the figure's three.
    const struct {
        uint8_t  set;
        uint32_t id;
        uint8_t  first, end;
    } sequences[] = {{0, 1, 0, 2}, {0, 2, 2, 3}, {1, 30, 3, 4}};
    for (const auto& s : sequences) {
        EXPECT_EQ(skel[at], s.set);
        EXPECT_EQ(U32(skel, at + 1), s.id);
        EXPECT_EQ(skel[at + 13], s.first);
        EXPECT_EQ(skel[at + 14], s.end);
        // Records are 23 bytes without padding, so the 32-bit fields of later ones are unaligned
        // and have to be read bytewise.
        at += 23;
    }
    // Sound events by sequence index: 0, 1, then the one bound to none.
    EXPECT_EQ(U32(skel, at), 0u);
    // The sequence indices stand together, four bytes apart and in ascending order. The unbound
    // event has 0x10000, one more than 16 bits can hold, and so comes last.
    EXPECT_EQ(U32(skel, at + 4), 1u);
    EXPECT_EQ(U32(skel, at + 8), 0x10000u);

    // Geometry: one geoset with two reduced levels, the seams kept in use.
    const std::vector<uint8_t>& geom = main[4000];
    EXPECT_EQ(U32(geom, 68), 1u);
    // The geoset record starts at 84 + 8 + 9 = 101. Its 36 bytes hold the index counts of the
    // three levels, the vertex count and the vertex format, and its data follows directly.
    const size_t rec = 84 + 8 + 9;  // after one layered material of one stage
    uint32_t I = U32(geom, rec + 4), I1 = U32(geom, rec + 8), I2 = U32(geom, rec + 12), V = U32(geom, rec + 16);
    EXPECT_LT(I1, I);
    // The second level may end up equal to the first, while the first has to be a real reduction
    // of the full mesh.
    EXPECT_LE(I2, I1);
    // 0x17 is 0x01 + 0x02 + 0x04 + 0x10, one bit for each of the four parts a vertex has here.
    EXPECT_EQ(U32(geom, rec + 20), 0x17u);  // position, group, normal, one set
    std::set<uint32_t> level1;
    // The first level's 16-bit indices follow the `I` indices of the full mesh. They are stored
    // separately only when `I1` differs from `I`, which was checked above.
    for (uint32_t i = 0; i < I1; ++i)
        level1.insert(LoadLe16(geom.data() + rec + 36 + 2 * (I + i)));
    ContentModelGeoset tube = figure.geometry.geosets[0];
    // Reduction must not collapse seam vertices away: each seam's first vertex still has to occur
    // in some triangle of the first level.
    for (const auto& seam : tube.seams)
        EXPECT_TRUE(level1.count(seam[0])) << seam[0];
    // A level whose index count equals the one before it is not stored again and adds no bytes. A
    // vertex takes 36 bytes: 12 for position, 4 for group, 12 for normal and 8 for the coordinate
    // set. Then come 2 group entries and 3 transforms of 4 bytes each, and 12 bytes per seam.
    size_t dataBytes = 2 * (I + (I1 != I ? I1 : 0) + (I2 != I1 ? I2 : 0)) + 36 * V + 4 * (2 + 3) + 12 * tube.seams.size();
    EXPECT_EQ(geom.size(), rec + 36 + dataBytes);
}

TEST(ModelExpandTest, SmallChunkRules) {
    ContentBytes texturesV2 = Words({2, 0});
    // Result 1 means that no chunk failed, 0 that one did. The bodies of 4 and 7 bytes are passed
    // over without output or failure, while those of 8 bytes and more are parsed and can fail. A
    // count of 0 is accepted in 3002 and 3006 but is an error in 3007. The collision stream gets
    // its 4012 in every row, even when the sole input chunk fails.
    const struct {
        const char*                                      name;
        std::vector<std::pair<uint32_t, ContentBytes>>   chunks;
        uint32_t                                         result;
        std::set<uint32_t>                               main, collision;
        const char16_t*                                  log;
    } rows[] = {
        {"geometry alone", {{3000, Geometry()}}, 1, {4000}, {4012}, nullptr},
        {"3003 of 4 bytes", {{3003, Words({1})}}, 1, {}, {4012}, nullptr},
        {"3003 of version 2", {{3003, texturesV2}}, 0, {}, {4012}, u"chunk 3003 size 8 flags 0"},
        {"3002 with n = 0", {{3002, Words({2, 0})}}, 1, {}, {4004, 4012}, nullptr},
        {"3002 of 7 bytes", {{3002, ContentBytes(7, 2)}}, 1, {}, {4012}, nullptr},
        {"3002 short of its records", {{3002, Words({2, 1, 0})}}, 0, {}, {4012}, u"chunk 3002"},
        {"3007 with n = 0", {{3007, Words({1, 0})}}, 0, {}, {4012}, u"chunk 3007 size 8 flags 0"},
        {"3007 of 4 bytes", {{3007, Words({1})}}, 1, {}, {4012}, nullptr},
        {"3007 record past the end", {{3007, Words({1, 1, 0, 2})}}, 0, {}, {4012}, u"chunk 3007"},
        {"3006 of version 1", {{3006, Words({1, 0})}}, 1, {4009}, {4012}, nullptr},
        {"3006 of version 3", {{3006, Words({3, 0})}}, 0, {}, {4012}, u"chunk 3006"},
        {"3001 of 4 bytes", {{3001, Words({38})}}, 1, {}, {4012}, nullptr},
        {"3001 short of its header", {{3001, Words({38, 0, 0})}}, 0, {}, {4012}, u"chunk 3001 size 12"},
        {"3000 short of its header", {{3000, Words({38, 0, 0})}}, 0, {}, {4012}, u"chunk 3000 size 12"},
    };
    for (const auto& r : rows) {
        // A new archive for each row, so streams written by an earlier row cannot satisfy this
        // one.
        ModelMemoryArchive archive;
        LogCapture         log;
        EXPECT_EQ(archive.Expand(MODEL_ID, Raw(2, r.chunks)), r.result) << r.name;
        EXPECT_EQ(Ids(ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED))), r.main) << r.name;
        EXPECT_EQ(Ids(ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_COLLISION))), r.collision) << r.name;
        // A failure is reported twice, once for the chunk and once for the model. Rows with a null
        // `log` make no claim about the log.
        if (r.log) {
            EXPECT_TRUE(log.Has(r.log)) << r.name;
            EXPECT_TRUE(log.Has(u"Model Decomp failed on '0x005001'")) << r.name;
        }
    }
    // The table compares chunk ids only; this run checks contents, with geometry and an empty 3002
    // side by side.
    ModelMemoryArchive archive;
    archive.Expand(MODEL_ID, Raw(2, {{3000, Geometry()}, {3002, Words({2, 0})}}));
    auto coll = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_COLLISION));
    EXPECT_EQ(coll[4004], Words({2, 0}));
    EXPECT_EQ(coll[4012], Words({1, 0x1000, 0}));
}

TEST(ModelExpandTest, Checksum) {
    EXPECT_EQ(ModelExpandChecksum("abc", 3), 0x105ABCF6u);
    // No bytes at all is valid input, even with a null pointer, and the checksum is then not 0.
    EXPECT_EQ(ModelExpandChecksum(nullptr, 0), 0xA20B56F5u);
    ModelMemoryArchive archive;
    LogCapture         log;
    // A chunk that fails is logged with the checksum of its body. The body here is the same `abc`
    // as above, so the log must show the same value, in lower-case hex.
    archive.Expand(MODEL_ID, Raw(2, {{3008, ContentBytes{'a', 'b', 'c'}}}));
    EXPECT_TRUE(log.Has(u"chunk 3008 size 3 flags 0"));
    EXPECT_TRUE(log.Has(u"checksum 105abcf6"));
}

// A type-5 model can be expanded in two steps. The first call writes the expanded and collision
// streams and leaves a state behind; a second call with that state writes the picture and its mask
// and clears the state. Without a state pointer one call does everything.
TEST(ModelExpandTest, PicturesOfTypeFive) {
    ContentModelFile file;
    ContentModelFigure(&file, u"");
    file.type    = 5;
    // Picture and mask differ in length and fill, so swapping their streams would show.
    file.picture = ContentBytes(40, 7);
    file.mask    = ContentBytes(9, 3);
    std::vector<uint8_t> bytes = ModelBytes(file);
    {
        ModelMemoryArchive archive;
        void*              state = nullptr;
        EXPECT_EQ(archive.Expand(MODEL_ID, bytes, &state), 1u);
        EXPECT_NE(state, nullptr);
        EXPECT_TRUE(archive.Has(MODEL_ID, MODEL_STREAM_EXPANDED));
        EXPECT_TRUE(archive.Has(MODEL_ID, MODEL_STREAM_COLLISION));
        EXPECT_FALSE(archive.Has(MODEL_ID, MODEL_STREAM_PICTURE));
        EXPECT_EQ(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED)[4], 5);
        // Continues with the same file and the state from the first call. A null state afterwards
        // tells the caller that nothing is left to do.
        EXPECT_EQ(ModelFileExpand(MODEL_ID, bytes.data(), uint32_t(bytes.size()), &state), 1u);
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(archive.Stream(MODEL_ID, MODEL_STREAM_PICTURE), file.picture);
        EXPECT_EQ(archive.Stream(MODEL_ID, MODEL_STREAM_PICTURE_MASK), file.mask);
    }
    {
        ModelMemoryArchive archive;
        EXPECT_EQ(archive.Expand(MODEL_ID, bytes), 1u);
        EXPECT_EQ(archive.Stream(MODEL_ID, MODEL_STREAM_PICTURE), file.picture);
        // Removes both picture streams, so finding the mask again below proves that the unpack
        // call wrote it and that it is no leftover.
        archive.streams.erase({MODEL_ID, MODEL_STREAM_PICTURE});
        archive.streams.erase({MODEL_ID, MODEL_STREAM_PICTURE_MASK});
        // The call gets just an id, so the model's bytes have to come from the archive. An id that
        // was never stored gives 0.
        EXPECT_EQ(IMdlDecompUnpackUiImpostor(MODEL_ID), 1u);
        EXPECT_EQ(archive.Stream(MODEL_ID, MODEL_STREAM_PICTURE_MASK), file.mask);
        EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x7777), 0u);
    }
    {
        // A type-2 file is finished in its first call.
        ModelMemoryArchive archive;
        void*              state = nullptr;
        // `file` still carries its picture and mask; the type alone decides that there is no
        // second step.
        file.type                = 2;
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(file), &state), 1u);
        EXPECT_EQ(state, nullptr);
        EXPECT_FALSE(archive.Has(MODEL_ID, MODEL_STREAM_PICTURE));
    }
}

TEST(ModelExpandTest, SourcesThatAreNoModelAndStreamsThatCannotBeWritten) {
    ModelMemoryArchive archive;
    LogCapture         log;
    // The geometry inside is valid, so the refusal can only come from the type. Types 2 and 5 are
    // the ones accepted in the other tests.
    for (uint8_t type : {uint8_t(3), uint8_t(8)}) {
        EXPECT_EQ(archive.Expand(MODEL_ID, Raw(type, {{3000, Geometry()}})), 0u);
    }
    // Three bytes cannot hold even one 32-bit chunk id.
    std::vector<uint8_t> junk = {'f', 'f', 'x'};
    EXPECT_EQ(archive.Expand(MODEL_ID, junk), 0u);
    // Three refused sources so far, and none of them may leave a stream behind.
    EXPECT_EQ(archive.writes, 0u);
    EXPECT_TRUE(log.Has(u"MdlBloat: file 0x5001 is not a model file"));

    // Only the expanded stream is refused, yet no write at all is counted afterwards: when it
    // cannot be written, the collision stream is not written either. The result stays 1 because
    // the model itself was sound.
    archive.refuseWrites = {MODEL_STREAM_EXPANDED};
    EXPECT_EQ(archive.Expand(MODEL_ID, Raw(2, {{3000, Geometry()}})), 1u);
    EXPECT_EQ(archive.writes, 0u);
    EXPECT_TRUE(log.Has(u"MdlBloat: cannot write stream 2 of 0x5001"));
}

namespace {

using Mutation = std::function<void(ContentModelFile*)>;

// One way to damage the figure and the report expected for it. A null `chunk` marks a row that
// must expand without failure; its `why` is then not used.
struct MalformedRow {
    const char*     name;
    Mutation        mutate;
    const char16_t* chunk;  // the chunk reported
    const char16_t* why;
};

// Returns a reference into the file, so changes through it reach the model that is serialised. It
// needs at least one geoset.
ContentModelGeoset& Tube(ContentModelFile* f) {
    return f->geometry.geosets[0];
}

}  // namespace

// Each a reported chunk, the others still written, never a crash.
TEST(ModelExpandTest, MalformedFiguresFailTheirChunk) {
    // Each mutation keeps the rest of the model consistent, so that the check named in `why` is
    // the one that fires and not an earlier one.
    const MalformedRow rows[] = {
        {"index past V", [](ContentModelFile* f) { Tube(f).indices[5] = uint16_t(Tube(f).positions.size()); },
         u"chunk 3000", u"index past its vertices"},
        {"V above 65536",
         [](ContentModelFile* f) {
             // One vertex more than 16-bit indices can address, since the highest index is 65535.
             // Normals and coordinates grow along with the positions, and the group sizes add up
             // to 65535 + 2 = 65537, so the vertex count is the only thing wrong.
             ContentModelGeoset& g = Tube(f);
             g.positions.resize(65537, {1, 2, 3});
             g.normals.resize(65537, {0, 0, 1});
             g.coords[0].resize(65537, {0.5f, 0.5f});
             g.groupSizes = {65535, 2};
             f->geometry.reduce1 = f->geometry.reduce2 = 0;
         },
         u"chunk 3000", u"more vertices than 16-bit indices reach"},
        {"nine coordinate sets", [](ContentModelFile* f) { Tube(f).coords.resize(9, Tube(f).coords[0]); },
         u"chunk 3000", u"more than 8 texture coordinate sets"},
        {"coordinate runs short", [](ContentModelFile* f) { Tube(f).runShortfall = 3; }, u"chunk 3000",
         u"runs end before the coordinates"},
        {"vertices without a group", [](ContentModelFile* f) { Tube(f).groupSizes[1] -= 1; }, u"chunk 3000",
         u"left without a group"},
        {"group of no transforms",
         [](ContentModelFile* f) {
             // The counts still add up to the three transforms present, which leaves the empty
             // group as the only error.
             Tube(f).transformCounts = {0, 3};
         },
         u"chunk 3000", u"no or more than 4 transforms"},
        {"group of five transforms",
         [](ContentModelFile* f) {
             // 5 + 2 needs seven transforms, and seven are given. With fewer, the row could fail
             // for a sum that does not match instead of for the group of five.
             Tube(f).transformCounts = {5, 2};
             Tube(f).transforms      = {0, 0, 0, 0, 0, 0, 1};
         },
         u"chunk 3000", u"no or more than 4 transforms"},
        {"transforms not adding up", [](ContentModelFile* f) { Tube(f).transforms.push_back(1); }, u"chunk 3000",
         u"transforms do not add up"},
        {"seam past V", [](ContentModelFile* f) { Tube(f).seams[0][0] = uint32_t(Tube(f).positions.size()); },
         u"chunk 3000", u"seam vertex past its vertices"},
        {"material past the materials", [](ContentModelFile* f) { Tube(f).material = 1; }, u"chunk 3000",
         u"material index past the materials"},
        {"position not finite", [](ContentModelFile* f) { Tube(f).positions[3][1] = NAN; }, u"chunk 3000",
         u"no finite position"},
        {"lightning counts past 32 bits",
         [](ContentModelFile* f) {
             // Sizes have to be computed wider than 32 bits: 0x40000000 times 4 is 2^32, which
             // would wrap to 0 and pass a check against the chunk's size. The next row works the
             // same way, as 0x0CCCCCCD times 20 is 2^32 + 4 and would wrap to 4.
             f->geometry.lightning[0] = 0x40000000;
             f->geometry.lightning[1] = 0x40000000;
             f->geometry.lightning[2] = 0x40000000;
         },
         u"chunk 3000", u"lightning"},
        {"keyed track counts past 32 bits",
         [](ContentModelFile* f) { f->skeleton.list3Keys = {0x0CCCCCCD}; }, u"chunk 3001",
         u"keyed tracks (list 3)"},
        {"markers past the marker block", [](ContentModelFile* f) { f->skeleton.sequences[1].endMarker = 4; },
         u"chunk 3001", u"markers outside the marker block"},
        {"markers reversed", [](ContentModelFile* f) { f->skeleton.sequences[0].firstMarker = 3; }, u"chunk 3001",
         u"markers outside the marker block"},
        {"sequence id 0", [](ContentModelFile* f) { f->skeleton.sequences[0].id = 0; }, u"chunk 3001",
         u"sequence of id 0"},
        {"decreasing key time", [](ContentModelFile* f) { f->skeleton.bones[0].rotTimes = {10, 5}; }, u"chunk 3001",
         u"parse error lvl(5)"},
        {"sound events past the end",
         [](ContentModelFile* f) {
             // This row has to succeed. It switches to the wide sound events, empties the other
             // optional lists and adds a copy of the first event, so the event count changes while
             // the chunk stays well formed.
             f->skeleton.wideSounds = true;
             f->skeleton.soundPaths = 0;
             f->skeleton.spawns.clear();
             f->skeleton.list3Keys.clear();
             f->skeleton.texAnims = 0;
             f->skeleton.sounds.push_back(f->skeleton.sounds[0]);
         },
         nullptr, nullptr},
    };
    for (const MalformedRow& r : rows) {
        // A new figure for each row, without an animation file, so a failure can come only from
        // the mutation and not from a merge.
        ContentModelFile file;
        ContentModelFigure(&file, u"");
        r.mutate(&file);
        ModelMemoryArchive archive;
        LogCapture         log;
        uint32_t           result = archive.Expand(MODEL_ID, ModelBytes(file));
        if (!r.chunk) {
            EXPECT_EQ(result, 1u) << r.name;  // the widened events fit exactly
            continue;
        }
        EXPECT_EQ(result, 0u) << r.name;
        EXPECT_TRUE(log.Has(r.chunk)) << r.name;
        EXPECT_TRUE(log.Has(r.why)) << r.name;
        EXPECT_TRUE(log.Has(u"checksum ")) << r.name;
        auto main = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED));
        // Compared as strings, because `==` on the two pointers would compare addresses. Rows must
        // name chunk 3000 or 3001: anything else would be taken for a skeleton failure below.
        bool geometryFailed = std::u16string(r.chunk) == u"chunk 3000";
        // Just the damaged part is left out. A geometry failure drops 4000 and keeps 4001, a
        // skeleton failure the reverse, and 4005 is written in both cases.
        EXPECT_EQ(main.count(4000), geometryFailed ? 0u : 1u) << r.name;
        EXPECT_EQ(main.count(4001), geometryFailed ? 1u : 0u) << r.name;
        EXPECT_EQ(main.count(4005), 1u) << r.name;
    }
}

TEST(ModelExpandTest, WideSoundEventsMustMatchTheirSize) {
    ContentModelFile file;
    ContentModelFigure(&file, u"");
    file.skeleton.wideSounds = true;
    ContentBytes skel;
    ContentModelWriteSkeleton(file.skeleton, &skel);
    ModelMemoryArchive archive;
    // The uncut chunk must pass first; otherwise the failure below would not show that the cut
    // caused it.
    EXPECT_EQ(archive.Expand(MODEL_ID, Raw(2, {{3001, skel}})), 1u);
    // Cut within the events: the chunk fails instead of asserting.
    skel.erase(skel.end() - 60, skel.end());
    LogCapture log;
    // The container is built anew around the shortened body, so its chunk size is correct and the
    // error lies within the skeleton data alone.
    EXPECT_EQ(archive.Expand(MODEL_ID, Raw(2, {{3001, skel}})), 0u);
    EXPECT_TRUE(log.Has(u"chunk 3001"));
}

TEST(ModelExpandTest, SoundEventsBindByOffset) {
    ContentModelFile file;
    ContentModelFigure(&file, u"");
    ContentModelSkeleton& s = file.skeleton;
    // Two sequences share id 4, so an id alone does not identify one. An event gives an id and an
    // offset among the sequences of that id.
    s.sequences = {{4, 0, 10, 0, 0, 0, 0}, {4, 10, 20, 0, 0, 0, 0}, {5, 20, 30, 0, 0, 0, 0}};
    // Offset 1 of id 4 is the second sequence and offset 0 of id 5 is the third. Offset 2 of id 4
    // does not exist, as that id has only offsets 0 and 1, and this event is reported as `4:2`.
    s.sounds    = {{7, 4, 1, 0, 1, {0, 0, 0}}, {3, 4, 2, 0, 1, {0, 0, 0}}, {1, 5, 0, 0, 1, {0, 0, 0}}};
    ModelMemoryArchive archive;
    LogCapture         log;
    EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(file)), 1u);
    EXPECT_TRUE(log.Has(u"Model (0x005001): Sound effect missing sequence 4:2"));
    auto skel = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED))[4001];
    // The event without a sequence is dropped and the other two stay; the chunk does not fail
    // because of it.
    EXPECT_EQ(U32(skel, 64), 2u);
}

namespace {

// Reads the number of merged files from the first word of chunk 4008. A model that merged nothing
// may have no such chunk, which counts as 0.
uint32_t MergedCount(ModelMemoryArchive& archive, uint32_t id) {
    auto main = ModelChunks(archive.Stream(id, MODEL_STREAM_EXPANDED));
    return main.count(4008) ? U32(main[4008], 0) : 0;
}

}  // namespace

TEST(ModelExpandTest, MergingAnimationFiles) {
    // Two files that both define sequence 7: the first listed keeps it.
    {
        ModelMemoryArchive archive;
        ContentModelFile   a, b, figure;
        ContentModelAnimation(&a);
        ContentModelAnimation(&b);
        a.skeleton.sequences = {{7, 0, 100, 0, 1, 0, 1.0f}};
        b.skeleton.sequences = {{7, 0, 200, 0, 2, 0, 2.0f}, {8, 0, 300, 0, 0, 0, 3.0f}};
        archive.Expand(0x6001, ModelBytes(a));
        archive.Expand(0x6002, ModelBytes(b));
        ContentModelFigure(&figure, u"");
        // The order of this list matters, since it decides which file's sequence 7 is kept.
        figure.animFiles = {ModelIdName(0x6001), ModelIdName(0x6002)};
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
        auto     skel = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED))[4001];
        EXPECT_EQ(U32(skel, 24), 4u);  // 1, 2, 7 of A, 8 of B
        // The second file still counts as merged although one of its two sequences was hidden.
        EXPECT_EQ(MergedCount(archive, MODEL_ID), 2u);
    }
    // Refusals: each logged, skipped, the rest of the skeleton expanded.
    const struct {
        const char*     name;
        Mutation        anim;
        const char16_t* why;
    } rows[] = {
        {"bone count", [](ContentModelFile* f) { f->skeleton.bones.pop_back(); }, u"MdlBloat: Animation counts differ"},
        {"model signature", [](ContentModelFile* f) { f->skeleton.modelSig = 1; }, u"MdlBloat: Model signatures differ"},
        {"visibility signature", [](ContentModelFile* f) { f->skeleton.visSig = 1; }, u"MdlBloat: Vis signatures differ"},
    };
    for (const auto& r : rows) {
        ModelMemoryArchive archive;
        ContentModelFile   anim, figure;
        ContentModelAnimation(&anim);
        r.anim(&anim);
        archive.Expand(ANIM_ID, ModelBytes(anim));
        ContentModelFigure(&figure, ModelIdName(ANIM_ID));
        // The capture starts after the animation file's own expansion, so the messages found below
        // come from the merge.
        LogCapture log;
        // A refused animation file does not fail the model: the result is still 1, and the file is
        // just left out of the merged count.
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u) << r.name;
        EXPECT_TRUE(log.Has(r.why)) << r.name;
        EXPECT_TRUE(log.Has(u"failed to combine skeleton 0x005002")) << r.name;
        EXPECT_EQ(MergedCount(archive, MODEL_ID), 0u) << r.name;
        EXPECT_TRUE(archive.Has(MODEL_ID, MODEL_STREAM_EXPANDED)) << r.name;
    }
}

TEST(ModelExpandTest, MergesThatWouldNeverEnd) {
    // The model names itself.
    {
        ModelMemoryArchive archive;
        ContentModelFile   figure;
        ContentModelFigure(&figure, ModelIdName(MODEL_ID));
        LogCapture log;
        // The reference to itself is skipped like any other file that cannot be merged, and the
        // expansion ends normally.
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
        EXPECT_TRUE(log.Has(u"failed to combine skeleton 0x005001"));
        EXPECT_EQ(MergedCount(archive, MODEL_ID), 0u);
    }
    // A names B, B names A; the model names A.
    {
        ModelMemoryArchive archive;
        ContentModelFile   a, b, figure;
        ContentModelAnimation(&a);
        ContentModelAnimation(&b);
        // Gives B a sequence id that differs from the one A has in this place, so the two files
        // are not copies of each other.
        b.skeleton.sequences[1].id = 31;
        a.animFiles                = {ModelIdName(0x6002)};
        b.animFiles                = {ModelIdName(0x6001)};
        LogCapture log;
        // B is not expanded yet when A merges it: it is expanded first.
        archive.streams[{0x6002, MODEL_STREAM_STRIPPED}] = ModelBytes(b);
        // Expanding A starts a nested expansion of B, which in turn names A while A is still in
        // progress. B has to finish without A, and A then merges B, giving a count of 1.
        archive.Expand(0x6001, ModelBytes(a));
        EXPECT_TRUE(archive.Has(0x6002, MODEL_STREAM_EXPANDED));
        EXPECT_EQ(MergedCount(archive, 0x6001), 1u);
        ContentModelFigure(&figure, ModelIdName(0x6001));
        // Drops the messages of the nested expansion above, so the failure looked for below must
        // come from the model's own merge.
        log.Clear();
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
        // The model names only A but reaches B through it, so both count. Coming back to A by way
        // of B is refused and logged, which is what ends the circle.
        EXPECT_EQ(MergedCount(archive, MODEL_ID), 2u);
        EXPECT_TRUE(log.Has(u"failed to combine skeleton 0x006001"));
    }
}

TEST(ModelExpandTest, AnimationFilesWithSpawnEventsMerge) {
    ModelMemoryArchive archive;
    ContentModelFile   anim, figure;
    ContentModelAnimation(&anim);
    // Fills the optional skeleton lists, so the merge has to step over their data when it reads
    // the animation file back in expanded form. A wrong step would show as a parse error in the
    // log.
    anim.skeleton.spawns = {{{10, 1, 2}}, {{20, 3, 4}}};
    anim.skeleton.texAnims = 1;
    anim.skeleton.list3Keys = {3};
    archive.Expand(ANIM_ID, ModelBytes(anim));
    ContentModelFigure(&figure, ModelIdName(ANIM_ID));
    LogCapture log;
    EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
    EXPECT_EQ(MergedCount(archive, MODEL_ID), 1u);
    EXPECT_FALSE(log.Has(u"Parse error"));
}

TEST(ModelExpandTest, MissingAnimationFile) {
    ModelMemoryArchive archive;
    ContentModelFile   figure;
    ContentModelFigure(&figure, ModelIdName(0x7123));
    LogCapture log;
    // An animation file that cannot be found is logged and skipped; the figure is still expanded
    // with its own sequences.
    EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
    EXPECT_TRUE(log.Has(u"MdlBloat: unable to find anim file 0x7123"));
    EXPECT_TRUE(log.Has(u"failed to combine skeleton 0x007123"));
    // A rooted path named by a file-id model is refused, not asserted.
    figure.animFiles = {u"/abs/anim.mdl", u"rel/anim.mdl"};
    log.Clear();
    // Both entries have to appear in the log: a failure on the first path must not end the walk
    // over the list.
    EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
    EXPECT_TRUE(log.Has(u"failed to combine skeleton /abs/anim.mdl"));
    EXPECT_TRUE(log.Has(u"failed to combine skeleton rel/anim.mdl"));
}

TEST(ModelExpandTest, MergeLimits) {
    // More than 255 files: the merge stops at 255, each a set number of a byte.
    {
        ModelMemoryArchive archive;
        ContentModelFile   anim, figure;
        ContentModelAnimation(&anim);
        std::vector<uint8_t> bytes = ModelBytes(anim);
        ContentModelFigure(&figure, u"");
        // All 300 files have the same contents and differ only in id, so what is counted here is
        // files, not sequences. The set number is the one byte at the start of each sequence
        // record, which is why the count cannot go higher.
        for (uint32_t id = 0x6000; id < 0x6000 + 300; ++id) {
            archive.Expand(id, bytes);
            figure.animFiles.push_back(ModelIdName(id));
        }
        LogCapture log;
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
        EXPECT_EQ(MergedCount(archive, MODEL_ID), 255u);
        EXPECT_TRUE(log.Has(u"more than 255 animation files"));
    }
    // Marker numbers of a sequence are bytes: a merge past 255 markers fails the chunk.
    {
        ModelMemoryArchive archive;
        ContentModelFile   anim, figure;
        ContentModelAnimation(&anim);
        // 255 markers are still valid in the animation file itself, since its one sequence ends at
        // marker 255, which fits a byte. Together with the figure's three they make 258.
        anim.skeleton.markerTimes.assign(255, 100);
        anim.skeleton.markerCodes.assign(255, 1);
        anim.skeleton.sequences = {{40, 0, 8000, 0, 255, 0, 1.0f}};
        archive.Expand(ANIM_ID, ModelBytes(anim));
        ContentModelFigure(&figure, ModelIdName(ANIM_ID));
        LogCapture log;
        // Unlike a file that is refused and skipped, too many markers after combining fail the
        // figure's skeleton chunk, so the result is 0.
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 0u);
        EXPECT_TRUE(log.Has(u"more than 255 markers after combination"));
        EXPECT_TRUE(log.Has(u"chunk 3001"));
        // Without the figure's own markers it fits.
        figure.skeleton.markerTimes.clear();
        figure.skeleton.markerCodes.clear();
        // The ranges must be emptied together with the marker lists, or the sequences would point
        // outside the marker block and the chunk would fail for that reason.
        for (ContentModelSequence& s : figure.skeleton.sequences)
            s.firstMarker = s.endMarker = 0;
        EXPECT_EQ(archive.Expand(MODEL_ID, ModelBytes(figure)), 1u);
        auto skel = ModelChunks(archive.Stream(MODEL_ID, MODEL_STREAM_EXPANDED))[4001];
        EXPECT_EQ(LoadLe16(skel.data() + 60), 255u);
    }
}

// Through the file layer's default archive: an animation file stored but not
// yet expanded is expanded first, and both models' streams read back.
TEST(ModelExpandTest, StreamsOfTheDefaultArchive) {
    TempFolder temp;
    HArchive   archive = ArchiveOpen(temp.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    // The helpers below pass a null archive, which stands for the default one, so this has to come
    // before any of them is called.
    FileArchiveSetDefault(archive);
    ContentModelFile anim, figure;
    ContentModelAnimation(&anim);
    ContentModelFigure(&figure, ModelIdName(ANIM_ID));
    auto write = [](uint32_t id, const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenIdInArchive(nullptr, id, MODEL_STREAM_STRIPPED, FILE_OPEN_WRITE, nullptr);
        // This can only be used because the lambda returns void. On failure it leaves the lambda
        // and not the test, which then goes on.
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    };
    // Returns an empty vector when the stream cannot be opened or locked. The bytes are copied out
    // before the unlock, because the locked pointer must not be used after it.
    auto read = [](uint32_t id, uint8_t stream) {
        std::vector<uint8_t> out;
        HFile                file = FileOpenIdInArchive(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return out;
        uint32_t    bytes = 0;
        const void* data  = FileLock(file, &bytes);
        if (data)
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        FileUnlock(file, data);
        HandleClose(HandleRecOf(file));
        return out;
    };
    // Only the animation file's source is stored. Its expanded stream must not exist before the
    // figure's expansion, otherwise the check below would prove nothing.
    write(ANIM_ID, ModelBytes(anim));
    std::vector<uint8_t> bytes = ModelBytes(figure);
    write(MODEL_ID, bytes);
    LogCapture log;
    EXPECT_EQ(ModelFileExpand(MODEL_ID, bytes.data(), uint32_t(bytes.size()), nullptr), 1u);
    EXPECT_TRUE(FileIdExists(nullptr, ANIM_ID, MODEL_STREAM_EXPANDED));
    auto main = ModelChunks(read(MODEL_ID, MODEL_STREAM_EXPANDED));
    EXPECT_EQ(Ids(main), (std::set<uint32_t>{4000, 4001, 4005, 4006, 4008, 4009, 4013, 4014}));
    EXPECT_EQ(Ids(ModelChunks(read(MODEL_ID, MODEL_STREAM_COLLISION))), (std::set<uint32_t>{4004, 4007, 4011, 4012}));
    // Expansion adds streams next to the source and must leave the source itself unchanged.
    EXPECT_EQ(read(MODEL_ID, MODEL_STREAM_STRIPPED), bytes);
    EXPECT_FALSE(log.Has(u"failed"));
    // The default is cleared before the archive is closed, so the file layer is never left with a
    // closed handle as its default.
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));

    // Without a default archive nothing can be written: logged, and 1.
    log.Clear();
    EXPECT_EQ(ModelFileExpand(MODEL_ID, bytes.data(), uint32_t(bytes.size()), nullptr), 1u);
    EXPECT_TRUE(log.Has(u"MdlBloat: cannot write stream 2 of 0x5001"));
}

namespace {

// Stream access shared by threads, with one gate: a thread that reads the
// gated stream waits there until `arrivals` threads have reached it (or, with
// `holdWrites`, a writer of the gated file waits until it is opened).
struct GatedIo {
    // The state is static because the file functions are plain function pointers without an object
    // to work on. So only one `GatedIo` may exist at a time, and `mutex` guards everything
    // declared here.
    static inline std::mutex                                                    mutex;
    static inline std::condition_variable                                       changed;
    static inline std::map<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>> streams;
    static inline uint32_t heldFile = 0, arrivals = 0, arrived = 0;
    static inline bool     open = false, writerHeld = false;

    static bool Write(uint32_t id, uint8_t stream, const void* data, uint32_t bytes) {
        std::unique_lock<std::mutex> lock(mutex);
        if (id == heldFile) {
            writerHeld = true;
            changed.notify_all();
            // Waiting releases the mutex, so other threads can go on reading and writing while
            // this one is held. Once `open` is set, later writes of the same file pass without a
            // stop.
            changed.wait(lock, [] { return open; });
        }
        const uint8_t* b = static_cast<const uint8_t*>(data);
        streams[{id, stream}].assign(b, b + bytes);
        return true;
    }
    static bool Read(uint32_t id, uint8_t stream, std::vector<uint8_t>* out) {
        std::unique_lock<std::mutex> lock(mutex);
        // With `arrivals` at 0 reads never wait, and reads of other streams are never counted.
        // `arrived` does not go down again, so after enough threads have come the gate stays open
        // for later reads.
        if (stream == MODEL_STREAM_STRIPPED && arrivals) {
            ++arrived;
            changed.notify_all();
            // The predicate is checked before sleeping, so the last thread to arrive passes at
            // once and a wake-up sent earlier is not lost.
            changed.wait(lock, [] { return arrived >= arrivals; });
        }
        auto it = streams.find({id, stream});
        if (it == streams.end())
            return false;
        *out = it->second;
        return true;
    }
    static bool Exists(uint32_t id, uint8_t stream) {
        std::lock_guard<std::mutex> lock(mutex);
        return streams.count({id, stream}) != 0;
    }
    // The models in these tests name their files by id, so a lookup by path finds nothing.
    static bool ReadPath(const char16_t*, std::vector<uint8_t>*) { return false; }
    static inline const ModelFileIo io = {Write, Read, Exists, ReadPath};

    GatedIo() {
        // The state outlives each test, so it is reset before the functions are installed; streams
        // or an open gate left by an earlier test would spoil the next one.
        streams.clear();
        heldFile = arrivals = arrived = 0;
        open = writerHeld = false;
        ModelFileSetIo(&io);
    }
    ~GatedIo() {
        // Lets a writer that is still held go on before the file functions are taken out.
        Open();
        ModelFileSetIo(nullptr);
    }
    static void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Reads a stored source and expands it on the calling thread. The read goes through `GatedIo`, so
// it counts as an arrival when `arrivals` is set.
uint32_t ExpandStored(uint32_t id) {
    std::vector<uint8_t> file;
    GatedIo::Read(id, MODEL_STREAM_STRIPPED, &file);
    return ModelFileExpand(id, file.data(), uint32_t(file.size()), nullptr);
}

}  // namespace

// A long expansion of one file (held at its first write) does not stall the
// expansion of another on a second thread; the held one then finishes.
TEST(ModelExpandTest, AnExpansionInProgressDoesNotStallAnotherFile) {
    GatedIo         gated;
    ContentModelFile a, b;
    ContentModelAnimation(&a);
    ContentModelAnimation(&b);
    GatedIo::streams[{0x6101, MODEL_STREAM_STRIPPED}] = ModelBytes(a);
    GatedIo::streams[{0x6102, MODEL_STREAM_STRIPPED}] = ModelBytes(b);
    // Set before the first thread starts: from then on the field is shared, and setting it later
    // could miss the write that is to be held.
    GatedIo::heldFile                                = 0x6101;
    std::future<uint32_t> held = std::async(std::launch::async, [] { return ExpandStored(0x6101); });
    {
        std::unique_lock<std::mutex> lock(GatedIo::mutex);
        // The second file may start only when the first is known to be in the middle of its
        // expansion. If the writer got there first, the predicate is already true and this does
        // not sleep.
        GatedIo::changed.wait(lock, [] { return GatedIo::writerHeld; });
    }
    // The held expansion cannot end before the gate opens: a wait here longer
    // than any machine needs means the second file waited on the first.
    std::future<uint32_t> other = std::async(std::launch::async, [] { return ExpandStored(0x6102); });
    const bool            done  = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A check that lets the test go on, because the gate still has to be opened. Leaving here
    // would block for ever: the destructor of a future from `std::async` waits for its thread, and
    // the held thread needs `Open`.
    EXPECT_TRUE(done) << "the second file waited for the first one's expansion";
    // Must come before both `get` calls, since the held thread cannot end without it.
    GatedIo::Open();
    EXPECT_EQ(other.get(), 1u);
    EXPECT_EQ(held.get(), 1u);
    EXPECT_TRUE(GatedIo::Exists(0x6101, MODEL_STREAM_EXPANDED));
    EXPECT_TRUE(GatedIo::Exists(0x6102, MODEL_STREAM_EXPANDED));
}

// A and B name each other and are expanded at once on two threads, each
// holding its own file when it reaches the other: one thread waits, the other
// skips its nested expansion instead of waiting for ever; both end.
TEST(ModelExpandTest, TwoThreadsExpandingFilesThatNameEachOtherBothEnd) {
    GatedIo         gated;
    ContentModelFile a, b;
    ContentModelAnimation(&a);
    ContentModelAnimation(&b);
    b.skeleton.sequences[1].id = 31;
    a.animFiles                = {ModelIdName(0x6202)};
    b.animFiles                = {ModelIdName(0x6201)};
    GatedIo::streams[{0x6201, MODEL_STREAM_STRIPPED}] = ModelBytes(a);
    GatedIo::streams[{0x6202, MODEL_STREAM_STRIPPED}] = ModelBytes(b);
    std::vector<uint8_t> fileA, fileB;
    // Both sources are read while `arrivals` is still 0. After it is set, this thread would stop
    // in its first read and wait for a second one that nobody makes.
    GatedIo::Read(0x6201, MODEL_STREAM_STRIPPED, &fileA);
    GatedIo::Read(0x6202, MODEL_STREAM_STRIPPED, &fileB);
    GatedIo::arrivals = 2;  // each nested read of the other's download waits for both
    // Declared before the futures, as are the gate and the file buffers, so it is destroyed after
    // them and the threads cannot outlive what they use.
    LogCapture            log;
    std::future<uint32_t> first = std::async(std::launch::async, [&] {
        return ModelFileExpand(0x6201, fileA.data(), uint32_t(fileA.size()), nullptr);
    });
    std::future<uint32_t> second = std::async(std::launch::async, [&] {
        return ModelFileExpand(0x6202, fileB.data(), uint32_t(fileB.size()), nullptr);
    });
    const bool ended = first.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                       second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ASSERT_TRUE(ended) << "the two expansions wait on each other";
    // The results are not compared, since which thread waits and which one skips depends on
    // timing. Both expanded streams must exist either way.
    first.get();
    second.get();
    EXPECT_TRUE(GatedIo::Exists(0x6201, MODEL_STREAM_EXPANDED));
    EXPECT_TRUE(GatedIo::Exists(0x6202, MODEL_STREAM_EXPANDED));
    // Proves that the two expansions really met. Had one ended before the other began, nothing
    // would have been skipped and the test would have shown nothing.
    EXPECT_TRUE(log.Has(u"is being expanded by a thread that waits on this one"));
}
