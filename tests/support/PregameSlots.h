// What a pre-game screen with the account's characters needs, shared by its
// tests and its benchmark: the files of chapter 2 and of the player
// composites (as the file peer serves the content set), the auth peer's
// start characters as its sign-in lists them, and the composite layer's end.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Pref/Pref.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"
#include "content/ContentCharSummary.h"
#include "content/ContentPlayerParts.h"
#include "content/ContentPregame.h"
#include "peer/PeerAuth.h"

// A downloaded Kv.dat opened for reading and writing as the process's
// default archive (set on the default context); null, with the error, when
// it does not open.
inline HArchive PregameOpenDefaultArchive(const std::string& path, uint32_t* error) {
    const std::u16string wide(path.begin(), path.end());
    HArchive archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, error, nullptr);
    if (archive)
        FileArchiveSetDefault(archive);
    return archive;
}

// Chapter 2's files, the composite data and every player part but those withheld.
inline std::vector<uint32_t> PregameSlotFiles(const std::vector<uint32_t>& withheld = {}) {
    std::vector<uint32_t> ids = {0x2010,
                                 0x2011,
                                 0x2012,
                                 CONTENT_PREGAME_CH2_SCENE,
                                 CONTENT_PREGAME_CH2_FAR,
                                 CONTENT_PREGAME_PEDESTAL,
                                 CONTENT_PREGAME_CH2_SCALED,
                                 CONTENT_PREGAME_FLOCK,
                                 CONTENT_PREGAME_WATER_PATTERN,
                                 CONTENT_PREGAME_WATER_PERTURB,
                                 CONST_COMPOSITE_DATA_FILE};
    uint32_t                    count = 0;
    const ContentPlayerPartRow* rows  = ContentPlayerPartRows(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(withheld.begin(), withheld.end(), rows[i].baseId) == withheld.end())
            ids.push_back(rows[i].baseId);
    return ids;
}

// The auth peer's start character `index` as its sign-in sends it: name,
// id, summary bytes and server value.
inline void PregameSlotRecord(uint32_t index, GcCharacterSummary* c) {
    PeerAuthCharacterId(index, c->characterId);
    const PeerAuthSummary& summary = PeerAuthCharacterSummary(index);
    ContentBytes           bytes;
    ContentCharSummaryWriteVariant(summary.variant, summary.words, &bytes);
    c->bytes = uint32_t(std::min(bytes.size(), sizeof(c->appearance)));
    std::memcpy(c->appearance, bytes.data(), c->bytes);
    c->serverValue = summary.serverValue;
}

// The session lists the start characters `indices`, the first the current one.
inline void PregameSlotSession(const std::vector<uint32_t>& indices) {
    GcSession& s = GcSessionGet();
    s.characters.SetCount(0);
    s.items.SetCount(0);
    for (uint32_t index : indices)
        PregameSlotRecord(index, GcSessionFindOrAddCharacter(PeerAuthCharacterName(index)));
    const std::u16string current = indices.empty() ? u"" : PeerAuthCharacterName(indices[0]);
    std::memcpy(s.characterName, current.c_str(), (current.size() + 1) * sizeof(char16_t));
}

inline void PregameSlotSessionClear() {
    GcSession& s = GcSessionGet();
    s.characters.SetCount(0);
    s.characterName[0] = 0;
}

// The composites, their tables and the models no one holds any more, gone.
inline void PregameSlotCompositesEnd() {
    CompositeSetActivePlayer(nullptr);
    CompositeShutdown();
    CompositeDataFree();
    ModelPurgeUnused();
}

inline int32_t PregameSlotShellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// A stand-in of the shell's game frame with the pre-game screen as its child
// 5, created with `param` (0: straight into the selection); the screen's frame.
inline FrameId PregameSlotOpen(FrameId* shell, uintptr_t param) {
    *shell = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, PregameSlotShellProc, 0, u"Game");
    return FrameCreate(*shell, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_PREGAME, UiPregameProc, param, u"Pregame");
}

// The scene tests' start of the screen over the characters the session
// lists: the model textures and composites up, chapter 2's scene, the
// random draws and the water's waves from fixed seeds, the screen opened
// straight into the selection.
inline FrameId PregameSlotSceneOpen(FrameId* shell) {
    MdlTexInit();
    CompositeInitialize();
    PrefSetValue(UI_PREGAME_PREF_SCENE, 1);
    RandomSeed(7, 11);
    MapWaterResetWaves();
    return PregameSlotOpen(shell, 0);
}

// The process's archive of PregameOpenDefaultArchive closed.
inline void PregameCloseDefaultArchive(HArchive* archive) {
    FileArchiveSetDefault(nullptr);
    if (*archive)
        HandleClose(HandleRecOf(*archive));
    *archive = nullptr;
}

// The screen gone with its shell (a frame rig's step takes it), then the
// composites and the model textures.
template <class Rig>
void PregameSlotClose(Rig& rig, FrameId shell) {
    if (shell && FrameIsValid(shell))
        FrameDestroy(shell);
    rig.Step(0);
    PregameSlotCompositesEnd();
    MdlTexShutdown();
}
