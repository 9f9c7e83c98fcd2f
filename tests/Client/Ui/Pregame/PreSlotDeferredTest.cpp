// A character whose item files are not yet in Kv.dat, on the pre-game
// screen against the loopback file peer serving the content set: the slot
// shows the starter outfit while the files are fetched, and within a second
// of their arrival (the once-a-second poll) the character wears its items.
// The late sound, served only on request, is asked for and looked for the
// same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsSync.h"
#include "Base/Rtl/File.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "content/Content.h"
#include "content/ContentCharSummary.h"
#include "content/ContentPlayerParts.h"
#include "content/ContentPregame.h"
#include "peer/PeerAuth.h"
#include "Net/FileCli/FcApi.h"
#include "support/CtlRig.h"
#include "support/DnLoopback.h"
#include "support/PregameSlots.h"
#include "support/KvContentSet.h"

namespace {

// The start character wearing five items: its helm's files are withheld.
constexpr uint32_t kDeferredCharacter = 4;
constexpr uint32_t kDeferredProfession = 5;

// Both sexes' geometries, the texture and its half-resolution companion.
std::vector<uint32_t> HelmFiles() {
    const uint32_t piece = CONTENT_PLAYER_HELM;
    return {CONTENT_PLAYER_GEOMETRY_BASE + piece * 2, CONTENT_PLAYER_GEOMETRY_BASE + piece * 2 + 1,
            CONTENT_PLAYER_TEXTURE_BASE + piece * 2, CONTENT_PLAYER_TEXTURE_BASE + piece * 2 + 1};
}

bool DeferredInArchive(uint32_t baseId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(baseId), name);
    return FileArchiveHasDefault() && FileNameExists(nullptr, name);
}

// The file client's requests while the screen runs, noted on their way to it.
struct DeferredRequest {
    std::vector<uint32_t> ids;
    uint32_t              flags;
};
std::vector<DeferredRequest> s_deferredRequests;

// While held, requests wait here: the selection's own character asks for
// its files too, and an answer landing before the screen's slot looks would
// leave nothing deferred.
bool s_deferredHold = false;

uint32_t DeferredNoteRequest(const uint32_t ids[], uint32_t count, uint32_t flags) {
    s_deferredRequests.push_back({std::vector<uint32_t>(ids, ids + count), flags});
    return s_deferredHold ? DN_TASK_NOT_STARTED : FcRequest(ids, count, flags);
}

// The held requests go to the file client.
void DeferredRelease() {
    s_deferredHold = false;
    for (const DeferredRequest& r : s_deferredRequests)
        FcRequest(r.ids.data(), uint32_t(r.ids.size()), r.flags);
}

// The file client itself, its requests noted (started and stopped by the
// controller before and after, with the client of its own).
const DnFileClient kDeferredClient = {nullptr,    nullptr,        FcPump,         DeferredNoteRequest,
                                      FcRequestProgramFile, FcCancelTask, FcGetState, FcGetTaskState,
                                      FcGetProgress,        FcSetMode};

// Whether any item part of the character's composite is the composite id.
bool Wears(const UiChModel* m, uint32_t compositeId) {
    const auto* player = static_cast<const CICompositePlayer*>(CompositeFromHandle(m->m_composite));
    if (!player)
        return false;
    for (const CCompositeComponent& c : player->m_componentItem)
        if (c.m_id == compositeId)
            return true;
    return false;
}

// The deferred poll's ticks reaching the screen, and those that come with
// nothing left to poll (held back from the screen, which asserts on them).
// The late sound's look at the archive, timer 2: its ticks.
uint32_t s_deferredTicks = 0, s_idleTicks = 0, s_soundTicks = 0;

int32_t DeferredTimerSpy(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_TIMER && reinterpret_cast<const FrameMsgTimer*>(wparam)->code == UI_PREGAME_TIMER_SOUND)
        ++s_soundTicks;
    if (hdr->msgId == FRAME_MSG_TIMER &&
        reinterpret_cast<const FrameMsgTimer*>(wparam)->code == UI_PREGAME_TIMER_DEFERRED) {
        ++s_deferredTicks;
        if (UiPregameGet() && !UiPregameGet()->m_listDeferred.Count()) {
            ++s_idleTicks;
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

class PreSlotDeferredTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        const std::string set = KvContentSet();
        ASSERT_FALSE(set.empty());
        ASSERT_TRUE(m_download.Start(set));
        // What the archive holds when the selection opens: the composite data,
        // chapter 2 and every player part but the helm's.
        const std::vector<uint32_t> withheld = HelmFiles();
        std::vector<uint32_t>       ids      = PregameSlotFiles(withheld);
        // The start download is left out: its manifest holds every player
        // part, the helm's too.
        ASSERT_TRUE(m_download.Fetch(ids));
        for (uint32_t id : withheld)
            ASSERT_FALSE(DeferredInArchive(id)) << id;

        s_deferredRequests.clear();
        s_deferredHold = true;
        DnSetFileClient(&kDeferredClient);
        // The rig's event context, current from here on, runs the download too.
        PropContextSet(nullptr);
        rig = std::make_unique<CtlRig>();
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device here";
        MdlTexInit();
        CompositeInitialize();
        PregameSlotSession({kDeferredCharacter});
        PrefSetValue(UI_PREGAME_PREF_SCENE, 1);
        pregame = PregameSlotOpen(&shell, 0);
        s_deferredTicks = s_idleTicks = s_soundTicks = 0;
        FrameSubclass(pregame, DeferredTimerSpy, 0);
        rig->Step(0);
        ASSERT_NE(UiPregameGet(), nullptr);
    }
    void TearDown() override {
        if (rig && rig->Ready()) {
            PregameSlotClose(*rig, shell);
        }
        rig.reset();
        DnSetFileClient(nullptr);
        s_deferredHold = false;
        m_download.Stop();
        PregameSlotSessionClear();
        PrefFixture::TearDown();
    }

    UiPregame& P() { return *UiPregameGet(); }

    DnLoopback              m_download;
    std::unique_ptr<CtlRig> rig;
    FrameId                 shell = 0, pregame = 0;
};

}  // namespace

// The helm's files missing: the slot is deferred and the character stands in
// the starter outfit of its chapter, none of its own items on; the files are
// fetched by the screen's own request, and within a second of the last one's
// arrival the character wears its helm and armour and the poll has stopped.
TEST_F(PreSlotDeferredTest, MissingItemFilesShowTheStarterOutfitUntilTheyArrive) {
    const uint32_t helm  = ContentPlayerPartId(CONTENT_PLAYER_HELM, kDeferredProfession);
    const uint32_t chest = ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, kDeferredProfession);
    ASSERT_EQ(P().m_charSlots.Count() >= 1, true);
    const PregameCharSlot* slot = nullptr;
    for (const PregameCharSlot* s : P().m_charSlots)
        if (s->model)
            slot = s;
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(P().m_listDeferred.Count(), 1u) << "the slot waits for its files";
    // Asked for urgently (request flag 16), by the ids the composite data names.
    bool asked = false;
    for (const DeferredRequest& r : s_deferredRequests)
        asked |= (r.flags & FC_REQUEST_PRIORITY_MASK) == FC_PRIORITY_URGENT &&
                 std::find(r.ids.begin(), r.ids.end(), ContentFileIdOf(HelmFiles()[0])) != r.ids.end();
    EXPECT_TRUE(asked) << "the helm's geometry was not asked for urgently";
    DeferredRelease();
    EXPECT_FALSE(Wears(slot->model, helm));
    EXPECT_FALSE(Wears(slot->model, chest)) << "the starter outfit, not its own armour";
    // Whichever chapter's outfit it is, its chest is a starter chest.
    auto starterChestOn = [&] {
        for (uint32_t chapter = 1; chapter <= MISSION_CHAPTER_COUNT; ++chapter) {
            uint32_t value = 0;
            if (Wears(slot->model, ConstItemGetStarter(chapter, kDeferredProfession, 0, &value)))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(starterChestOn());

    // The files come from the peer as the screen asked; the rig's clock moves
    // 100 ms a step.
    // The helm's geometries and its texture; its half-resolution companion
    // is no file a character model needs.
    std::vector<uint32_t> files = HelmFiles();
    files.pop_back();
    uint32_t                    now     = 0;
    int64_t                     arrived = -1, worn = -1;
    for (uint32_t step = 0; step < 600 && worn < 0; ++step) {
        m_download.PumpOwn(false);
        // The file client's threads store what arrives: seen before or after a step.
        for (uint32_t pass = 0; pass < 2; ++pass) {
            if (arrived < 0 && std::all_of(files.begin(), files.end(), DeferredInArchive))
                arrived = now;
            if (!pass) {
                rig->Step(100);
                now += 100;
            }
        }
        if (Wears(slot->model, helm))
            worn = now;
        if (arrived < 0)
            OsSleep(10);
    }
    ASSERT_GE(arrived, 0) << "the helm's files never arrived";
    ASSERT_GE(worn, 0) << "the character never wore its helm";
    EXPECT_LE(worn - arrived, 1100) << "worn within a second of the arrival (and one step)";
    EXPECT_TRUE(Wears(slot->model, chest));
    EXPECT_FALSE(starterChestOn());
    EXPECT_EQ(P().m_listDeferred.Count(), 0u);
    EXPECT_GT(s_deferredTicks, 0u) << "the files were polled for";
    // The list empty, timer 1 stops: three more seconds bring no tick.
    const uint32_t ticks = s_deferredTicks;
    for (int i = 0; i < 30; ++i)
        rig->Step(100);
    EXPECT_EQ(s_deferredTicks, ticks) << "the poll went on with nothing to wait for";
    EXPECT_EQ(s_idleTicks, 0u);
}

// The late sound, which the file peer serves only on request: the screen
// asks for it (flags 0x11, urgent) when it opens, and its timer 2 looks each
// second while the file is missing; once it is in the archive the look
// that finds it (and plays it) is the last.
TEST_F(PreSlotDeferredTest, TheLateSoundIsAskedForAndLookedForEachSecondUntilItCame) {
    // Flags 0x11 reach the file client as an urgent request of the base id
    // (the cancelable bit keeps it in the controller's list).
    bool asked = false;
    for (const DeferredRequest& r : s_deferredRequests)
        asked |= (r.flags & FC_REQUEST_PRIORITY_MASK) == FC_PRIORITY_URGENT && r.ids.size() == 1 &&
                 r.ids[0] == UI_PREGAME_SOUND_LATE;
    EXPECT_TRUE(asked) << "the late sound was not asked for urgently";
    ASSERT_FALSE(DeferredInArchive(UI_PREGAME_SOUND_LATE));
    // Held back for three seconds: a look each second.
    const uint32_t before = s_soundTicks;
    for (int i = 0; i < 30; ++i)
        rig->Step(100);
    EXPECT_GE(s_soundTicks - before, 2u);
    EXPECT_LE(s_soundTicks - before, 4u);
    DeferredRelease();
    bool arrived = false;
    for (uint32_t step = 0; step < 600 && !arrived; ++step) {
        m_download.PumpOwn(false);
        rig->Step(100);
        arrived = DeferredInArchive(UI_PREGAME_SOUND_LATE);
        if (!arrived)
            OsSleep(10);
    }
    ASSERT_TRUE(arrived) << "the late sound never came";
    // One look may still find it missing and one finds it; then no more.
    for (int i = 0; i < 25; ++i)
        rig->Step(100);
    const uint32_t settled = s_soundTicks;
    for (int i = 0; i < 30; ++i)
        rig->Step(100);
    EXPECT_EQ(s_soundTicks, settled) << "timer 2 went on after the sound came";
}
