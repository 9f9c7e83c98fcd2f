// The build's manifests: the base ids the game downloads as a set, and the
// file id under which the file servers carry this build's own executable.
#pragma once
#include <cstdint>

// The build the manifests belong to: an archive recorded under another build
// takes the full download.
constexpr uint32_t CONST_MANIFEST_BUILD = 387409;

// 0: the files needed before the game may start; 1 and 2: the rest of the
// game, fetched in the background. Base ids in ascending order.
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count);
uint32_t        ConstManifestGetBuild();
// A difference from the program file id the file servers announce means a
// newer executable exists.
uint32_t ConstGetExeFileId();
// The sound start-up reads these two by their fixed ids, so the start
// manifest holds them: the environment (reverb preset) and category init files.
constexpr uint32_t SOUND_ENVIRONMENT_FILE = 175191;
constexpr uint32_t SOUND_CATEGORY_FILE    = 175192;
// The interface's form file, read at its start-up by its fixed id.
constexpr uint32_t UI_FORMS_FILE = 96337;
// The message dialog's icons and the marked-up text's list bullet, read by
// the interface's start-up by their fixed ids.
constexpr uint32_t UI_DIALOG_ICONS_FILE = 144535;
constexpr uint32_t UI_MARKUP_BULLET_FILE = 192402;
// The gamepad cursor's art, read at the interface's start-up by its fixed id.
constexpr uint32_t UI_GAMEPAD_CURSOR_FILE = 382127;
