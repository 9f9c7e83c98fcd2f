// The card selector and the information panel of the selection screen.
#include "Client/Ui/Char/UiChSelector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharData.h"
#include "Client/Const/ConstChapter.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/Char/UiChBackdrop.h"
#include "Client/Ui/Char/UiChInfoFacts.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChRename.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiCardSelectDraw.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

namespace {

// ---- The card selector ----

constexpr UiCardSelectParams kCarousel{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

// Takes the handle's address so that it can null it after closing. A second call on the same
// handle then does nothing, which lets the release code run over arrays that are only partly
// filled.
template <class H>
void CloseHandle(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

// One character's card. It holds its own copy of the record, one reference to the model (taken on
// add, given back in FreeCard) and the background handle, which FreeCard closes.
struct SelectorCard {
    GcCharacterSummary summary;
    UiChModel*         model;
    HGrModel           background = nullptr;  // the region art behind the portrait
    TArray<HGrModel>   renderList{64};
};

constexpr uint32_t SELECTOR_FACE_ART = 164398;

// The selector's instance. cards and carousel.cards run in parallel: slot i of one belongs to slot
// i of the other, so both are appended and emptied together, and a removed card leaves a null in
// cards instead of closing the gap. The carousel stores face materials as plain integers; the
// handles behind them are closed here, so they have to outlive their use by the carousel.
struct Selector {
    TArray<SelectorCard*> cards{64};
    UiCardSelectState     carousel;
    UiCardSelectModels    models;
    HGrMaterial           defaultMaterial = nullptr;  // the face of a card without a portrait
    // Portraits rendered each frame into targets reused in turn.
    HGrTexture            portraitTargets[UI_CH_SELECTOR_PORTRAITS]   = {};
    HGrMaterial           portraitMaterials[UI_CH_SELECTOR_PORTRAITS] = {};
    // True only while the whole set of targets and materials exists; RenderPortraits does nothing
    // otherwise.
    bool                  portraitsOn = false;
    // The ring position of the target rendered last, kept from frame to frame.
    uint32_t              lastTarget  = 0;
};

constexpr uint32_t PORTRAIT_SIZE          = 128;
constexpr uint32_t PORTRAIT_DEVICE_CAP    = 0x100000;  // render targets that are textures
constexpr uint32_t PORTRAIT_MATERIAL      = 384;
constexpr uint32_t PORTRAIT_ATTACHMENT    = 39456;
// This and PORTRAIT_DEPTH are the offsets on y and z from the point looked at to the first point
// of the view.
constexpr float    PORTRAIT_HEIGHT        = 77.07708f;
constexpr float    PORTRAIT_DEPTH         = 27.727728f;
// In radians, as std::tan takes it: about 12 degrees.
constexpr float    PORTRAIT_FOV           = 0.21055f;
constexpr float    PORTRAIT_FAR           = 1000;
constexpr uint32_t PORTRAIT_ART_FLAGS     = 32;

// Works on a partly created set too, because entries that were not reached are still null.
// Clearing portraitsOn stops RenderPortraits from using the closed handles.
void ReleasePortraits(Selector* s) {
    for (uint32_t i = 0; i < UI_CH_SELECTOR_PORTRAITS; ++i) {
        CloseHandle(&s->portraitMaterials[i]);
        CloseHandle(&s->portraitTargets[i]);
    }
    s->portraitsOn = false;
}

// Each target is proven by one flush with it set; any failure leaves every
// card its default face.
void CreatePortraits(Selector* s) {
    HGrDevice device = nullptr;  // the default device
    // Without a device or the capability bit this returns with portraitsOn false, and the cards
    // keep the default material they were added with.
    if (!GrDeviceIsCreated() || !(uint32_t(GrDeviceGetMetric(device, GR_METRIC_CAPS)) & PORTRAIT_DEVICE_CAP))
        return;
    for (uint32_t i = 0; i < UI_CH_SELECTOR_PORTRAITS; ++i) {
        s->portraitTargets[i] = UiChPortraitTarget(PORTRAIT_SIZE, PORTRAIT_SIZE);
        // One missing target gives up the whole set. If the third creation fails, the release
        // closes the first two pairs and skips the null rest.
        if (!s->portraitTargets[i]) {
            ReleasePortraits(s);
            return;
        }
        const uint32_t op        = 0;
        s->portraitMaterials[i] = GrMaterialCreate(1, &s->portraitTargets[i], &op, nullptr, nullptr, nullptr,
                                                   PORTRAIT_MATERIAL, 0);
    }
    // Set last, so that rendering starts only when no target creation has failed.
    s->portraitsOn = true;
}

HGrModel PortraitBackground(const GcCharacterSummary& summary) {
    return UiChPortraitBackground(UiChRegionArt(summary), PORTRAIT_ART_FLAGS);
}

// The card's character seen from the front at its head, over its region art.
void RenderPortrait(SelectorCard* card, HGrTexture target) {
    // The point looked at when the card has no model or the model reports no such attachment.
    Vec3 look{0, 0, -60};
    if (card->model) {
        TArray<Vec3> positions, orientations;
        UiChModelFindAttachments(card->model, PORTRAIT_ATTACHMENT, &positions, &orientations);
        if (positions.Count())
            look = positions[0];
    }
    // Half the width of the view window at the far distance: 1000 * tan(0.21055 / 2) is about
    // 105.7, so the square window runs from -105.7 to 105.7 on both axes.
    const float            half = PORTRAIT_FAR * std::tan(PORTRAIT_FOV / 2);
    const UiChPortraitView view{{look.x, look.y + PORTRAIT_HEIGHT, look.z + PORTRAIT_DEPTH},
                                look,
                                Rect{-half, -half, half, half},
                                PORTRAIT_FAR};
    UiChModelRenderPortrait(card->model, target, card->background, view, 0, false, false, &card->renderList);
}

// Gives each card in view a freshly rendered face. It depends on the current scroll position, so
// it has to run after the carousel's update in the same prepare pass.
void RenderPortraits(FrameId frame, Selector* s) {
    if (!s->portraitsOn || !FrameIsVisible(frame))
        return;
    const uint32_t count = s->cards.Count();
    for (uint32_t i = 0; i < count && i < s->carousel.cards.Count(); ++i) {
        SelectorCard* card = s->cards[i];
        // Empty slots and cards out of view use up no target. A card out of view keeps its former
        // material, whose target may since have been given to another card; it gets a new one in
        // the pass that finds it in view again.
        if (!card || !UiCardSelectInView(UiCardSelectCardT(count, s->carousel.params.visibleCards, i,
                                                           s->carousel.scroll.current)))
            continue;
        // Steps before use and wraps round, so the very first portrait goes into target 1 %
        // UI_CH_SELECTOR_PORTRAITS, not target 0.
        s->lastTarget = (s->lastTarget + 1) % UI_CH_SELECTOR_PORTRAITS;
        RenderPortrait(card, s->portraitTargets[s->lastTarget]);
        s->carousel.cards[i].material = reinterpret_cast<uintptr_t>(s->portraitMaterials[s->lastTarget]);
    }
}


// Accepts an empty slot, and nulls the slot after the delete so that the other methods see it as
// empty.
void FreeCard(SelectorCard** card) {
    if (!*card)
        return;
    if ((*card)->model)
        UiChModelRelease((*card)->model);
    CloseHandle(&(*card)->background);
    delete *card;
    *card = nullptr;
}

// Used both for the clear message and on destroy. The carousel is emptied along with the cards, or
// its indexes would point past the end of cards.
void FreeCards(Selector* s) {
    for (SelectorCard*& card : s->cards)
        FreeCard(&card);
    s->cards.Clear();
    UiCardSelectRemoveAll(&s->carousel);
}

// Answers the first slot whose record has exactly this name, or -1 for a null, empty or unknown
// name. The empty name is refused up front, so it can't match a record without a name.
int32_t FindCard(const Selector& s, const char16_t name[]) {
    if (!name || !name[0])
        return -1;
    for (uint32_t i = 0; i < s.cards.Count(); ++i)
        if (s.cards[i] && !StrCmp(s.cards[i]->summary.name, name))
            return int32_t(i);
    return -1;
}

// The carousel's notes become the selector's notifications; only a choice
// goes on to the screen.
void Deliver(FrameId frame, Selector* s) {
    // The notes are copied and the carousel's list is emptied before anyone is told. The parent
    // may answer a notification by sending this selector messages that change the list, which
    // would upset a loop running over it.
    TArray<UiCardSelectNote> notes;
    for (const UiCardSelectNote& n : s->carousel.notes)
        notes.Add(n);
    s->carousel.notes.Clear();
    s->carousel.sounds.Clear();
    for (const UiCardSelectNote& n : notes) {
        if (n.id != UI_CARD_NOTIFY_SELECTED)
            continue;
        ASSERTMSG(n.index < s->cards.Count(), "index < m_cards.Count()");
        const SelectorCard* card = s->cards[n.index];
        // The choice lives on the stack and its name points into the card, so the receiver has to
        // copy what it wants to keep. An empty slot is reported with a null name and its index.
        UiChSelectorChoice choice{card ? card->summary.name : nullptr, n.value, int32_t(n.index)};
        FrameNotifyParent(frame, UI_CH_SELECTOR_NOTIFY_CHOSEN, reinterpret_cast<uintptr_t>(&choice), 0);
        // The parent may have destroyed this frame while handling the choice, and s with it.
        // Nothing of either may be touched after that, so the remaining notes are dropped.
        if (!FrameIsValid(frame))
            return;
    }
}

// The pointer of a mouse message, in the carousel's -1 to 1 range (the selector clips).
UiCardSelectState* Point(Selector* s, uintptr_t mouseMsg) {
    const auto& m        = *reinterpret_cast<const FrameMouseMsg*>(mouseMsg);
    s->carousel.pointerX = m.x;
    s->carousel.pointerY = m.y;
    return &s->carousel;
}

// The view in pixels: the selector clips (FRAME_STYLE_CLIP), so its content
// runs -1 to 1 across it.
void Layout(FrameId frame, Selector* s) {
    const FrameRect r = FrameGetOuterRect(frame);
    // The top edge is the larger y in a FrameRect, hence top minus bottom for the height.
    UiCardSelectLayout(&s->carousel, r.right - r.left, r.top - r.bottom);
}

// ---- The information panel ----

constexpr uint32_t STR_NAME          = 8;
constexpr uint32_t STR_MARK_SET      = 10;
constexpr uint32_t STR_MARK_UNSET    = 11;
constexpr uint32_t STR_LOCATION      = 455;
constexpr uint32_t STR_ROLEPLAY      = 456;
constexpr uint32_t STR_PVP           = 457;
constexpr uint32_t STR_NUMBER        = 458;
constexpr uint32_t STR_INVALID       = 460;
constexpr uint32_t STR_GUILD_HALL    = 511;
constexpr uint32_t STR_TWO_PROFS     = 767;
constexpr uint32_t STR_NO_PROFESSION = 3;
constexpr uint32_t APPEARANCE_MARK   = 6;
constexpr uint32_t MAP_NAME_WORD     = 0;
// Also the value an unlit badge icon is given, one past the last badge number, 3.
constexpr uint32_t INFO_BADGES       = 4;

// The character on show. The facts are kept after the lines are filled, so the query messages can
// answer from them without fetching the record again; they start out in the same state as for a
// character that is not listed.
struct InfoPanel {
    char16_t      name[GC_CHARACTER_NAME_CHARS];
    UiChInfoFacts facts{-1, 0, UI_CH_PROFESSION_NONE, UI_CH_PROFESSION_NONE, 0};
};

// Every line set through here ends in the same mark string; the name line is set directly and goes
// without it.
void SetLine(FrameId panel, uint32_t code, const char16_t coded[], uint32_t mark) {
    CtlTextSetText(FrameGetChild(panel, code), TextAppendString(coded, mark));
}

const char16_t* Professions(const UiChInfoFacts& f) {
    const bool primaryKnown = f.profPrimary > 0 && f.profPrimary < UI_CH_PROFESSION_NONE;
    // A summary's professions come from the server: both are checked before they name anything.
    if (primaryKnown && f.profSecondary >= 1 && f.profSecondary <= 10)
        return TextEncodeStringParams(STR_TWO_PROFS, TEXT_PARAM_CODED1,
                                      TextEncodeString(ConstCharGetProfessionName(uint32_t(f.profPrimary))),
                                      TEXT_PARAM_CODED1 + 1,
                                      TextEncodeString(ConstCharGetProfessionName(uint32_t(f.profSecondary))), 0u);
    // A secondary profession alone is not shown: primary 0 with secondary 5 gives the
    // STR_NO_PROFESSION text, while a known primary with secondary 0 gives the primary's name
    // only.
    return TextEncodeString(primaryKnown ? ConstCharGetProfessionName(uint32_t(f.profPrimary)) : STR_NO_PROFESSION);
}

// Fetches the record by name, reads its facts, then shows, hides and fills the child lines. It
// runs again on the same children for each new character, so each path has to set the visibility
// that an earlier character may have changed.
void ShowCharacter(FrameId panel, InfoPanel* info, const char16_t name[]) {
    StrCopy(info->name, name, GC_CHARACTER_NAME_CHARS);
    // Zeroed first, so that a fetch that fills in nothing leaves an empty name, which differs from
    // any real name asked for.
    GcCharacterSummary record{};
    GcApiGetCharacterInfo(info->name, &record);
    // The screen only names listed characters; one that left the list shows nothing.
    if (StrCmp(info->name, record.name)) {
        // Back to the starting values, or the query messages would go on answering for the
        // character shown before.
        info->facts = {-1, 0, UI_CH_PROFESSION_NONE, UI_CH_PROFESSION_NONE, 0};
        // Relies on the child codes running without a gap from UI_CH_INFO_CHAPTER to the last
        // badge; a line with a code outside that range would stay visible.
        for (uint32_t code = UI_CH_INFO_CHAPTER; code < UI_CH_INFO_BADGE + INFO_BADGES; ++code)
            FrameShow(FrameGetChild(panel, code), 0);
        return;
    }
    UiChInfoReadFacts(record, &info->facts);
    const UiChInfoFacts& f = info->facts;
    UiChSummary summary;
    const bool  decoded = UiChSummaryDecodeRecord(&summary, record, nullptr);
    // The appearance is looked at only if the record could be decoded; a failed decode counts as
    // the mark not being set.
    const uint32_t mark =
        decoded && CharDataAppearanceUnpack(APPEARANCE_MARK, summary.appearance) ? STR_MARK_SET : STR_MARK_UNSET;
    const bool valid = (f.flags & UI_CH_INFO_VALID) != 0;

    FrameShow(FrameGetChild(panel, UI_CH_INFO_NAME), 1);
    CtlTextSetText(FrameGetChild(panel, UI_CH_INFO_NAME), TextEncodeStringParams(STR_NAME, TEXT_PARAM_STR1, info->name, 0u));
    // Brings back lines hidden for an earlier character, such as the chapter line after a PvP one.
    for (uint32_t code : {UI_CH_INFO_CHAPTER, UI_CH_INFO_NUMBER, UI_CH_INFO_LOCATION, UI_CH_INFO_PROFS, UI_CH_INFO_KIND})
        FrameShow(FrameGetChild(panel, code), valid);
    for (uint32_t i = 0; i < INFO_BADGES; ++i)
        FrameShow(FrameGetChild(panel, UI_CH_INFO_BADGE + i), valid);
    FrameShow(FrameGetChild(panel, UI_CH_INFO_INVALID), !valid);
    // An invalid summary shows just the name and this one line; the rest was hidden above, and
    // none of its values are used for text.
    if (!valid) {
        SetLine(panel, UI_CH_INFO_INVALID, TextEncodeString(STR_INVALID), mark);
        return;
    }
    // The guild hall is tested before the map and wins over it. The map number is checked against
    // CONST_MISSIONS before it is used to look up the mission's data.
    if (UiChSummaryHasGuildHall(summary))
        SetLine(panel, UI_CH_INFO_LOCATION,
                TextEncodeStringParams(STR_LOCATION, TEXT_PARAM_CODED1, TextEncodeString(STR_GUILD_HALL), 0u), mark);
    else if (summary.map && summary.map < CONST_MISSIONS)
        SetLine(panel, UI_CH_INFO_LOCATION,
                TextEncodeStringParams(STR_LOCATION, TEXT_PARAM_CODED1,
                                       TextEncodeString(ConstMissionGetClientData(summary.map)->word[MAP_NAME_WORD]),
                                       0u),
                mark);
    if (f.flags & UI_CH_INFO_PVP) {
        SetLine(panel, UI_CH_INFO_KIND, TextEncodeString(STR_PVP), mark);
        // Has to come after the loop above, which shows the chapter line for every valid
        // character.
        FrameShow(FrameGetChild(panel, UI_CH_INFO_CHAPTER), 0);
    } else {
        SetLine(panel, UI_CH_INFO_KIND, TextEncodeString(STR_ROLEPLAY), mark);
        if (f.chapter >= 1 && f.chapter <= 5)
            SetLine(panel, UI_CH_INFO_CHAPTER, TextEncodeString(ConstChapterGetName(uint32_t(f.chapter))), mark);
    }
    SetLine(panel, UI_CH_INFO_NUMBER, TextEncodeStringParams(STR_NUMBER, TEXT_PARAM_NUM1, summary.number, 0u), mark);
    SetLine(panel, UI_CH_INFO_PROFS, Professions(f), mark);
    // Bit i of badges lights icon i. With badges 5 (binary 0101) the icons are sent 0, 4, 2, 4 in
    // the first message and 1, 0, 1, 0 in the second.
    for (uint32_t i = 0; i < INFO_BADGES; ++i) {
        const bool    on   = (f.badges >> i) & 1;
        const FrameId icon = FrameGetChild(panel, UI_CH_INFO_BADGE + i);
        FrameSendMsg(icon, 85, on ? i : INFO_BADGES, 0);
        FrameSendMsg(icon, 86, on ? 1 : 0, 0);
    }
}

// The panel's lines one under another from its top, 15 in from its left
// and half a line apart, the name first; the badges in a row after the name
// and level with it. Unplaced, every line and badge stood at the panel's
// corner over one another, and which of them showed on top was left to the
// draw list's order, which changes with the rest of the tree (it differed
// after a visit to creation). Measured, the same steps and half a line more.
constexpr uint32_t INFO_LINES[] = {UI_CH_INFO_NAME,   UI_CH_INFO_PROFS,    UI_CH_INFO_KIND,   UI_CH_INFO_CHAPTER,
                                   UI_CH_INFO_NUMBER, UI_CH_INFO_LOCATION, UI_CH_INFO_INVALID};
constexpr float    INFO_INSET = 15, INFO_MIN_WIDTH = 256, INFO_MIN_HEIGHT = 140;

// One routine serves both passes, so that the measured size and the placing can't drift apart.
// With apply false it only adds up the room taken and answers the size; with apply true it moves
// the children, and the result has no use.
FrameSize InfoLayout(FrameId panel, float W, float H, bool apply) {
    if (apply && (W <= 0 || H <= 0))
        return {0, 0};
    const float L        = FrameGetFontHeight(panel);
    FrameRect   margins  = {0, 0, W, H};
    FrameSize   occupied = {0, 0};
    // Takes room from one side of the margins; when measuring, the same amount is also counted in
    // occupied.
    auto gap = [&](float amount, uint32_t side) {
        if (apply)
            FrameShrinkMargins(amount, side, &margins);
        else
            FrameShrinkMarginsMeasure(amount, side, &margins, &occupied);
    };
    gap(INFO_INSET, FRAME_MARGIN_LEFT);
    FrameMarginsParams name{};
    for (uint32_t code : INFO_LINES) {
        const FrameId line = FrameGetChild(panel, code);
        // A hidden line takes neither height nor gap, so the lines after it move up; for an
        // invalid summary the message stands right under the name.
        if (!line || !FrameIsShown(line))
            continue;
        gap(L * 0.5f, FRAME_MARGIN_TOP);
        FrameMarginsParams params{};
        const uint32_t     flags = FRAME_MARGIN_CONSUME_V | FRAME_MARGIN_TOP | FRAME_MARGIN_LEFT;
        if (apply)
            FramePlaceInMargins(line, flags, &margins, &params);
        else
            FrameMeasureInMargins(line, flags, &margins, &occupied, &params);
        // Keeps where the name ended up, since the badges are placed from it after the loop.
        if (code == UI_CH_INFO_NAME)
            name = params;
    }
    // A badge is a square half a line taller than the name, centred on it. With a font height of
    // 16 and a name 20 high, side is 28 and y is the name's y minus 4, so it reaches 4 past the
    // name above and below.
    const float side = L * 0.5f + name.resultHeight;
    const float y    = name.resultY + (name.resultHeight - side) * 0.5f;
    float       x    = name.resultX + name.resultWidth + L * 0.5f;
    for (uint32_t i = 0; i < INFO_BADGES; ++i) {
        const FrameId icon = FrameGetChild(panel, UI_CH_INFO_BADGE + i);
        if (!icon || !FrameIsShown(icon))
            continue;
        if (apply)
            FrameSetAnchoredRect(icon, {x, y}, {side, side}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // Advances when measuring too, because the end of the row goes into the width below.
        // Hidden badges leave no hole.
        x += side;
    }
    if (apply)
        return occupied;
    gap(L * 0.5f, FRAME_MARGIN_TOP);
    // The row of badges may reach past the widest line.
    return {std::max(std::max(occupied.width, x - INFO_INSET) + INFO_INSET, INFO_MIN_WIDTH),
            std::max(occupied.height, INFO_MIN_HEIGHT)};
}

// Creates the children first and fills them last, because ShowCharacter looks each one up by its
// code.
void CreateInfo(FrameId panel, InfoPanel* info, const char16_t name[]) {
    FrameCreate(panel, 768, UI_CH_INFO_NAME, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(FrameGetChild(panel, UI_CH_INFO_NAME), 8);
    for (uint32_t code : {UI_CH_INFO_PROFS, UI_CH_INFO_KIND, UI_CH_INFO_CHAPTER, UI_CH_INFO_NUMBER, UI_CH_INFO_LOCATION})
        FrameCreate(panel, 768, code, CtlTextProc, 0, nullptr);
    FrameCreate(panel, 0, UI_CH_INFO_INVALID, CtlTextProc, 0, nullptr);
    for (uint32_t i = 0; i < INFO_BADGES; ++i) {
        // The icons start with INFO_BADGES as their parameter, the same value ShowCharacter sends
        // for an unlit badge.
        FrameCreate(panel, 0, UI_CH_INFO_BADGE + i, UiCtlModeIconProc, INFO_BADGES, nullptr);
    }
    ShowCharacter(panel, info, name);
}

// The backdrop band (UiChBackdrop), on content layer 0 under the cards.
void AddBackdrop(FrameId id, const FrameMsgContentRebuild& m) {
    // Bit 0 of layers stands for content layer 0; a rebuild of other layers, or of a frame without
    // area, adds nothing.
    if (!(m.layers & 1) || m.width <= 0 || m.height <= 0)
        return;
    UiChBackdropVertex vertices[UI_CH_BACKDROP_VERTICES];
    uint16_t           indices[UI_CH_BACKDROP_INDICES];
    UiChBackdropMesh(m.width, m.height, vertices, indices);
    // The cast below reads one vertex type as the other. This catches a change of size only, so
    // the order of the fields has to be kept alike by hand.
    static_assert(sizeof(UiChBackdropVertex) == sizeof(UiCtlProgressVertex));
    HGrMaterial material = UiArtMaterial(UI_CH_BACKDROP_ART, 48);
    HGrModel    model    = UiCtlProgressBuildMesh(reinterpret_cast<const UiCtlProgressVertex*>(vertices),
                                                  UI_CH_BACKDROP_VERTICES, indices, UI_CH_BACKDROP_INDICES, material);
    // Material and model are each closed once they have been passed on, so no handle is left over
    // from a rebuild.
    HandleClose(HandleRecOf(material));
    FrameContentAddModels(id, 1, &model, 0);
    HandleClose(HandleRecOf(model));
}

// Writes the answer through the address that the sender passed in wparam, which must be that of an
// int32_t.
void Answer(uintptr_t out, int32_t value, const char what[]) {
    ASSERTMSG(out, what);
    *reinterpret_cast<int32_t*>(out) = value;
}

}  // namespace

// The selector's messages. CtlClassMsg gets the first look and may finish a message by itself.
// Cases that return 0 end here, while those that break go on to FrameDefProc as well. Choices come
// out of the carousel as notes, which Deliver passes on after each prepare, press and key.
int32_t UiChSelectorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (CtlClassMsg(hdr, wparam, lparam, FrameDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            Selector* s = CtlInstanceCreate<Selector>(hdr);
            // The carousel needs its parameters before Layout, at the end of this case, gives it a
            // size.
            UiCardSelectInit(&s->carousel, kCarousel);
            s->models.frame = id;
            CreatePortraits(s);
            s->defaultMaterial = UiCardSelectFaceMaterial(SELECTOR_FACE_ART);
            FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            UiCardSelectGamepadSetup(id);
            FrameRegisterMsg(id, FRAME_MSG_PREPARE);
            FrameRegisterMsg(id, FRAME_MSG_RENDER_3D);
            Layout(id, s);
            break;
        }
        case FRAME_MSG_GAMEPAD_ANCHOR:
            UiCardSelectAnswerAnchor(CtlInstanceGet<Selector>(hdr)->carousel, wparam, lparam);
            return 0;
        case FRAME_MSG_GAMEPAD_DIRECTION:
            UiCardSelectAnswerDirection(id, CtlInstanceGet<Selector>(hdr)->carousel, wparam, lparam);
            return 0;
        case FRAME_MSG_DESTROY: {
            Selector* s = CtlInstanceGet<Selector>(hdr);
            // The instance goes last, since it holds everything released before it.
            FreeCards(s);
            UiCardSelectReleaseModels(&s->models);
            ReleasePortraits(s);
            if (s->defaultMaterial)
                HandleClose(HandleRecOf(s->defaultMaterial));
            CtlInstanceDestroy<Selector>(hdr);
            break;
        }
        case FRAME_MSG_RECT_CHANGED:
            Layout(id, CtlInstanceGet<Selector>(hdr));
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            AddBackdrop(id, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_RENDER_3D: {
            Selector* s = CtlInstanceGet<Selector>(hdr);
            UiCardSelectDraw(&s->models, s->carousel, UI_CARD_DRAW_ALL);
            break;
        }
        case FRAME_MSG_SHOW:
            // Only showing restarts the intro; hiding leaves the carousel as it is.
            if (wparam)
                UiCardSelectRestartIntro(&CtlInstanceGet<Selector>(hdr)->carousel);
            break;
        case FRAME_MSG_PREPARE: {
            Selector* s = CtlInstanceGet<Selector>(hdr);
            // The order counts: the update moves the scroll, the portraits are rendered for the
            // new position, and Deliver comes last because the parent may destroy the frame in it.
            // A null wparam counts as no time passed.
            UiCardSelectUpdate(&s->carousel, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
            RenderPortraits(id, s);
            Deliver(id, s);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE:
            Point(CtlInstanceGet<Selector>(hdr), wparam)->mouseFocus = true;
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const bool        doubleClick = reinterpret_cast<const FrameMouseMsg*>(wparam)->flags & 1;
            Selector*         s           = CtlInstanceGet<Selector>(hdr);
            // Point stores the position before the press is handled, so the press works with this
            // message's pointer and not with that of the last move.
            UiCardSelectPress(Point(s, wparam), doubleClick);
            Deliver(id, s);
            return 0;
        }
        case FRAME_MSG_KEY_DOWN: {
            Selector* s = CtlInstanceGet<Selector>(hdr);
            UiCardSelectKey(&s->carousel, uint32_t(wparam));
            Deliver(id, s);
            break;
        }
        case UI_CH_SELECTOR_MSG_ADD: {
            Selector*   s   = CtlInstanceGet<Selector>(hdr);
            const auto* add = reinterpret_cast<const UiPregameSlotAdd*>(wparam);
            SelectorCard* card = nullptr;
            // Without an entry the card stays null. The slot is still added to both lists, so
            // empty places of the list can appear in the carousel with the default face.
            if (add && add->entry) {
                card = new SelectorCard{*add->entry, add->model};
                // The card takes a reference of its own, which FreeCard gives back.
                if (card->model)
                    UiChModelAddRef(card->model);
                card->background = PortraitBackground(card->summary);
            }
            s->cards.Add(card);
            // Appended right after cards, so the new card has the same index in both.
            UiCardSelectAddCard(&s->carousel, true, reinterpret_cast<uintptr_t>(s->defaultMaterial));
            return 0;
        }
        case UI_CH_SELECTOR_MSG_CLEAR:
            FreeCards(CtlInstanceGet<Selector>(hdr));
            return 0;
        case UI_CH_SELECTOR_MSG_SELECT: {
            Selector*       s    = CtlInstanceGet<Selector>(hdr);
            const auto*     name = reinterpret_cast<const char16_t*>(wparam);
            // A null or empty name clears the selection, while a name that isn't found leaves the
            // present selection alone.
            if (!name || !name[0]) {
                UiCardSelectSetSelection(&s->carousel, -1);
                return 0;
            }
            const int32_t index = FindCard(*s, name);
            ASSERTMSG(index == -1 || uint32_t(index) < s->cards.Count(),
                      "index == (unsigned)-1 || index < m_cards.Count()");
            if (index >= 0)
                UiCardSelectSetSelection(&s->carousel, index);
            return 0;
        }
        case UI_CH_SELECTOR_MSG_INDEX:
            *reinterpret_cast<int32_t*>(wparam) = CtlInstanceGet<Selector>(hdr)->carousel.selected;
            return 0;
        case UI_CH_SELECTOR_MSG_REMOVE: {
            Selector*     s     = CtlInstanceGet<Selector>(hdr);
            const int32_t index = FindCard(*s, reinterpret_cast<const char16_t*>(wparam));
            if (index >= 0) {
                // The slot is emptied but not taken out: after removing card 2 of 5, cards 3 and 4
                // keep their indexes, and the carousel still matches.
                FreeCard(&s->cards[uint32_t(index)]);
                // RenderPortraits skips empty slots, so without this the place would go on showing
                // a portrait target.
                s->carousel.cards[uint32_t(index)].material = reinterpret_cast<uintptr_t>(s->defaultMaterial);
            }
            return 0;
        }
        case UI_CH_SELECTOR_MSG_RENAME: {
            Selector*     s     = CtlInstanceGet<Selector>(hdr);
            const auto*   r     = reinterpret_cast<const UiChRenameResult*>(wparam);
            // Only the stored name changes, and from then on FindCard knows the card by the new
            // one. Model, place and selection stay as they are.
            const int32_t index = FindCard(*s, r->oldName);
            if (index >= 0)
                StrCopy(s->cards[uint32_t(index)]->summary.name, r->newName, GC_CHARACTER_NAME_CHARS);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The information panel's messages. The queries answer from the facts that ShowCharacter last
// stored; measuring and applying both go through InfoLayout.
int32_t UiChInfoProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (CtlClassMsg(hdr, wparam, lparam, FrameDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The creation parameter is the name of the first character to show.
            CreateInfo(id, CtlInstanceCreate<InfoPanel>(hdr), reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)));
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<InfoPanel>(hdr);
            break;
        case UI_CH_INFO_MSG_CHAPTER:
            Answer(wparam, CtlInstanceGet<InfoPanel>(hdr)->facts.chapter, "chapter");
            return 0;
        case UI_CH_INFO_MSG_IS_PVP:
            // Answers the masked flag itself, so a sender should test for non-zero; the valid
            // query below answers exactly 1 or 0.
            Answer(wparam, int32_t(CtlInstanceGet<InfoPanel>(hdr)->facts.flags & UI_CH_INFO_PVP), "isPvp");
            return 0;
        case UI_CH_INFO_MSG_PROF_PRIMARY:
            Answer(wparam, CtlInstanceGet<InfoPanel>(hdr)->facts.profPrimary, "profPrimary");
            return 0;
        case UI_CH_INFO_MSG_PROF_SECONDARY:
            Answer(wparam, CtlInstanceGet<InfoPanel>(hdr)->facts.profSecondary, "profSecondary");
            return 0;
        case UI_CH_INFO_MSG_VALID:
            Answer(wparam, (CtlInstanceGet<InfoPanel>(hdr)->facts.flags & UI_CH_INFO_VALID) ? 1 : 0, "summaryIsValid");
            return 0;
        case UI_CH_INFO_MSG_SHOW:
            ShowCharacter(id, CtlInstanceGet<InfoPanel>(hdr), reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            InfoLayout(id, a.contentWidth, a.contentHeight, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // With no place for the result there is nothing to do, as measuring moves no child.
            if (m.result)
                *m.result = InfoLayout(id, m.availWidth, m.availHeight, false);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
