// The build's manifests: the base ids the game downloads as a set, and the
// file id under which the file servers carry this build's own executable.
#pragma once
#include <cstdint>

// The build the manifests belong to: an archive recorded under another build
// takes the full download.
constexpr uint32_t CONST_MANIFEST_BUILD = 387409;

// 0: the files needed before the game may start; 1: the rest of the game,
// fetched while the loading screen shows (its own art among them); 2: the
// extras, fetched in the background. Base ids in ascending order.
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count);
uint32_t        ConstManifestGetBuild();
// A difference from the program file id the file servers announce means a
// newer executable exists.
uint32_t ConstGetExeFileId();
// The sound start-up reads these two by their fixed ids, so the start
// manifest holds them: the environment (reverb preset) and category init files.
constexpr uint32_t SOUND_ENVIRONMENT_FILE = 175191;
constexpr uint32_t SOUND_CATEGORY_FILE    = 175192;
// The pre-game screen's scene files and its first sound, in the start
// manifest: the screen draws them before the player signs in.
inline constexpr uint32_t CONST_PREGAME_FILES[] = {
    0x179B5, 0x25B9D, 0x2655C, 0x2820C, 0x2820F, 0x28216, 0x28219, 0x37FF0, 0x37FF1, 0x37FF2, 0x38001, 0x38037,
    0x49733, 0x49734, 0x497CF, 0x497D8, 0x497E2, 0x497F4, 0x4980D, 0x49810, 0x5E6AD, 0x5E6B0, 0x5E6B1,
    0x5E6B2, 0x5E6B7, 0x5E6BB, 0x5E6ED, 0x5E6FF};
// Files the set serves that no manifest lists: the game asks for them by id
// when it wants them (the pre-game screen's late sound; the textures of the
// characters' status bar and selection pointer, with the first bar drawn;
// the agents' blob shadow, plain or lit footprints and selection markers,
// when the agent view starts; the platform's icon, when its login or link
// dialog opens; the mission pictures of their own, when a mission picture
// control shows one; the items' sparkle and spawn effect models, when the
// agent view starts; the map flags' and the target cursor's models, when
// one is first set or shown, with the texture they name).
inline constexpr uint32_t CONST_ON_REQUEST_FILES[] = {0x20E9C, 95099,  104587, 9087,   9088,   9089,  87548,
                                                      191423,  382150, 164483, 164484, 164485, 164486,
                                                      23098,   84584,
                                                      88379,   88380,  88381,  88382,  88383,  88384,  88385, 88386,
                                                      88387,   88399};
// The models of gadgets and of items on the ground that the servers name
// (the loopback peer's items name 0x1000), and the art those models, the
// sparkle and spawn effect and the projectiles (8213 and 8214, the models the
// effect rows name, in the start range) are drawn with: in manifest 1, the
// rest of the game.
inline constexpr uint32_t CONST_GROUND_MODEL_FILES[] = {0x1000, 0x2C40, 0x2C41, 0x2C42, 0x2C43,
                                                        0x2C44, 0x2C45, 0x2C46, 0x2C47};
// The composite data file, read at the game's start by its fixed id.
constexpr uint32_t CONST_COMPOSITE_DATA_FILE = 13290;
// Composite art the set serves under the ids the client asks for: the
// blit-1 texture and mask and the blit-0 texture and mask of the set's dyed
// item, each with its half-resolution companion at the next id; the trims of
// guild shapes 0..2 (their pictures' ids + 16, in the start range); guild
// emblems 1 and 2; the interface's fallback picture and mask.
inline constexpr uint32_t CONST_COMPOSITE_DYED_ITEM_FILES[]  = {0x2E00, 0x2E02, 0x2E04, 0x2E06};
inline constexpr uint32_t CONST_GUILD_TRIM_FILES[]           = {0x2020, 0x2021, 0x2022};
inline constexpr uint32_t CONST_GUILD_EMBLEM_FILES[]         = {6897, 6898};
inline constexpr uint32_t CONST_UI_FALLBACK_PICTURE_FILES[]  = {54560, 54561};
// The set's player composite parts (skeletons, part geometries, component
// textures and their companions), a monster class's composite model and the
// held items linked to composites (weapons and a shield) and the dye mask
// of the chest armour: one block of base ids, fetched with the start manifest.
constexpr uint32_t CONST_PLAYER_PART_FIRST = 0x3000;
constexpr uint32_t CONST_PLAYER_PART_COUNT = 109;
// The interface's form file, read at its start-up by its fixed id.
constexpr uint32_t UI_FORMS_FILE = 96337;
// The message dialog's icons and the marked-up text's list bullet, read by
// the interface's start-up by their fixed ids.
constexpr uint32_t UI_DIALOG_ICONS_FILE = 144535;
constexpr uint32_t UI_MARKUP_BULLET_FILE = 192402;
// The gamepad cursor's art, read at the interface's start-up by its fixed id.
constexpr uint32_t UI_GAMEPAD_CURSOR_FILE = 382127;
// The six system cursors' pictures, loaded by the root frame at its creation.
inline constexpr uint32_t UI_CURSOR_FILES[] = {8957, 134682, 134688, 134690, 134692, 134694};
// The input tuning profile (gamepad cursor, taps, swipes), read at the
// interface's start-up by its fixed id.
constexpr uint32_t UI_INPUT_TUNING_FILE = 382125;
// The interface's toggle sound (the login screen's news entries, the card
// choices, the creation's state tabs), in the start manifest as the login
// screen plays it.
constexpr uint32_t UI_TOGGLE_SOUND_FILE = 175330;
// The progress bars' art and fill textures and the loading screen's region
// pictures and bands, loaded by these ids; in manifest 1, which the loading
// screen fetches.
inline constexpr uint32_t UI_STATUS_ART_FILES[] = {
    31522,  134761, 134763, 134765, 134767, 134769, 134771, 134773, 134775, 164516, 164518, 164520,
    164522, 198581, 198582, 198583, 205419, 205420, 205421, 205422, 205423, 205424, 205425, 205426, 205427,
    205428, 205429, 205430, 205431, 205432, 205433, 205434, 205435, 205436, 205437, 205438, 205439, 205440,
    205441, 205453, 205455, 205491, 205493, 205495, 205497, 205499, 283969, 283971, 283973, 283975,
    293929, 337357, 337359, 337361, 337363, 369352, 382133, 382134};
// The network status indicator's download and ping icons: the pre-game
// screen shows the indicator from its start, and a creation game's pings
// light its icon before any loading screen fetches manifest 1, so they come
// with the start manifest.
inline constexpr uint32_t UI_NET_STATUS_ART_FILES[] = {8976, 277147};
// The character selection's art: a card's face without a portrait, the
// region art behind the portraits, the information panel's and the backdrop;
// in the start manifest, as the selection shows before the game may start.
inline constexpr uint32_t UI_CH_SELECT_ART_FILES[] = {
    164398, 164400, 164402, 164404, 164406, 164408, 164410, 164412, 164414, 164416, 164418, 164420, 164422,
    200570, 256670, 256672, 256674, 256676, 256678, 283980, 283982, 283984, 283986, 293931, 296984};
// Character creation's art: the cards (PvM and PvP, chapters 1 to 3, the ten
// professions and the two sexes), the state tabs' strip and images, the
// camera hint's picture, the appearance pickers' panel, label art, cell frame
// and marker, the download indicator's icons and the body scale slider's
// marker; in the extras, and asked for one file at a time by the creation's
// frames as they build.
inline constexpr uint32_t UI_CHAR_CREATE_ART_FILES[] = {
    441500, 441501, 441502, 441503, 441504, 441510, 441511, 441512, 441513, 441514, 441515, 441516, 441517,
    441518, 441519, 441520, 441521, 441530, 441531, 441532, 441533, 441534, 441535, 441536, 441537, 441538};
// The login screen's art: its logo by language (traditional Chinese,
// simplified Chinese, the others; 512 x 256), the news panel's border
// (128 x 128, sliced in thirds), the rating notice's images (256 x 128,
// three of 85 x 128) and its border (128 x 128, sliced in thirds); in the
// start manifest, as the login screen shows them before the game may start.
constexpr uint32_t UI_LOGIN_LOGO_CHT_FILE = 164309;
constexpr uint32_t UI_LOGIN_LOGO_CHS_FILE = 199311;
constexpr uint32_t UI_LOGIN_LOGO_FILE     = 382140;
constexpr uint32_t UI_MOTD_BORDER_FILE    = 192406;
constexpr uint32_t UI_RATING_FILE         = 106033;
constexpr uint32_t UI_RATING_BORDER_FILE  = 296233;
inline constexpr uint32_t UI_LOGIN_ART_FILES[] = {UI_LOGIN_LOGO_CHT_FILE, UI_MOTD_BORDER_FILE, UI_LOGIN_LOGO_CHS_FILE,
                                                  UI_LOGIN_LOGO_FILE,     UI_RATING_FILE,      UI_RATING_BORDER_FILE};
// The user agreement's text files, opened by the agreement dialog by these
// ids; in the start manifest, as the login screen may show one.
inline constexpr uint32_t UI_EULA_FILES[] = {381417, 381418, 381419, 381420};
// The game controls' art (dialog frame, buttons, scroll bars, tooltips,
// hints and the small controls), loaded by the controls by these ids; in the
// start manifest, as the login screen draws its controls before the game may
// start and nothing asks for manifest 2.
inline constexpr uint32_t UI_CTL_ART_FILES[] = {
    134699, 134700, 134701, 134702, 134703, 134704, 134705, 134706, 134707, 134708, 134709, 134710,
    134711, 134712, 134720, 134721, 134722, 134723, 134724, 134731, 134732, 134733, 143005, 151817,
    151818, 151819, 151820, 158484, 195338, 284000, 293020, 293021, 344369, 382135, 382137,
    // The small controls, edits, lists, the selection ring and the highlight border.
    8959, 108147, 122679, 122681, 122683, 134696, 134697, 134698, 134713, 134714, 134715, 134716, 134717,
    134729, 134730, 142998, 143760, 144524, 156340, 157942, 164397, 164469, 191395, 193142, 205451, 205452,
    294789, 300838, 329728, 386816,
    // The skill stats' icons, the skill progress's flashes, the capture flourish's art and the
    // skill list's menu art.
    9131, 155927, 155929, 155931, 85012, 441540, 441541, 441542,
    // The mobile HUD's start-menu button.
    386865,
    // The interface's shared art and the input art.
    143032, 143762, 151338, 164426, 164437, 382156,
    // The skill image's frame atlas, the empty skill's icon and the overlays' art.
    104946, 122685, 143772, 143774, 143776, 144753, 158160, 158162, 164476, 164477, 257172, 265556, 265557,
    265559, 265562,
    // The item image's slot art and generic icon, and the colour picker's swatches.
    107278, 108152, 108154, 143031, 175123, 197730, 337391,
    // The guild tabard's overlay.
    107270,
    // The chat window's state button and tabs.
    441550, 441551};
