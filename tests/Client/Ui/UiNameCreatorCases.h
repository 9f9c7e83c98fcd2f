// The name creator's cases, shared by its rig tests and its window tests:
// for each (home territory, creator type, mode, text) the rule lines it shows
// with their images, the positions it marks in the edit box, its message and
// the valid flag its owner reads. The expected rows come from the naming
// rules as written (lengths, scripts, places of letters), not from the
// validators.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

inline std::vector<uint32_t> g_nameMarks;
inline int            g_nameNotifications = 0;

// Records the marks the creator sends the edit box.
inline int32_t NameEditSpy(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == 88 && wparam) {
        const auto* rec   = reinterpret_cast<const uintptr_t*>(wparam);
        const auto* marks = reinterpret_cast<const uint32_t*>(rec[1]);
        g_nameMarks.assign(marks, marks + (marks ? rec[0] : 0));
    }
    return FrameDefProc(hdr, wparam, lparam);
}

inline int32_t NameOwnerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId == 7)
        ++g_nameNotifications;
    return FrameDefProc(hdr, wparam, lparam);
}

struct RuleShown {
    uint32_t check;
    bool     passed;
    bool operator==(const RuleShown& o) const { return check == o.check && passed == o.passed; }
};
inline void PrintTo(const RuleShown& r, std::ostream* os) {
    *os << "{" << r.check << (r.passed ? " passed}" : " failed}");
}

struct NameCase {
    const char*            name;
    uint32_t               territory, type, mode;
    std::u16string         text;
    std::vector<RuleShown> rules;    // in the order shown
    std::string            marks;    // '1' at each marked position
    uint32_t               message;  // 1171 takes the vacant count below
    uint32_t               vacant;
    bool                   valid;
    std::u16string         shown = {};  // what the edit box holds, when it is not the text typed
};

// Eight simplified ideographs, each of the simplified set only. Ideographs
// and kana weigh two characters in names; Hangul syllables weigh one.
inline const std::u16string kSimplified8 = u"\u56FD\u95E8\u4EEC\u8FD9\u8BF4\u4E3A\u4E2A\u4E1C";

inline const NameCase kNameCases[] = {
    {"two words", 0, 0, 2, u"Alba Rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true},
    {"twenty characters", 0, 0, 2, u"Abcdefghij Klmnopqrs", {{0, 0}, {1, 1}, {4, 1}, {2, 1}},
     "00000000000000000001", 1173, 0, false},
    {"nineteen characters", 0, 0, 2, u"Abcdefghij Klmnopqr", {{0, 1}, {1, 1}, {4, 1}, {2, 1}},
     "0000000000000000000", 1172, 0, true},
    {"one word", 0, 0, 2, u"Alba", {{0, 1}, {1, 1}, {4, 0}, {2, 1}}, "0000", 1171, 15, false},
    {"a digit", 0, 0, 2, u"Alba Ros3", {{0, 1}, {1, 1}, {4, 1}, {2, 0}}, "000000001", 1171, 10, false},
    // The edit box drops a second space and sets each word's case as it is
    // typed, and keeps no trailing space, so these breaks never reach the rules.
    {"a trailing space", 0, 0, 2, u"Alba Rose ", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true,
     u"Alba Rose"},
    {"two spaces", 0, 0, 2, u"Alba  Rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true, u"Alba Rose"},
    {"a capital inside a word", 0, 0, 2, u"AlBa Rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true,
     u"Alba Rose"},
    {"a small letter first", 0, 0, 2, u"alba rose", {{0, 1}, {1, 1}, {4, 1}, {2, 1}}, "000000000", 1171, 10, true,
     u"Alba Rose"},
    {"guild name of 31", 1, 1, 4, u"\uAC00" + std::u16string(30, u'a'), {{0, 1}, {1, 1}, {3, 1}, {2, 1}},
     std::string(31, '0'), 1172, 0, true},
    {"guild name of 32", 1, 1, 4, u"\uAC00" + std::u16string(31, u'a'), {{0, 0}, {1, 1}, {3, 1}, {2, 1}},
     std::string(31, '0') + "1", 1173, 0, false},
    {"tag of one", 0, 2, 2, u"A", {{0, 1}, {1, 0}, {5, 1}, {2, 1}}, "0", 1171, 3, false},
    {"eight simplified", 5, 0, 0, kSimplified8, {{0, 1}, {1, 1}, {3, 1}, {5, 1}, {2, 1}}, "00000000", 1172, 0, true},
    {"nine simplified", 5, 0, 0, kSimplified8 + u"\u56FD", {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {2, 1}},
     "000000001", 1173, 0, false},
    {"latin in mode 0", 5, 0, 0, u"Abcd", {{0, 1}, {1, 1}, {3, 0}, {5, 1}, {2, 1}}, "0000", 1171, 12, false},
    {"a space in mode 0", 5, 0, 0, u"\u56FD\u95E8 \u4EEC", {{0, 1}, {1, 1}, {3, 1}, {5, 0}, {2, 1}}, "0010", 1171, 9,
     false},
    {"digits in a mode-4 name", 1, 0, 4, u"\uAC00\uB098\uB2E4123", {{0, 1}, {1, 1}, {3, 1}, {2, 1}}, "000000", 1171, 13,
     true},
    {"digits in a mode-4 tag", 1, 2, 4, u"\uAC0012", {{0, 1}, {1, 1}, {5, 1}, {2, 0}}, "011", 1171, 1, false},
    {"mode 3 ending in a middle dot", 4, 0, 3, u"\u3042\u3044\u30FB", {{0, 1}, {1, 1}, {3, 1}, {5, 1}, {2, 0}}, "001",
     1171, 10, false},
    {"mode 3 with a middle dot inside", 4, 0, 3, u"\u3042\u30FB\u3044", {{0, 1}, {1, 1}, {3, 1}, {5, 1}, {2, 1}}, "000",
     1171, 10, true},
};


// The rule lines shown, in their order, each with whether it shows the passed image.
inline std::vector<RuleShown> NameRulesShown(FrameId creator) {
    std::vector<RuleShown> shown;
    for (FrameId c = FrameGetRelative(creator, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(creator, FRAME_REL_NEXT_CHILD, c)) {
        const uint32_t code = FrameGetCode(c);
        if (code >= NAME_CREATOR_CHILD_RULES && code < CHILD_RULES_CHECK_TERM && FrameIsShown(c))
            shown.push_back({code - NAME_CREATOR_CHILD_RULES,
                             CtlImageListGetIndex(FrameGetChild(c, 0)) == int32_t(NAME_CREATOR_IMAGE_PASSED)});
    }
    return shown;
}
inline std::string NameMarks() {
    std::string s;
    for (uint32_t m : g_nameMarks)
        s += m ? '1' : '0';
    return s;
}
inline std::u16string NameMessage(FrameId creator) {
    std::u16string coded;
    CtlTextMlGetCodedText(FrameGetChild(creator, NAME_CREATOR_CHILD_MESSAGE), &coded);
    return coded;
}
inline std::u16string NameExpectedMessage(const NameCase& c) {
    return c.message == 1171 ? TextEncodeStringParams(1171, 1u, c.vacant, 0u) : TextEncodeString(c.message);
}
inline uint32_t NameValid(FrameId creator) {
    uint32_t valid = 7;
    FrameSendMsg(creator, NAME_CREATOR_MSG_IS_VALID, 0, reinterpret_cast<uintptr_t>(&valid));
    return valid;
}
inline std::u16string NameHeld(FrameId creator) {
    char16_t name[NAME_CREATOR_MAX_CHARS] = {};
    FrameSendMsg(creator, NAME_CREATOR_MSG_GET_NAME, NAME_CREATOR_MAX_CHARS, reinterpret_cast<uintptr_t>(name));
    return name;
}
// Selects a mode as the player does: the list's selection, then its notification.
inline void NameChooseMode(FrameId creator, uint32_t mode) {
    const FrameId list = FrameGetChild(creator, NAME_CREATOR_CHILD_MODES);
    for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
        if (CtlDropListGetItemData(list, i) == mode && CtlDropListGetSelection(list) != int32_t(i)) {
            FrameSendMsg(list, 96, i, 0);
            FrameNotifyParent(list, 7, i, 0);
        }
}
