// The creation screen on the frame rig: which pages each state shows, the
// moves between states, the camera modes the tab bar asks of the pre-game
// frame, the mode options, the create request as the message layer packs it
// and the refusal; and the SlotOrder insertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/OsSync.h"
#include "Base/Rtl/File.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/Controls/GmCtlColorPick.h"
#include "Client/Ui/Game/Controls/GmCtlItemImage.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiIcon.h"
#include "Client/Ui/Store/UiCtlBtnNav.h"
#include "Client/Ui/UiNameCreator.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "Net/FileCli/FcApi.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgCodec.h"
#include "content/Content.h"
#include "peer/PeerCreate.h"
#include "support/ArchiveFiles.h"
#include "support/DnLoopback.h"
#include "support/DnPeerSet.h"
#include "support/PeerProcess.h"
#include "support/PregameSlots.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"

namespace {

struct CcNote {
    uint32_t id;
    uintptr_t value;
};

// What the pre-game frame was told of its new character: message 89 with
// the word, 90 with {item, equipment slot}.
struct CcModelNote {
    uint32_t msg, value, slot;
};
std::vector<CcModelNote>          g_ccModel;
std::vector<uint32_t>             g_ccCameraModes;
std::vector<CcNote>               g_ccNotes;
std::vector<std::vector<uint8_t>> g_ccSent;
CharCreateRecord                  g_ccRecord;

int32_t CcPregameStandIn(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == UI_PREGAME_MSG_CAMERA_MODE) {
        g_ccCameraModes.push_back(uint32_t(wparam));
        return 0;
    }
    if (hdr->msgId == UI_PREGAME_MSG_CREATION_APPEARANCE) {
        g_ccModel.push_back({hdr->msgId, uint32_t(wparam), 0});
        return 0;
    }
    if (hdr->msgId == UI_PREGAME_MSG_CREATION_SLOT) {
        const auto* rec = reinterpret_cast<const UiPregameSlotItem*>(wparam);
        g_ccModel.push_back({hdr->msgId, rec->item, rec->slot});
        return 0;
    }
    if (hdr->msgId == UI_PREGAME_MSG_CREATION_INDEX) {
        *reinterpret_cast<int32_t*>(wparam) = 2;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n->notifyId >= FRAME_NOTIFY_EX) {
            g_ccNotes.push_back({n->notifyId, n->wparam});
            if (n->notifyId == CHAR_CREATE_NOTIFY_CREATED && n->wparam)
                g_ccRecord = *reinterpret_cast<const CharCreateRecord*>(n->wparam);
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The play-change broadcasts the creation makes, their two words each.
std::vector<std::pair<uintptr_t, uintptr_t>> g_ccPlayChanges;
constexpr uint32_t                           CC_PLAY_CHANGE = 0x10000050;

int32_t CcPlayChangeListener(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, CC_PLAY_CHANGE);
    if (hdr->msgId == CC_PLAY_CHANGE && wparam) {
        const auto* w = reinterpret_cast<const uintptr_t*>(wparam);
        g_ccPlayChanges.emplace_back(w[0], w[1]);
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// A channel of the client's own handlers for the peer's answers:
// `registerMessages` puts a module's messages on `protocol`; each step the
// peer's encoder puts on the wire is decoded by them.
struct CcDecoder {
    CcDecoder(uint32_t protocol, void (*registerMessages)(uint32_t)) : m_protocol(protocol) {
        registerMessages(protocol);
        uint32_t maxRecv = 0;
        channel          = MsgChannelAcquire(protocol, nullptr, &maxRecv);
        record.resize(maxRecv);
        if (channel)
            MsgDecoderInit(&decoder, channel, record.data());
    }
    ~CcDecoder() {
        if (channel)
            MsgChannelRelease(channel);
        MsgChannelUnregister(m_protocol, nullptr);
    }
    CcDecoder(const CcDecoder&)            = delete;
    CcDecoder& operator=(const CcDecoder&) = delete;
    void Decode(const PeerStep& step) {
        const std::vector<uint8_t> wire = PeerScenarioWire(step.id, step.args);
        EXPECT_FALSE(wire.empty()) << step.id;
        EXPECT_TRUE(MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr)) << step.id;
    }

    MsgChannel*          channel = nullptr;
    std::vector<uint8_t> record;
    MsgDecoder           decoder{};

private:
    uint32_t m_protocol;
};

class CharCreateFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        g_ccCameraModes.clear();
        g_ccModel.clear();
        g_ccNotes.clear();
        g_ccSent.clear();
        GcGameSendSetTapForTest([](const void* msg, uint32_t bytes) {
            auto* p = static_cast<const uint8_t*>(msg);
            g_ccSent.emplace_back(p, p + bytes);
        });
        pregame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, CcPregameStandIn, 0, nullptr);
        FrameShow(pregame, 1);
    }
    void TearDown() override {
        FrameDestroy(pregame);
        rig.reset();
        // A creation that ends selects its character: that request waits for
        // a connection the rig never opens.
        GcTransDestroyAll();
        GcGameSendSetTapForTest(nullptr);
        PrefFixture::TearDown();
    }
    FrameId Open(bool pvp) {
        params[0] = pvp ? 1 : 0;
        params[1] = pregame;
        const FrameId f = FrameCreate(pregame, 0x80, 3, CharCreateProc, reinterpret_cast<uintptr_t>(params), nullptr);
        FrameShow(f, 1);
        rig->Step();
        return f;
    }
    static void Click(FrameId frame, uint32_t code) {
        FrameNotifyParent(FrameGetChild(frame, code), CTL_BTN_NOTIFY_CLICK, 0, 0);
    }
    static void ClickTab(FrameId frame, uint32_t state) {
        const FrameId  bar = FrameGetChild(frame, CHAR_CREATE_CHILD_STATE);
        const uint32_t mouse[7] = {0, 0, 0, 0, 0, 0, 0};
        // As the frame system tells a parent of a press on its child.
        FrameMsgNotify(FrameLookup(FrameGetChild(bar, state)), FRAME_NOTIFY_MOUSE_DOWN,
                       reinterpret_cast<uintptr_t>(mouse), 0);
    }
    // The codes of the pages that exist, and of those shown.
    static std::vector<uint32_t> Existing(FrameId frame, bool shownOnly) {
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code < CHAR_CREATE_PAGES; ++code)
            if (FrameId page = FrameGetChild(frame, code); page && (!shownOnly || FrameIsShown(page)))
                codes.push_back(code);
        return codes;
    }
    static std::u16string TypeName(FrameId frame, const char16_t name[]) {
        const FrameId page  = FrameGetChild(frame, CHAR_CREATE_CHILD_NAME);
        const FrameId entry = FrameGetChild(page, CHAR_CREATE_NAME_CHILD_ENTRY);
        CtlEditSetText(FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT), name);
        FrameNotifyParent(FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT), FRAME_NOTIFY_EX, 0, 0);
        return name;
    }

    std::unique_ptr<CtlRig> rig;
    FrameId                 pregame = 0;
    uintptr_t               params[2] = {};
};

TEST_F(CharCreateFrames, TheFirstStateShowsItsPagesOnly) {
    const FrameId f = Open(false);
    EXPECT_EQ(Existing(f, true), (std::vector<uint32_t>{3, 10, 11, 13, 15}));
    EXPECT_EQ(Existing(f, false), (std::vector<uint32_t>{3, 4, 10, 11, 13, 15})) << "the doll exists, hidden";
    const CrContext* c = CharCreateGetContext(f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->chapter, 3u) << "the chapter page chooses chapter 3";
    std::u16string title;
    CtlTextGetCodedText(FrameGetChild(f, CHAR_CREATE_CHILD_TITLE), &title);
    EXPECT_EQ(title, std::u16string(TextEncodeString(362)));
    FrameDestroy(f);
}

TEST_F(CharCreateFrames, PagesFollowTheStates) {
    const FrameId f = Open(false);
    const std::vector<std::vector<uint32_t>> shown = {
        {3, 10, 11, 13, 15}, {8, 10, 13, 14, 15}, {9, 10, 13, 14, 15},
        {0, 4, 10, 13, 14, 15}, {1, 4, 5, 10, 13, 14, 15}, {2, 4, 6, 7, 10, 12, 14, 15},
    };
    for (uint32_t state = 0; state < CREATE_STATES; ++state) {
        SCOPED_TRACE(testing::Message() << "state " << state);
        EXPECT_EQ(CharCreateGetContext(f)->state, state);
        EXPECT_EQ(Existing(f, true), shown[state]);
        if (state + 1 < CREATE_STATES)
            Click(f, CHAR_CREATE_CHILD_NEXT);
    }
    // The name state takes the keys at its entry's edit box, whose caret shows.
    const FrameId entry = FrameGetChild(FrameGetChild(f, CHAR_CREATE_CHILD_NAME), CHAR_CREATE_NAME_CHILD_ENTRY);
    EXPECT_EQ(FrameGetKeyFocus(), FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT));
    // Told that creation is done, the page has its box give up the keys.
    FrameSendMsg(FrameGetChild(f, CHAR_CREATE_CHILD_NAME), CHAR_CREATE_NAME_MSG_DONE, 0, 0);
    EXPECT_NE(FrameGetKeyFocus(), FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT));
    // Next in the last state does nothing; nor does a page's activation there.
    Click(f, CHAR_CREATE_CHILD_NEXT);
    EXPECT_EQ(CharCreateGetContext(f)->state, 5u);
    for (uint32_t state = 5; state > 0; --state)
        Click(f, CHAR_CREATE_CHILD_PREV);
    EXPECT_EQ(CharCreateGetContext(f)->state, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(f, CHAR_CREATE_CHILD_PREV))) << "no Back in the first state";
    // Nor does Back there do anything when it is pressed all the same.
    Click(f, CHAR_CREATE_CHILD_PREV);
    EXPECT_EQ(CharCreateGetContext(f)->state, 0u);
    EXPECT_EQ(Existing(f, true), shown[0]);
    // Create is disabled while the state is not ready.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_CREATE)));
    Click(f, CHAR_CREATE_CHILD_CANCEL);
    ASSERT_EQ(g_ccNotes.size(), 1u);
    EXPECT_EQ(g_ccNotes[0].id, uint32_t(CHAR_CREATE_NOTIFY_CANCELLED));
    uint32_t answer = 0;
    FrameSendMsg(f, UI_MSG_CHAR_CREATE_CANCELLED, reinterpret_cast<uintptr_t>(&answer), 0);
    EXPECT_EQ(answer, 1u);
    FrameDestroy(f);
}

TEST_F(CharCreateFrames, TabsSendCameraModesWithAndWithoutACloseUp) {
    const FrameId f = Open(false);
    ASSERT_FALSE(g_ccCameraModes.empty());
    EXPECT_EQ(g_ccCameraModes.back(), 0u);
    g_ccCameraModes.clear();
    const struct {
        uint32_t state, mode;
    } steps[] = {{1, 0}, {2, 0}, {0, 0}, {5, 3}, {0, 3}, {1, 3}, {3, 2}, {4, 1}, {2, 3}};
    for (const auto& s : steps) {
        ClickTab(f, s.state);
        EXPECT_EQ(CharCreateGetContext(f)->state, s.state);
        ASSERT_FALSE(g_ccCameraModes.empty());
        EXPECT_EQ(g_ccCameraModes.back(), s.mode) << "state " << s.state;
    }
    FrameDestroy(f);
}

// The screen with the content set's confirmation sound in the archive,
// played through OpenAL Soft's loopback device.
class CharCreateHeard : public CharCreateFrames {
protected:
    void SetUp() override {
        archive                = std::make_unique<MapArchive>(dir / "Kv.dat");
        const ContentFile* row = ContentFind(CHAR_CREATE_CONFIRM_SOUND);
        ASSERT_TRUE(row) << "the set has no confirmation sound";
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        ASSERT_NO_FATAL_FAILURE(archive->Write(CHAR_CREATE_CONFIRM_SOUND, 0, bytes));
        OpenALTestUseLoopback(true);
        sound = std::make_unique<SoundRig>(SoundRig::Start{[] {
            SoundSetDeviceSetting(SND_DEVICE_OPENAL);
            SoundLoadCategories(nullptr);
            SoundInit(1);
        }});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        CharCreateFrames::SetUp();
    }
    void TearDown() override {
        CharCreateFrames::TearDown();
        sound.reset();
        OpenALTestUseLoopback(false);
        archive.reset();
    }
    // The loudness of the next half second on the loopback device.
    double Heard() {
        constexpr uint32_t   kRate = 44100, kFrameMs = 100, samples = kRate * kFrameMs / 1000;
        std::vector<int16_t> pcm(2 * samples);
        double               sum = 0;
        for (uint32_t t = 0; t < 500; t += kFrameMs) {
            sound->Frame(kFrameMs);
            if (!OpenALTestRender(pcm.data(), samples))
                return -1;
            for (int16_t v : pcm)
                sum += double(v) * double(v);
        }
        SoundStopAll(0);
        sound->Frame(kFrameMs);
        return std::sqrt(sum / double(5 * pcm.size()));
    }

    TempFolder                  dir;
    std::unique_ptr<MapArchive> archive;
    std::unique_ptr<SoundRig>   sound;
};

// A left click on a state tab is confirmed by its sound, heard on the
// device; opening the screen and a click of another button are silent.
TEST_F(CharCreateHeard, ATabsClickPlaysTheConfirmationSound) {
    const FrameId f = Open(false);
    EXPECT_LT(Heard(), 5.0) << "the screen opened in silence";
    ClickTab(f, CREATE_STATE_NAME);
    EXPECT_EQ(CharCreateGetContext(f)->state, uint32_t(CREATE_STATE_NAME));
    EXPECT_GT(Heard(), 50.0) << "the tab's click was not heard";
    const FrameId  bar      = FrameGetChild(f, CHAR_CREATE_CHILD_STATE);
    const uint32_t right[7] = {1, 0, 0, 0, 0, 0, 0};
    FrameMsgNotify(FrameLookup(FrameGetChild(bar, 0)), FRAME_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(right),
                   0);
    EXPECT_EQ(CharCreateGetContext(f)->state, uint32_t(CREATE_STATE_NAME)) << "another button moves nothing";
    EXPECT_LT(Heard(), 5.0) << "and plays nothing";
    ClickTab(f, 0);
    EXPECT_GT(Heard(), 50.0) << "every tab's click is heard";
    FrameDestroy(f);
}

// The name page confirms each change of the name by the name sound, heard
// on the device: the name state stands silent while nothing changes, a name
// typed and the name erased again are each heard.
TEST_F(CharCreateHeard, EachChangeOfTheNamePlaysTheNameSound) {
    ASSERT_EQ(CHAR_CREATE_NAME_SOUND, CHAR_CREATE_CONFIRM_SOUND) << "the archive holds the one sound";
    const FrameId f = Open(false);
    for (uint32_t state = 0; state < CREATE_STATE_NAME; ++state)
        Click(f, CHAR_CREATE_CHILD_NEXT);
    ASSERT_EQ(CharCreateGetContext(f)->state, uint32_t(CREATE_STATE_NAME));
    Heard();  // the card pages' own choices on the way
    EXPECT_LT(Heard(), 5.0) << "the name state stands in silence";
    TypeName(f, u"Ayla");
    EXPECT_GT(Heard(), 50.0) << "the name typed was not heard";
    TypeName(f, u"");
    EXPECT_GT(Heard(), 50.0) << "the name erased was not heard";
    FrameDestroy(f);
}

// On the body state's colour page a colour pick is heard, and so is the
// head piece shown or hidden; a pick made outside the body state (the page
// stands hidden) is silent.
TEST_F(CharCreateHeard, AColourPickInTheBodyStateIsHeard) {
    const FrameId f = Open(false);
    ClickTab(f, CREATE_STATE_BODY);
    Heard();  // the tab's own sound
    const FrameId page = FrameGetChild(f, CHAR_CREATE_CHILD_ITEM_COLOR);
    ASSERT_TRUE(page && FrameIsShown(page));
    auto colours = [&](uint32_t slot) {
        return FrameGetChild(FrameGetChild(page, slot), CR_ITEM_COLOR_CHILD_COLORS);
    };
    ASSERT_TRUE(colours(2));
    EXPECT_LT(Heard(), 5.0) << "nothing picked yet";
    FrameSendMsg(colours(2), GM_CTL_COLOR_PICK_MSG_SELECT, 5, 0);
    EXPECT_EQ(CharCreateGetContext(f)->slotColor[2].color, CrColorOfIndex(5));
    EXPECT_GT(Heard(), 50.0) << "the colour pick was not heard";
    const FrameId check = FrameGetChild(FrameGetChild(page, 0), CR_ITEM_COLOR_CHILD_SHOW_HEAD);
    ASSERT_TRUE(check);
    const int32_t shown = CtlBtnIsChecked(check);
    CtlBtnClick(check);
    EXPECT_NE(CtlBtnIsChecked(check), shown);
    EXPECT_GT(Heard(), 50.0) << "the head piece's check was not heard";

    ClickTab(f, CREATE_STATE_APPEARANCE);
    Heard();
    ASSERT_FALSE(FrameIsShown(page));
    FrameSendMsg(colours(3), GM_CTL_COLOR_PICK_MSG_SELECT, 6, 0);
    EXPECT_EQ(CharCreateGetContext(f)->slotColor[3].color, CrColorOfIndex(6)) << "the pick is taken";
    EXPECT_LT(Heard(), 5.0) << "but not heard outside the body state";
    FrameDestroy(f);
}

TEST_F(CharCreateFrames, ModeOptionsByPvpChapterAndFeature) {
    CharCreateModeRow rows[3];
    EXPECT_EQ(CharCreateModeRows(true, 1, true, rows), 0u) << "a PvP character has none";
    ASSERT_EQ(CharCreateModeRows(false, 1, false, rows), 2u);
    EXPECT_EQ(rows[0].option, uint32_t(CREATE_OPTION_MODE_0));
    EXPECT_EQ(rows[1].option, uint32_t(CREATE_OPTION_MODE_2));
    EXPECT_EQ(rows[1].labelString, 79792u);
    ASSERT_EQ(CharCreateModeRows(false, 2, true, rows), 2u);
    EXPECT_EQ(rows[1].option, uint32_t(CREATE_OPTION_MODE_1));
    EXPECT_EQ(rows[1].icon, 1u);
    EXPECT_EQ(CharCreateModeRows(false, 3, false, rows), 1u);
    EXPECT_EQ(CharCreateRequestFlags(CREATE_OPTION_MODE_2), 1u);
    EXPECT_EQ(CharCreateRequestFlags(CREATE_OPTION_MODE_0), 2u);
    EXPECT_EQ(CharCreateRequestFlags(CREATE_OPTION_MODE_1 | CREATE_OPTION_PVP | CREATE_OPTION_HEAD_ITEM), 4u);

    // On the page: chapter 1 shows the third option; its tick sets the flag
    // and leaving chapter 1 takes both away.
    const FrameId f = Open(false);
    CrContext*    c = CharCreateGetContext(f);
    CrSetChapter(c, 1);
    CrProfessionReported(c, 1);
    ClickTab(f, CREATE_STATE_NAME);
    const FrameId modes = FrameGetChild(f, CHAR_CREATE_CHILD_MODES);
    ASSERT_TRUE(FrameGetChild(modes, 1));
    FrameNotifyParent(FrameGetChild(modes, 1), CTL_BTN_NOTIFY_CHECKED, 0, 0);
    EXPECT_TRUE(CrTestOptions(*c, CREATE_OPTION_MODE_2));
    EXPECT_TRUE(FrameGetChild(modes, 1)) << "the page's own change does not rebuild it";
    CrSetChapter(c, 2);
    EXPECT_FALSE(CrTestOptions(*c, CREATE_OPTION_MODE_2));
    EXPECT_TRUE(FrameGetChild(modes, 0));
    EXPECT_FALSE(FrameGetChild(modes, 1) && !FrameIsDestroying(FrameGetChild(modes, 1)));
    FrameDestroy(f);

    const FrameId pvp = Open(true);
    ClickTab(pvp, CREATE_STATE_NAME);
    EXPECT_FALSE(FrameGetChild(FrameGetChild(pvp, CHAR_CREATE_CHILD_MODES), 0));
    FrameDestroy(pvp);
}

TEST_F(CharCreateFrames, CreateSendsTheNameTheAppearanceAndTheFlags) {
    const FrameId f = Open(false);
    CrContext*    c = CharCreateGetContext(f);
    CrProfessionReported(c, 1);  // the chapter's request answered
    ClickTab(f, CREATE_STATE_NAME);
    CrSetOptions(c, CREATE_OPTION_MODE_0);
    g_ccSent.clear();
    TypeName(f, u"x");  // too short for the name rules
    rig->Step();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_CREATE)));
    Click(f, CHAR_CREATE_CHILD_CREATE);
    EXPECT_TRUE(g_ccSent.empty()) << "nothing is sent for a refused name";

    TypeName(f, u"Ayla Stormborn");
    rig->Step();
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_CREATE)));
    Click(f, CHAR_CREATE_CHILD_CREATE);
    ASSERT_EQ(g_ccSent.size(), 1u);
    const std::vector<uint8_t>& m = g_ccSent[0];
    ASSERT_EQ(m.size(), 56u);
    uint32_t id, word, zero, flags;
    std::memcpy(&id, m.data(), 4);
    std::memcpy(&word, m.data() + 44, 4);
    std::memcpy(&zero, m.data() + 48, 4);
    std::memcpy(&flags, m.data() + 52, 4);
    EXPECT_EQ(id, 139u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m.data() + 4)), u"Ayla Stormborn");
    EXPECT_EQ(word, CrGetAppearance(*c));
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(flags, 2u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_NAME))) << "pages disabled while requested";
    // No characters: SlotOrder is the new slot's byte alone.
    EXPECT_EQ(std::u16string(PrefGetString(1)), std::u16string(1, char16_t(3)));

    // The account has the name: the refusal names it, and editing goes on.
    const uintptr_t code = 25;
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_REFUSED, reinterpret_cast<uintptr_t>(&code), 0);
    rig->Step();
    const FrameId refusal = FrameGetChild(f, CHAR_CREATE_CHILD_REFUSAL);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_NAME)));
    // Its notification 8 asks again with the same request; 7 goes back to
    // editing.
    const std::vector<uint8_t> first = m;
    g_ccSent.clear();
    FrameNotifyParent(refusal, 8, 0, 0);
    ASSERT_EQ(g_ccSent.size(), 1u) << "asked again";
    EXPECT_EQ(g_ccSent[0], first);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_NAME)));
    FrameNotifyParent(refusal, 7, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_NAME))) << "editing again";
    EXPECT_EQ(g_ccSent.size(), 1u);
    FrameDestroy(refusal);

    // The longest name the request carries, 19 characters, goes whole with
    // its terminator after it.
    const std::u16string longest = u"Abcdefghi Jklmnopqr";
    ASSERT_EQ(longest.size(), 19u);
    g_ccSent.clear();
    TypeName(f, longest.c_str());
    rig->Step();
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_CREATE))) << "the rules take 19 characters";
    Click(f, CHAR_CREATE_CHILD_CREATE);
    ASSERT_EQ(g_ccSent.size(), 1u);
    ASSERT_EQ(g_ccSent[0].size(), 56u);
    std::u16string sent(19, u'\0');
    std::memcpy(sent.data(), g_ccSent[0].data() + 4, 38);
    EXPECT_EQ(sent, longest);
    EXPECT_EQ(g_ccSent[0][4 + 38] | g_ccSent[0][4 + 39], 0) << "the terminator";
    FrameDestroy(f);
}

// The peer's answers to the client's own create requests, put on the wire by
// the peer's encoder and decoded by the mission client's handlers.
TEST_F(CharCreateFrames, ThePeersAnswersReachTheScreen) {
    CcDecoder decoder(0x85, MissionCliRegisterMessages);
    ASSERT_TRUE(decoder.channel);
    auto answer = [&](const std::vector<uint8_t>& request) {
        std::vector<uint32_t> ids;
        for (const PeerStep& step : PeerCreateAnswer(request)) {
            decoder.Decode(step);
            ids.push_back(step.id);
        }
        rig->Step();
        return ids;
    };

    const FrameId f = Open(false);
    CrContext*    c = CharCreateGetContext(f);
    CrProfessionReported(c, 1);
    ClickTab(f, CREATE_STATE_NAME);
    g_ccSent.clear();
    TypeName(f, PEER_CREATE_TAKEN_NAME);
    rig->Step();
    Click(f, CHAR_CREATE_CHILD_CREATE);
    ASSERT_EQ(g_ccSent.size(), 1u);
    EXPECT_EQ(answer(g_ccSent[0]), (std::vector<uint32_t>{395}));
    const FrameId refusal = FrameGetChild(f, CHAR_CREATE_CHILD_REFUSAL);
    ASSERT_TRUE(refusal) << "the refusal shows";
    // In the system's own words (string 1273 of the set's English file) with the name.
    std::u16string said;
    for (int i = 0; i < 20 && said.empty(); ++i) {
        rig->Step();
        CtlTextGetDecodedText(FrameGetChild(FrameGetChild(refusal, 0), DLG_MSG_CODE_TEXT), &said);
    }
    EXPECT_EQ(said.rfind(u"The name " PEER_CREATE_TAKEN_NAME u" is already taken.", 0), 0u)
        << std::string(said.begin(), said.end());
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(f, CHAR_CREATE_CHILD_NAME)));
    FrameDestroy(FrameGetChild(f, CHAR_CREATE_CHILD_REFUSAL));

    g_ccSent.clear();
    TypeName(f, u"Mira Oakheart");
    rig->Step();
    Click(f, CHAR_CREATE_CHILD_CREATE);
    ASSERT_EQ(g_ccSent.size(), 1u);
    g_ccPlayChanges.clear();
    const FrameId listener = FrameCreate(0, 0, 40, CcPlayChangeListener, 0, nullptr);
    EXPECT_EQ(answer(g_ccSent[0]), (std::vector<uint32_t>{392}));
    FrameDestroy(listener);
    EXPECT_EQ(std::u16string(PrefGetString(2)), u"Mira Oakheart");
    EXPECT_TRUE(FrameGetChild(f, CHAR_CREATE_CHILD_NET_WAIT));
    EXPECT_EQ(g_ccPlayChanges, (std::vector<std::pair<uintptr_t, uintptr_t>>{{0, 0}})) << "one play change {0, 0}";
    uint32_t selecting = 0;
    FrameSendMsg(f, UI_MSG_CHAR_CREATE_SELECTING, reinterpret_cast<uintptr_t>(&selecting), 0);
    EXPECT_EQ(selecting, 1u);
    EXPECT_TRUE(c->created);

    // The account's selection answers: the shell gets the record.
    const uint32_t      result = 0;
    const FrameMsgPosted posted{GC_RECORD_CHARACTER_SELECT, 0, 4, reinterpret_cast<const uint8_t*>(&result)};
    FrameMsgSend(FrameLookup(f), FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
    ASSERT_FALSE(g_ccNotes.empty());
    EXPECT_EQ(g_ccNotes.back().id, uint32_t(CHAR_CREATE_NOTIFY_CREATED));
    EXPECT_EQ(std::u16string(g_ccRecord.name), u"Mira Oakheart");
    EXPECT_EQ(g_ccRecord.value, PEER_CREATE_VALUE);
    const std::vector<uint8_t> id = PeerCreateCharacterId(), summary = PeerCreateSummary();
    EXPECT_EQ(std::memcmp(g_ccRecord.block, id.data(), 16), 0);
    ASSERT_EQ(g_ccRecord.summaryBytes, summary.size());
    EXPECT_EQ(std::memcmp(g_ccRecord.summary, summary.data(), summary.size()), 0);
    FrameDestroy(f);
}

// The content set's composite data, parsed as the program parses it: the
// peer's pieces are composite items, made of the files their records name.
bool CcLoadCompositeData() {
    const ContentFile* row = ContentFind(CONST_COMPOSITE_DATA_FILE);
    if (!row)
        return false;
    ContentBytes bytes;
    ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
    return CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
}

// A composite piece's files.
std::set<uint32_t> CcPieceFiles(ItemId item) {
    std::vector<uint32_t> files;
    const uint32_t        composite = ItemCliGetData(item)->fileId;
    CompositeGetManifest(1, &composite, &files);
    return {files.begin(), files.end()};
}

// The creation game against the peer's scenario, for the colour page and the
// model link: the peer's item messages decoded by the item client, the
// agent's profession handed to the screen; every request the screen sent
// answered by the peer's own reading of it.
class CharCreateOutfit : public CharCreateFrames {
protected:
    void SetUp() override {
        CharCreateFrames::SetUp();
        // The page stands where its forms put it and draws its pieces'
        // icons, which look for their files in the archive.
        ASSERT_TRUE(CtlRigLoadForms(rig->folder));
        if (!FileArchiveHasDefault()) {
            archive = ArchiveOpenDefault(rig->folder.PathW("Kv.dat"), rig->context->prop);
            ASSERT_TRUE(archive);
        }
        ASSERT_NO_FATAL_FAILURE(BeforeOpen());
        CrContextSetClockForTest([] { return s_now; });
        ItemCliReset();
        decoder = std::make_unique<CcDecoder>(0x86, ItemCliRegisterMessages);
        ASSERT_TRUE(decoder->channel);
        Feed(PeerCreateGameSteps());
        ASSERT_TRUE(ItemCliHasInventory());
        f = Open(false);
        c = CharCreateGetContext(f);
        ASSERT_FALSE(g_ccSent.empty()) << "the chapter page's profession request";
        AnswerAll();
    }
    void TearDown() override {
        if (f)
            FrameDestroy(f);
        decoder.reset();
        UiIconClearCaches();  // the pieces' icons, made on this rig's device
        CrArtSetProbeForTest(nullptr);
        CrContextSetClockForTest(nullptr);
        ItemCliReset();
        CompositeDataFree();
        if (archive)
            ArchiveCloseDefault(archive, rig->context->prop);
        CharCreateFrames::TearDown();
    }
    // With the archive and the rig in place, before the screen opens.
    virtual void BeforeOpen() { ASSERT_TRUE(CcLoadCompositeData()); }
    void Feed(const std::vector<PeerStep>& steps) {
        for (const PeerStep& step : steps) {
            if (step.kind != PeerStep::SEND)
                continue;
            if (step.id == 183) {
                if (c)
                    CrProfessionReported(c, step.args[1].number);
                continue;
            }
            const uint32_t items[] = {324, 319, 350, 352, 318, 349, 347};
            if (std::find(std::begin(items), std::end(items), step.id) != std::end(items))
                decoder->Decode(step);  // not the game's start nor the agent
        }
        rig->Step();
    }
    void AnswerAll() {
        for (size_t i = 0; i < g_ccSent.size(); ++i)
            Feed(PeerCreateGameAnswer(g_ccSent[i]));
        g_ccSent.clear();
    }
    // After the throttle's wait, the pending colour request goes out and is answered.
    void SendAndAnswer() {
        s_now += 1000;
        CrTick(c);
        AnswerAll();
    }
    // The last item the pre-game frame's character was given in an
    // equipment slot since note `from` (-1: none).
    static int64_t Given(uint32_t equip, size_t from = 0) {
        int64_t item = -1;
        for (size_t i = from; i < g_ccModel.size(); ++i)
            if (g_ccModel[i].msg == UI_PREGAME_MSG_CREATION_SLOT && g_ccModel[i].slot == equip)
                item = g_ccModel[i].value;
        return item;
    }
    // The screen's colour page, shown by the body state where its form puts it.
    FrameId OpenColourPage() {
        rig->Step();
        page = FrameGetChild(f, CHAR_CREATE_CHILD_ITEM_COLOR);
        return page && FrameIsShown(page) ? page : 0;
    }
    FrameId Picker(uint32_t slot) const { return FrameGetChild(page, slot); }
    FrameId Colours(uint32_t slot) const { return FrameGetChild(Picker(slot), CR_ITEM_COLOR_CHILD_COLORS); }
    static int32_t IndexOf(uint32_t colour) {
        for (uint32_t i = 0; i < CR_COLORS; ++i)
            if (CrColorOfIndex(i) == colour)
                return int32_t(i);
        return -1;
    }

    static inline uint32_t      s_now = 100000;
    std::unique_ptr<CcDecoder> decoder;
    HArchive                   archive = nullptr;
    FrameId                    f = 0, page = 0;
    CrContext*                 c = nullptr;
};

// The creation game's answers to the screen's own profession and colour
// requests, put on the wire by the peer's encoder and decoded by the item
// client's handlers: the screen's slots take the pieces the peer puts on
// (their equipment slots as the item client holds them), nothing is awaited
// once every request is answered, and a colour change sent after its wait is
// awaited until its piece has changed in place.
TEST_F(CharCreateOutfit, TheCreationGamesOutfitAnswersReachTheScreen) {
    // Chapter 3's first profession.
    std::vector<uint32_t> worn(PEER_CREATE_EQUIP_SLOTS);
    for (const PeerCreateStarter& s : PeerCreateStarters(3, 1))
        worn[s.equipSlot] = s.file;
    uint32_t taken = 0, colourSlot = CR_SLOTS;
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) {
        const uint32_t equip = CrSlotEquipSlot(slot);
        if (equip >= PEER_CREATE_EQUIP_SLOTS || !worn[equip]) {
            EXPECT_EQ(c->slotItem[slot], 0u) << slot;
            continue;
        }
        uint32_t     active = 0;
        const ItemId item   = ItemCliGetEquippedItem(ItemCliGetPlayerInventoryId(), equip, &active);
        ASSERT_NE(item, 0u) << slot;
        EXPECT_EQ(ItemCliGetData(item)->fileId, worn[equip]) << slot;
        EXPECT_EQ(c->slotItem[slot], item) << "creation slot " << slot;
        taken += c->slotItem[slot] == item;
        colourSlot = slot;
    }
    EXPECT_GE(taken, 2u);
    EXPECT_EQ(c->awaitingSlots, 0u);
    EXPECT_FALSE(c->m_netRequestPending);

    // A colour after the wait: sent, awaited, then taken once the piece changed in place.
    ASSERT_LT(colourSlot, CR_SLOTS);
    s_now += 1000;
    // One the start's random colour is not (the same colour sends nothing).
    const uint32_t colour = CrColorOfIndex(c->slotColor[colourSlot].color == CrColorOfIndex(3) ? 4 : 3);
    CrSetSlotColor(c, colourSlot, colour);
    CrTick(c);
    ASSERT_EQ(g_ccSent.size(), 1u);
    EXPECT_TRUE(CrIsSlotAwaiting(*c, colourSlot));
    const ItemId piece = c->slotItem[colourSlot];
    AnswerAll();
    EXPECT_FALSE(CrIsSlotAwaiting(*c, colourSlot));
    EXPECT_EQ(c->slotItem[colourSlot], piece) << "the same piece, in place";
    EXPECT_EQ(ItemCliGetData(piece)->param16, colour);
    EXPECT_FALSE(c->m_netRequestPending);
}

// The model link on the creation screen: the pre-game frame hears the new
// character's word before any piece; each piece the item client holds goes
// on once the archive holds its file, except the held items and the head
// outside the body state. A piece whose file is missing is left off and its
// slot waits in the download indicator; on the first frame after the file
// arrives the piece goes on and the slot leaves the indicator.
std::set<uint32_t> g_ccMissingFiles;

TEST_F(CharCreateFrames, TheModelLinkDressesTheCharacterOnceItsArtIsThere) {
    ItemCliReset();
    CcDecoder decoder(0x86, ItemCliRegisterMessages);
    ASSERT_TRUE(decoder.channel);
    for (const PeerStep& step : PeerCreateGameSteps())
        if (step.kind == PeerStep::SEND && (step.id == 324 || step.id == 319 || step.id == 350 ||
                                            step.id == 352 || step.id == 318 || step.id == 349))
            decoder.Decode(step);
    ASSERT_TRUE(ItemCliHasInventory());
    // The worn pieces by equipment slot; one outside the held and head slots is held back.
    std::vector<ItemId> worn(CR_DOWNLOAD_SLOTS);
    uint32_t            heldBack = CR_DOWNLOAD_SLOTS;
    for (uint32_t equip = 0; equip < CR_DOWNLOAD_SLOTS; ++equip) {
        uint32_t active = 0;
        const ItemId item = ItemCliGetEquippedItem(ItemCliGetPlayerInventoryId(), equip, &active);
        worn[equip]       = active ? item : 0;
        if (worn[equip] && equip >= 2 && equip != 4 && heldBack == CR_DOWNLOAD_SLOTS)
            heldBack = equip;
    }
    ASSERT_LT(heldBack, CR_DOWNLOAD_SLOTS);
    ASSERT_TRUE(CcLoadCompositeData());
    g_ccMissingFiles = CcPieceFiles(worn[heldBack]);
    ASSERT_FALSE(g_ccMissingFiles.empty());
    CrArtSetProbeForTest([](uint32_t file) { return g_ccMissingFiles.count(file) == 0; });

    const FrameId f = Open(false);
    CrContext*    c = CharCreateGetContext(f);
    ASSERT_FALSE(g_ccModel.empty());
    EXPECT_EQ(g_ccModel[0].msg, UI_PREGAME_MSG_CREATION_APPEARANCE) << "the word comes first";
    uint32_t lastWord = 0;
    for (const CcModelNote& n : g_ccModel)
        if (n.msg == UI_PREGAME_MSG_CREATION_APPEARANCE)
            lastWord = n.value;
    EXPECT_EQ(lastWord, CrGetAppearance(*c)) << "the current word";
    // The last item each equipment slot was given.
    auto given = [&](uint32_t equip) {
        int64_t item = -1;
        for (const CcModelNote& n : g_ccModel)
            if (n.msg == UI_PREGAME_MSG_CREATION_SLOT && n.slot == equip)
                item = n.value;
        return item;
    };
    uint32_t dressed = 0;
    for (uint32_t equip = 0; equip < CR_DOWNLOAD_SLOTS; ++equip) {
        if (!worn[equip])
            continue;
        const bool on = equip != heldBack && equip >= 2 && equip != 4;
        EXPECT_EQ(given(equip), on ? int64_t(worn[equip]) : 0) << "equipment slot " << equip;
        dressed += on;
    }
    EXPECT_GE(dressed, 1u);
    const FrameId download = FrameGetChild(FrameGetChild(f, CHAR_CREATE_CHILD_DOLL), 0);
    EXPECT_EQ(CrDownloadWaiting(download), 1u << heldBack);

    rig->Step();
    EXPECT_EQ(given(heldBack), 0) << "still missing";
    g_ccMissingFiles.clear();
    rig->Step();
    EXPECT_EQ(given(heldBack), int64_t(worn[heldBack])) << "on once its file is there";
    EXPECT_EQ(CrDownloadWaiting(download), 0u);

    FrameDestroy(f);
    CrArtSetProbeForTest(nullptr);
    ItemCliReset();
    CompositeDataFree();
}

// The model link makes the new character's textures as fast as their files
// come: the graphics core's per-frame work limit is lifted while the link
// lives and is 60 units again once it goes.
TEST_F(CharCreateFrames, TheModelLinkLiftsTheTextureWorkLimitWhileItLives) {
    GrTextureLimitUpdates(true);
    ASSERT_EQ(GrTexture2dGetState().workBudget, 60u);
    const FrameId f = Open(false);
    ASSERT_NE(FrameGetChild(f, CHAR_CREATE_CHILD_DOLL), 0u);
    EXPECT_EQ(GrTexture2dGetState().workBudget, 0xFFFFFFFFu) << "lifted";
    rig->Step();
    EXPECT_EQ(GrTexture2dGetState().workBudget, 0xFFFFFFFFu) << "lifted for as long as the link lives";
    FrameDestroy(f);
    rig->Step();
    EXPECT_EQ(GrTexture2dGetState().workBudget, 60u) << "restored";
}

// The download indicator: icons line up after its text, 28 units apart, a
// newcomer at its place at once; the held items' slots have no icon. When
// one leaves, it fades out and the others slide to their new places over a
// second of frame time.
TEST_F(CharCreateFrames, DownloadIconsLineUpAndSlideTogether) {
    const FrameId d = FrameCreate(pregame, 0, 7, CrDownloadProc, 0, u"Download");
    FrameShow(d, 1);
    rig->Step();
    const float from = FrameGetPreferredSize(FrameGetChild(d, 0)).width + 4;
    const FrameRect box = FrameGetContentRect(d);
    auto x = [&](uint32_t equip) { return FrameGetContentRect(FrameGetChild(d, equip + 1)).left - box.left; };
    for (uint32_t equip : {1u, 3u, 5u, 6u, 3u})
        FrameSendMsg(d, CR_DOWNLOAD_MSG_MISSING, equip, 0);
    rig->Step(1);
    EXPECT_EQ(CrDownloadWaiting(d), (1u << 3) | (1u << 5) | (1u << 6)) << "slot 1 has no icon; 3 once";
    EXPECT_EQ(FrameGetChild(d, 2), 0u);
    EXPECT_NEAR(x(3), from, 0.01f);
    EXPECT_NEAR(x(5), from + 28, 0.01f);
    EXPECT_NEAR(x(6), from + 56, 0.01f);

    FrameSendMsg(d, CR_DOWNLOAD_MSG_ARRIVED, 3, 0);
    EXPECT_EQ(CrDownloadWaiting(d), (1u << 5) | (1u << 6));
    for (int i = 0; i < 5; ++i)
        rig->Step(100);
    EXPECT_NEAR(x(5), from + 14, 0.5f) << "half way after 0.5 s";
    EXPECT_NEAR(x(6), from + 42, 0.5f);
    for (int i = 0; i < 6; ++i)
        rig->Step(100);
    EXPECT_NEAR(FrameGetOpacity(FrameGetChild(d, 4)), 0, 1e-3f) << "the arrived slot's icon faded out";
    EXPECT_NEAR(x(5), from, 0.01f);
    EXPECT_NEAR(x(6), from + 28, 0.01f);
    FrameDestroy(d);
}

// The colour page in the body state: each of the five pickers shows its
// piece and marks its colour. A pick goes to the game server as 132 with
// the piece's equipment slot and the colour, as the peer reads it; the
// piece the peer dyes in place is put on the character again. A colour for
// the head piece while it is hidden shows it.
TEST_F(CharCreateOutfit, AColourPickDyesThePieceThroughTheServer) {
    CrArtSetProbeForTest([](uint32_t) { return true; });
    CrSetState(c, CREATE_STATE_BODY);
    ASSERT_NE(OpenColourPage(), 0u);
    uint32_t dyed = CR_SLOTS;
    for (uint32_t slot = 0; slot < 5; ++slot) {
        ASSERT_NE(Picker(slot), 0u) << slot;
        const FrameId icon = FrameGetChild(Picker(slot), CR_ITEM_COLOR_CHILD_ITEM_ICON);
        EXPECT_EQ(uint32_t(FrameSendMsg(icon, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0)), CrGetSlotDisplayItem(*c, slot)) << slot;
        EXPECT_EQ(FrameSendMsg(Colours(slot), GM_CTL_COLOR_PICK_MSG_SELECTED, 0, 0), IndexOf(c->slotColor[slot].color))
            << slot;
        if (slot != 0 && c->slotItem[slot] && dyed == CR_SLOTS)
            dyed = slot;
    }
    EXPECT_EQ(FrameGetChild(Picker(1), CR_ITEM_COLOR_CHILD_SHOW_HEAD), 0u) << "the head's picker alone has the check";
    ASSERT_LT(dyed, CR_SLOTS) << "the outfit has a piece below the head";

    const uint32_t equip = CrSlotEquipSlot(dyed);
    const ItemId   piece = c->slotItem[dyed];
    const int32_t  index = (IndexOf(c->slotColor[dyed].color) + 3) % int32_t(CR_COLORS);
    const size_t   from  = g_ccModel.size();
    // The start's colours went out already.
    const size_t before = PeerCreateColourChoices().size();
    FrameSendMsg(Colours(dyed), GM_CTL_COLOR_PICK_MSG_SELECT, uint32_t(index), 0);
    SendAndAnswer();
    const std::vector<PeerCreateColourChoice> got = PeerCreateColourChoices();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back().equipSlot, equip);
    EXPECT_EQ(got.back().colour, CrColorOfIndex(uint32_t(index)));
    EXPECT_EQ(ItemCliGetData(piece)->param16, CrColorOfIndex(uint32_t(index))) << "dyed in place by the peer";
    EXPECT_EQ(Given(equip, from), int64_t(piece)) << "the dyed piece put on again";

    // The head: hidden, then a colour picked for it.
    CrClearOptions(c, CREATE_OPTION_HEAD_ITEM);
    rig->Step();
    const FrameId check = FrameGetChild(Picker(0), CR_ITEM_COLOR_CHILD_SHOW_HEAD);
    ASSERT_NE(check, 0u);
    const int32_t head = (IndexOf(c->slotColor[0].color) + 1) % int32_t(CR_COLORS);
    FrameSendMsg(Colours(0), GM_CTL_COLOR_PICK_MSG_SELECT, uint32_t(head), 0);
    EXPECT_TRUE(CrTestOptions(*c, CREATE_OPTION_HEAD_ITEM)) << "a head colour shows the head piece";
    EXPECT_EQ(CtlBtnIsChecked(check), 1);
    SendAndAnswer();
    ASSERT_EQ(PeerCreateColourChoices().size(), before + 2);
    EXPECT_EQ(PeerCreateColourChoices().back().equipSlot, CrSlotEquipSlot(0));
    EXPECT_EQ(PeerCreateColourChoices().back().colour, CrColorOfIndex(uint32_t(head)));
}

// Helms of detail classes 6 and 9 take no dye: the head picker hides its
// colours and stands its check where the colours were (the no-colour form
// row); any other class, or a helm the server sent no detailed record of,
// offers them. The other pickers keep theirs whatever their piece's class.
TEST_F(CharCreateOutfit, AHelmOfClassSixOrNineOffersNoColours) {
    CrArtSetProbeForTest([](uint32_t) { return true; });
    CrSetState(c, CREATE_STATE_BODY);
    ASSERT_NE(OpenColourPage(), 0u);
    uint32_t below = CR_SLOTS;
    for (uint32_t slot = 1; slot < CR_SLOTS && below == CR_SLOTS; ++slot)
        if (c->slotItem[slot])
            below = slot;
    ASSERT_NE(c->slotItem[0], 0u) << "the outfit has a helm";
    ASSERT_LT(below, CR_SLOTS) << "and a piece below it";
    // The piece described again as the server would: the class byte, with or
    // without the detailed record that makes it the piece's detail class.
    auto describe = [](ItemId item, uint32_t classByte, bool detailed) {
        const ItemData d = *ItemCliGetData(item);
        ASSERT_TRUE(ItemCliItemDescribe({item, d.fileId, d.type, classByte, d.param16, 0, 0, d.flags, d.param32},
                                        nullptr));
        if (detailed) {
            ASSERT_TRUE(ItemCliItemSetDetail(item, 0, 1, TextEncodeString(385), 0, nullptr));
        }
    };
    // The check's place right of the piece's icon (64 wide), in the form's units.
    auto checkAt = [&] {
        const FrameRect icon  = FrameGetOuterRect(FrameGetChild(Picker(0), CR_ITEM_COLOR_CHILD_ITEM_ICON));
        const FrameRect check = FrameGetOuterRect(FrameGetChild(Picker(0), CR_ITEM_COLOR_CHILD_SHOW_HEAD));
        return (check.left - icon.left) * 64 / (icon.right - icon.left);
    };
    struct Case {
        const char* what;
        uint32_t    classByte;
        bool        detailed, colours;
    };
    const Case cases[] = {
        {"class 6", 6, true, false},         {"class 5", 5, true, true},
        {"class 9", 9, true, false},         {"class 7", 7, true, true},
        {"class 10", 10, true, true},        {"class 6 without a detailed record", 6, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        describe(c->slotItem[0], k.classByte, k.detailed);
        describe(c->slotItem[below], k.classByte, k.detailed);
        FrameBroadcastMsg(CREATE_MSG_SLOT_ITEM, 0, 0);
        FrameBroadcastMsg(CREATE_MSG_SLOT_ITEM, below, 0);
        FrameLayoutPass();
        rig->Step();
        EXPECT_EQ(FrameIsShown(Colours(0)) != 0, k.colours);
        EXPECT_NEAR(checkAt(), k.colours ? 136 - 8 : 84 - 8, 1) << "the check beside the colours, or where they were";
        EXPECT_NE(FrameIsShown(Colours(below)), 0) << "a piece below the head keeps its colours";
    }
}

// An item id the server never described is logged where it enters (the
// item client drops the message) and the character's slot stays empty: the
// model link is given no piece for it.
TEST_F(CharCreateOutfit, AnUnknownItemIsLoggedAndLeavesTheSlotEmpty) {
    CrArtSetProbeForTest([](uint32_t) { return true; });
    CrSetState(c, CREATE_STATE_BODY);
    rig->Step();
    uint32_t slot = CR_SLOTS;
    for (uint32_t s = 0; s < CR_SLOTS && slot == CR_SLOTS; ++s) {
        const uint32_t e = CrSlotEquipSlot(s);
        if (e < PEER_CREATE_EQUIP_SLOTS && e >= 2 && e != 4 && !CrGetSlotDisplayItem(*c, s))
            slot = s;
    }
    ASSERT_LT(slot, CR_SLOTS) << "the outfit leaves a slot empty";
    const uint32_t equip = CrSlotEquipSlot(slot);
    constexpr uint32_t kUnknown = 0x7777;
    ASSERT_FALSE(ItemCliItemFind(kUnknown));
    LogCapture log;
    const size_t from = g_ccModel.size();
    using A = PeerArg;
    Feed({PeerSend(318, {A::N(PEER_CREATE_INVENTORY), A::N(kUnknown), A::N(PEER_CREATE_EQUIP_BAG), A::N(equip)})});
    FrameBroadcastMsg(CREATE_MSG_SLOT_ITEM, slot, 0);
    EXPECT_TRUE(log.Has(u"item 30583 does not exist"));
    EXPECT_EQ(CrGetSlotDisplayItem(*c, slot), 0u);
    EXPECT_EQ(Given(equip, from), 0) << "the slot emptied";
}

// While the created character awaits its selection the model link asks for
// no art and puts on no piece that was waiting: the archive is not looked
// at, and a file that arrives meanwhile changes nothing.
std::set<uint32_t> g_ccHeld;
uint32_t           g_ccProbes = 0;

TEST_F(CharCreateOutfit, NothingIsAskedWhileTheCreatedCharacterAwaitsItsSelection) {
    CrSetState(c, CREATE_STATE_BODY);
    uint32_t slot = CR_SLOTS;
    for (uint32_t s = 1; s < CR_SLOTS && slot == CR_SLOTS; ++s)
        if (c->slotItem[s] && CrSlotEquipSlot(s) >= 2 && CrSlotEquipSlot(s) != 4)
            slot = s;
    ASSERT_LT(slot, CR_SLOTS);
    const uint32_t equip = CrSlotEquipSlot(slot);
    const ItemId   piece = c->slotItem[slot];
    g_ccHeld   = CcPieceFiles(piece);
    g_ccProbes = 0;
    CrArtSetProbeForTest([](uint32_t file) {
        ++g_ccProbes;
        return g_ccHeld.count(file) == 0;
    });
    FrameBroadcastMsg(CREATE_MSG_STATE, 0, 0);
    rig->Step();
    const FrameId download = FrameGetChild(FrameGetChild(f, CHAR_CREATE_CHILD_DOLL), 0);
    ASSERT_EQ(CrDownloadWaiting(download) >> equip & 1, 1u) << "held back";
    ASSERT_GT(g_ccProbes, 0u);

    // Created: the screen now waits for the account's select.
    const uintptr_t created[8] = {1, 2, 3, 4, reinterpret_cast<uintptr_t>(u"Made Name"), 7, 0, 0};
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_CREATED, reinterpret_cast<uintptr_t>(created), 0);
    ASSERT_EQ(FrameSendMsg(f, UI_MSG_CHAR_CREATE_SELECTING, 0, 0), 1);
    g_ccHeld.clear();
    const uint32_t probes = g_ccProbes;
    const size_t   from   = g_ccModel.size();
    for (int i = 0; i < 5; ++i)
        rig->Step(100);
    EXPECT_EQ(g_ccProbes, probes) << "the archive was asked";
    EXPECT_EQ(Given(equip, from), -1) << "the waiting piece was put on";
    EXPECT_EQ(CrDownloadWaiting(download) >> equip & 1, 1u);
    // A piece changed meanwhile is not looked for either: it stays off.
    CrArtSetProbeForTest([](uint32_t) {
        ++g_ccProbes;
        return true;
    });
    FrameBroadcastMsg(CREATE_MSG_SLOT_ITEM, slot, 0);
    rig->Step(100);
    EXPECT_EQ(g_ccProbes, probes) << "the archive was asked";
    EXPECT_EQ(Given(equip, from), 0);
}

// ---- The pieces' art from the file peer ----

// The file client's requests, held until the test lets them go on to the
// file peer (as a download still on its way): one piece's files at a time.
struct CcArtRequest {
    std::vector<uint32_t> ids;
    uint32_t              flags;
    bool                  sent;
};
std::vector<CcArtRequest> g_ccArtRequests;

uint32_t CcArtRequestProc(const uint32_t ids[], uint32_t count, uint32_t flags) {
    g_ccArtRequests.push_back({std::vector<uint32_t>(ids, ids + count), flags, false});
    return DN_TASK_NOT_STARTED;
}
const DnFileClient kCcArtClient = {nullptr,       nullptr,      FcPump,     CcArtRequestProc, FcRequestProgramFile,
                                   FcCancelTask,  FcGetState,   FcGetTaskState, FcGetProgress, FcSetMode};

// The held requests that name a file, sent on.
void CcArtLetThrough(uint32_t fileId) {
    for (CcArtRequest& r : g_ccArtRequests)
        if (!r.sent && std::find(r.ids.begin(), r.ids.end(), fileId) != r.ids.end()) {
            r.sent = true;
            FcRequest(r.ids.data(), uint32_t(r.ids.size()), r.flags);
        }
}

bool CcArtInArchive(uint32_t fileId) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, fileId, 0);
}

// The creation screen against the file peer (a process of its own serving
// the content set) through the real download controller, its archive
// holding the composite data and none of the pieces' files.
class CharCreateArtPeer : public CharCreateOutfit {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_set.Start());
        ASSERT_TRUE(m_download.Fetch({CONST_COMPOSITE_DATA_FILE}));
        g_ccArtRequests.clear();
        DnSetFileClient(&kCcArtClient);
        PropContextSet(nullptr);
        CharCreateOutfit::SetUp();
    }
    void BeforeOpen() override {
        MdlTexInit();
        CompositeInitialize();
    }
    void TearDown() override {
        if (f)
            FrameDestroy(f);
        f = 0;
        if (rig && rig->Ready()) {
            rig->Step(0);
            PregameSlotCompositesEnd();
            MdlTexShutdown();
        }
        CharCreateOutfit::TearDown();
        DnSetFileClient(nullptr);
        m_set.Stop();
    }
    // Frames of 100 ms with the download's turn before each.
    void Frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            m_download.PumpOwn(false);
            rig->Step(100);
        }
    }
    // The files the model link asked for, in the order asked.
    static std::vector<uint32_t> Asked() {
        std::vector<uint32_t> ids;
        for (const CcArtRequest& r : g_ccArtRequests)
            for (uint32_t id : r.ids)
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
        return ids;
    }

    DnPeerSet   m_set;
    DnLoopback& m_download = m_set.download;
};

// The pieces' files held back: each piece is left off, its slot's icon
// shows. One piece's files let through: once the archive holds them the
// piece goes on, its icon fades out over half a second and the icons after
// it slide to their new places over a second; the others stay off until
// their files come too.
TEST_F(CharCreateArtPeer, APieceHeldBackGoesOnWhenItsFilesArrive) {
    CrSetOptions(c, CREATE_OPTION_HEAD_ITEM);  // the helm shows too
    CrSetState(c, CREATE_STATE_BODY);
    Frames(2);
    const FrameId  download = FrameGetChild(FrameGetChild(f, CHAR_CREATE_CHILD_DOLL), 0);
    const FrameRect box     = FrameGetContentRect(download);
    auto x = [&](uint32_t equip) { return FrameGetContentRect(FrameGetChild(download, equip + 1)).left - box.left; };
    auto worn = [&](uint32_t equip) {
        uint32_t active = 0;
        return ItemCliGetEquippedItem(ItemCliGetPlayerInventoryId(), equip, &active);
    };
    const uint32_t waiting = CrDownloadWaiting(download);
    ASSERT_GE(__builtin_popcount(waiting), 2) << "two pieces or more wait for their files";
    // The first icon's piece is let through: every other icon slides.
    uint32_t first = CR_DOWNLOAD_SLOTS;
    for (uint32_t e = 0; e < CR_DOWNLOAD_SLOTS; ++e)
        if (waiting >> e & 1) {
            ASSERT_NE(worn(e), 0u) << e;
            EXPECT_EQ(Given(e), 0) << "equipment slot " << e << " is left off";
            if (first == CR_DOWNLOAD_SLOTS || x(e) < x(first))
                first = e;
        }
    ASSERT_LT(first, CR_DOWNLOAD_SLOTS);
    const ItemId piece = worn(first);
    const uint32_t composite = ItemCliGetData(piece)->fileId;
    std::vector<uint32_t> files;
    CompositeGetManifest(1, &composite, &files);
    ASSERT_FALSE(files.empty()) << "a composite piece";
    // All of them looked for before any is let through: a request sent on
    // brings its file's dependencies too, which may be the piece's other
    // files, on the download's own thread.
    for (uint32_t file : files)
        ASSERT_FALSE(CcArtInArchive(file)) << file;
    for (uint32_t file : files)
        CcArtLetThrough(file);
    std::map<uint32_t, float> before;
    for (uint32_t e = 0; e < CR_DOWNLOAD_SLOTS; ++e)
        if (e != first && (waiting >> e & 1))
            before[e] = x(e);
    const FrameId icon = FrameGetChild(download, first + 1);

    // Frames until the piece is on; never before the archive holds its files.
    auto all = [&] { return std::all_of(files.begin(), files.end(), CcArtInArchive); };
    bool on = false;
    for (uint32_t i = 0; i < 600 && !on; ++i) {
        m_download.PumpOwn(false);
        const bool arrived = all();
        rig->Step(100);
        on = Given(first) == int64_t(piece);
        ASSERT_TRUE(!on || arrived || all()) << "put on before its files came";
        if (!on)
            OsSleep(10);
    }
    ASSERT_TRUE(on) << "the piece never went on";
    EXPECT_EQ(CrDownloadWaiting(download), waiting & ~(1u << first));
    // Half a second on: its icon half faded or more, the others half way (a
    // frame either side) to 28 units further left.
    Frames(4);
    EXPECT_LT(FrameGetOpacity(icon), 0.75f);
    for (const auto& [e, was] : before) {
        EXPECT_LT(x(e), was - 14 + 3) << "equipment slot " << e << " half way";
        EXPECT_GT(x(e), was - 14 - 3) << "equipment slot " << e << " half way";
    }
    Frames(7);
    EXPECT_NEAR(FrameGetOpacity(icon), 0, 1e-3f) << "faded out";
    for (const auto& [e, was] : before) {
        EXPECT_NEAR(x(e), was - 28, 0.01f) << "equipment slot " << e << " at its new place";
        EXPECT_EQ(Given(e), 0) << "equipment slot " << e << " still waits";
    }

    // The rest let through: every piece on, the indicator empty.
    for (uint32_t id : Asked())
        CcArtLetThrough(id);
    for (uint32_t i = 0; i < 600 && CrDownloadWaiting(download); ++i) {
        Frames(1);
        OsSleep(10);
    }
    EXPECT_EQ(CrDownloadWaiting(download), 0u);
    for (const auto& [e, was] : before)
        EXPECT_EQ(Given(e), int64_t(worn(e))) << "equipment slot " << e;
}

// What the server reports is checked before the creation state takes it: a
// profession outside 1..10 would index past the appearance words, and a
// summary longer than the record holds is not copied.
TEST_F(CharCreateFrames, OutOfRangeServerValuesAreRefused) {
    const FrameId f = Open(false);
    CrContext*    c = CharCreateGetContext(f);
    const struct {
        uint32_t primary, profession;
    } reports[] = {{4, 4}, {11, 4}, {0, 4}, {0xFFFFFFFF, 4}, {10, 10}};
    for (const auto& r : reports) {
        const CharUiProfession msg{CharCliAgentGetControlled(), r.primary, 0};
        FrameBroadcastMsg(CHAR_UI_PROFESSION, reinterpret_cast<uintptr_t>(&msg), 0);
        EXPECT_EQ(c->profession, r.profession) << r.primary;
    }
    const CharUiProfession other{CharCliAgentGetControlled() + 1, 2, 0};
    FrameBroadcastMsg(CHAR_UI_PROFESSION, reinterpret_cast<uintptr_t>(&other), 0);
    EXPECT_EQ(c->profession, 10u) << "another agent's profession";

    std::vector<uint8_t> longSummary(1024, 0x5A);
    const uintptr_t created[8] = {1, 2, 3, 4, reinterpret_cast<uintptr_t>(u"Long Summary"), 7, 1024,
                                  reinterpret_cast<uintptr_t>(longSummary.data())};
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_CREATED, reinterpret_cast<uintptr_t>(created), 0);
    const uint32_t       result = 0;
    const FrameMsgPosted posted{GC_RECORD_CHARACTER_SELECT, 0, 4, reinterpret_cast<const uint8_t*>(&result)};
    FrameMsgSend(FrameLookup(f), FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
    ASSERT_FALSE(g_ccNotes.empty());
    EXPECT_EQ(g_ccNotes.back().id, uint32_t(CHAR_CREATE_NOTIFY_CREATED));
    EXPECT_EQ(std::u16string(g_ccRecord.name), u"Long Summary");
    EXPECT_LE(g_ccRecord.summaryBytes, NET_CHARACTER_SUMMARY_MAX) << "the listed summary, none here";
    FrameDestroy(f);
}

TEST(CharCreateSlotOrder, TheNewSlotByteGoesWhereItsNameSorts) {
    auto summary = [](const char16_t* name, uint32_t status = 0) {
        GcCharacterSummary s{};
        s.status = status;
        std::u16string n(name);
        std::copy(n.begin(), n.end(), s.name);
        return s;
    };
    auto bytes = [](const TArray<char16_t>& text) {
        std::vector<uint8_t> b;
        for (uint32_t k = 0; k < text.Count() && text[k]; ++k) {
            b.push_back(uint8_t(text[k]));
            b.push_back(uint8_t(text[k] >> 8));
        }
        while (!b.empty() && !b.back())
            b.pop_back();
        return b;
    };
    TArray<char16_t> out;
    CharCreateSlotOrderInsert(u"", nullptr, 0, u"Zed", 4, &out);
    EXPECT_EQ(bytes(out), (std::vector<uint8_t>{5}));

    // Bytes 1, 3, 2 for Bea, Cid, Dot (name order); list order is not name order.
    const GcCharacterSummary list[] = {summary(u"Dot"), summary(u"Bea"), summary(u"Gone", 3600), summary(u"Cid")};
    const char16_t           old[]  = {char16_t(1 | 3 << 8), char16_t(2), 0};
    const struct {
        const char16_t*      name;
        std::vector<uint8_t> want;
    } cases[] = {
        {u"Zed", {1, 3, 2, 8}},  // after every other: appended
        {u"Abe", {8, 1, 3, 2}},
        {u"Cat", {1, 8, 3, 2}},
        {u"Cid", {1, 3, 8, 2}},  // equal is not greater
        {u"bea", {1, 3, 2, 8}},  // code units: lower case sorts after
    };
    for (const auto& k : cases) {
        CharCreateSlotOrderInsert(old, list, 4, k.name, 7, &out);
        EXPECT_EQ(bytes(out), k.want) << std::string(k.name, k.name + 3);
    }

    // 300 listed characters: 254 old bytes are kept and the terminator stays.
    std::vector<GcCharacterSummary> many;
    for (uint32_t i = 0; i < 300; ++i) {
        char16_t n[4] = {char16_t(u'A' + i / 26 / 26 % 26), char16_t(u'A' + i / 26 % 26), char16_t(u'A' + i % 26), 0};
        many.push_back(summary(n));
    }
    std::vector<char16_t> full(128, char16_t(0x0909));
    full.push_back(0);
    CharCreateSlotOrderInsert(full.data(), many.data(), uint32_t(many.size()), u"ZZZ", 1, &out);
    const std::vector<uint8_t> b = bytes(out);
    ASSERT_EQ(b.size(), 255u);
    EXPECT_EQ(b.back(), 2u);
    EXPECT_EQ(out[out.Count() - 1], 0);
}

TEST_F(CharCreateFrames, NextAndBackClassesGiveStylesAndTexts) {
    const struct {
        FrameProc proc;
        uint32_t  style, text;
    } cases[] = {{UiCtlBtnNext, 0x44000, 28}, {UiCtlBtnBack, 0x42000, 27}};
    for (const auto& k : cases) {
        uint32_t               style = 0;
        FrameProc              base  = nullptr;
        uint32_t               flags = 0;
        uintptr_t              param = 0;
        FrameClassCreateParams p{0, &style, 0, &base, &flags, &param};
        FrameMsgHdr            hdr{};
        hdr.msgId = FRAME_MSG_CLASS_CREATE;
        k.proc(&hdr, reinterpret_cast<uintptr_t>(&p), 0);
        EXPECT_EQ(style, k.style);
        EXPECT_TRUE(base != nullptr);
        ASSERT_TRUE(param);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(param)), std::u16string(TextEncodeString(k.text)));
    }
}

// The card pages: each offers its cards with the first choice selected, and
// a card chosen from the carousel (as its notification 8 {activated, index})
// sets the choice, an activated one also moves the screen on.
// The profession page's description and name stand in the game's framed
// panel: each answers the panel's insets {6, 4, 6, 4}, where a plain text
// has none.
TEST_F(CharCreateFrames, TheProfessionTextsStandInThePanel) {
    const FrameId f = Open(false);
    CrSetState(CharCreateGetContext(f), CREATE_STATE_PROFESSION);
    rig->Step();
    const FrameId page = FrameGetChild(f, CHAR_CREATE_CHILD_PROFESSION);
    ASSERT_TRUE(page);
    for (uint32_t code : {1u, 2u}) {
        const FrameRect in = FrameGetInsets(FrameGetChild(page, code));
        EXPECT_EQ(in.left, 6) << code;
        EXPECT_EQ(in.top, 4) << code;
        EXPECT_EQ(in.right, 6) << code;
        EXPECT_EQ(in.bottom, 4) << code;
    }
    const FrameId plain = FrameCreate(page, 0x24000, 9, CtlTextProc, 0, nullptr);
    const FrameRect none = FrameGetInsets(plain);
    EXPECT_EQ(none.left + none.top + none.right + none.bottom, 0) << "the panel's insets come from the panel";
    FrameDestroy(f);
}

TEST_F(CharCreateFrames, CardPagesOfferTheirChoicesAndTakeTheChosenCard) {
    const uint32_t before = UiCardSelectLiveCards();
    const FrameId  f      = Open(false);
    CrContext*     c      = CharCreateGetContext(f);
    ASSERT_TRUE(c);
    const auto carousel = [&](uint32_t page) {
        return FrameGetChild(FrameGetChild(f, page), CHAR_CREATE_CAROUSEL);
    };
    const auto selected = [&](uint32_t page) {
        int32_t index = -7;
        FrameSendMsg(carousel(page), UI_CARD_SELECT_MSG_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
        return index;
    };
    const auto choose = [&](uint32_t page, bool activated, uint32_t index) {
        FrameNotifyParent(carousel(page), UI_CARD_NOTIFY_SELECTED, activated ? 1 : 0, index);
    };
    EXPECT_EQ(UiCardSelectLiveCards() - before, 3u) << "three chapters";
    EXPECT_EQ(selected(CHAR_CREATE_CHILD_CHAPTER), 2) << "chapter 3's card";
    choose(CHAR_CREATE_CHILD_CHAPTER, false, 0);
    EXPECT_EQ(c->chapter, 1u);
    EXPECT_EQ(c->state, 0u) << "a selection alone stays";
    choose(CHAR_CREATE_CHILD_CHAPTER, false, 7);
    EXPECT_EQ(c->chapter, 1u) << "a card past the row is ignored";
    choose(CHAR_CREATE_CHILD_CHAPTER, true, 1);
    EXPECT_EQ(c->chapter, 2u);
    EXPECT_EQ(c->state, 1u) << "an activated card moves on";

    // Chapter 2 offers professions 1-8; chapter 1 six, and the cards follow a change.
    EXPECT_EQ(UiCardSelectLiveCards() - before, 3u + 8u);
    EXPECT_EQ(selected(CHAR_CREATE_CHILD_PROFESSION), 0);
    choose(CHAR_CREATE_CHILD_PROFESSION, false, 6);
    EXPECT_EQ(c->deferredProfession, 7u) << "the chapter's request is still unanswered";
    CrSetChapter(c, 1);
    EXPECT_EQ(UiCardSelectLiveCards() - before, 3u + 6u);
    CrSetChapter(c, 3);
    EXPECT_EQ(UiCardSelectLiveCards() - before, 3u + 8u);
    choose(CHAR_CREATE_CHILD_PROFESSION, false, 7);
    EXPECT_EQ(c->deferredProfession, 10u) << "chapter 3's eighth card is profession 10";
    choose(CHAR_CREATE_CHILD_PROFESSION, true, 0);
    EXPECT_EQ(c->state, 2u);

    // The profession's name line shows for Korean, Chinese and Japanese only.
    const FrameId nameLine = FrameGetChild(FrameGetChild(f, CHAR_CREATE_CHILD_PROFESSION), 2);
    ASSERT_TRUE(nameLine);
    EXPECT_FALSE(FrameIsShown(nameLine)) << "English";
    for (const auto& [language, shown] : {std::pair{1u, true}, std::pair{6u, true}, std::pair{7u, true},
                                          std::pair{8u, true}, std::pair{2u, false}, std::pair{0u, false}}) {
        rig->Language(language);
        EXPECT_EQ(FrameIsShown(nameLine), shown) << "language " << language;
    }

    // The sex page selects the current sex; the other card changes it.
    EXPECT_EQ(UiCardSelectLiveCards() - before, 3u + 8u + 2u);
    const uint32_t sex = c->sex;
    EXPECT_EQ(selected(CHAR_CREATE_CHILD_SEX), int32_t(sex));
    choose(CHAR_CREATE_CHILD_SEX, true, 1 - sex);
    EXPECT_EQ(c->sex, 1 - sex);
    EXPECT_EQ(c->state, 3u);
    FrameDestroy(f);
    EXPECT_EQ(UiCardSelectLiveCards(), before) << "the cards go with their pages";

    // The PvP/PvM choice: PvM selected; an activated PvP card is chosen.
    const FrameId choice = FrameCreate(pregame, 0x80, 2, UiChCreatePvpProc, 0, nullptr);
    FrameShow(choice, 1);
    EXPECT_EQ(UiCardSelectLiveCards() - before, 2u);
    const FrameId cards = FrameGetChild(choice, CHAR_CREATE_PVP_CAROUSEL);
    int32_t       index = -7;
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
    EXPECT_EQ(index, 0);
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_SELECT, 1, 0);
    g_ccNotes.clear();
    FrameNotifyParent(cards, UI_CARD_NOTIFY_SELECTED, 1, 1);
    ASSERT_EQ(g_ccNotes.size(), 1u);
    EXPECT_EQ(g_ccNotes[0].id, 8u);
    EXPECT_EQ(g_ccNotes[0].value, 1u) << "PvP";
    FrameDestroy(choice);
}

}  // namespace
