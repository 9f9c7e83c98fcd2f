// Key names: a printable key shows the character it types; numbered keys and
// actions carry their numbers as parameters of one shared text.
#include "Client/Const/Programmer/ConstKey.h"

#include <array>
#include <iterator>

#include "Base/Os/OsFault.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"

namespace {
#include "Client/Const/Data/ConstKey.inc"
// Both tables are read by position, keys from 0 and actions from CONST_KEY_FIRST, so a missing row
// would shift the names after it.
static_assert(std::size(s_keyText) == CONST_KEYBOARD_KEYS);
static_assert(std::size(s_keyInfo) == CONST_KEY_TERM - CONST_KEY_FIRST);

constexpr uint32_t TEXT_KEY_CHAR = 8;

// Indexed by keyboard key. An entry of 128 or more is an action, a smaller one a plain key, often
// the key itself (5 gives 5). Several keys may share an action: 31 and 87 both give 173.
constexpr uint32_t s_defaultMap[CONST_KEY_MAP_SIZE] = {
    137, 148, 208, 160, 147, 5,   6,   7,   8,   175, 158, 11,  12,  149, 195, 192, 174, 161, 190, 19,
    136, 128, 149, 23,  24,  25,  26,  27,  172, 162, 163, 173, 129, 130, 131, 132, 178, 179, 180, 181,
    184, 228, 141, 135, 116, 116, 116, 116, 48,  164, 165, 166, 167, 168, 169, 170, 171, 57,  116, 116,
    116, 116, 116, 116, 116, 162, 194, 147, 163, 146, 160, 186, 138, 139, 218, 143, 142, 140, 185, 189,
    191, 145, 183, 172, 159, 182, 188, 173, 177, 253, 144, 91,  92,  93,  94,  95,  96,  97,  98,  99,
    100, 101, 102, 103, 104, 136, 106, 116, 116, 116, 110, 111, 116, 187, 116, 187, 116,
};

// Both first and last belong to the range.
struct Range {
    uint32_t first, last, base, second;  // parameter 1 = key - base; parameter 2 = second when not 0
};

// Key 32 shows 1 and key 43 shows 12, while 95..104 show 0..9.
constexpr Range s_keyboardRanges[] = {{32, 43, 31, 0}, {95, 104, 95, 0}, {107, 111, 106, 0}};
// The base need not sit just below first: 198..201 continue at 9..12. Where second is set, it
// tells runs with equal numbers apart: 229 gives 1 and 1, 237 gives 1 and 2.
constexpr Range s_actionRanges[]   = {
    {129, 132, 128, 0}, {150, 157, 149, 0}, {198, 201, 189, 0}, {164, 171, 163, 0}, {180, 181, 179, 0},
    {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3}, {262, 269, 261, 4}, {270, 277, 269, 5},
    {278, 285, 277, 6}, {286, 293, 285, 7},
};

// A key outside the ranges gets the text without parameters.
const char16_t* Numbered(uint32_t text, uint32_t key, const Range* ranges, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Range& r = ranges[i];
        if (key < r.first || key > r.last)
            continue;
        if (r.second)
            return TextEncodeStringParams(text, 1u, key - r.base, 2u, r.second, 0u);
        return TextEncodeStringParams(text, 1u, key - r.base, 0u);
    }
    return TextEncodeString(text);
}

const ConstKeyInfo& Info(uint32_t key) {
    // The subtraction is unsigned, so a key below CONST_KEY_FIRST wraps to a huge number and fails
    // this one test too.
    ASSERTMSG(key - CONST_KEY_FIRST < std::size(s_keyInfo), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    return s_keyInfo[key - CONST_KEY_FIRST];
}

void AssertAction(uint32_t key) {
    ASSERT(key >= CONST_KEY_FIRST);
    ASSERT(key < CONST_KEY_TERM);
}
}  // namespace

// The deliberate fault "forward" (OsFault.h): the forward action's keys
// become plain keys and the action moves to key 23, a plain key of its own.
constexpr uint32_t ACTION_FORWARD   = 173;
constexpr uint32_t FAULT_FORWARD_TO = 23;
// Key 23 must map to itself, or moving the action there would push another action out of the map.
static_assert(s_defaultMap[FAULT_FORWARD_TO] == FAULT_FORWARD_TO);

const uint32_t* ConstKeyGetDefaultMap() {
    if (!OsFault(OS_FAULT_FORWARD))
        return s_defaultMap;
    // Built once, on the first call with the fault on, and static so that the returned pointer
    // stays valid.
    static const auto s_moved = [] {
        std::array<uint32_t, CONST_KEY_MAP_SIZE> map;
        for (uint32_t key = 0; key < CONST_KEY_MAP_SIZE; ++key)
            map[key] = s_defaultMap[key] == ACTION_FORWARD ? key : s_defaultMap[key];
        map[FAULT_FORWARD_TO] = ACTION_FORWARD;
        return map;
    }();
    return s_moved.data();
}

uint32_t ConstKeyGetKeyboardText(uint32_t key) {
    ASSERT(key < CONST_KEYBOARD_KEYS);
    return s_keyText[key];
}

const ConstKeyInfo* ConstKeyGetInfo(uint32_t key) {
    return &Info(key);
}

const char16_t* ConstKeyGetName(uint32_t key) {
    if (key < CONST_KEYBOARD_KEYS) {
        // Keys 91..106 skip the typed character, so 95..104 get their numbered text even if they
        // type a digit.
        if (key < 91 || key > 106) {
            char16_t ch = OsInputGetKeyChar(key);
            // Control characters, space and delete have nothing to show, so those keys fall
            // through to their named text.
            if (ch > 32 && ch != 127) {
                const char16_t shown[2] = {ch, 0};
                return TextEncodeStringParams(TEXT_KEY_CHAR, 7u, shown, 0u);
            }
        }
        return Numbered(s_keyText[key], key, s_keyboardRanges, std::size(s_keyboardRanges));
    }
    return Numbered(Info(key).name, key, s_actionRanges, std::size(s_actionRanges));
}

// Same result as ConstKeyGetName, but a keyboard key asserts.
const char16_t* ConstKeyGetRangeName(uint32_t key) {
    AssertAction(key);
    return ConstKeyGetName(key);
}

const char16_t* ConstKeyGetDescription(uint32_t key) {
    AssertAction(key);
    // Uses the same ranges as the name, so both carry the same numbers.
    return Numbered(Info(key).description, key, s_actionRanges, std::size(s_actionRanges));
}
