// Every control of the engine created and destroyed at least 1,000 times
// (KV_SOAK=long: 10,000) in random trees under dialogs and plain frames, fed
// random operations, input, language changes and draws on llvmpipe, with
// parents that destroy a notifying child or its siblings from inside the
// notification. Under AddressSanitizer a message to a dead control object or
// a leaked one fails the run.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "content/ContentUiArt.h"
#include "support/CtlRig.h"
#include "support/Soak.h"

namespace {

// The fixed seed gives the same run of numbers in each run, so a failure can be repeated. The
// tree, the operations and the host procedure's dice all draw from this one generator, so an added
// or dropped pick shifts the choices that come after it.
std::mt19937 g_soakRng(106);

// Gives 0 to n - 1. n must not be 0, since the modulo would divide by zero; callers that pick from
// a list make sure it has an entry first.
uint32_t SoakPick(uint32_t n) {
    return uint32_t(g_soakRng() % n);
}

// A container that, now and then, destroys the child that notified it (or
// the whole container) from inside the notification.
int32_t SoakHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    // Ids below 7 go on to FrameDefProc untouched. From 7 up, one notification in twenty destroys
    // the sender, one in twenty destroys all children of the host, and the rest are swallowed. The
    // record behind w is not read again once a destroy has begun.
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && reinterpret_cast<const FrameNotifyRecord*>(w)->notifyId >= 7) {
        const uint32_t dice = SoakPick(20);
        if (dice == 0)
            FrameDestroy(reinterpret_cast<const FrameNotifyRecord*>(w)->childId);
        else if (dice == 1)
            FrameDestroyChildren(hdr->frameId);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

int32_t SoakDialogProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // Child notifications take the host's path, so dialogs destroy their children with the same
    // odds as plain hosts.
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY)
        return SoakHostProc(hdr, w, l);
    return FrameDefProc(hdr, w, l);
}

// Routes one event as if it came from outside. EvtMsg needs a place for the consumed count, so a
// local serves; the count is not read back, because it makes no difference here whether a frame
// took the input.
void SoakInput(EvtId id, const void* data, uint32_t bytes) {
    uint32_t consumed = 0;
    EvtMsg   msg{0, id, bytes, &consumed, nullptr};
    FrameRouteInput(msg, data);
}

// The picks in Tree and Operate use the literal sizes 5 and 11 of these two tables. An entry added
// without raising those numbers would not be drawn, and a class that is not drawn would keep Done
// false for good.
const FrameProc kSoakClasses[] = {CtlTextProc, CtlBtnProc, CtlImageListProc, CtlImgProc, CtlTextBtnProc};
const uint32_t  kSoakTexts[]   = {100320, 100321, 100322, 100323, 100324, 100325, 100326, 100327, 100328, 1, 1025};

class CtlSoakTest : public ::testing::Test {
protected:
    void Run() {
        CtlRig rig;
        ASSERT_TRUE(rig.Ready());
        const std::u16string atlas = rig.Art("Atlas.dds", 64, 32, [](uint32_t x, uint32_t y) {
            return ContentUiArtTexel(CONTENT_UI_ART_ATLAS, x, y);
        });
        // The 64 x 32 atlas cut into 16 x 16 cells gives 4 x 2 = 8 images, which is why image
        // indexes are picked with SoakPick(8).
        m_list     = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, atlas.c_str(), 8);
        m_material = FrameArtMaterial(atlas.c_str(), 0, 0);
        const uint32_t target = uint32_t(SoakRounds(1000, 10000));
        uint32_t       round  = 0;
        // The number of rounds is not fixed: the loop runs until the class with the fewest
        // creations reaches the target, so the other classes usually end above it.
        while (!Done(target)) {
            Tree();
            for (uint32_t i = 0; i < 12; ++i)
                Operate(rig);
            // Seven rounds in eight destroy their tree without this step, so controls also die
            // before it could reach them. Two of three steps are 16 long and the third is 700.
            if (++round % 8 == 0)
                rig.Step(SoakPick(3) ? 16 : 700);
            // The controls are left to go with their tops. The lists are then cleared, so the next
            // round does not operate on ids from this one.
            for (FrameId top : m_tops)
                if (FrameIsValid(top))
                    FrameDestroy(top);
            m_tops.clear();
            m_frames.clear();
        }
        // Operate may have left language 3 set, so it is put back. The material and the image list
        // are released last, after the frames that were given them are gone.
        rig.Language(0);
        rig.Step();
        HandleClose(HandleRecOf(m_material));
        FrameImageListDestroy(m_list);
        for (FrameProc p : kSoakClasses)
            EXPECT_GE(m_created[p], target);
        std::printf("controls created and destroyed in %u rounds: %u labels, %u buttons, %u image lists, %u images, "
                    "%u text buttons\n",
                    round, m_created[CtlTextProc], m_created[CtlBtnProc], m_created[CtlImageListProc],
                    m_created[CtlImgProc], m_created[CtlTextBtnProc]);
    }

private:
    // Indexing the map adds a zero count for a class not yet created, so the first call finds 0
    // and returns false.
    bool Done(uint32_t target) {
        for (FrameProc p : kSoakClasses)
            if (m_created[p] < target)
                return false;
        return true;
    }

    // A dialog or a plain host under the root, with up to ten controls
    // hanging from it and from each other.
    void Tree() {
        FrameId top = FrameCreate(0, 0, 1, SoakPick(2) ? SoakDialogProc : SoakHostProc, 0, nullptr);
        FrameSetRect(top, {float(SoakPick(600)), float(SoakPick(300))}, {600, 400});
        m_tops.push_back(top);
        // Each control that survives its creation joins this list, so a later one can hang from
        // the top or from any earlier control, in a chain of up to ten.
        std::vector<FrameId> parents{top};
        const uint32_t       n = 1 + SoakPick(10);
        for (uint32_t i = 0; i < n; ++i) {
            const FrameId   parent = parents[SoakPick(uint32_t(parents.size()))];
            // A host may have destroyed this parent while answering a notification from an earlier
            // creation. The slot is then skipped, and the tree gets fewer than n controls.
            if (!FrameIsValid(parent))
                continue;
            const FrameProc proc   = kSoakClasses[SoakPick(5)];
            uint32_t        style  = (SoakPick(2) ? CTL_STYLE_TAB_STOP : 0u) | (SoakPick(8) == 0 ? uint32_t(FRAME_STYLE_POPUP) : 0u);
            uintptr_t       create = 0;
            // Both records are declared outside the branches below because FrameCreate receives
            // their addresses; inside an if they would be gone before the call.
            CtlImageListImage image{m_list, int32_t(SoakPick(8))};
            CtlImgImage       img{m_material, {1, 1}, {0, 0}, {float(SoakPick(3) * 32), float(SoakPick(3) * 16)}};
            if (proc == CtlBtnProc) {
                const uint32_t kinds[] = {0, CTL_BTN_STYLE_CHECK, CTL_BTN_STYLE_RADIO, CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP,
                                          CTL_BTN_STYLE_ENTER, CTL_BTN_STYLE_ESCAPE | CTL_BTN_STYLE_CLICK_PRESS,
                                          CTL_BTN_STYLE_ENTER_PLAIN | CTL_BTN_STYLE_WIDTH_6};
                style |= kinds[SoakPick(7)];
            }
            if ((proc == CtlTextProc || proc == CtlBtnProc || proc == CtlTextBtnProc) && SoakPick(2))
                create = uintptr_t(TextEncodeString(kSoakTexts[SoakPick(11)]));
            if (proc == CtlTextProc && SoakPick(3) == 0)
                style |= CTLTEXT_STYLE_MODEL | 0x80000;
            if (proc == CtlImageListProc && SoakPick(2))
                create = uintptr_t(&image);
            if (proc == CtlImgProc) {
                create = SoakPick(4) ? uintptr_t(&img) : 0;
                style |= SoakPick(4) * 0x2000;
            }
            FrameId f = FrameCreate(parent, style, 10 + i, proc, create, nullptr);
            // Counted before the validity check: a parent can destroy a control during its
            // creation, and that one has lived and died too.
            ++m_created[proc];
            if (!FrameIsValid(f))
                continue;
            FrameSetRect(f, {float(SoakPick(500)), float(SoakPick(350))}, {float(20 + SoakPick(200)), float(20 + SoakPick(60))});
            m_frames.push_back({f, proc});
            parents.push_back(f);
        }
    }

    // One random operation on a live control, or input, or a language change.
    void Operate(CtlRig& rig) {
        // Of 16 values, 0 changes the language, 1 to 3 are mouse events, 4 is a key, 5 to 8 are
        // calls that suit any frame, and 9 to 15 fall through to the calls for the control's own
        // class.
        const uint32_t what = SoakPick(16);
        if (what == 0) {
            rig.Language(SoakPick(2) ? 3 : 0);
            return;
        }
        if (what <= 3) {
            const float   x = float(SoakPick(1280)), y = float(SoakPick(720));
            const uint32_t kinds[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP};
            const EvtId    id      = EvtId(kinds[what - 1]);
            // A release without a press before it is dropped. m_down outlives the round, so a
            // button pressed over one tree may be released over a later one.
            if (id == EVENT_MOUSE_UP && !m_down)
                return;
            m_down = id == EVENT_MOUSE_DOWN ? true : id == EVENT_MOUSE_UP ? false : m_down;
            // Positions are sent as fractions of a 1280 x 720 screen: x = 640 becomes 0.5.
            EvtOsMouseData d{id == EVENT_MOUSE_MOVE ? EVT_OS_NO_BUTTON : 0u, SoakPick(2), x / 1280, y / 720, 0, 0};
            SoakInput(id, &d, sizeof(d));
            return;
        }
        if (what == 4) {
            const uint32_t keys[] = {22, 20, 21, 9, 105, 'S', 'G', 'A'};
            // The last field is 4 in a third of the cases, 1 in a quarter of the remaining two
            // thirds (one sixth), and 0 in the other half.
            EvtOsKeyData   d{keys[SoakPick(8)], 0, SoakPick(3) == 0 ? 4u : SoakPick(4) == 0 ? 1u : 0u};
            SoakInput(EVENT_KEY_DOWN, &d, sizeof(d));
            SoakInput(EVENT_KEY_UP, &d, sizeof(d));
            return;
        }
        if (m_frames.empty())
            return;
        const auto [f, proc] = m_frames[SoakPick(uint32_t(m_frames.size()))];
        // m_frames keeps the ids of controls that have died since Tree made them, so each pick is
        // checked before use.
        if (!FrameIsValid(f) || FrameIsDestroying(f))
            return;
        const uint32_t op = SoakPick(8);
        switch (what) {
            case 5: FrameEnable(f, SoakPick(2)); return;
            case 6: FrameShow(f, SoakPick(2)); return;
            case 7: FrameSetKeyFocus(f); return;
            case 8:
                // Together with the draw of 8 this destroys a control in about one operation of
                // 96, so that most trees still have live controls for the later operations.
                if (SoakPick(6) == 0)
                    FrameDestroy(f);
                return;
        }
        const char16_t* coded = TextEncodeString(kSoakTexts[SoakPick(11)]);
        // The procedure stored beside the id decides which functions may be called, as each set is
        // meant for one class.
        if (proc == CtlTextProc) {
            switch (op) {
                case 0: CtlTextSetText(f, coded); break;
                case 1: CtlTextSetUnencodedText(f, u"Plain _label"); break;
                case 2: CtlTextSetColor(f, 0xFF000000u | g_soakRng()); break;
                case 3: FrameSendMsg90(f, SoakPick(2) * 0x100); break;
                case 4:
                    // About a third of the labels were made with the model style; the others must
                    // skip the model colour.
                    if (FrameTestStyles(f, CTLTEXT_STYLE_MODEL))
                        CtlTextSetModelColor(f, 0xFF000000u | g_soakRng());
                    break;
                case 5: FrameSetTextStyle(f, SoakPick(15)); break;
                default: {
                    std::u16string s;
                    CtlTextGetDecodedText(f, &s);
                    FrameMeasure(f, {float(SoakPick(300)), 100});
                }
            }
        } else if (proc == CtlBtnProc) {
            const float period = 0.1f * float(1 + SoakPick(3));
            switch (op) {
                case 0: CtlBtnSetText(f, coded); break;
                case 1: CtlBtnSetUnencodedText(f, SoakPick(2) ? u"_Go" : u"_Stop"); break;
                case 2: CtlBtnSetChecked(f, SoakPick(2)); break;
                case 3: CtlBtnClick(f); break;
                case 4: CtlBtnFlash(f, SoakPick(2) ? &period : nullptr); break;
                case 5: CtlBtnSetImage(f, SoakPick(2) ? m_list : nullptr, SoakPick(8)); break;
                default: FrameMeasure(f, {300, 100});
            }
        } else if (proc == CtlImageListProc) {
            CtlImageListImage out{};
            switch (op % 3) {
                case 0: CtlImageListSetImage(f, m_list, int32_t(SoakPick(8))); break;
                case 1:
                    // The list handed back belongs to the caller and is released here, or it would
                    // leak. m_list itself stays usable. out starts zeroed, so a control without an
                    // image skips both calls.
                    CtlImageListGetImage(f, &out);
                    if (out.imageList) {
                        CtlImageListSetIndex(f, int32_t(SoakPick(8)));
                        FrameImageListDestroy(out.imageList);
                    }
                    break;
                default: FrameMeasure(f, {10, 10});
            }
        } else if (proc == CtlImgProc) {
            const CtlImgTextureTransform t{0, {{1, 0, 0, 0.1f}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
            switch (op % 4) {
                case 0: CtlImgSetImage(f, SoakPick(3) ? m_material : nullptr, {64, float(SoakPick(3) * 16)}, {1, 1}, {0, 0}); break;
                case 1: CtlImgSetTextureTransforms(f, SoakPick(2), &t); break;
                case 2: CtlImgFrameToTexture(f, {float(SoakPick(100)), float(SoakPick(100))}); break;
                default: CtlImgTextureToFrame(f, {0.5f, 0.5f});
            }
        } else {
            char16_t buffer[16];
            switch (op % 5) {
                case 0: CtlTextBtnSetCodedText(f, coded); break;
                // "Link text" has 9 characters and the limit runs from 0 to 11, so the text is cut
                // to nothing, cut short, or kept whole.
                case 1: CtlTextBtnSetText(f, u"Link text", SoakPick(12)); break;
                case 2: CtlTextBtnSetStyle(f, SoakPick(2) * 0x100); break;
                case 3: FrameSendMsg(f, 85, 0, 0); break;
                default: CtlTextBtnGetText(f, buffer, 16);
            }
        }
    }

    HFrameImageList                    m_list     = nullptr;
    HGrMaterial                        m_material = nullptr;
    std::vector<FrameId>               m_tops;
    std::vector<std::pair<FrameId, FrameProc>> m_frames;
    std::map<FrameProc, uint32_t>      m_created;
    bool                               m_down = false;
};

TEST_F(CtlSoakTest, EveryControlLivesAndDiesInRandomTreesWithRandomMessages) {
    Run();
}

}  // namespace
