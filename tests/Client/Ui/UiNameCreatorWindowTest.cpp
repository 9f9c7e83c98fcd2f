// The name creator in a real window on a private X server: the table of
// cases (UiNameCreatorCases.h) typed by xdotool through XTEST where the text
// is ASCII, and posted as SDL text events where it is ideographs, Hangul or
// kana, as an input method commits them (xdotool binds such a character to
// a spare key for an instant only, and a program that reads the key a frame
// later finds no symbol on it); the name type chosen from its drop list with
// the pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Client/Net/Cli/GcApiInt.h"
#include "UiNameCreatorCases.h"
#include "support/CtlWindowFixture.h"

namespace {

std::string NcUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class UiNameCreatorWindowTest : public CtlWindowFixture {
protected:
    UiNameCreatorWindowTest() : CtlWindowFixture(u"KvNameCreator", NameOwnerProc) {}
    void TearDown() override {
        GcSessionGet().homeTerritory = 0;
        CtlWindowFixture::TearDown();
    }
    FrameId Make(uint32_t territory, uint32_t type) {
        GcSessionGet().homeTerritory = territory;
        const FrameId creator = FrameCreate(m_host, 0, 1, UiNameCreatorProc, type, nullptr);
        FrameSetRect(creator, {100, 100}, {600, 560});
        FrameSubclass(FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT), NameEditSpy, 0);
        m_rig->Step();
        return creator;
    }
    // A click in the middle of the edit box gives it the keyboard.
    void FocusEdit(FrameId creator) {
        const FrameId   edit = FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT);
        const FrameRect r    = FrameGetOuterRect(edit);
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"click", "1"});
        ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == edit; }));
    }
};

TEST_F(UiNameCreatorWindowTest, TypedNamesShowTheirRulesMarksAndMessage) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        const FrameId creator = Make(c.territory, c.type);
        NameChooseMode(creator, c.mode);
        FocusEdit(creator);
        const bool ascii = std::all_of(c.text.begin(), c.text.end(), [](char16_t ch) { return ch < 0x80; });
        if (ascii) {
            X({"type", "--delay", "20", NcUtf8(c.text)});
        } else {
            // Composed, then committed, eight characters at a time (an event
            // carries at most 31 bytes).
            for (size_t at = 0; at < c.text.size(); at += 8) {
                const std::string chunk = NcUtf8(c.text.substr(at, 8));
                SDL_Event         e{};
                e.type = SDL_TEXTEDITING;
                SDL_strlcpy(e.edit.text, chunk.c_str(), sizeof(e.edit.text));
                e.edit.start = int32_t(std::min<size_t>(8, c.text.size() - at));
                SDL_PushEvent(&e);
                e      = {};
                e.type = SDL_TEXTINPUT;
                SDL_strlcpy(e.text.text, chunk.c_str(), sizeof(e.text.text));
                SDL_PushEvent(&e);
                e      = {};
                e.type = SDL_TEXTEDITING;
                SDL_PushEvent(&e);
                for (int i = 0; i < 3; ++i)
                    m_rig->Step();
            }
        }
        const std::u16string want = c.shown.empty() ? c.text : c.shown;
        ASSERT_TRUE(Pump([&] { return NameHeld(creator) == want && NameRulesShown(creator) == c.rules; }))
            << NcUtf8(NameHeld(creator)) << " " << testing::PrintToString(NameRulesShown(creator));
        EXPECT_EQ(NameMarks(), c.marks);
        EXPECT_EQ(NameMessage(creator), NameExpectedMessage(c));
        EXPECT_EQ(NameValid(creator), uint32_t(c.valid));
        FrameDestroy(creator);
        m_rig->Step();
    }
}

TEST_F(UiNameCreatorWindowTest, TheCreatorTakesAndGivesBackTheKeyboard) {
    const FrameId creator = Make(0, NAME_CREATOR_CHAR);
    FrameSetKeyFocus(creator);
    const FrameId edit = FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT);
    EXPECT_EQ(FrameGetKeyFocus(), edit);
    X({"type", "--delay", "20", "Ona Vel"});
    ASSERT_TRUE(Pump([&] { return NameHeld(creator) == u"Ona Vel"; }));
    EXPECT_EQ(NameValid(creator), 1u);
    uint32_t length = 0;
    FrameSendMsg(creator, NAME_CREATOR_MSG_GET_LENGTH, 0, reinterpret_cast<uintptr_t>(&length));
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(FrameSendMsg(creator, NAME_CREATOR_MSG_DROP_FOCUS, 0, 0), 1);
    EXPECT_NE(FrameGetKeyFocus(), edit);
    EXPECT_EQ(FrameSendMsg(creator, NAME_CREATOR_MSG_DROP_FOCUS, 0, 0), 0);
    FrameDestroy(creator);
}

// The name type's drop list opens on a click and its second entry, clicked,
// becomes the mode: in the account's territory 5 simplified characters come
// first and English second, whose rules take a Latin name.
TEST_F(UiNameCreatorWindowTest, TheNameTypeIsChosenFromItsListWithThePointer) {
    const FrameId creator = Make(5, NAME_CREATOR_CHAR);
    const FrameId list    = FrameGetChild(creator, NAME_CREATOR_CHILD_MODES);
    ASSERT_TRUE(FrameIsShown(list));
    ASSERT_EQ(CtlDropListGetItemCount(list), 2u);
    EXPECT_EQ(CtlDropListGetItemData(list, 0), 0u);
    EXPECT_EQ(CtlDropListGetItemData(list, 1), 2u);
    const FrameRect box = FrameGetOuterRect(list);
    ASSERT_GT(box.right - box.left, 60.0f) << "the box holds its longest entry";
    MoveTo((box.left + box.right) / 2, (box.bottom + box.top) / 2);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(list); })) << "the click opened nothing";
    for (int i = 0; i < 5; ++i)
        Step();
    ASSERT_TRUE(CtlDropListIsOpen(list)) << "the list closed again at once";
    // The second row of the open list.
    const FrameRect open = FrameGetOuterRect(FrameGetChild(list, CTL_LIST));
    ASSERT_GT(open.top - open.bottom, 0.0f);
    const float rowHeight = (open.top - open.bottom) / 2;
    MoveTo((open.left + open.right) / 2, open.top - rowHeight * 1.5f);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return !CtlDropListIsOpen(list); }));
    EXPECT_EQ(CtlDropListGetSelection(list), 1);
    FocusEdit(creator);
    X({"type", "--delay", "20", "Alba Rose"});
    ASSERT_TRUE(Pump([&] { return NameHeld(creator) == u"Alba Rose"; }));
    EXPECT_EQ(NameValid(creator), 1u) << "English takes a Latin name";
    FrameDestroy(creator);
}

}  // namespace
