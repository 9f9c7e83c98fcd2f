// The props chunk: Stripped chunks from the content set's writer bloated and
// loaded, the bloat's values bit for bit against the stored maps' figures,
// and the malformed variants each refused with a log line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "Engine/Map/Props/Props.h"
#include "content/ContentProps.h"
#include "support/LogCapture.h"

namespace {

// Two model names and one texture name, as the element's dependency list.
const char16_t PROP_NAMES[]   = u"rock.mdl\0tree.mdl\0bark.tex\0";
// The count takes in the literal's own closing terminator: three names of 9 characters each plus
// one make 28, so the list ends in an empty name.
constexpr uint32_t PROP_NAME_CHARS = sizeof(PROP_NAMES) / sizeof(char16_t);
const Rect PROP_MAP_RECT{-6144, -6144, 6144, 6144};

// The tests read these three props by index. Prop c starts as a copy of b, so the two share model
// name 1 and the angles, and only position, flags and scale set them apart.
ContentPropsStripped StrippedSample() {
    ContentPropsStripped s;
    ContentPropStripped a;
    a.name     = 0;
    a.position = {100.5f, 200.25f, -12};
    a.scale    = 128;
    // Offsets from the prop's position, not map coordinates: {-3, 7} loads as the vertex (97.5,
    // 207.25).
    a.extra    = {{-3, 7}, {5, -2}};
    ContentPropStripped b;
    b.name     = 1;
    b.position = {-300, 40, 0};
    b.angles   = {64, 32, 200};
    b.scale    = 0;
    b.flags    = 0x04;
    ContentPropStripped c = b;
    c.position = {800, 800, 0};
    c.flags    = 0x02;
    c.scale    = 255;
    s.props    = {a, b, c};
    // Pairs of id and prop index. Prop 2 is left without an id so that the tests can see the -1
    // given for none.
    s.ids      = {{7, 0}, {9, 1}};
    return s;
}

// The Bloated form of a Stripped chunk, or empty when the bloat refused it.
std::vector<uint8_t> Bloat(const ContentBytes& stripped, const char16_t* names = PROP_NAMES,
                           uint32_t nameChars = PROP_NAME_CHARS) {
    // An empty result can stand for a refusal because an accepted chunk is never empty: even one
    // without props bloats to 51 bytes.
    TArray<uint8_t> out;
    if (!PropsBloat(uint32_t(stripped.size()), stripped.data(), names, nameChars, nullptr, &out))
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Gives null when the chunk is refused. Otherwise the caller must hand the result to PropsDestroy.
CProps* Import(const std::vector<uint8_t>& bloated, bool keep = false) {
    return PropsImport(PROP_MAP_RECT, uint32_t(bloated.size()), bloated.data(), PROP_NAMES, PROP_NAME_CHARS, keep);
}

// Compares floats by representation. A plain float comparison would take 0 and -0 for equal, and
// memcpy reads the bits without breaking the aliasing rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A valid chunk that the malformed cases edit one field at a time. It has two props, so index 2 is
// the first that names none, and q keeps p's position and extra vertex.
ContentPropsBloated BloatedSample() {
    ContentPropsBloated b;
    ContentPropBloated p;
    p.position = {10, 20, 30};
    p.extra    = {{1, 2}};
    ContentPropBloated q = p;
    q.name     = 1;
    q.radius   = 55;
    q.flags    = 0x01;
    b.props    = {p, q};
    b.outline  = {{1, 2, 0, 1, 0x04, 0, 0}, {3, 4, 0, 1, 0, 0, 0}};
    b.owners   = {0, 1};
    b.portals  = {{1, 2}, {3, 4}};
    b.ids      = {{300, 1}};
    b.textures = true;
    // Pairs of prop index and name index. Name 40 lies past the list, yet the chunk still loads; a
    // model name past the list is refused instead.
    b.textureNames = {{0, 2}, {1, 40}};
    return b;
}

std::vector<uint8_t> Write(const ContentPropsBloated& b) {
    ContentBytes c;
    ContentPropsWriteBloated(b, &c);
    return c;
}

} // namespace

TEST(PropsBloatTest, AnglesAndScalesGiveTheStoredMapsValues) {
    Vec3 forward, up;
    PropsBloatAngles(0, 0, 0, &forward, &up);
    EXPECT_EQ(forward.x, 0.0f);
    EXPECT_EQ(forward.y, 1.0f);
    EXPECT_EQ(forward.z, 0.0f);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 0.0f);
    EXPECT_EQ(up.z, -1.0f);
    // The three values lie on one line, 1/128 + code * 255/32768. Code 128 gives 0.0078125 +
    // 0.99609375 = 1.00390625. Code 0 therefore still gives a positive scale, which matters
    // because the import refuses a scale of 0.
    EXPECT_EQ(Bits(PropsBloatScale(0)), Bits(0.0078125f));
    EXPECT_EQ(Bits(PropsBloatScale(128)), Bits(1.00390625f));
    EXPECT_EQ(Bits(PropsBloatScale(255)), Bits(1.992218017578125f));
    // Whatever the codes, forward and up stay an orthonormal pair.
    for (uint32_t ax = 0; ax < 256; ax += 7)
        for (uint32_t ay = 0; ay < 256; ay += 11)
            for (uint32_t az = 0; az < 256; az += 13) {
                // The uneven steps of 7, 11 and 13 sample 37 * 24 * 20 = 17760 code triples
                // instead of all 16.7 million.
                PropsBloatAngles(uint8_t(ax), uint8_t(ay), uint8_t(az), &forward, &up);
                // The products are taken in double so that the check's own rounding stays far
                // below the 1e-5 allowed for the float vectors.
                const double ff = double(forward.x) * forward.x + double(forward.y) * forward.y +
                                  double(forward.z) * forward.z;
                const double uu = double(up.x) * up.x + double(up.y) * up.y + double(up.z) * up.z;
                const double fu = double(forward.x) * up.x + double(forward.y) * up.y + double(forward.z) * up.z;
                ASSERT_NEAR(ff, 1.0, 1e-5) << ax << " " << ay << " " << az;
                ASSERT_NEAR(uu, 1.0, 1e-5);
                ASSERT_NEAR(fu, 0.0, 1e-5);
            }
}

TEST(PropsBloatTest, StrippedChunkBloatsAndLoads) {
    ContentPropsStripped s = StrippedSample();
    // Version 18 is accepted on input but not carried over, as the version byte checked below
    // shows.
    s.version = 18;
    ContentBytes stripped;
    ContentPropsWriteStripped(s, &stripped);
    const std::vector<uint8_t> bloated = Bloat(stripped);
    ASSERT_FALSE(bloated.empty());
    // Byte 4 follows the four magic bytes.
    EXPECT_EQ(bloated[4], 17);  // the bloater writes version 17

    CProps* props = Import(bloated);
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(PropsGetCount(props), 3u);
    const IProps::Prop* a = props->propArray[0];
    EXPECT_EQ(a->position.x, 100.5f);
    EXPECT_EQ(a->position.y, 200.25f);
    EXPECT_EQ(a->position.z, -12.0f);
    EXPECT_EQ(Bits(a->scale), Bits(1.00390625f));
    ASSERT_EQ(a->vertexCount, 2u);
    // Extra vertices of the props sit in one pool, and vertexOffset and vertexCount mark a prop's
    // share. The expected values are position plus offset: 100.5 - 3 and 200.25 + 7.
    EXPECT_EQ(props->vertexPool[a->vertexOffset].x, 97.5f);
    EXPECT_EQ(props->vertexPool[a->vertexOffset].y, 207.25f);
    EXPECT_EQ(props->vertexPool[a->vertexOffset + 1].x, 105.5f);
    EXPECT_EQ(props->vertexPool[a->vertexOffset + 1].y, 198.25f);
    // The sample gives no radius, so the prop holds the default until something else sets it.
    EXPECT_EQ(a->radius, PROPS_DEFAULT_RADIUS);
    EXPECT_EQ(Bits(props->propArray[1]->scale), Bits(0.0078125f));
    EXPECT_EQ(Bits(props->propArray[2]->scale), Bits(1.992218017578125f));

    // Ids: 0x10 on an identified prop unless it keeps its detail with 0x04.
    EXPECT_EQ(PropsFindById(props, 7), 0);
    EXPECT_EQ(PropsFindById(props, 9), 1);
    EXPECT_EQ(PropsFindById(props, 8), -1);
    EXPECT_EQ(a->flags, uint32_t(PROP_FLAG_HAS_ID));
    // Prop 1 has id 9 and is found by it, but its 0x04 keeps the id flag from being added.
    EXPECT_EQ(props->propArray[1]->flags, uint32_t(PROP_FLAG_KEEP_DETAIL));
    // The two props of one model file share its record; names match without case.
    EXPECT_EQ(props->propArray[1]->modelData, props->propArray[2]->modelData);
    // Three props but two records: one for rock.mdl and one shared by the two tree.mdl props.
    EXPECT_EQ(props->modelData.Count(), 2u);
    // Always-drawn props stand in their own list.
    ASSERT_EQ(props->alwaysList.Count(), 1u);
    // The list points at the same prop object as propArray, not at a copy.
    EXPECT_EQ(props->alwaysList[0], props->propArray[2]);
    // No record 6: no texture names.
    for (const IProps::Prop* p : props->propArray)
        EXPECT_EQ(p->textureName, nullptr);

    TArray<PropPlacement> placements;
    PropsGetPlacements(props, &placements);
    ASSERT_EQ(placements.Count(), 3u);
    EXPECT_EQ(placements[0].id, 7);
    EXPECT_EQ(placements[2].id, -1);
    EXPECT_EQ(std::u16string(placements[1].modelFileName), u"tree.mdl");
    PropsDestroy(props);
}

TEST(PropsBloatTest, EmptyChunkStillWritesTheBuildRecords) {
    ContentPropsStripped s;
    ContentBytes stripped;
    ContentPropsWriteStripped(s, &stripped);
    const std::vector<uint8_t> bloated = Bloat(stripped);
    // Header, props {0, size 2, count 0}, then records 1 to 3 each with count 0,
    // record 4 with count 0 and the end.
    const std::vector<uint8_t> expected = {
        0x92, 0x33, 0x58, 0x39, 17, 0, 2, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0,
        2, 4, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 4, 2, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
    // The whole output is compared, so any change to the layout shows here. After the 5 header
    // bytes, each record is a tag byte, a four-byte size with the low byte first, and that many
    // bytes of data.
    EXPECT_EQ(bloated, expected);
    CProps* props = Import(bloated, true);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PropsGetCount(props), 0u);
    PropsDestroy(props);
}

TEST(PropsBloatTest, TextureRecordIsCarriedAndItsLeadByteChecked) {
    ContentPropsStripped s = StrippedSample();
    s.textures     = true;
    // The first pair gives prop 1 the name at index 2, bark.tex. The second names an entry the
    // list lacks, which leaves prop 0 without a texture name but does not refuse the chunk.
    s.textureNames = {{1, 2}, {0, 99}};
    ContentBytes stripped;
    ContentPropsWriteStripped(s, &stripped);
    CProps* props = Import(Bloat(stripped));
    ASSERT_NE(props, nullptr);
    ASSERT_NE(props->propArray[1]->textureName, nullptr);
    EXPECT_EQ(std::u16string(props->propArray[1]->textureName), u"bark.tex");
    EXPECT_EQ(props->propArray[0]->textureName, nullptr);  // name 99 is none
    PropsDestroy(props);

    s.textureLead = 1;
    stripped.clear();
    ContentPropsWriteStripped(s, &stripped);
    // A wrong lead byte is already refused by the bloat; the import checks it again in its own
    // malformed cases.
    EXPECT_TRUE(Bloat(stripped).empty());
}

TEST(PropsImportTest, BuildRecordsAreKeptOnlyWhenAsked) {
    const std::vector<uint8_t> bytes = Write(BloatedSample());
    CProps* plain = Import(bytes, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->collisionVertices.Count(), 0u);
    EXPECT_EQ(plain->polygonOwners.Count(), 0u);
    EXPECT_EQ(plain->portalPoints.Count(), 0u);
    EXPECT_EQ(plain->propArray[1]->radius, 55.0f);
    // 0x01 comes from the chunk, while the id flag is added on load because id 300 names this
    // prop.
    EXPECT_EQ(plain->propArray[1]->flags, uint32_t(PROP_FLAG_NO_COLLISION | PROP_FLAG_HAS_ID));
    // 300 does not fit in one byte, so an id cut to 8 bits would fail here.
    EXPECT_EQ(PropsFindById(plain, 300), 1);
    PropsDestroy(plain);

    CProps* kept = Import(bytes, true);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->collisionVertices.Count(), 2u);
    EXPECT_EQ(kept->collisionVertices[0].flags, 0x04u);
    EXPECT_EQ(kept->collisionVertices[1].x, 3.0f);
    ASSERT_EQ(kept->polygonOwners.Count(), 2u);
    EXPECT_EQ(kept->polygonOwners[1], 1);
    ASSERT_EQ(kept->portalPoints.Count(), 2u);
    EXPECT_EQ(kept->portalPoints[1].y, 4.0f);

    // What the path bloat is handed: appended after what the arrays hold.
    TArray<PropOutlineVertex> vertices;
    TArray<Vec2>              portals;
    // One vertex is put in first, so a call that cleared or overwrote the array would fail: 1 + 2
    // = 3, and the first outline vertex lands at index 1.
    vertices.Add(PropOutlineVertex{});
    PropsGetCollision(kept, &vertices, &portals);
    ASSERT_EQ(vertices.Count(), 3u);
    EXPECT_EQ(vertices[1].x, 1.0f);
    EXPECT_EQ(portals.Count(), 2u);
    uint32_t        ownerCount = 0;
    const uint16_t* owners     = PropsGetPolygonOwners(kept, &ownerCount);
    ASSERT_EQ(ownerCount, 2u);
    EXPECT_EQ(owners[1], 1);
    PropsDestroy(kept);
}

TEST(PropsImportTest, MalformedChunksAreRefusedWithALogLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char*                               name;
        std::function<void(ContentPropsBloated*)> edit;
    };
    // The index cases sit just past their limits: three names make 3 the first bad name, and two
    // props make 2 the first bad prop.
    const Case cases[] = {
        {"version 16", [](ContentPropsBloated* b) { b->version = 16; }},
        {"version 19", [](ContentPropsBloated* b) { b->version = 19; }},
        {"model name past the list", [](ContentPropsBloated* b) { b->props[0].name = 2 + 1; }},
        {"position not finite", [&](ContentPropsBloated* b) { b->props[0].position[1] = nan; }},
        {"up not finite", [](ContentPropsBloated* b) { b->props[1].up[2] = INFINITY; }},
        {"forward not finite", [&](ContentPropsBloated* b) { b->props[1].forward[0] = nan; }},
        {"scale 0", [](ContentPropsBloated* b) { b->props[0].scale = 0; }},
        {"scale negative", [](ContentPropsBloated* b) { b->props[0].scale = -1; }},
        {"scale 10000", [](ContentPropsBloated* b) { b->props[0].scale = 10000; }},
        {"id names no prop", [](ContentPropsBloated* b) { b->ids.push_back({5, 2}); }},
        {"texture names no prop", [](ContentPropsBloated* b) { b->textureNames.push_back({2, 0}); }},
        {"texture lead byte 1", [](ContentPropsBloated* b) { b->textureLead = 1; }},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh sample, so a refusal can come only from its own edit.
        ContentPropsBloated b = BloatedSample();
        c.edit(&b);
        // The capture is made anew for each case and before the import, so a line logged for an
        // earlier case cannot satisfy the check.
        LogCapture log;
        EXPECT_EQ(Import(Write(b)), nullptr) << c.name;
        EXPECT_TRUE(log.Has(u"Props:")) << c.name;
    }
    // Byte-level damage: a wrong magic, a count past the data, a missing end,
    // and every truncation.
    const std::vector<uint8_t> good = Write(BloatedSample());
    std::vector<uint8_t> bad = good;
    bad[0] ^= 1;
    EXPECT_EQ(Import(bad), nullptr);
    bad = good;
    // Record 1's count sits after the header, record 0 and record 1's tag and size.
    const size_t record0 = 5 + 5 + (bad[6] | bad[7] << 8);
    // The count follows the tag byte and the four-byte size. Setting its lowest and highest bytes
    // turns 2 into 0x7F0000FF, which is still positive as a signed number but far beyond the data.
    bad[record0 + 5] = 0xFF;
    bad[record0 + 8] = 0x7F;
    EXPECT_EQ(Import(bad), nullptr);
    // The loop stops one byte short of the full length, since the whole chunk loads.
    for (size_t n = 1; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_EQ(Import(cut), nullptr) << n;
    }
}

TEST(PropsBloatTest, MalformedStrippedChunksFailTheBloat) {
    ContentBytes good;
    ContentPropsWriteStripped(StrippedSample(), &good);
    // The uncut sample must bloat first; otherwise the refusals below would prove nothing.
    ASSERT_FALSE(Bloat(good).empty());
    // The last byte (the end tag) is required: every shorter chunk fails.
    for (size_t n = 1; n < good.size(); ++n)
        EXPECT_TRUE(Bloat(ContentBytes(good.begin(), good.begin() + n)).empty()) << n;
    ContentBytes bad = good;
    // The version sits at byte 4 in the Stripped form too, and 16 is refused here as it is by the
    // import.
    bad[4] = 16;
    EXPECT_TRUE(Bloat(bad).empty());
    // Only one model name: prop 1 names a file the list lacks.
    EXPECT_TRUE(Bloat(good, u"rock.mdl\0", 10).empty());
    // No name list at all.
    EXPECT_TRUE(Bloat(good, nullptr, 0).empty());
}
