// The creation model link: keeps the pre-game scene's new character shaped
// and dressed like the creation state. The appearance word goes first; each
// piece of equipment follows once every file of its art is in the archive,
// and until then the "Download" child shows the slot as waiting.
#include <unordered_map>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Download/DnApi.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/ItemName.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/UiFrameObjects.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t kCdDownloadChild = 0;
constexpr uint32_t kCdEquipHeldA = 0, kCdEquipHeldB = 1, kCdEquipHead = 4;
constexpr uint32_t kCdHeadSlot   = 0;  // the creation slot of the head piece
constexpr uint32_t kCdRequestPriority = 1;

struct CdLink {
    CrContext* c     = nullptr;
    FrameId    frame = 0;
    // What was last sent; values no creation has, so that the first change is seen.
    uint32_t profession = 0, set = 3, sex = 2;
    uint32_t pending  = 0;  // equipment slots whose item waits for its art
    bool     showHead = false;
};

uint32_t s_cdLinkCount = 0;

UiFrameObjects<CdLink>& CdLinks() {
    static UiFrameObjects<CdLink> links;
    return links;
}

// ---- The art file cache: one per program, emptied with the last link ----

struct CdArtEntry {
    bool present = false;
};
std::unordered_map<uint32_t, CdArtEntry>& CdArt() {
    static std::unordered_map<uint32_t, CdArtEntry> art;
    return art;
}

bool CdArchiveHolds(uint32_t fileId) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, fileId, 0);
}
bool (*s_cdProbe)(uint32_t) = CdArchiveHolds;

// A new file is asked of the download controller once; it is present from
// the moment the archive holds it whole.
bool CdArtPresent(uint32_t fileId) {
    auto [it, added] = CdArt().try_emplace(fileId);
    if (added) {
        const uint32_t ids[1] = {fileId};
        DnRequestFiles(1, ids, kCdRequestPriority);
    }
    if (!it->second.present)
        it->second.present = s_cdProbe(fileId);
    return it->second.present;
}

bool CdAwaitsSelection(const CdLink& l) {
    uint32_t awaits     = 0;
    const FrameId owner = FrameGetParent(l.frame);
    if (owner)
        FrameSendMsg(owner, UI_MSG_CHAR_CREATE_SELECTING, reinterpret_cast<uintptr_t>(&awaits), 0);
    return awaits != 0;
}

// Every file of the item's art: a composite item's manifest, else its model.
bool CdItemArtPresent(const CdLink& l, ItemId item) {
    if (CdAwaitsSelection(l))
        return false;
    const ItemData* data = ItemCliGetData(item);
    std::vector<uint32_t> files;
    if (data->flags & ITEM_FLAG_COMPOSITE)
        CompositeGetManifest(1, &data->fileId, &files);
    else
        files.push_back(data->fileId);
    bool present = true;
    for (uint32_t file : files)
        present = CdArtPresent(file) && present;
    return present;
}

void CdToPregame(const CdLink& l, uint32_t msg, uintptr_t wparam) {
    if (l.c->pregame)
        FrameSendMsg(l.c->pregame, msg, wparam, 0);
}

void CdTellDownload(const CdLink& l, uint32_t msg, uint32_t equip) {
    if (const FrameId download = FrameGetChild(l.frame, kCdDownloadChild))
        FrameSendMsg(download, msg, equip, 0);
}

void CdSetModelItem(CdLink* l, uint32_t equip, ItemId item) {
    if (item && (l->pending >> equip & 1)) {
        l->pending &= ~(1u << equip);
        CdTellDownload(*l, CR_DOWNLOAD_MSG_ARRIVED, equip);
    }
    const bool body = l->c->state == CREATE_STATE_BODY;
    if ((equip == kCdEquipHeldA || equip == kCdEquipHeldB) && !body)
        item = 0;
    if (equip == kCdEquipHead && !(body && l->showHead))
        item = 0;
    if (item && !ItemCliItemFind(item)) {
        LogMsg(LOG_ERROR, "Invalid item id %u set on slot %u", item, equip);
        item = 0;
    }
    const UiPregameSlotItem rec{item, equip};
    CdToPregame(*l, UI_PREGAME_MSG_CREATION_SLOT, reinterpret_cast<uintptr_t>(&rec));
}

void CdApplySlot(CdLink* l, uint32_t slot) {
    if (CrIsSlotDeferred(*l->c, slot) || CrIsSlotAwaiting(*l->c, slot))
        return;
    const uint32_t equip = CrSlotEquipSlot(slot);
    if (equip >= ITEM_EQUIP_SLOTS)
        return;
    const ItemId item = CrGetSlotDisplayItem(*l->c, slot);
    if (item && ItemCliItemFind(item) && !CdItemArtPresent(*l, item)) {
        const UiPregameSlotItem none{0, equip};
        CdToPregame(*l, UI_PREGAME_MSG_CREATION_SLOT, reinterpret_cast<uintptr_t>(&none));
        l->pending |= 1u << equip;
        CdTellDownload(*l, CR_DOWNLOAD_MSG_MISSING, equip);
        return;
    }
    CdSetModelItem(l, equip, item);
}

void CdApplyAll(CdLink* l) {
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot)
        CdApplySlot(l, slot);
}

void CdSendWord(const CdLink& l) {
    CdToPregame(l, UI_PREGAME_MSG_CREATION_APPEARANCE, CrGetAppearance(*l.c));
}

void CdOnAppearance(CdLink* l) {
    const CrContext& c = *l->c;
    if (c.sex == l->sex && c.profession == l->profession && c.appearanceSet == l->set) {
        CdSendWord(*l);
        return;
    }
    l->sex        = c.sex;
    l->profession = c.profession;
    l->set        = c.appearanceSet;
    // Another body: the pieces of the last one come off before it changes.
    for (uint32_t equip = 0; equip < ITEM_EQUIP_SLOTS; ++equip) {
        const UiPregameSlotItem none{0, equip};
        CdToPregame(*l, UI_PREGAME_MSG_CREATION_SLOT, reinterpret_cast<uintptr_t>(&none));
    }
    CdSendWord(*l);
    CdApplyAll(l);
}

void CdOnFlags(CdLink* l) {
    const bool showHead = CrTestOptions(*l->c, CREATE_OPTION_HEAD_ITEM);
    if (showHead == l->showHead)
        return;
    l->showHead = showHead;
    CdApplySlot(l, kCdHeadSlot);
}

void CdOnFrame(CdLink* l) {
    if (l->pending && !CdAwaitsSelection(*l)) {
        for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) {
            const uint32_t equip = CrSlotEquipSlot(slot);
            if (equip >= ITEM_EQUIP_SLOTS || !(l->pending >> equip & 1))
                continue;
            const ItemId item = CrGetSlotDisplayItem(*l->c, slot);
            if (!item || !ItemCliItemFind(item) || CdItemArtPresent(*l, item))
                CdApplySlot(l, slot);
        }
    }
    // The pre-game frame advances the models with the frame time itself.
    CompositeUpdate();
}

void CdCreate(CdLink* l) {
    // The new character's textures are made as fast as they come.
    GrTextureLimitUpdates(false);
    FrameShow(FrameCreate(l->frame, 0, kCdDownloadChild, CrDownloadProc, 0, u"Download"), 1);
    // A chapter or a profession changes the word too (another set or body).
    for (uint32_t msg : {uint32_t(CREATE_MSG_APPEARANCE), uint32_t(CREATE_MSG_SEX), uint32_t(CREATE_MSG_CHAPTER),
                         uint32_t(CREATE_MSG_PROFESSION), uint32_t(CREATE_MSG_SLOT_ITEM),
                         uint32_t(CREATE_MSG_FLAGS), uint32_t(CREATE_MSG_STATE), uint32_t(FRAME_MSG_PREPARE)})
        FrameRegisterMsg(l->frame, msg);
    CdSendWord(*l);
    l->sex        = l->c->sex;
    l->profession = l->c->profession;
    l->set        = l->c->appearanceSet;
    CdOnFlags(l);
    CdApplyAll(l);
    FrameApplyForm(l->frame, u"CharCreate-Doll");
}

}  // namespace

void CrArtSetProbeForTest(bool (*present)(uint32_t fileId)) {
    s_cdProbe = present ? present : CdArchiveHolds;
    CdArt().clear();
}

int32_t CrAppearanceDollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CrContext* c = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
        if (c) {
            auto* l  = new CdLink();
            l->c     = c;
            l->frame = id;
            CdLinks().Add(l);
            ++s_cdLinkCount;
            CdCreate(l);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    CdLink* l = CdLinks().Find(id);
    if (!l)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CdLinks().Delete(l);
            if (--s_cdLinkCount == 0)
                CdArt().clear();
            GrTextureLimitUpdates(true);
            break;
        case FRAME_MSG_SHOW:
            CdToPregame(*l, UI_PREGAME_MSG_FOCUS_CREATION, wparam ? 1 : 0);
            break;
        case CREATE_MSG_APPEARANCE:
        case CREATE_MSG_SEX:
        case CREATE_MSG_CHAPTER:
        case CREATE_MSG_PROFESSION:
            CdOnAppearance(l);
            return 0;
        case CREATE_MSG_SLOT_ITEM:
            if (wparam < CR_SLOTS)
                CdApplySlot(l, uint32_t(wparam));
            return 0;
        case CREATE_MSG_FLAGS:
            CdOnFlags(l);
            return 0;
        case CREATE_MSG_STATE:
            CdApplyAll(l);
            return 0;
        case FRAME_MSG_PREPARE:
            CdOnFrame(l);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
