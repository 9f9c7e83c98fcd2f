// Manifests and the mission mask: the phase bytes against the content set's
// encoder (which the peer sends with), the cache against its content writer, and the download controller
// replaced by a recorder that holds the completion callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Pref/Pref.h"
#include "content/ContentMission.h"
#include "peer/PeerTravel.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kManProtocol = 0x3C;
constexpr uint64_t kDay      = 864000000000ull;

struct Request {
    std::vector<uint32_t> ids;
    uint32_t              flags;
};
std::vector<Request> g_requests;
void (*g_pending)() = nullptr;
uint32_t g_cancels, g_removes;
bool     g_trackFlag;

const MissionCliDnOps kDownloads = {
    [](uint32_t count, const uint32_t ids[], uint32_t flags) {
        g_requests.push_back({std::vector<uint32_t>(ids, ids + count), flags});
    },
    [](void (*callback)(), uint32_t) { g_pending = callback; },
    [](void (*)()) {
        g_removes++;
        g_pending = nullptr;
    },
    [] { g_cancels++; },
    [] { return g_trackFlag; },
};

class MsCliManTest : public GameMsgTest {
protected:
    void SetUp() override {
        PrefInit();
        OpenProtocol(kManProtocol, {MissionCliRegisterMessages});
        MissionCliSetDnOpsForTest(&kDownloads);
        g_requests.clear();
        g_pending = nullptr;
        g_cancels = g_removes = 0;
        g_trackFlag           = false;
    }
    void TearDown() override {
        MissionCliSetDnOpsForTest(nullptr);
        if (m_archive)
            UseArchive(false);
        CloseProtocol();
    }

    // The ids sent since the last call.
    std::vector<uint32_t> TakeSentIds() {
        std::vector<uint32_t> ids = SentIds();
        Sent().clear();
        return ids;
    }
    uint32_t SentWord(size_t index, uint32_t word) {
        uint32_t v = 0;
        std::memcpy(&v, Sent()[index].data() + 4 * word, 4);
        return v;
    }

    void Map(uint32_t kind) { Recv({409, 1, 10, kind, 1, 0, 0}); }
    void Manifest(uint32_t type, uint32_t mission, uint32_t version, const std::vector<uint32_t>& ids) {
        Recv({408, 0});
        std::vector<uint8_t> bytes = ContentManifestPhase(ids);
        Recv({406, bytes.size(), reinterpret_cast<MsgSlot>(bytes.data())});
        Recv({408, 1});
        Recv({407, type, mission, version});
    }
    void Complete() {
        ASSERT_TRUE(g_pending);
        auto done = g_pending;
        g_pending = nullptr;
        done();
    }

    void UseArchive(bool on) {
        if (on)
            m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        else
            ArchiveCloseDefault(m_archive, m_context), m_archive = nullptr;
    }
    void StoreCache(const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenId(MISSION_CACHE_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }

    TempFolder m_folder;
    HArchive   m_archive = nullptr;
};

// ---- Phase bytes ----

TEST(MsCliManDecode, RandomIdListsComeBackFromTheWritersEncoder) {
    std::mt19937 rng(93);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> ids;
        uint32_t id = rng() % 100000;
        uint32_t n  = 1 + rng() % 60;
        for (uint32_t i = 0; i < n; ++i) {
            ids.push_back(id);
            // Steps of each code: a byte, a 16-bit and a 32-bit value.
            uint32_t kind = rng() % 3;
            id += kind == 0 ? 1 + rng() % 254 : kind == 1 ? 255 + rng() % 65536 : 65791 + rng() % 1000000;
        }
        std::vector<uint8_t>  bytes = ContentManifestPhase(ids);
        std::vector<uint32_t> out;
        ASSERT_TRUE(MissionCliManDecode(uint32_t(bytes.size()), bytes.data(), &out));
        ASSERT_EQ(out, ids);
    }
}

TEST(MsCliManDecode, TheByteCodesAndTheEdges) {
    struct Case {
        std::vector<uint8_t>  bytes;
        bool                  ok;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {{}, true, {}},
        {{0, 0}, true, {}},                                   // a count of 0
        {{0, 0, 9, 9, 9, 9}, true, {}},                       // nothing more is read
        {{3, 0, 10, 0, 0, 0, 253, 254, 1, 0, 255, 2, 0, 0, 0}, true, {10, 264, 520, 522}},
        {{1, 0, 10, 0, 0, 0, 0, 0}, true, {10, 11, 12}},      // the bytes decide, not the count
        {{5}, false, {}},                                     // under 2 bytes
        {{1, 0, 10, 0, 0}, false, {}},                        // inside the first id
        {{2, 0, 10, 0, 0, 0, 254, 1}, false, {}},             // inside a 16-bit step
        {{2, 0, 10, 0, 0, 0, 255, 1, 0, 0}, false, {}},       // inside a 32-bit step
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out;
        EXPECT_EQ(MissionCliManDecode(uint32_t(c.bytes.size()), c.bytes.data(), &out), c.ok) << c.bytes.size();
        EXPECT_EQ(out, c.ids);
    }
}

// ---- The cache ----

TEST_F(MsCliManTest, AMaskOlderThanADayIsEmptiedAndADayOldOneKept) {
    UseArchive(true);
    uint8_t  mask[112]     = {};
    uint32_t versions[880] = {};
    mask[1]                = 0x04;  // mission 10
    versions[10]           = 6;
    const uint64_t now     = 0x01DC000000000000ull;
    struct Case {
        uint64_t written;
        bool     kept;
    };
    for (Case c : {Case{now - kDay, true}, Case{now, true}, Case{now - kDay - 1, false}, Case{now + 1, false}}) {
        StoreCache(ContentMissionMaskCache(c.written, mask, versions));
        MissionCliManStop();  // not loaded again
        MissionCliManLoadCacheAt(now);
        EXPECT_EQ(MissionCliManIsMissionDone(10), c.kept) << now - c.written;
        EXPECT_EQ(MissionCliManGetVersion(10), 6u) << "the versions stay";
    }
}

TEST_F(MsCliManTest, ADamagedCacheIsReplacedByAnEmptyOne) {
    uint8_t  mask[112]     = {0xFF};
    uint32_t versions[880] = {1, 2, 3};
    std::vector<uint8_t> good = ContentMissionMaskCache(5, mask, versions);
    uint64_t time;
    uint8_t  outMask[112];
    uint32_t outVersions[880];
    ASSERT_TRUE(MissionCliManCacheRead(uint32_t(good.size()), good.data(), &time, outMask, outVersions));
    EXPECT_EQ(time, 5u);
    EXPECT_EQ(outVersions[2], 3u);
    std::vector<std::vector<uint8_t>> bad = {{}, {good.begin(), good.begin() + 20}, good, good, good, good};
    bad[2][4]  = 3;     // another container type
    bad[3][21] = 99;    // the mission count of chunk 0
    bad[4][9]  = 13;    // chunk 0's size
    bad[5].pop_back();  // a short versions chunk
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_FALSE(MissionCliManCacheRead(uint32_t(bad[i].size()), bad[i].data(), &time, outMask, outVersions))
            << i;

    UseArchive(true);
    StoreCache(bad[4]);
    MissionCliManLoadCacheAt(100);
    EXPECT_FALSE(MissionCliManIsMissionDone(0));
    MissionCliManSaveCache();  // the empty cache replaces it
    MissionCliManStop();
    MissionCliManMarkDone(3, 8);
    MissionCliManSaveCache();
    MissionCliManStop();
    MissionCliManLoadCache();
    EXPECT_TRUE(MissionCliManIsMissionDone(3));
    EXPECT_EQ(MissionCliManGetVersion(3), 8u);
}

// ---- Downloads and the mask exchange ----

TEST_F(MsCliManTest, AMapsManifestIsDownloadedAndReported) {
    Map(MISSION_MAP_GAME);
    const std::vector<uint32_t> ids = PeerTravelMapFiles();
    Manifest(0, 10, 3, ids);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].ids, ids);
    EXPECT_EQ(g_requests[0].flags, 0x03u);
    EXPECT_EQ(MissionCliManGetDownloadType(), 0u);
    EXPECT_TRUE(TakeSentIds().empty());
    Complete();
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{136}));
    EXPECT_TRUE(MissionCliManIsMissionDone(10)) << "a game map's files are complete";
    EXPECT_EQ(MissionCliManGetDownloadType(), MANIFEST_TYPES);
}

TEST_F(MsCliManTest, VersionsDecideWhichMissionsAreFetched) {
    Map(MISSION_MAP_OUTPOST);
    // All matching (a fresh cache holds version 0): the mask at once.
    Recv({415, 2, 40, 0, 41, 0});
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{146}));
    EXPECT_TRUE(MissionCliManIsMissionDone(40));

    Recv({415, 3, 20, 4, 42, 0, 30, 5});
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(SentWord(0, 0), 147u);
    EXPECT_EQ(SentWord(0, 1), 20u);
    Sent().clear();
    Manifest(3, 20, 4, {0x2000, 0x2001});
    EXPECT_EQ(g_requests.back().flags, 0x09u);
    Complete();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(SentWord(0, 1), 30u);
    Sent().clear();
    Manifest(3, 30, 5, {0x2010});
    Complete();
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{146}));
    EXPECT_TRUE(MissionCliManIsMissionDone(20));
    EXPECT_EQ(MissionCliManGetVersion(30), 5u);

    LogCapture lines;
    Recv({415, 2, 900, 1, 43, 0});  // a mission beyond the mask is skipped
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{146}));
    EXPECT_TRUE(lines.Has(u"mission 900 out of range"));
}

TEST_F(MsCliManTest, PrioritiesDecideBetweenDownloads) {
    Map(MISSION_MAP_OUTPOST);
    Manifest(0, 10, 1, {0x2030});
    Manifest(3, 20, 1, {0x2000});  // lower: dropped, the exchange goes on
    EXPECT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(MissionCliManGetDownloadType(), 0u);
    Complete();
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{146, 136}));

    Manifest(3, 20, 1, {0x2000});
    Manifest(0, 10, 2, {0x2030});  // higher: the type-3 download goes
    EXPECT_EQ(g_cancels, 1u);
    EXPECT_EQ(g_removes, 1u);
    EXPECT_EQ(g_requests.size(), 3u);
    EXPECT_EQ(MissionCliManGetDownloadType(), 0u);
}

// Under the loading screen no low-priority request may be made: a fetch
// manifest is fetched at the ordinary priority, its mission done once its
// files are in, and the exchange goes on. Behind a map's download it is
// dropped, and the exchange goes on without it (the mission stays to be
// fetched at the next sync), or the server would wait for the mask for ever.
TEST_F(MsCliManTest, AFetchManifestUnderTheLoadingScreenOrBehindAMapLetsTheExchangeGoOn) {
    Map(MISSION_MAP_OUTPOST);
    g_trackFlag = true;
    Recv({415, 2, 20, 4, 30, 5});
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(SentWord(0, 1), 20u);
    Sent().clear();
    Manifest(3, 20, 4, {0x2000});
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].ids, (std::vector<uint32_t>{0x2000}));
    EXPECT_EQ(g_requests[0].flags, 0x01u) << "cancelable, not low-priority";
    Complete();
    ASSERT_EQ(Sent().size(), 1u) << "the exchange stopped at the manifest";
    EXPECT_EQ(SentWord(0, 0), 147u);
    EXPECT_EQ(SentWord(0, 1), 30u);
    Sent().clear();
    g_trackFlag = false;  // the loading screen gone: low priority again
    Manifest(3, 30, 5, {0x2010});
    EXPECT_EQ(g_requests.back().flags, 0x09u);
    Complete();
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{146}));
    EXPECT_EQ(MissionCliManGetVersion(20), 4u);
    EXPECT_EQ(MissionCliManGetVersion(30), 5u);

    // Behind a map's download (lower priority): the mask at once.
    Manifest(0, 10, 1, {0x2030});
    const size_t requests = g_requests.size();
    Recv({415, 1, 40, 6});
    EXPECT_EQ(SentWord(0, 1), 40u);
    Sent().clear();
    Manifest(3, 40, 6, {0x2000});
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{146}));
    EXPECT_EQ(g_requests.size(), requests);
    EXPECT_EQ(MissionCliManGetDownloadType(), 0u);
    EXPECT_FALSE(MissionCliManIsMissionDone(40));
}

TEST_F(MsCliManTest, The398ExchangeRunsOnlyInAnOutpostNotObserving) {
    MissionCliSetGcOpsForTest(nullptr);
    struct Case {
        uint32_t kind;
        uint32_t observer;
        bool     exchange;
    };
    for (Case c : {Case{MISSION_MAP_OUTPOST, 0, true}, Case{MISSION_MAP_GAME, 0, false},
                   Case{MISSION_MAP_OUTPOST, 1, false}}) {
        MissionCliResetGame();
        Recv({409, 1, 10, c.kind, 1, 0, c.observer});
        Sent().clear();
        MissionCliGcOps timers{};
        static uint32_t s_arms;
        s_arms        = 0;
        timers.timerAdd    = [](float, void (*)(const EvtMsg&, const void*), uint32_t) { s_arms++; };
        timers.timerCancel = [](void (*)(const EvtMsg&, const void*), uint32_t) {};
        MissionCliSetGcOpsForTest(&timers);
        Recv({398});
        MissionCliSetGcOpsForTest(nullptr);
        EXPECT_EQ(TakeSentIds().size(), c.exchange ? 1u : 0u) << c.kind << c.observer;
        EXPECT_EQ(s_arms, 1u) << "the resume timer is always armed";
    }
}

// What the server may not send is dropped with a line, never asserted.
TEST_F(MsCliManTest, MalformedManifestsAreDropped) {
    LogCapture lines;
    std::vector<uint8_t> bytes = {1, 0, 5};
    Recv({406, bytes.size(), reinterpret_cast<MsgSlot>(bytes.data())});
    EXPECT_TRUE(lines.Has(u"manifest data while no phase is open"));
    Recv({408, 2});
    EXPECT_TRUE(lines.Has(u"invalid manifest phase 2"));
    Recv({407, 0, 10, 1});
    EXPECT_TRUE(lines.Has(u"a manifest while no map is known"));
    Map(MISSION_MAP_GAME);
    Recv({407, 4, 10, 1});
    EXPECT_TRUE(lines.Has(u"manifest type 4 out of range"));
    Recv({408, 0});
    Recv({406, bytes.size(), reinterpret_cast<MsgSlot>(bytes.data())});  // ends inside the first id
    Recv({407, 0, 10, 1});
    EXPECT_TRUE(lines.Has(u"the manifest of mission 10 is malformed"));
    EXPECT_TRUE(g_requests.empty());
    EXPECT_TRUE(TakeSentIds().empty());
    EXPECT_EQ(MissionCliGetDroppedCount(), 5u);
}

// The skill icons among a game map's files reach the interface once the files
// are in (0x10000113 {count, ids}), for its icon cache to load them ahead.
std::vector<std::vector<uint32_t>> g_manIconLists;

int32_t ManIconProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    if (hdr->msgId == MISSION_UI_SKILL_FILES) {
        const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
        const auto* ids   = reinterpret_cast<const uint32_t*>(words[1]);
        g_manIconLists.emplace_back(ids, ids + words[0]);
    }
    return 0;
}

TEST_F(MsCliManTest, TheSkillIconsAmongAGameMapsFilesAreReportedOnceTheFilesAreIn) {
    // Icons of the skill table, straight from its rows: the first skill's
    // three and a later one's icon.
    std::vector<uint32_t> icons;
    for (SkillId skill = 1; skill < CONST_SKILLS && icons.size() < 4; ++skill) {
        const SkillData* row = ConstSkillGet(skill);
        for (uint32_t id : {row->icon, row->iconHighRes, row->iconAlt})
            if (id && std::find(icons.begin(), icons.end(), id) == icons.end() && icons.size() < 4)
                icons.push_back(id);
    }
    ASSERT_EQ(icons.size(), 4u);
    uint32_t notIcon = 0x7F000000;
    MissionCliManBuildSkillFiles();

    UiMsgLog root({});  // the recorders' root, for the frame below
    FrameId  frame = FrameCreate(0, 0, 0, ManIconProc, 0, nullptr);
    FrameRegisterMsg(frame, MISSION_UI_SKILL_FILES);
    g_manIconLists.clear();

    Map(MISSION_MAP_GAME);
    std::vector<uint32_t> files = {icons[2], notIcon, icons[0], icons[3]};
    std::sort(files.begin(), files.end());
    Manifest(0, 10, 3, files);
    EXPECT_TRUE(g_manIconLists.empty()) << "not before the files are in";
    Complete();
    std::vector<uint32_t> want;
    for (uint32_t id : files)
        if (id != notIcon)
            want.push_back(id);
    ASSERT_EQ(g_manIconLists.size(), 1u);
    EXPECT_EQ(g_manIconLists[0], want);
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{136}));

    // Reported once; a type-2 manifest's icons are not kept for the next.
    Manifest(2, 10, 5, {icons[1]});
    EXPECT_FALSE(g_pending) << "type 2 does not wait";
    Manifest(0, 10, 4, {notIcon});
    Complete();
    EXPECT_EQ(g_manIconLists.size(), 1u);
    // In an outpost the icons are not reported.
    Map(MISSION_MAP_OUTPOST);
    Manifest(0, 10, 6, {icons[1]});
    Complete();
    EXPECT_EQ(g_manIconLists.size(), 1u);
    FrameDestroy(frame);
}

}  // namespace
