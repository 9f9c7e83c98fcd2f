/*
 * Holds the constant tables that describe each preference (enum, flag, string, value and window)
 * and answers questions about them. A preference is named by its row position, so the Get
 * functions just index a table. The Next functions walk the rows of one location, and the Find
 * functions turn a key back into a position through an index built on first use. The clamp
 * functions and the mapping lookup are reached through pointers in the value rows and are handed
 * that same position. The last function stands apart from the tables and derives seven graphics
 * settings from device capabilities, memory and two ratings.
 */
#include "Client/Pref/PrConst.h"

#include <algorithm>
#include <iterator>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Client/Lang/Lang.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Game/GmApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevice.h"

namespace {

// Takes the array by reference, so passing a plain pointer fails to compile instead of giving a
// wrong count. Being constexpr, it also serves in the static_asserts below.
template <class T, uint32_t N>
constexpr uint32_t arrsize(const T (&)[N]) {
    return N;
}

const int32_t s_options3[]  = {0, 1, 2};
const int32_t s_options4[]  = {0, 1, 2, 3};
const int32_t s_options5[]  = {0, 1, 2, 3, 4};
// Unlike the lists above, position and value differ here: position 0 holds -1 and position 5 holds
// 4. Code that picks an option must read the list and not use the position as the value.
const int32_t s_optionsUi[] = {-1, 0, 1, 2, 3, 4};

// The number after each name is the length of the option list beside it and has to change with
// that list; UiScale, for example, has 6 because s_optionsUi has six entries. The compiler doesn't
// check this pairing.
const PrefEnumInfo s_enumInfo[] = {
    {u"CharSortOrder", 3, s_options3, 7, 2, PREF_RESET_VALUE, 0},
    {u"MultiSample", 5, s_options5, 3, 2, PREF_RESET_VALUE, 0},
    {u"Reflections", 4, s_options4, 0, 2, PREF_RESET_REC, 0},
    {u"ShaderQuality", 4, s_options4, 6, 2, PREF_RESET_VALUE, 3},
    {u"ShadowQuality", 5, s_options5, 2, 2, PREF_RESET_REC, 0},
    {u"TerrainQuality", 5, s_options5, 1, 2, PREF_RESET_REC, 0},
    {u"UiScale", 6, s_optionsUi, 5, 2, PREF_RESET_VALUE, 0},
    {u"FpsLimit", 4, s_options4, 8, 2, PREF_RESET_VALUE, 0},
};
// Catches an added or dropped row, but not two rows swapped, which would silently exchange the
// meaning of two preferences. The same holds for the asserts after the other tables.
static_assert(arrsize(s_enumInfo) == PREF_ENUMS);

// The trailing number is the row position by which callers name the flag, while the first number
// in a row is its key. The two are unrelated: position 0 has key 72. Only rows whose third number
// is 2 carry a name; the others have nullptr, so check before using it.
const PrefFlagInfo s_flagInfo[] = {
    {nullptr, 72, 0, PREF_RESET_VALUE, 0},  // 0
    {nullptr, 73, 0, PREF_RESET_VALUE, 0},  // 1
    {nullptr, 17, 0, PREF_RESET_VALUE, 0},  // 2
    {nullptr, 16, 0, PREF_RESET_VALUE, 0},  // 3
    {nullptr, 31, 0, PREF_RESET_VALUE, 0},  // 4
    {nullptr, 35, 0, PREF_RESET_VALUE, 0},  // 5
    {nullptr, 18, 0, PREF_RESET_VALUE, 0},  // 6
    {nullptr, 19, 0, PREF_RESET_VALUE, 0},  // 7
    {nullptr, 20, 0, PREF_RESET_VALUE, 0},  // 8
    {nullptr, 21, 0, PREF_RESET_VALUE, 0},  // 9
    {nullptr, 22, 0, PREF_RESET_VALUE, 0},  // 10
    {nullptr, 36, 1, PREF_RESET_VALUE, 1},  // 11
    {nullptr, 58, 1, PREF_RESET_VALUE, 1},  // 12
    {nullptr, 10, 1, PREF_RESET_VALUE, 1},  // 13
    {nullptr, 11, 1, PREF_RESET_VALUE, 1},  // 14
    {nullptr, 12, 1, PREF_RESET_VALUE, 1},  // 15
    {nullptr, 13, 1, PREF_RESET_VALUE, 1},  // 16
    {nullptr, 48, 0, PREF_RESET_KEEP, 0},  // 17
    {nullptr, 76, 0, PREF_RESET_VALUE, 1},  // 18
    {u"LanguageAudioMatchText", 49, 2, PREF_RESET_VALUE, 1},  // 19
    {u"AutoHideUi", 40, 2, PREF_RESET_KEEP, 0},  // 20
    {nullptr, 9, 0, PREF_RESET_VALUE, 1},  // 21
    {nullptr, 5, 0, PREF_RESET_VALUE, 0},  // 22
    {nullptr, 3, 0, PREF_RESET_VALUE, 1},  // 23
    {nullptr, 47, 0, PREF_RESET_VALUE, 1},  // 24
    {nullptr, 38, 0, PREF_RESET_KEEP, 0},  // 25
    {nullptr, 37, 0, PREF_RESET_KEEP, 0},  // 26
    {nullptr, 63, 0, PREF_RESET_KEEP, 0},  // 27
    {nullptr, 64, 0, PREF_RESET_KEEP, 0},  // 28
    {nullptr, 65, 0, PREF_RESET_KEEP, 0},  // 29
    {nullptr, 66, 0, PREF_RESET_KEEP, 0},  // 30
    {nullptr, 67, 0, PREF_RESET_KEEP, 0},  // 31
    {nullptr, 68, 0, PREF_RESET_KEEP, 0},  // 32
    {nullptr, 69, 0, PREF_RESET_KEEP, 0},  // 33
    {nullptr, 70, 0, PREF_RESET_KEEP, 0},  // 34
    {nullptr, 71, 0, PREF_RESET_KEEP, 0},  // 35
    {nullptr, 30, 0, PREF_RESET_VALUE, 0},  // 36
    {nullptr, 79, 0, PREF_RESET_VALUE, 0},  // 37
    {nullptr, 53, 0, PREF_RESET_VALUE, 0},  // 38
    {nullptr, 54, 0, PREF_RESET_VALUE, 0},  // 39
    {nullptr, 55, 0, PREF_RESET_VALUE, 0},  // 40
    {nullptr, 56, 0, PREF_RESET_VALUE, 0},  // 41
    {nullptr, 57, 0, PREF_RESET_VALUE, 0},  // 42
    {nullptr, 52, 0, PREF_RESET_VALUE, 0},  // 43
    {u"PostProcess", 1, 2, PREF_RESET_REC, 0},  // 44
    {u"EmailAddress", 15, 2, PREF_RESET_VALUE, 1},  // 45
    {u"Windowed", 2, 2, PREF_RESET_VALUE, 1},  // 46
    {nullptr, 4, 0, PREF_RESET_VALUE, 1},  // 47
    {nullptr, 6, 1, PREF_RESET_VALUE, 1},  // 48
    {nullptr, 7, 1, PREF_RESET_VALUE, 0},  // 49
    {nullptr, 77, 0, PREF_RESET_VALUE, 1},  // 50
    {nullptr, 43, 0, PREF_RESET_VALUE, 0},  // 51
    {nullptr, 42, 0, PREF_RESET_VALUE, 0},  // 52
    {nullptr, 50, 0, PREF_RESET_VALUE, 0},  // 53
    {u"SoundEax", 34, 2, PREF_RESET_VALUE, 0},  // 54
    {u"SoundGlobalFocus", 39, 2, PREF_RESET_VALUE, 0},  // 55
    {u"SoundHardware3d", 33, 2, PREF_RESET_VALUE, 0},  // 56
    {nullptr, 60, 0, PREF_RESET_VALUE, 1},  // 57
    {nullptr, 75, 0, PREF_RESET_VALUE, 1},  // 58
    {nullptr, 14, 0, PREF_RESET_VALUE, 1},  // 59
    {nullptr, 78, 0, PREF_RESET_VALUE, 0},  // 60
    {nullptr, 25, 0, PREF_RESET_VALUE, 1},  // 61
    {nullptr, 26, 0, PREF_RESET_VALUE, 1},  // 62
    {nullptr, 27, 0, PREF_RESET_VALUE, 1},  // 63
    {nullptr, 28, 0, PREF_RESET_VALUE, 1},  // 64
    {u"VerticalSync", 29, 2, PREF_RESET_VALUE, 1},  // 65
    {nullptr, 8, 0, PREF_RESET_VALUE, 0},  // 66
    {u"WarnOnUrlLaunchGeneric", 61, 2, PREF_RESET_VALUE, 1},  // 67
    {u"WarnOnUrlLaunchWiki", 62, 2, PREF_RESET_VALUE, 1},  // 68
    {nullptr, 41, 0, PREF_RESET_KEEP, 0},  // 69
    {nullptr, 74, 0, PREF_RESET_VALUE, 1},  // 70
    {u"MarketplaceDelistWarning", 80, 2, PREF_RESET_VALUE, 1},  // 71
    {u"MarketplaceOverdraftWarning", 81, 2, PREF_RESET_VALUE, 1},  // 72
    {u"SealedC0", 82, 2, PREF_RESET_VALUE, 1},  // 73
    {u"SealedC1", 83, 2, PREF_RESET_VALUE, 1},  // 74
    {u"SealedC2", 84, 2, PREF_RESET_VALUE, 1},  // 75
    {u"SealedC3", 85, 2, PREF_RESET_VALUE, 1},  // 76
    {u"SealedC4", 86, 2, PREF_RESET_VALUE, 1},  // 77
    {u"SoundOptimizeStereo", 87, 2, PREF_RESET_VALUE, 0},  // 78
    {nullptr, 88, 0, PREF_RESET_VALUE, 1},  // 79
    {u"PortalAuth", 89, 2, PREF_RESET_KEEP, 0},  // 80
    {u"DisablePortal", 90, 2, PREF_RESET_KEEP, 0},  // 81
    {u"PlayerResolution", 91, 2, PREF_RESET_VALUE, 0},  // 82
    {u"WindowedFullscreen", 92, 2, PREF_RESET_VALUE, 0},  // 83
    {u"NoLod", 93, 2, PREF_RESET_VALUE, 0},  // 84
    {nullptr, 94, 0, PREF_RESET_VALUE, 0},  // 85
    {nullptr, 95, 0, PREF_RESET_VALUE, 0},  // 86
    {nullptr, 96, 0, PREF_RESET_VALUE, 0},  // 87
    {nullptr, 97, 0, PREF_RESET_VALUE, 0},  // 88
    {nullptr, 98, 0, PREF_RESET_VALUE, 0},  // 89
    {nullptr, 99, 0, PREF_RESET_VALUE, 0},  // 90
    {nullptr, 100, 0, PREF_RESET_KEEP, 0},  // 91
    {nullptr, 101, 0, PREF_RESET_KEEP, 0},  // 92
    {u"EnableGamepad", 102, 2, PREF_RESET_KEEP, 0},  // 93
    {u"DpiScaling", 103, 2, PREF_RESET_VALUE, 1},  // 94
    {u"SavePassword", 104, 2, PREF_RESET_KEEP, 0},  // 95
    {u"SuppressUnlinkedAccount", 105, 2, PREF_RESET_KEEP, 0},  // 96
    {u"HdUi", 106, 2, PREF_RESET_VALUE, 1},  // 97
    {u"PostProcBloomHD", 109, 2, PREF_RESET_VALUE, 1},  // 98
    {u"PostProcFXAA", 107, 2, PREF_RESET_KEEP, 0},  // 99
    {u"PostProcSSAO", 108, 2, PREF_RESET_VALUE, 1},  // 100
    {u"GamepadAdvancedTargeting", 110, 2, PREF_RESET_KEEP, 0},  // 101
    {u"GamepadAdvancedTargetingDynamicMode", 111, 2, PREF_RESET_KEEP, 0},  // 102
    {u"DialogPinning", 112, 2, PREF_RESET_VALUE, 1},  // 103
    {u"PlatformAutoLogin", 113, 2, PREF_RESET_KEEP, 0},  // 104
    {u"StartMenuDragging", 114, 2, PREF_RESET_VALUE, 0},  // 105
    {u"SoundSoftware3d", 115, 2, PREF_RESET_VALUE, 1},  // 106
    {u"HideAccountName", 116, 2, PREF_RESET_VALUE, 0},  // 107
};
static_assert(arrsize(s_flagInfo) == PREF_FLAGS);

const PrefStringInfo s_stringInfo[] = {
    {u"Email", 0, nullptr, 0, 2, PREF_RESET_KEEP},
    {u"SlotOrder", PREF_STRING_CASE_SENSITIVE, nullptr, 1, 0, PREF_RESET_VALUE},
    {u"SecurityCharacterName", PREF_STRING_CASE_SENSITIVE, nullptr, 2, 2, PREF_RESET_KEEP},
};
static_assert(arrsize(s_stringInfo) == PREF_STRINGS);

// Short names that keep each value row on one line. C finds its bounds by row position in
// s_clampRules, so giving a row C without adding a rule there leaves its values unbounded.
constexpr uint32_t S = PREF_VALUE_STRICT;
constexpr PrefClampProc      C = PrefClampValue;
constexpr PrefGetMappingProc M = PrefGetMappingTable;
constexpr PrefReset V = PREF_RESET_VALUE, K = PREF_RESET_KEEP;

// Row positions are also written as plain numbers in s_clampRules and in PrefGetMappingTable, so
// inserting a row in the middle means renumbering both. Names aren't unique:
// DistrictLastVisitedLanguage appears twice, with keys 29 and 30, so a name alone doesn't identify
// a row. A nullptr clamp or mapping means the row has none, and callers must test for it.
const PrefValueInfo s_valueInfo[] = {
    {u"AutoTournPartySort", 0, 27, 0, nullptr, M, PREF_RESET_MAPPING, 0},
    {u"ChatState", 0, 16, 2, C, nullptr, V, 0},
    {u"ChatTab", 0, 14, 2, C, nullptr, V, 0},
    {u"DistrictLastVisitedLanguage", 0, 29, 0, nullptr, nullptr, PREF_RESET_START, 18},
    {u"DistrictLastVisitedLanguage", 0, 30, 0, nullptr, nullptr, PREF_RESET_START, 7},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, 0, nullptr, nullptr, PREF_RESET_START, 18},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, 0, nullptr, nullptr, PREF_RESET_START, 7},
    {u"FloaterScale", S, 21, 2, C, nullptr, V, 50},
    {u"FullscreenGamma", 0, 15, 2, C, nullptr, V, 0},
    {u"InventoryBag", S, 12, 2, C, nullptr, V, 1},
    {u"Language", S, 0, 2, PrefClampLanguage, nullptr, PREF_RESET_LANGUAGE, 0},
    {u"LanguageAudio", S, 20, 2, PrefClampLanguageAudio, nullptr, PREF_RESET_LANGUAGE, 0},
    {u"LastDevice", 0, 13, 2, nullptr, nullptr, K, 0},
    {u"Refresh", 0, 1, 2, C, nullptr, V, 0},
    {u"ScreenSizeX", 0, 2, 2, C, nullptr, V, 1024},
    {u"ScreenSizeY", 0, 3, 2, C, nullptr, V, 768},
    {u"SkillListFilterRarity", 0, 24, 0, nullptr, M, PREF_RESET_MAPPING, 0},
    {u"SkillListSortMethod", 0, 25, 0, nullptr, M, PREF_RESET_MAPPING, 0},
    {u"SkillListViewMode", 0, 26, 0, nullptr, M, PREF_RESET_MAPPING, 0},
    {u"SoundQuality", S, 17, 2, C, nullptr, V, 2},
    {u"StorageBagPage", 0, 23, 2, C, nullptr, K, 0},
    {u"TextureLod", 0, 4, 2, C, nullptr, PREF_RESET_REC, 0},
    {u"TexFilterMode", 0, 28, 2, C, nullptr, V, 0},
    {u"VolBackground", S, 9, 2, C, nullptr, V, 75},
    {u"VolDialog", S, 18, 2, C, nullptr, V, 75},
    {u"VolEffect", S, 10, 2, C, nullptr, V, 75},
    {u"VolMusic", S, 11, 2, C, nullptr, V, 75},
    {u"VolUi", S, 19, 2, C, nullptr, V, 75},
    {u"Vote", 0, 33, 0, C, nullptr, K, 0},
    {u"WindowPosX", 0, 5, 2, C, nullptr, V, 0},
    {u"WindowPosY", 0, 6, 2, C, nullptr, V, 0},
    {u"WindowSizeX", 0, 7, 2, C, nullptr, V, 1024},
    {u"WindowSizeY", 0, 8, 2, C, nullptr, V, 768},
    {u"SealedSeed", 0, 34, 2, C, nullptr, V, 0},
    {u"SealedCount", 0, 35, 2, C, nullptr, V, 0},
    {u"CameraFov", 0, 36, 2, C, nullptr, V, 75},
    {u"CameraRotationSpeed", 0, 37, 2, C, nullptr, V, 100},
    {u"ScreenBorderless", 0, 38, 2, C, nullptr, V, 2},
    {u"VolMaster", S, 39, 2, C, nullptr, V, 100},
    {u"ClockMode", S, 40, 0, C, nullptr, V, 0},
    {u"MobileUiScale", S, 41, 2, PrefClampMobileUiScale, nullptr, V, 2},
    {u"GamepadCursorSpeed", S, 42, 2, C, nullptr, K, 0},
    {u"LastLoginMethod", 0, 43, 2, nullptr, M, K, 0},
    {u"PregameScene", 0, 44, 2, nullptr, M, V, 3},
};
static_assert(arrsize(s_valueInfo) == PREF_VALUES);

// {key, location, options}
const PrefWindowInfo s_windowInfo[] = {
    {49, 0, 1},  // 0
    {50, 0, 1},  // 1
    {55, 0, 1},  // 2
    {44, 0, 1},  // 3
    {3, 0, 1},  // 4
    {58, 0, 1},  // 5
    {103, 0, 1},  // 6
    {0, 0, 1},  // 7
    {77, 0, 1},  // 8
    {78, 0, 1},  // 9
    {7, 0, 1},  // 10
    {82, 0, 1},  // 11
    {5, 0, 1},  // 12
    {48, 0, 1},  // 13
    {104, 0, 1},  // 14
    {56, 0, 1},  // 15
    {76, 0, 1},  // 16
    {54, 0, 1},  // 17
    {53, 0, 1},  // 18
    {105, 0, 1},  // 19
    {57, 0, 1},  // 20
    {59, 0, 1},  // 21
    {10, 0, 1},  // 22
    {6, 0, 1},  // 23
    {60, 0, 1},  // 24
    {4, 0, 1},  // 25
    {45, 0, 1},  // 26
    {61, 0, 1},  // 27
    {29, 0, 1},  // 28
    {62, 0, 1},  // 29
    {11, 0, 1},  // 30
    {13, 0, 1},  // 31
    {12, 0, 1},  // 32
    {8, 0, 1},  // 33
    {63, 0, 1},  // 34
    {106, 0, 1},  // 35
    {9, 0, 1},  // 36
    {1, 0, 1},  // 37
    {14, 0, 1},  // 38
    {15, 0, 1},  // 39
    {28, 0, 1},  // 40
    {18, 0, 1},  // 41
    {19, 0, 1},  // 42
    {20, 0, 1},  // 43
    {90, 0, 1},  // 44
    {21, 0, 1},  // 45
    {22, 0, 1},  // 46
    {23, 0, 1},  // 47
    {47, 0, 1},  // 48
    {24, 0, 1},  // 49
    {25, 0, 1},  // 50
    {80, 0, 1},  // 51
    {26, 0, 1},  // 52
    {27, 0, 1},  // 53
    {68, 0, 0},  // 54
    {69, 0, 0},  // 55
    {70, 0, 0},  // 56
    {31, 0, 0},  // 57
    {17, 0, 0},  // 58
    {39, 0, 0},  // 59
    {81, 0, 0},  // 60
    {32, 0, 0},  // 61
    {33, 0, 0},  // 62
    {93, 0, 0},  // 63
    {89, 0, 0},  // 64
    {34, 0, 0},  // 65
    {42, 0, 0},  // 66
    {35, 0, 0},  // 67
    {46, 0, 0},  // 68
    {36, 0, 0},  // 69
    {91, 0, 0},  // 70
    {51, 0, 0},  // 71
    {65, 0, 0},  // 72
    {66, 2, 0},  // 73
    {85, 0, 0},  // 74
    {30, 0, 0},  // 75
    {16, 0, 0},  // 76
    {84, 0, 0},  // 77
    {86, 0, 0},  // 78
    {87, 0, 0},  // 79
    {88, 0, 0},  // 80
    {79, 0, 0},  // 81
    {37, 0, 0},  // 82
    {64, 0, 0},  // 83
    {38, 0, 0},  // 84
    {92, 0, 0},  // 85
    {52, 0, 0},  // 86
    {83, 0, 0},  // 87
    {71, 0, 0},  // 88
    {72, 0, 0},  // 89
    {73, 0, 0},  // 90
    {74, 0, 0},  // 91
    {75, 0, 0},  // 92
    {40, 0, 0},  // 93
    {67, 0, 0},  // 94
    {43, 0, 0},  // 95
    {94, 1, 0},  // 96
    {95, 0, 0},  // 97
    {96, 0, 0},  // 98
    {97, 0, 0},  // 99
    {98, 0, 0},  // 100
    {99, 0, 0},  // 101
    {100, 0, 0},  // 102
    {101, 0, 0},  // 103
    {102, 0, 0},  // 104
};
static_assert(arrsize(s_windowInfo) == PREF_WINDOWS);

// The bounds of the generic clamp rule, by value index.
enum ClampKind : uint8_t { CLAMP_NONE, CLAMP_AT_MOST, CLAMP_AT_LEAST, CLAMP_RANGE };
// CLAMP_AT_MOST reads only high and CLAMP_AT_LEAST only low, so the other bound in such a rule is
// a filler 0. CLAMP_RANGE reads both, and both ends are allowed values.
struct ClampRule {
    uint32_t  pref;
    ClampKind kind;
    uint32_t  low, high;
};
// The first number is a position in s_valueInfo, not a key: rule 7 bounds FloaterScale, whose key
// is 21. The limit 2147483647 for positions 29 and 30 lets every non-negative number through and
// turns negative ones into 0.
const ClampRule s_clampRules[] = {
    {7, CLAMP_AT_MOST, 0, 100},        {8, CLAMP_AT_MOST, 0, 229376},
    {9, CLAMP_AT_MOST, 0, 5},          {14, CLAMP_AT_LEAST, 640, 0},
    {15, CLAMP_AT_LEAST, 480, 0},      {19, CLAMP_AT_MOST, 0, 4},
    {20, CLAMP_AT_MOST, 0, 14},        {21, CLAMP_AT_MOST, 0, 2},
    {23, CLAMP_AT_MOST, 0, 100},       {24, CLAMP_AT_MOST, 0, 100},
    {25, CLAMP_AT_MOST, 0, 100},       {26, CLAMP_AT_MOST, 0, 100},
    {27, CLAMP_AT_MOST, 0, 100},       {29, CLAMP_AT_MOST, 0, 2147483647},
    {30, CLAMP_AT_MOST, 0, 2147483647}, {31, CLAMP_AT_LEAST, 20, 0},
    {32, CLAMP_AT_LEAST, 20, 0},       {35, CLAMP_RANGE, 50, 100},
    {36, CLAMP_RANGE, 25, 175},        {39, CLAMP_AT_MOST, 0, 2},
};

// Scans from *cursor and leaves the cursor on the row it found, not after it, so the caller must
// add 1 before asking again or it gets the same row forever. With the window table, location 2 and
// cursor 0, the cursor becomes 73; asking again from 74 returns false and sets it to 105, the
// table size. On failure info is left untouched.
template <class Info, uint32_t N>
bool NextOf(const Info (&table)[N], uint32_t location, uint32_t* cursor, Info* info) {
    ASSERT(cursor);
    for (uint32_t i = *cursor; i < N; ++i) {
        if (table[i].location == location) {
            *cursor = i;
            if (info)
                *info = table[i];
            return true;
        }
    }
    *cursor = N;
    return false;
}

// Keys are below what a stored blob's bit sets (at most 255 bytes) can
// name, so that a table by key answers a lookup.
constexpr uint32_t KEYS_INDEXED = 8 * 256;

// Maps a key straight to a row position, so a lookup costs one array read instead of a scan. The
// value N, one past the last row, marks a key that no row uses.
template <class Info, uint32_t N>
struct KeyIndex {
    // Positions and the marker N are stored in 16 bits, so N has to fit there too.
    static_assert(N < 0xFFFF);
    uint16_t at[KEYS_INDEXED];

    explicit KeyIndex(const Info (&table)[N]) {
        // Every slot starts as absent; the loop below then overwrites just those whose key occurs
        // in the table.
        std::fill(std::begin(at), std::end(at), uint16_t(N));
        // From the end, so that the first entry of a key is the one kept.
        for (uint32_t i = N; i-- > 0;) {
            // A larger key would write past the end of the array, so the check comes before the
            // store.
            ASSERTMSG(table[i].key < KEYS_INDEXED, "key < KEYS_INDEXED");
            at[table[i].key] = uint16_t(i);
        }
    }
};

// Index is written on a miss as well, where it receives N, so callers may use it only after a true
// result; info is written on a hit alone. In the window table key 94 gives position 96, while key
// 2 belongs to no row and gives false with index 105.
template <class Info, uint32_t N>
bool FindByKey(const Info (&table)[N], const KeyIndex<Info, N>& byKey, uint32_t key, uint32_t* index,
               Info* info) {
    // The range test comes first because the key may be any 32-bit number, and one of 2048 or more
    // would read outside the array. Such a key is treated like an unused one.
    const uint32_t i = key < KEYS_INDEXED ? byKey.at[key] : N;
    if (index)
        *index = i;
    if (i == N)
        return false;
    if (info)
        *info = table[i];
    return true;
}

}  // namespace

// The argument is a row position below PREF_ENUMS, not a key. The reference points into a constant
// table that lasts as long as the program, so callers can keep it. The four getters below work the
// same way.
const PrefEnumInfo& PrefConstGetEnumInfo(uint32_t pref) {
    ASSERTMSG(pref < arrsize(s_enumInfo), "pref < arrsize(s_enumInfo)");
    return s_enumInfo[pref];
}

const PrefFlagInfo& PrefConstGetFlagInfo(uint32_t pref) {
    ASSERTMSG(pref < arrsize(s_flagInfo), "pref < arrsize(s_flagInfo)");
    return s_flagInfo[pref];
}

const PrefStringInfo& PrefConstGetStringInfo(uint32_t pref) {
    ASSERTMSG(pref < arrsize(s_stringInfo), "pref < arrsize(s_stringInfo)");
    return s_stringInfo[pref];
}

const PrefValueInfo& PrefConstGetValueInfo(uint32_t pref) {
    ASSERTMSG(pref < arrsize(s_valueInfo), "pref < arrsize(s_valueInfo)");
    return s_valueInfo[pref];
}

const PrefWindowInfo& PrefConstGetWindowInfo(uint32_t pref) {
    ASSERTMSG(pref < arrsize(s_windowInfo), "pref < arrsize(s_windowInfo)");
    return s_windowInfo[pref];
}

// To visit every row of a location, start the cursor at 0 and add 1 after each true result. The
// cursor is then the position to pass to the matching Get function.
bool PrefConstNextEnum(uint32_t location, uint32_t* cursor, PrefEnumInfo* info) {
    return NextOf(s_enumInfo, location, cursor, info);
}
bool PrefConstNextFlag(uint32_t location, uint32_t* cursor, PrefFlagInfo* info) {
    return NextOf(s_flagInfo, location, cursor, info);
}
bool PrefConstNextString(uint32_t location, uint32_t* cursor, PrefStringInfo* info) {
    return NextOf(s_stringInfo, location, cursor, info);
}
bool PrefConstNextValue(uint32_t location, uint32_t* cursor, PrefValueInfo* info) {
    return NextOf(s_valueInfo, location, cursor, info);
}
bool PrefConstNextWindow(uint32_t location, uint32_t* cursor, PrefWindowInfo* info) {
    return NextOf(s_windowInfo, location, cursor, info);
}

bool PrefConstFindFlagByKey(uint32_t key, uint32_t* index, PrefFlagInfo* info) {
    // Built on the first call and kept for later ones; the language makes this initialization
    // happen once even if several threads arrive together. The template arguments, including the
    // row count, are deduced from the table.
    static const KeyIndex s_byKey(s_flagInfo);
    return FindByKey(s_flagInfo, s_byKey, key, index, info);
}
bool PrefConstFindValueByKey(uint32_t key, uint32_t* index, PrefValueInfo* info) {
    static const KeyIndex s_byKey(s_valueInfo);
    return FindByKey(s_valueInfo, s_byKey, key, index, info);
}
bool PrefConstFindWindowByKey(uint32_t key, uint32_t* index, PrefWindowInfo* info) {
    static const KeyIndex s_byKey(s_windowInfo);
    return FindByKey(s_windowInfo, s_byKey, key, index, info);
}

// Comparisons are unsigned, as stored profiles rely on: a negative number is
// very large.
int32_t PrefClampValue(uint32_t pref, int32_t value) {
    // Converting to unsigned makes one comparison reject negatives under an upper limit: -1
    // becomes 4294967295, which is above 100. Under a lower limit the same conversion lets a
    // negative value pass unchanged.
    const uint32_t v = uint32_t(value);
    // The first rule for the position decides the result. If there is none, as for position 13,
    // the loop runs out and the value comes back as it was.
    for (const ClampRule& rule : s_clampRules) {
        if (rule.pref != pref)
            continue;
        switch (rule.kind) {
        case CLAMP_AT_MOST:
            // Too large a value falls to 0, not to the limit: for position 23, 100 stays 100 but
            // 101 becomes 0.
            return v <= rule.high ? value : 0;
        case CLAMP_AT_LEAST:
            return v < rule.low ? int32_t(rule.low) : value;
        case CLAMP_RANGE:
            // Both sides fall back to the lower bound, so for position 35 a value of 120 becomes
            // 50 and not 100.
            return v < rule.low || v > rule.high ? int32_t(rule.low) : value;
        case CLAMP_NONE:
            break;
        }
    }
    return value;
}

// Language 17 is accepted at once, without asking LangIsUserChoice. Any other value outside 0 to
// 10, negatives included, is replaced by the system language, and the result must still be a user
// choice or it becomes 0. A stored value of 0 to 10 that isn't a user choice goes directly to 0
// without trying the system language.
int32_t PrefClampLanguage(uint32_t, int32_t value) {
    if (value == 17)
        return value;
    if (uint32_t(value) > 10)
        value = OsGetUserLanguage();
    return value >= 0 && LangIsUserChoice(uint32_t(value)) ? value : 0;
}

int32_t PrefClampLanguageAudio(uint32_t, int32_t value) {
    // Accepts 0 to 5 and 7, leaving out 6. The unsigned cast makes negative values fail the first
    // test.
    auto fits = [](int32_t v) { return uint32_t(v) < 6 || v == 7; };
    if (fits(value))
        return value;
    // The system language is asked for only when the stored value doesn't fit, and it has to pass
    // the same test before it is used; otherwise the result is 0.
    int32_t user = OsGetUserLanguage();
    return fits(user) ? user : 0;
}

// Compares as signed, unlike PrefClampValue, because -1 is a valid value here. Anything outside -1
// to 2 becomes 2, which is also the default in this preference's row.
int32_t PrefClampMobileUiScale(uint32_t, int32_t value) {
    return value >= -1 && value <= 2 ? value : 2;
}

// Rows is cleared before the call is handed on, so it reads 0 if the callee doesn't set it.
// Position 42 is LastLoginMethod, which the login code maps; all other positions go to the game
// code, so the 42 must follow that row if it moves.
const PrefValueMapping* PrefGetMappingTable(uint32_t pref, uint32_t* rows) {
    ASSERT(rows);
    *rows = 0;
    if (pref == 42)
        return ActLoginGetValueMapping(pref, rows);
    return GmGetValueMapping(pref, rows);
}

// Fills all seven entries of out. For example, with capability bits 8, 15, 18, 22 and 25 set, 128
// MB, a = 2 and b = 1, the entries from 0 to 6 become 1, 1, 1, 2, 2, 3, 0.
void PrefGetRecommendedGraphics(bool fromDevice, uint32_t out[7]) {
    ASSERT(out);
    // The ratings start at 1 because the adapter query below supplies only capabilities and
    // memory. On that path a stays below 2, so out[0] and out[2] end up 0, and out[3] can't exceed
    // 2.
    uint32_t caps = 0, memory = 0, a = 1, b = 1;
    const uint32_t device = GrDeviceGetDefaultId();
    // The adapter query is used both when the caller doesn't want the device and when there is no
    // default device.
    if (fromDevice && device != DDI_INVALID_ID) {
        GrDeviceGetModeParam(device, GR_METRIC_CAPS, &caps);
        GrDeviceGetModeParam(device, GR_METRIC_VIDEO_MEMORY, &memory);
        GrDeviceGetModeParam(device, GR_METRIC_FIRST_RATING, &a);
        GrDeviceGetModeParam(device, GR_METRIC_SECOND_RATING, &b);
    } else if (!GrDeviceGetAdapterInfo(0, 0, 0, nullptr, &caps, &memory)) {
        // With nothing known, zeros lead to the lowest outcome: out[4] and out[5] are 1, out[6] is
        // 2 and the rest are 0.
        caps = memory = 0;
    }
    // Shifting by 20 divides by 1048576, so 134217728 gives 128. Fractions are dropped before the
    // thresholds below are tested.
    const uint32_t mb = memory >> 20;
    // The lambda copies caps at this point, so it has to stay below the queries that fill it in.
    auto bit = [caps](uint32_t n) { return (caps >> n) & 1; };
    // Entries 1, 2 and 3 are assigned only inside conditions below, so they need this 0 for the
    // cases where a condition fails.
    for (uint32_t i = 0; i < 7; ++i)
        out[i] = 0;
    // Rating b of 0, 1, or 2 and above gives 1, 2 or 3.
    if (bit(8) && mb >= 32)
        out[3] = b < 1 ? 1 : b >= 2 ? 3 : 2;
    // One rating of 0 is tolerated, but not both. Inside, the higher settings need more than 32
    // MB, so a device with exactly 32 gets out[5] = 2 and out[4] = 1.
    if (bit(8) && mb >= 16 && !(a == 0 && b == 0)) {
        out[5] = mb > 32 && bit(15) ? 3 : 2;
        out[4] = mb > 32 && b >= 1 ? 2 : 1;
    } else {
        out[5] = out[4] = 1;
    }
    if (bit(15) && bit(25) && mb >= 64 && a >= 1) {
        out[1] = 1;
        // Nested because out[2] is meant to be on only where out[1] is; it adds more memory, two
        // more capability bits and a higher rating to the outer test.
        out[2] = mb >= 128 && bit(18) && bit(22) && a >= 2 ? 1 : 0;
    }
    // Memory plays no part here, so this entry can be 1 even when out[1] is 0 for lack of it.
    out[0] = bit(15) && bit(25) && a >= 2 ? 1 : 0;
    // This entry runs the other way, growing as memory shrinks: 8 MB or less gives 2, 9 to 16
    // gives 1, and more gives 0.
    out[6] = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}
