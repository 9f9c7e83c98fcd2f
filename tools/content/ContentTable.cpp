// The content set's files: one row each (Content.h says how to add one).
#include <algorithm>
#include <iterator>
#include <vector>

#include "Client/AgentView/AvSound.h"
#include "Client/Const/ConstAccount.h"
#include "Client/Const/ConstManifest.h"
#include "content/Content.h"
#include "content/ContentAgentArt.h"
#include "content/ContentAgentSound.h"
#include "content/ContentCompositeArt.h"
#include "content/ContentCompositeData.h"
#include "content/ContentEnvArt.h"
#include "content/ContentEula.h"
#include "content/ContentFont.h"
#include "content/ContentFontFaces.h"
#include "content/ContentFontUi.h"
#include "content/ContentForms.h"
#include "content/ContentMap.h"
#include "content/ContentMapFlag.h"
#include "content/ContentMarkupArt.h"
#include "content/ContentModel.h"
#include "content/ContentMp3.h"
#include "content/ContentOverlay.h"
#include "content/ContentPlayerParts.h"
#include "content/ContentPregame.h"
#include "content/ContentPlain.h"
#include "content/ContentSkillIcon.h"
#include "content/ContentItemSlotArt.h"
#include "content/ContentMissionArt.h"
#include "content/ContentSkillImageArt.h"
#include "content/ContentSndCategory.h"
#include "content/ContentTabardArt.h"
#include "content/ContentSndEnvironment.h"
#include "content/ContentSndScript.h"
#include "content/ContentStrings.h"
#include "content/ContentTerrain.h"
#include "content/ContentTexture.h"
#include "content/ContentUiArt.h"
#include "content/ContentGameUiArt.h"
#include "content/ContentGroundModels.h"

namespace {

void WriteSndEnvironments(ContentRng& rng, uint32_t, ContentBytes* out) {
    ContentWriteSndEnvironments(rng, out);
}

const ContentFile s_files[] = {
    // Kept as they come: no container, and the container of type 8.
    {"plain-words.bin", 0x2000, ContentWritePlain, 6000, {}},
    {"plain-chunks.bin", 0x2001, ContentWriteRiffPlain, 3, {0x2000}},
    // The user agreement in English, French, German and Spanish.
    {"eula-english.txt", CONTENT_EULA_FIRST, ContentWriteEula, 0, {}},
    {"eula-french.txt", CONTENT_EULA_FIRST + 1, ContentWriteEula, 1, {}},
    {"eula-german.txt", CONTENT_EULA_FIRST + 2, ContentWriteEula, 2, {}},
    {"eula-spanish.txt", CONTENT_EULA_FIRST + 3, ContentWriteEula, 3, {}},
    // Textures as the file servers hand them out: most with their top level
    // only, for the download's expansion to complete; terrain kept as it is.
    {"texture-rock.atex", 0x2010, ContentWriteAtex, CONTENT_ATEX_ROCK, {}},
    {"texture-leaf.atex", 0x2011, ContentWriteAtex, CONTENT_ATEX_LEAF, {}},
    {"texture-sky.atex", 0x2012, ContentWriteAtex, CONTENT_ATEX_SKY, {}},
    {"terrain-grass.attx", 0x2013, ContentWriteAtex, CONTENT_ATTX_GRASS, {}},
    // The scene's map ground (its element as a download brings it, its tiles
    // of grass), the figure that stands on it and a prop beside it.
    {"scene-terrain.bin", 0x2014, ContentWriteTerrain, 1, {0x2013}},
    {"scene-figure.mdl", CONTENT_SCENE_FIGURE_BASE, ContentWriteModel, CONTENT_MODEL_SCENE_FIGURE, {0x2010}},
    {"scene-prop.mdl", CONTENT_SCENE_PROP_BASE, ContentWriteModel, CONTENT_MODEL_SCENE_PROP, {0x2011}},
    // The map's ground cover: tufts and pebbles.
    {"cover-tuft.mdl", 0x2018, ContentWriteModel, CONTENT_MODEL_COVER_TUFT, {0x2011}},
    {"cover-pebble.mdl", 0x2019, ContentWriteModel, CONTENT_MODEL_COVER_PEBBLE, {0x2010}},
    // and its larger cover, bushes and stones, with bounds of their own.
    {"cover-bush.mdl", 0x201E, ContentWriteModel, CONTENT_MODEL_COVER_BUSH, {0x2011}},
    {"cover-stone.mdl", 0x201F, ContentWriteModel, CONTENT_MODEL_COVER_STONE, {0x2010}},
    // The scene's map as a download brings it (Stripped), its ground the
    // terrain above on the grass tiles, its props the barrel above and its
    // ground cover the tufts and pebbles. In the first background manifest: a
    // map is bloated on the game's event context, which a download without
    // one (the tests' loopback download) never reaches. Its sound sources
    // play the set's two sound files.
    {"scene-map.map", 0x2030, ContentWriteMap, 0,
     {0x201A, 0x201B, 0x201C, 0x201D, 0x2070, 0x2071, CONTENT_SCENE_PROP_BASE, 0x2018, 0x2019, 0x201E, 0x201F, 0x2032, 0x2033, 0x2034, 0x2035, 0x2036, 0x2037, 0x2038,
      0x2039, 0x203A, 0x203B, 0x203C, 0x203D, 0x203E, 0x203F, 0x2058, 0x2059}},
    // The engine scene's map: its ground alone, the terrain above on the
    // grass tile, looked at from the scene's camera.
    {"scene-ground.map", CONTENT_MAP_SCENE_GROUND, ContentWriteMap, 1, {0x2013}},
    // The map's ground: grass, dirt, rock and sand tiles.
    {"map-ground-grass.attx", 0x201A, ContentWriteGroundArt, CONTENT_GROUND_ART_GRASS, {}},
    {"map-ground-dirt.attx", 0x201B, ContentWriteGroundArt, CONTENT_GROUND_ART_DIRT, {}},
    {"map-ground-rock.attx", 0x201C, ContentWriteGroundArt, CONTENT_GROUND_ART_ROCK, {}},
    {"map-ground-sand.attx", 0x201D, ContentWriteGroundArt, CONTENT_GROUND_ART_SAND, {}},
    // The map's sky ramps, clouds and sun, its water's pattern, perturbation
    // and noise layers, and its shores' foam and surf.
    {"map-sky-day.dds", 0x2032, ContentWriteEnvArt, CONTENT_ENV_ART_SKY_DAY, {}},
    {"map-clouds-high.dds", 0x2033, ContentWriteEnvArt, CONTENT_ENV_ART_CLOUDS_HIGH, {}},
    {"map-sun.dds", 0x2034, ContentWriteEnvArt, CONTENT_ENV_ART_SUN, {}},
    {"map-sky-dusk.dds", 0x2035, ContentWriteEnvArt, CONTENT_ENV_ART_SKY_DUSK, {}},
    {"map-clouds-storm.dds", 0x2036, ContentWriteEnvArt, CONTENT_ENV_ART_CLOUDS_STORM, {}},
    {"map-cloud-shadow.dds", 0x2037, ContentWriteEnvArt, CONTENT_ENV_ART_CLOUD_SHADOW, {}},
    {"map-water-pattern.dds", 0x2038, ContentWriteEnvArt, CONTENT_ENV_ART_WATER_PATTERN, {}},
    {"map-water-perturb.dds", 0x2039, ContentWriteEnvArt, CONTENT_ENV_ART_WATER_PERTURB, {}},
    {"map-water-noise-0.dds", 0x203A, ContentWriteEnvArt, CONTENT_ENV_ART_WATER_NOISE, {}},
    {"map-water-noise-1.dds", 0x203B, ContentWriteEnvArt, CONTENT_ENV_ART_WATER_NOISE | 1 << 8, {}},
    {"map-water-noise-2.dds", 0x203C, ContentWriteEnvArt, CONTENT_ENV_ART_WATER_NOISE | 2 << 8, {}},
    {"map-water-noise-3.dds", 0x203D, ContentWriteEnvArt, CONTENT_ENV_ART_WATER_NOISE | 3 << 8, {}},
    {"map-shore-foam.dds", 0x203E, ContentWriteEnvArt, CONTENT_ENV_ART_SHORE_FOAM, {}},
    {"map-shore-surf.dds", 0x203F, ContentWriteEnvArt, CONTENT_ENV_ART_SHORE_SURF, {}},
    // The overlay rings the agent views lay round targets and areas.
    {"overlay-ring-target.atex", 0x2050, ContentWriteOverlayRing, CONTENT_OVERLAY_RING_TARGET, {}},
    {"overlay-ring-area.atex", 0x2051, ContentWriteOverlayRing, CONTENT_OVERLAY_RING_AREA, {}},
    // The selection markers' art, under the ids the agent view loads it by.
    {"select-marker-dashed.atex", CONTENT_SELECT_MARKER_DASHED_FILE, ContentWriteOverlayRing,
     CONTENT_OVERLAY_SELECT_DASHED, {}},
    {"select-marker-plain.atex", CONTENT_SELECT_MARKER_PLAIN_FILE, ContentWriteOverlayRing,
     CONTENT_OVERLAY_SELECT_PLAIN, {}},
    // The skill icons the skill table names.
    {"skill-icon-0.atex", 0x2040, ContentWriteSkillIcon, 0, {}},
    {"skill-icon-1.atex", 0x2041, ContentWriteSkillIcon, 1, {}},
    {"skill-icon-2.atex", 0x2042, ContentWriteSkillIcon, 2, {}},
    {"skill-icon-3.atex", 0x2043, ContentWriteSkillIcon, 3, {}},
    {"skill-icon-4.atex", 0x2044, ContentWriteSkillIcon, 4, {}},
    {"skill-icon-5.atex", 0x2045, ContentWriteSkillIcon, 5, {}},
    {"skill-icon-large.atex", 0x2046, ContentWriteSkillIcon, CONTENT_SKILL_ICON_HIGH_RES, {}},
    {"skill-icon-territory.atex", 0x2047, ContentWriteSkillIcon, CONTENT_SKILL_ICON_TERRITORY, {}},
    // The environment's low cloud layer and the fireworks' particles and sound.
    {"env-cloud.dds", 0x2058, ContentWriteEnvArt, CONTENT_ENV_ART_CLOUD, {}},
    {"env-firework-star.dds", 0x2059, ContentWriteEnvArt, CONTENT_ENV_ART_STAR, {}},
    {"env-firework-flash.dds", 0x205A, ContentWriteEnvArt, CONTENT_ENV_ART_FLASH, {}},
    {"env-firework-trail.dds", 0x205B, ContentWriteEnvArt, CONTENT_ENV_ART_TRAIL, {}},
    {"env-fireworks.mp3", 0x205C, ContentWriteMp3, 1, {}},
    // The interface's art: a sliced border and an image-list atlas.
    {"ui-art-sliced.atex", 0x2052, ContentWriteUiArt, CONTENT_UI_ART_SLICED, {}},
    {"ui-art-atlas.atex", 0x2053, ContentWriteUiArt, CONTENT_UI_ART_ATLAS, {}},
    // The marked-up text's list bullet and the message dialog's icons.
    {"ui-markup-bullet.atex", CONTENT_MARKUP_BULLET_FILE, ContentWriteMarkupArt, CONTENT_MARKUP_ART_BULLET, {}},
    {"ui-dialog-icons.atex", CONTENT_DIALOG_ICONS_FILE, ContentWriteMarkupArt, CONTENT_MARKUP_ART_DIALOG_ICONS, {}},
    {"ui-gamepad-cursor.atex", UI_GAMEPAD_CURSOR_FILE, ContentWriteUiArt, CONTENT_UI_ART_GAMEPAD_CURSOR, {}},
    // Font ranges of DejaVu Sans and Sans Mono at 16 px.
    {"font-sans-0020.fnt", CONTENT_FONT_BASE_SANS_ASCII, ContentWriteFontRange, CONTENT_FONT_SANS_ASCII, {}},
    {"font-sans-00a0.fnt", CONTENT_FONT_BASE_SANS_LATIN1, ContentWriteFontRange, CONTENT_FONT_SANS_LATIN1, {}},
    {"font-mono-0020.fnt", CONTENT_FONT_BASE_MONO_ASCII, ContentWriteFontRange, CONTENT_FONT_MONO_ASCII, {}},
    // The scene's sounds: the figure's effect, and a music track with the
    // script that plays it (naming it by its base id).
    {"scene-effect.mp3", 0x2070, ContentWriteMp3, 1, {}},
    {"scene-music.mp3", 0x2071, ContentWriteMp3, 32, {}},
    {"scene-music.snd", 0x2072, ContentWriteSndScript, 3 | 0x2071 << 8, {0x2071}},
    // The pre-game screen: its two sounds (the late one only on request) and
    // chapter 2's scene, far hills, pedestals, flock and water textures.
    {"pregame-sound.mp3", CONTENT_PREGAME_SOUND, ContentWriteMp3, 1, {}},
    {"pregame-sound-late.mp3", CONTENT_PREGAME_SOUND_LATE, ContentWriteMp3, 1, {}},
    // The interface's toggle sound, which the login screen's news plays.
    {"ui-toggle-sound.mp3", UI_TOGGLE_SOUND_FILE, ContentWriteMp3, 2, {}},
    {"pregame2-scene.mdl", CONTENT_PREGAME_CH2_SCENE, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH2_SCENE,
     {0x2010}},
    {"pregame2-far.mdl", CONTENT_PREGAME_CH2_FAR, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH2_FAR, {0x2012}},
    {"pregame-pedestal.mdl", CONTENT_PREGAME_PEDESTAL, ContentWritePregameModel, CONTENT_PREGAME_MODEL_PEDESTAL,
     {0x2010}},
    {"pregame2-scaled.mdl", CONTENT_PREGAME_CH2_SCALED, ContentWritePregameModel, CONTENT_PREGAME_MODEL_SCALED,
     {0x2011}},
    {"pregame-flock.mdl", CONTENT_PREGAME_FLOCK, ContentWritePregameModel, CONTENT_PREGAME_MODEL_FLOCK, {0x2010}},
    // Chapters 3 and 4: their scenes, far hills, props, glow rings, the
    // larger scaled pedestal, chapter 4's hand model and device pair.
    {"pregame3-scene.mdl", CONTENT_PREGAME_CH3_SCENE, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH3_SCENE,
     {0x2011}},
    {"pregame3-far.mdl", CONTENT_PREGAME_CH3_FAR, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH3_FAR, {0x2010}},
    {"pregame3-prop-a.mdl", CONTENT_PREGAME_CH3_PROP_A, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH3_PROP_A,
     {0x2012}},
    {"pregame3-prop-b.mdl", CONTENT_PREGAME_CH3_PROP_B, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH3_PROP_B,
     {0x2010}},
    {"pregame-glow-a.mdl", CONTENT_PREGAME_GLOW_A, ContentWritePregameModel, CONTENT_PREGAME_MODEL_GLOW_A,
     {0x2011, CONTENT_PREGAME_GLOW_MATERIAL}},
    {"pregame-glow-b.mdl", CONTENT_PREGAME_GLOW_B, ContentWritePregameModel, CONTENT_PREGAME_MODEL_GLOW_B,
     {0x2011, CONTENT_PREGAME_GLOW_MATERIAL}},
    {"pregame-glow.amat", CONTENT_PREGAME_GLOW_MATERIAL, ContentWritePregameGlowMaterial, 0, {}},
    {"pregame-scaled.mdl", CONTENT_PREGAME_SCALED, ContentWritePregameModel, CONTENT_PREGAME_MODEL_SCALED_LARGE,
     {0x2012}},
    {"pregame4-scene.mdl", CONTENT_PREGAME_CH4_SCENE, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH4_SCENE,
     {0x2012}},
    {"pregame4-far.mdl", CONTENT_PREGAME_CH4_FAR, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH4_FAR, {0x2011}},
    {"pregame4-hand.mdl", CONTENT_PREGAME_CH4_HAND, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH4_HAND,
     {0x2010}},
    {"pregame4-pair-low.mdl", CONTENT_PREGAME_CH4_PAIR_LOW, ContentWritePregameModel,
     CONTENT_PREGAME_MODEL_CH4_PAIR_LOW, {0x2012}},
    {"pregame4-pair-high.mdl", CONTENT_PREGAME_CH4_PAIR_HIGH, ContentWritePregameModel,
     CONTENT_PREGAME_MODEL_CH4_PAIR_HIGH, {0x2010}},
    {"pregame4-prop-a.mdl", CONTENT_PREGAME_CH4_PROP_A, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH4_PROP_A,
     {0x2010}},
    {"pregame4-prop-b.mdl", CONTENT_PREGAME_CH4_PROP_B, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH4_PROP_B,
     {0x2011}},
    {"pregame1-camera.mdl", CONTENT_PREGAME_CH1_CAMERA, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH1_CAMERA,
     {0x2010}},
    // Chapter 1: its scene, placement carrier, slow prop and flock.
    {"pregame1-scene.mdl", CONTENT_PREGAME_CH1_SCENE, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH1_SCENE,
     {0x2011}},
    {"pregame1-placer.mdl", CONTENT_PREGAME_CH1_PLACER, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH1_PLACER,
     {0x2010}},
    {"pregame1-prop.mdl", CONTENT_PREGAME_CH1_PROP, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH1_PROP,
     {0x2012}},
    {"pregame1-flock.mdl", CONTENT_PREGAME_CH1_FLOCK, ContentWritePregameModel, CONTENT_PREGAME_MODEL_CH1_FLOCK,
     {0x2010}},
    {"pregame-water-pattern.atex", CONTENT_PREGAME_WATER_PATTERN, ContentWritePregameWaterTexture, 0, {}},
    {"pregame-water-perturb.atex", CONTENT_PREGAME_WATER_PERTURB, ContentWritePregameWaterTexture, 1, {}},
    // The sound start-up's environment and category init files, under the
    // ids it reads them by.
    {"sound-environments.ini", SOUND_ENVIRONMENT_FILE, WriteSndEnvironments, 0, {}},
    {"sound-categories.ini", SOUND_CATEGORY_FILE, ContentWriteSndCategories, 0, {}},
    // The agents' ground art: the blob shadow, the plain footprint and the lit
    // prints' atlas.
    {"agent-shadow-blob.atex", CONTENT_AGENT_ART_BLOB_FILE, ContentWriteAgentArt, CONTENT_AGENT_ART_BLOB, {}},
    {"agent-print-plain.atex", CONTENT_AGENT_ART_PRINT_FILE, ContentWriteAgentArt, CONTENT_AGENT_ART_PRINT, {}},
    {"agent-print-lit.atex", CONTENT_AGENT_ART_BUMP_FILE, ContentWriteAgentArt, CONTENT_AGENT_ART_BUMP, {}},
};

// The table, with the string files (ContentStringFileRows) after its own rows.
const std::vector<ContentFile>& Table() {
    static const std::vector<ContentFile> s_table = [] {
        std::vector<ContentFile> table(std::begin(s_files), std::end(s_files));
        // The interface's further font ranges and its form file.
        uint32_t                  fonts  = 0;
        const ContentFontUiRange* ranges = ContentFontUiRanges(&fonts);
        for (uint32_t i = 0; i < fonts && i < CONTENT_FONT_UI_COUNT; ++i)
            table.push_back({ranges[i].name, CONTENT_FONT_BASE_UI + i, ContentWriteFontUi, i, {}});
        const ContentFontFaceRange* faces = ContentFontFaceRanges(&fonts);
        for (uint32_t i = 0; i < fonts && i < CONTENT_FONT_FACES_COUNT; ++i)
            table.push_back({faces[i].name.c_str(), CONTENT_FONT_BASE_FACES + i, ContentWriteFontFace, i, {}});
        table.push_back({"ui-forms.ini", CONTENT_FORMS_FILE, ContentWriteForms, 0, {}});
        table.push_back({"ui-input-tuning.ini", UI_INPUT_TUNING_FILE, ContentWriteInputTuning, 0, {}});
        // The six system cursors, under the ids the root frame loads them by.
        uint32_t                   cursorCount = 0;
        const ContentCursorArtRow* cursors     = ContentCursorArtRows(&cursorCount);
        for (uint32_t i = 0; i < cursorCount; ++i)
            table.push_back({cursors[i].name, cursors[i].fileId, ContentWriteUiArt, CONTENT_UI_ART_CURSOR_0 + i, {}});
        // The agents' hit, crowd, armour-step and interrupt sounds.
        uint32_t                    agentSounds = 0;
        const ContentAgentSoundRow* sounds      = ContentAgentSoundRows(&agentSounds);
        for (uint32_t i = 0; i < agentSounds; ++i)
            table.push_back({sounds[i].name, sounds[i].fileId, ContentWriteAgentSound, sounds[i].fileId, {}});
        // The flight and result scripts, with the sweeps they play.
        table.push_back({"agent-flight.snd", AV_SOUND_FILE_FLIGHT, ContentWriteAgentSoundScript, AV_SOUND_FILE_FLIGHT,
                         {CONTENT_AGENT_SOUND_FLIGHT_SWEEP}});
        ContentFile result = {"agent-result.snd", AV_SOUND_FILE_RESULT, ContentWriteAgentSoundScript,
                              AV_SOUND_FILE_RESULT, {}};
        for (uint32_t i = 0; i < CONTENT_AGENT_SOUND_RESULT_SWEEPS; ++i)
            result.depends[i] = CONTENT_AGENT_SOUND_RESULT_SWEEP + i;
        table.push_back(result);
        table.push_back({"composite-data.bin", CONST_COMPOSITE_DATA_FILE, ContentWriteCompositeDataFile, 0, {}});
        // The pictures composites are painted from, under the ids the client asks for.
        uint32_t                      compositeArtCount = 0;
        const ContentCompositeArtRow* compositeArt      = ContentCompositeArtRows(&compositeArtCount);
        for (uint32_t i = 0; i < compositeArtCount; ++i)
            table.push_back({compositeArt[i].name, compositeArt[i].baseId, ContentWriteCompositeArt,
                             compositeArt[i].arg, {}});
        // The player composites' parts and the monster class's composite model.
        uint32_t                    partCount = 0;
        const ContentPlayerPartRow* parts     = ContentPlayerPartRows(&partCount);
        for (uint32_t i = 0; i < partCount; ++i) {
            ContentFile row = {parts[i].name, parts[i].baseId, ContentWritePlayerPart, parts[i].baseId, {}};
            const std::vector<uint32_t> sounds = ContentPlayerPartSounds(parts[i].baseId);
            std::copy(sounds.begin(), sounds.end(), row.depends.begin());
            table.push_back(row);
        }
        uint32_t                   artCount = 0;
        const ContentGameUiArtRow* art      = ContentGameUiArtRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i)
            table.push_back({art[i].name, art[i].fileId, ContentWriteGameUiArt, art[i].fileId, {}});
        const ContentGameUiArtFillRow* fills = ContentGameUiArtFillRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i)
            table.push_back({fills[i].name, fills[i].fileId, ContentWriteGameUiArt, fills[i].fileId, {}});
        const ContentGameUiArtPictureRow* pictures = ContentGameUiArtPictureRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i)
            table.push_back({pictures[i].name, pictures[i].fileId, ContentWriteGameUiArt, pictures[i].fileId, {}});
        // The skill image's frame atlas, the empty skill's icon and the overlays' art.
        const ContentSkillImageArtRow* skillArt = ContentSkillImageArtRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i)
            table.push_back({skillArt[i].name, skillArt[i].fileId, ContentWriteSkillImageArt, skillArt[i].fileId, {}});
        // The item image's slot art and the colour picker's swatches.
        const ContentItemSlotArtRow* slotArt = ContentItemSlotArtRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i)
            table.push_back({slotArt[i].name, slotArt[i].fileId, ContentWriteItemSlotArt, slotArt[i].fileId, {}});
        // The chest, the item on the ground, its sparkle and spawn effect, the
        // projectiles, and their art.
        const ContentFile* ground = ContentGroundModelRows(&artCount);
        table.insert(table.end(), ground, ground + artCount);
        table.push_back({"tabard-overlay.atex", CONTENT_TABARD_OVERLAY_FILE, ContentWriteTabardOverlay, 0, {}});
        // The mission pictures, under the ids the mission picture control asks for.
        const ContentMissionArtRow* missionArt = ContentMissionArtRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i)
            table.push_back({missionArt[i].name, missionArt[i].fileId, ContentWriteMissionArt, missionArt[i].fileId, {}});
        uint32_t                    count = 0;
        const ContentStringFileRow* rows  = ContentStringFileRows(&count);
        for (uint32_t i = 0; i < count; ++i)
            table.push_back({rows[i].name, rows[i].baseId, ContentWriteStrings, rows[i].arg, {}});
        // The map flags' and the target cursor's models, with their texture.
        const ContentMapFlagRow* flags = ContentMapFlagRows(&artCount);
        for (uint32_t i = 0; i < artCount; ++i) {
            ContentFile row = {flags[i].name, flags[i].baseId, ContentWriteMapFlag, flags[i].arg, {}};
            if (flags[i].baseId != CONTENT_MAP_FLAG_TEXTURE)
                row.depends[0] = CONTENT_MAP_FLAG_TEXTURE;
            table.push_back(row);
        }
        // The promotion window's pictures, under the ids it loads them by.
        static const char* const s_names[] = {"promotion-79.atex", "promotion-80.atex", "promotion-81.atex",
                                              "promotion-82.atex"};
        static_assert(std::size(s_names) == std::size(CONST_ACCOUNT_KIND_IMAGES));
        const uint32_t kinds[] = {CONTENT_ATEX_LEAF, CONTENT_ATEX_SKY, CONTENT_ATEX_PEBBLE, CONTENT_ATEX_PEBBLE};
        for (size_t i = 0; i < std::size(s_names); ++i)
            table.push_back({s_names[i], CONST_ACCOUNT_KIND_IMAGES[i], ContentWriteAtex, kinds[i], {}});
        return table;
    }();
    return s_table;
}

}  // namespace

const ContentFile* ContentGetTable(uint32_t* count) {
    *count = uint32_t(Table().size());
    return Table().data();
}
