// The district picker's frames against the loopback peer's district counts:
// the client signs in to the in-process auth peer, whose answers to message
// 11 fill the district counts cache the picker reads. Entries are compared as
// item data written out by hand from the territory tables: territory in the
// top byte (0xFE international), language, kind (0 plain, 3 numbered, 2 the
// "more" entry 0x07122000) and the number in the low 12 bits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Event/Evt.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Client/Ui/UiDistrictCountsContext.h"
#include "Engine/Controls/Ctl.h"
#include "peer/PeerAuth.h"
#include "peer/PeerRoles.h"
#include "peer/PeerServer.h"
#include "support/CtlOwnerRig.h"
#include "support/LogCapture.h"
#include "support/PortalFake.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kMission = 5;
constexpr uint32_t kMore    = 0x07122000;

std::vector<std::function<void()>> g_districtActions;
// The game client's records: {code, first word}.
std::vector<std::pair<uint32_t, uint32_t>> g_districtRecords;

void DistrictTestOnPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    uint32_t word = 0;
    if (hdr.bytes >= 4)
        std::memcpy(&word, static_cast<const uint8_t*>(data) + sizeof(hdr), 4);
    g_districtRecords.push_back({hdr.code, word});
}

class UiCtlDistrictTest : public CtlOwnerFixture {
protected:
    static void SetUpTestSuite() {
        static bool s_registered = [] {
            PeerRolesRegisterOpened();
            return true;
        }();
        (void)s_registered;
    }

    void SetUp() override {
        CtlOwnerFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(ConstMissionGetClientData(kMission)->word[1], 19u) << "the list's other districts need another kind";
        GcStoreReset();
        server = PeerServerStart(0, nullptr, nullptr, 0);
        ASSERT_TRUE(server);
        GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_districtActions.push_back(std::move(a)); }));
        GcApiSetTransactionTimeout(GC_TRANS_TIMEOUT_MS);
        // The portal's answers come inside a pass of the interactive context.
        rig->onRenderEnd = [] {
            std::vector<std::function<void()>> actions;
            actions.swap(g_districtActions);
            for (auto& a : actions)
                a();
        };
        DistrictCountsCreate();
        g_districtRecords.clear();
        EvtHandlerRegister(EVENT_POSTED, DistrictTestOnPosted, 0);
        created = true;
    }

    void TearDown() override {
        if (created) {
            DestroyPickers();
            GcApiStop();
            Pump([] { return false; }, 20);
            DistrictCountsDestroy();
            EvtHandlerUnregister(EVENT_POSTED, DistrictTestOnPosted);
            TimeUseSystemClock();
        }
        g_districtActions.clear();
        if (server)
            PeerServerStop(server);
        GcApiSetPortal(nullptr);
        // The stopped peer's address would outlive the test: a later test's
        // transaction would wait on it and never end.
        GcApiSetAuthServer(nullptr);
        PeerAuthSetDistrictCounts({});
        PeerAuthSetHomeTerritory(PEER_AUTH_TERRITORY);
        PeerAuthSetGameTerritory(PEER_AUTH_TERRITORY_UNSET);
        MissionCliContext()->m_missionId = MISSION_ID_NONE;
        MissionCliContext()->m_language  = MISSION_LANGUAGE_NONE;
        MissionCliContext()->m_district  = -1;
        CtlOwnerFixture::TearDown();
    }

    // Steps the rig (a millisecond of its clock each) until done() holds, at
    // most `steps` times, running the fake portal's answers.
    bool Pump(const std::function<bool()>& done, int steps = 4000, uint32_t stepMs = 1) {
        for (int i = 0; i < steps; ++i) {
            // The rig's clock is moved by hand: what the client queued goes out now.
            GcApiSetQueueFlushMs(0);
            if (done())
                return true;
            rig->Step(stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    // Signs in as an account of the home territory, the peer answering
    // message 11 with the counts.
    void SignIn(uint32_t home, const std::vector<uint32_t>& counts) {
        PeerAuthSetHomeTerritory(home);
        PeerAuthSetDistrictCounts(counts);
        const std::string    text = "127.0.0.1:" + std::to_string(PeerServerGetPort(server));
        const std::u16string auth(text.begin(), text.end());
        GcApiSetAuthServer(auth.c_str());
        ASSERT_EQ(GcApiStart(PeerServerGetPort(server)), 1u);
        ASSERT_TRUE(Pump([] { return GcApiGetServerTerritory() != -1; }));
        // Signed in once a character is chosen.
        GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, PeerAuthCharacterName(0));
        const bool in = Pump([] { return GcApiIsLoggedIn() != 0; }, 4000, 16);
        std::string said;
        for (auto [code, word] : g_districtRecords)
            said += std::to_string(code) + ":" + std::to_string(word) + " ";
        ASSERT_TRUE(in) << said << "(the records that came)";
        ASSERT_EQ(GcApiGetHomeTerritory(), home);
        // The counts' age from here on on the context's clock, moved by hand.
        TimeUseContextClock();
    }

    FrameId Picker(uint32_t style, const UiDistrict& d) {
        const FrameId p = FrameCreate(owner, style, 20 + uint32_t(pickers.size()), UiCtlDistrictProc, 0, nullptr);
        pickers.push_back(p);
        FrameSetRect(p, {100, 400}, {300, 30});
        FrameSendMsg(p, UI_CTL_DISTRICT_MSG_SET, reinterpret_cast<uintptr_t>(&d), 0);
        rig->Step(1);
        return p;
    }
    void DestroyPickers() {
        for (FrameId p : pickers)
            if (FrameIsValid(p))
                FrameDestroy(p);
        pickers.clear();
    }
    static FrameId List(FrameId p) { return FrameGetChild(p, UI_CTL_DISTRICT_CHILD_LIST); }
    static std::vector<uint32_t> Items(FrameId list) {
        std::vector<uint32_t> items;
        for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
            items.push_back(CtlDropListGetItemData(list, i));
        return items;
    }
    static uint32_t Selected(FrameId list) {
        const int32_t at = CtlDropListGetSelection(list);
        return at >= 0 ? CtlDropListGetItemData(list, uint32_t(at)) : 0xFFFFFFFF;
    }
    // The player opens the list.
    static void Open(FrameId p) { FrameNotifyParent(List(p), 9, 0, 0); }
    // The player chooses the entry with the data.
    static void Choose(FrameId list, uint32_t data) {
        const std::vector<uint32_t> items = Items(list);
        for (uint32_t i = 0; i < items.size(); ++i)
            if (items[i] == data) {
                FrameSendMsg(list, 96, i, 0);
                FrameNotifyParent(list, 7, i, 0);
                return;
            }
        ADD_FAILURE() << std::hex << "no entry 0x" << data;
    }
    // Opens the list and waits for the counts: the list open again, enabled.
    void OpenAndWait(FrameId p) {
        Open(p);
        EXPECT_FALSE(CtlDropListIsOpen(List(p)));
        EXPECT_FALSE(FrameIsEnabled(List(p))) << "waiting for the counts";
        ASSERT_TRUE(Pump([&] { return FrameIsEnabled(List(p)); }));
        EXPECT_TRUE(CtlDropListIsOpen(List(p)));
    }

    PeerServer*          server  = nullptr;
    bool                 created = false;
    std::vector<FrameId> pickers;
};

std::vector<uint32_t> NumberedRun(uint32_t top, uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t n = from; n <= to; ++n)
        v.push_back(top | 0x3000 | n);
    return v;
}

std::vector<uint32_t> EntriesOf(std::vector<uint32_t> v, const std::vector<uint32_t>& b, const std::vector<uint32_t>& c = {}) {
    v.insert(v.end(), b.begin(), b.end());
    v.insert(v.end(), c.begin(), c.end());
    return v;
}

// Without counts district 1 only (and the owner's number); the counts of the
// peer's reply re-open the list with 1 .. n; counts older than 31 s close and
// disable the list until the next reply.
TEST_F(UiCtlDistrictTest, TheListFollowsTheCountsOfThePeer) {
    ASSERT_NO_FATAL_FAILURE(SignIn(0, {4}));
    const FrameId p = Picker(0, {kMission, 0, 0, 6});
    EXPECT_EQ(Items(List(p)), EntriesOf({0x00000000}, NumberedRun(0, 1, 1), {0x00003006, 0xFE000000, kMore}));
    EXPECT_EQ(Selected(List(p)), 0x00003006u);
    EXPECT_TRUE(FrameIsEnabled(List(p)));

    ASSERT_NO_FATAL_FAILURE(OpenAndWait(p));
    EXPECT_EQ(Items(List(p)), EntriesOf({0x00000000}, NumberedRun(0, 1, 4), {0x00003006, 0xFE000000, kMore}));
    EXPECT_EQ(Selected(List(p)), 0x00003006u) << "the selection is kept over the rebuild";

    // Fresh: opened again at once, nothing asked.
    CtlDropListClose(List(p));
    Open(p);
    EXPECT_TRUE(CtlDropListIsOpen(List(p)));
    EXPECT_TRUE(FrameIsEnabled(List(p)));

    // 31 s later the counts are stale: closed and disabled until the reply.
    PeerAuthSetDistrictCounts({2});
    TimeContextAdvance(DISTRICT_COUNTS_FRESH_MS + 1);
    CtlDropListClose(List(p));
    ASSERT_NO_FATAL_FAILURE(OpenAndWait(p));
    EXPECT_EQ(Items(List(p)), EntriesOf({0x00000000}, NumberedRun(0, 1, 2), {0x00003006, 0xFE000000, kMore}));

    // Disabling the control disables its list; enabling it, with nothing
    // awaited, enables it again.
    FrameEnable(p, 0);
    EXPECT_FALSE(FrameIsEnabled(List(p)));
    FrameEnable(p, 1);
    EXPECT_TRUE(FrameIsEnabled(List(p)));
}

// A chosen number is reported as is, or as 0 (any district) when the counts
// are known and its language has none.
TEST_F(UiCtlDistrictTest, ALanguageWithoutDistrictsReportsAnyDistrict) {
    ASSERT_NO_FATAL_FAILURE(SignIn(2, {3, 0, 0, 0}));
    std::vector<UiDistrict> chosen;
    onNote = [&](const FrameNotifyRecord& n) {
        if (n.notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN)
            chosen.push_back(*reinterpret_cast<const UiDistrict*>(n.wparam));
    };
    // Territory 2 in German (language 3), the text language English.
    const FrameId p = Picker(0, {kMission, 2, 3, 1});
    Choose(List(p), 0x02033001);  // before the counts: district 1 stays 1
    ASSERT_NO_FATAL_FAILURE(OpenAndWait(p));
    EXPECT_EQ(Items(List(p)), EntriesOf({0x02030000}, NumberedRun(0x02030000, 1, 1), {0x02000000, 0xFE000000, kMore}));
    Choose(List(p), 0x02033001);
    Choose(List(p), 0x02000000);  // English, 3 districts: any district stays 0
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[0], (UiDistrict{kMission, 2, 3, 1}));
    EXPECT_EQ(chosen[1], (UiDistrict{kMission, 2, 3, 0}));
    EXPECT_EQ(chosen[2], (UiDistrict{kMission, 2, 0, 0}));
    EXPECT_EQ(Selected(List(p)), 0x02000000u) << "the chosen district is shown";
}

// The selection dialog's lists for home territories 0, 2 and 5, opened from
// the "more" entry (home 5 has none: its dialog is made directly).
TEST_F(UiCtlDistrictTest, TheDialogOffersRegionsLanguagesAndNumbersByHomeTerritory) {
    struct Row {
        uint32_t              home;
        int32_t               territory;
        uint32_t              language;
        std::vector<uint32_t> list;
        std::vector<uint32_t> regions, languages, numbers;
    };
    const Row rows[] = {
        {0, 0, 0, EntriesOf({0x00000000}, NumberedRun(0, 1, 1), {0xFE000000, kMore}), {0, 4, 3, 5}, {0}, {0, 1, 2, 3}},
        {2, 2, 0, EntriesOf({0x02000000}, NumberedRun(0x02000000, 1, 1), {0xFE000000, kMore}), {0, 4, 3, 5},
         {0, 2, 3, 4, 5, 9, 10}, {0, 1, 2, 3}},
        {5, 5, 0, EntriesOf({0x05000000}, NumberedRun(0x05000000, 1, 1)), {2}, {7}, {0, 1, 2, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.home);
        ASSERT_NO_FATAL_FAILURE(SignIn(r.home, {3}));
        const FrameId p = Picker(0, {kMission, r.territory, r.language, 1});
        EXPECT_EQ(Items(List(p)), r.list);
        ASSERT_NO_FATAL_FAILURE(OpenAndWait(p));
        FrameId dialog = 0;
        if (r.home == 5) {
            dialog = FrameCreate(owner, 0x10, 40, UiCtlDistrictDialogProc, 0, nullptr);
            const UiDistrict d{kMission, r.territory, r.language, 0};
            FrameSendMsg(dialog, UI_CTL_DISTRICT_MSG_SET, reinterpret_cast<uintptr_t>(&d), 0);
        } else {
            Choose(List(p), kMore);
            dialog = FrameGetChild(p, UI_CTL_DISTRICT_CHILD_DIALOG);
            ASSERT_NE(dialog, 0u);
            EXPECT_FALSE(FrameIsEnabled(List(p))) << "the dialog is open";
        }
        EXPECT_EQ(Items(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGIONS)), r.regions);
        EXPECT_EQ(Items(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES)), r.languages);
        EXPECT_EQ(Items(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS)), r.numbers);
        EXPECT_EQ(Selected(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS)), 0u);
        FrameDestroy(dialog);
        DestroyPickers();
        GcApiStop();
        Pump([] { return false; }, 20);
        DistrictCountsReset();
    }
}

// The dialog's choice goes back to the control: the region list refills the
// languages (hidden for the international region), OK reports the district.
TEST_F(UiCtlDistrictTest, TheDialogsChoiceIsReportedOnOk) {
    ASSERT_NO_FATAL_FAILURE(SignIn(0, {3}));
    std::vector<UiDistrict> chosen;
    onNote = [&](const FrameNotifyRecord& n) {
        if (n.notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN)
            chosen.push_back(*reinterpret_cast<const UiDistrict*>(n.wparam));
    };
    const FrameId p = Picker(0, {kMission, 0, 0, 1});
    Choose(List(p), kMore);
    const FrameId dialog = FrameGetChild(p, UI_CTL_DISTRICT_CHILD_DIALOG);
    ASSERT_NE(dialog, 0u);
    const FrameId regions = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGIONS);
    Choose(regions, 3);  // the eastern region: territories 1, 3 and 4 by language
    const FrameId languages = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES);
    EXPECT_EQ(Items(languages), (std::vector<uint32_t>{1, 6, 8}));
    EXPECT_TRUE(FrameIsShown(languages));
    Choose(languages, 8);  // territory 4, district language 0
    EXPECT_EQ(Selected(List(p)), 0x04000000u) << "the control shows the dialog's selection";
    Choose(regions, 5);
    EXPECT_FALSE(FrameIsShown(languages));
    Choose(regions, 3);
    Choose(languages, 6);
    CtlBtnClick(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_OK));
    rig->Step(1);
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (UiDistrict{kMission, 3, 0, 0}));
    EXPECT_TRUE(FrameIsEnabled(List(p)));

    // Cancel shows the owner's district again.
    Choose(List(p), kMore);
    const FrameId again = FrameGetChild(p, UI_CTL_DISTRICT_CHILD_DIALOG);
    ASSERT_NE(again, 0u);
    Choose(FrameGetChild(again, UI_CTL_DISTRICT_DLG_CHILD_REGIONS), 5);
    EXPECT_EQ(Selected(List(p)), 0xFE000000u);
    CtlBtnClick(FrameGetChild(again, UI_CTL_DISTRICT_DLG_CHILD_CANCEL));
    rig->Step(1);
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(Selected(List(p)), 0x00003001u);
    EXPECT_TRUE(FrameIsEnabled(List(p)));
}

// Travel mode: the current location (the game connection's territory from
// the peer) does nothing; another district asks first, then broadcasts
// 0x1000017F and waits until the travel ends.
TEST_F(UiCtlDistrictTest, TravelAsksThenBroadcastsUnlessAlreadyThere) {
    PeerAuthSetGameTerritory(2);
    ASSERT_NO_FATAL_FAILURE(SignIn(0, {3}));
    GcApiGameRequestDefault();
    ASSERT_TRUE(Pump([] { return GcApiGetTerritory() == 2; }));
    MissionClientContext* m = MissionCliContext();
    m->m_missionId = MissionId(kMission);
    m->m_language  = 0;
    m->m_district  = 1;
    UiMsgLog      log({{UI_MSG_DISTRICT_TRAVEL, 4, 0}});
    const FrameId p = Picker(UI_CTL_DISTRICT_STYLE_TRAVEL, {kMission, 2, 0, 1});
    ASSERT_NO_FATAL_FAILURE(OpenAndWait(p));

    Choose(List(p), 0x02003001);  // where the player is
    EXPECT_EQ(FrameGetChild(p, UI_CTL_DISTRICT_CHILD_CONFIRM), 0u);
    EXPECT_TRUE(FrameIsEnabled(List(p)));

    Choose(List(p), 0x02003002);
    FrameId confirm = FrameGetChild(p, UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    EXPECT_FALSE(FrameIsEnabled(List(p)));
    FrameNotifyParent(confirm, 10, 0, 0);  // no
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(Selected(List(p)), 0x02003001u);
    EXPECT_TRUE(FrameIsEnabled(List(p)));
    FrameDestroy(confirm);

    Choose(List(p), 0x02003003);
    confirm = FrameGetChild(p, UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    FrameNotifyParent(confirm, 12, 0, 0);  // yes
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].words, (std::vector<uintptr_t>{kMission, 2, 0, 3}));
    EXPECT_FALSE(FrameIsEnabled(List(p))) << "travelling";
    FrameDestroy(confirm);
    FrameBroadcastMsg(UI_MSG_PLAY_CANCELLED, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(List(p)));
    EXPECT_EQ(Selected(List(p)), 0x02003001u) << "the owner's district again";
}

// Server data the lists cannot take: a count of billions is capped at the
// 4,095 district numbers, and a game connection in a territory of no region
// (or an owner's district outside the offered regions) falls back to the
// first region, each with a log line. A count crosses the wire in one byte
// (the peer's 0xFFFFFFFF arrives as 255), so the billions come as the game
// client's result record itself.
TEST_F(UiCtlDistrictTest, AHugeCountAndATerritoryInNoRegionAreTakenWithALogLine) {
    PeerAuthSetGameTerritory(9);
    ASSERT_NO_FATAL_FAILURE(SignIn(0, {0xFFFFFFFF}));
    GcApiGameRequestDefault();
    ASSERT_TRUE(Pump([] { return GcApiGetTerritory() == 9; }));
    LogCapture    logs;
    const FrameId p = Picker(0, {kMission, 0, 0, 1});
    ASSERT_NO_FATAL_FAILURE(OpenAndWait(p));
    EXPECT_EQ(Items(List(p)), EntriesOf({0x00000000}, NumberedRun(0, 1, 255), {0xFE000000, kMore}));
    EXPECT_FALSE(logs.Has(u"capped"));

    // {error, map value, mission, territory, total, counts of languages 0 .. 10}
    uint32_t result[16] = {0, 0, kMission, 0, 1, 0xFFFFFFFF};
    UiMsgLog counted({{UI_MSG_DISTRICT_COUNTS, 2, 0}});
    GcApiPost(GC_RECORD_DISTRICT_COUNTS, result, sizeof(result));
    ASSERT_TRUE(Pump([&] { return !counted.entries.empty(); }));
    CtlDropListClose(List(p));
    Open(p);
    EXPECT_TRUE(CtlDropListIsOpen(List(p)));
    EXPECT_EQ(Items(List(p)), EntriesOf({0x00000000}, NumberedRun(0, 1, 4095), {0xFE000000, kMore}));
    EXPECT_TRUE(logs.Has(u"capped at 4095"));

    logs.Clear();
    const FrameId dialog = FrameCreate(owner, 0x10, 40, UiCtlDistrictDialogProc, 0, nullptr);
    const UiDistrict outside{kMission, 6, 0, 0};  // region 1: not offered at home 0
    FrameSendMsg(dialog, UI_CTL_DISTRICT_MSG_SET, reinterpret_cast<uintptr_t>(&outside), 0);
    EXPECT_TRUE(logs.Has(u"territory 9 lies in no offered region"));
    EXPECT_TRUE(logs.Has(u"territory 6 lies in no offered region"));
    const FrameId regions = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGIONS);
    EXPECT_EQ(Items(regions), (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(Selected(regions), 0u);
    EXPECT_EQ(Items(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS)).size(), 4096u);
    FrameDestroy(dialog);
}

}  // namespace
