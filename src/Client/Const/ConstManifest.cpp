// The content set is the one the loopback peer generates (base ids from 0x2000
// upwards, each file depending only on earlier ones), so the start manifest
// comes first and is closed under its dependencies; it also holds the files
// the game's start-up reads by their fixed ids.
#include "Client/Const/ConstManifest.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstAccount.h"
#include "Client/Const/ConstText.h"

namespace {

constexpr uint32_t MANIFEST_FIRST_BASE_ID = 0x2000;
constexpr uint32_t EXE_FILE_ID            = 0xF000;

template <uint32_t First, uint32_t Count>
constexpr std::array<uint32_t, Count> Range() {
    std::array<uint32_t, Count> ids{};
    for (uint32_t i = 0; i < Count; ++i)
        ids[i] = First + i;
    return ids;
}

// Ascending, as the file client expects.
template <std::size_t Count>
constexpr void SortIds(std::array<uint32_t, Count>& all) {
    for (std::size_t i = 1; i < Count; ++i) {
        for (std::size_t j = i; j > 0 && all[j - 1] > all[j]; --j) {
            uint32_t t = all[j];
            all[j]     = all[j - 1];
            all[j - 1] = t;
        }
    }
}

// The character scene builds the account's characters from the player parts
// before the game starts; nothing else fetches them.
constexpr auto s_playerParts = Range<CONST_PLAYER_PART_FIRST, CONST_PLAYER_PART_COUNT>();

constexpr std::size_t START_EXTRA_FILES = 9 + std::size(UI_CURSOR_FILES) + std::size(CONST_PREGAME_FILES) +
                                           std::size(UI_EULA_FILES) + std::size(UI_LOGIN_ART_FILES) +
                                           std::size(UI_CTL_ART_FILES) + std::size(UI_CH_SELECT_ART_FILES) +
                                           std::size(UI_NET_STATUS_ART_FILES) +
                                           CONST_PLAYER_PART_COUNT;

template <std::size_t Count>
constexpr std::array<uint32_t, Count + START_EXTRA_FILES> WithSoundFiles(const std::array<uint32_t, Count>& ids) {
    std::array<uint32_t, Count + START_EXTRA_FILES> all{};
    for (std::size_t i = 0; i < Count; ++i)
        all[i] = ids[i];
    all[Count]     = CONST_COMPOSITE_DATA_FILE;
    all[Count + 1] = UI_FORMS_FILE;
    all[Count + 2] = UI_DIALOG_ICONS_FILE;
    all[Count + 3] = SOUND_ENVIRONMENT_FILE;
    all[Count + 4] = SOUND_CATEGORY_FILE;
    all[Count + 5] = UI_MARKUP_BULLET_FILE;
    all[Count + 6] = UI_INPUT_TUNING_FILE;
    all[Count + 7] = UI_GAMEPAD_CURSOR_FILE;
    all[Count + 8] = UI_TOGGLE_SOUND_FILE;
    std::size_t n = Count + 9;
    for (uint32_t id : UI_CURSOR_FILES)
        all[n++] = id;
    for (uint32_t id : CONST_PREGAME_FILES)
        all[n++] = id;
    // The login screen shows the agreement before the game may start.
    for (uint32_t id : UI_EULA_FILES)
        all[n++] = id;
    for (uint32_t id : UI_LOGIN_ART_FILES)
        all[n++] = id;
    // The login screen's fields, check boxes and buttons are the first
    // controls drawn, before the game may start.
    for (uint32_t id : UI_CTL_ART_FILES)
        all[n++] = id;
    // The character selection comes after signing in, still before the game
    // may start, and nothing asks for its art by the file.
    for (uint32_t id : UI_CH_SELECT_ART_FILES)
        all[n++] = id;
    // The pre-game makes its network status frame at its start.
    for (uint32_t id : UI_NET_STATUS_ART_FILES)
        all[n++] = id;
    for (uint32_t id : s_playerParts)
        all[n++] = id;
    SortIds(all);
    return all;
}

constexpr auto s_start     = Range<MANIFEST_FIRST_BASE_ID, 48>();
constexpr auto s_manifest0 = WithSoundFiles(s_start);
constexpr auto s_later     = Range<s_start.back() + 1, 64>();
constexpr auto s_rest      = Range<s_later.back() + 1, 16>();

// The loading screen asks for this manifest alone while it shows, and it
// draws its own picture, bands and bar from it: with them anywhere else a
// fresh archive shows the screen without its art. The models of things on
// the ground come with it: the world shows them from its first frame.
constexpr auto WithLoadingArt() {
    std::array<uint32_t, s_later.size() + std::size(UI_STATUS_ART_FILES) + std::size(CONST_GROUND_MODEL_FILES)> all{};
    std::size_t n = 0;
    for (uint32_t id : s_later)
        all[n++] = id;
    for (uint32_t id : UI_STATUS_ART_FILES)
        all[n++] = id;
    for (uint32_t id : CONST_GROUND_MODEL_FILES)
        all[n++] = id;
    SortIds(all);
    return all;
}

constexpr auto s_manifest1 = WithLoadingArt();
// The interface's font ranges at their further heights and in bold.
constexpr auto s_fontFaces = Range<0x2400, 43>();

// The string files past the rest's range, the empty one and the pictures the
// promotion window loads by their ids; the Korean file the set does not serve
// is never fetched as part of a manifest.
constexpr bool IsLaterStringFile(const ConstTextFile& f) {
    return f.baseId > s_rest.back() && f.baseId != CONST_TEXT_EMPTY_FILE && !(f.language == 1 && f.file == 1);
}

constexpr std::size_t LaterStringFiles() {
    std::size_t n = 0;
    for (const ConstTextFile& f : CONST_TEXT_SET_FILES)
        n += IsLaterStringFile(f);
    return n;
}

constexpr auto WithStringFiles() {
    std::array<uint32_t, s_rest.size() + LaterStringFiles() + 1 + std::size(CONST_ACCOUNT_KIND_IMAGES) +
                             s_fontFaces.size() +
                             2 * std::size(CONST_COMPOSITE_DYED_ITEM_FILES) + std::size(CONST_GUILD_EMBLEM_FILES) +
                             std::size(CONST_UI_FALLBACK_PICTURE_FILES) + std::size(UI_CHAR_CREATE_ART_FILES)>
                all{};
    std::size_t n = 0;
    for (uint32_t id : s_rest)
        all[n++] = id;
    for (uint32_t id : s_fontFaces)
        all[n++] = id;
    for (const ConstTextFile& f : CONST_TEXT_SET_FILES) {
        if (IsLaterStringFile(f))
            all[n++] = f.baseId;
    }
    all[n++] = CONST_TEXT_EMPTY_FILE;
    for (uint32_t id : CONST_ACCOUNT_KIND_IMAGES)
        all[n++] = id;
    for (uint32_t id : CONST_COMPOSITE_DYED_ITEM_FILES) {
        all[n++] = id;
        all[n++] = id + 1;
    }
    for (uint32_t id : CONST_GUILD_EMBLEM_FILES)
        all[n++] = id;
    for (uint32_t id : CONST_UI_FALLBACK_PICTURE_FILES)
        all[n++] = id;
    for (uint32_t id : UI_CHAR_CREATE_ART_FILES)
        all[n++] = id;
    SortIds(all);
    return all;
}

constexpr auto s_manifest2 = WithStringFiles();

}  // namespace

const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count) {
    switch (manifest) {
        case 0:
            *count = uint32_t(s_manifest0.size());
            return s_manifest0.data();
        case 1:
            *count = uint32_t(s_manifest1.size());
            return s_manifest1.data();
        case 2:
            *count = uint32_t(s_manifest2.size());
            return s_manifest2.data();
        default:
            NO_VALID_CASE(manifest);
    }
}

uint32_t ConstManifestGetBuild() {
    return CONST_MANIFEST_BUILD;
}

uint32_t ConstGetExeFileId() {
    return EXE_FILE_ID;
}
