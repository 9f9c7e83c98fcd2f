// The pages of the creation screen: the chapter, profession and sex choices,
// the name entry, the mode options, the camera hint and the state tab bar.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiCardSelectDraw.h"
#include "Client/Const/ConstChapter.h"
#include "Client/Ui/UiNameCreator.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiApi.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Text/Text.h"

namespace {

// Turns clicks on cards, check buttons and tabs into calls on one shared creation state, and
// follows that state through the creation messages the pages register for. Frames that edit the
// state get its address at creation and keep it, or a small record holding it, in their frame's
// word; they free the record but not the state. A carousel reports a chosen card to its page, the
// page writes the choice through a Cr function, and an activated card also asks the parent to move
// on. The sex page draws its characters into targets that live at file level, and the tabs share
// their art the same way, so both depend on paired setup and teardown.
constexpr uint32_t CP_CAROUSEL            = 0;
constexpr uint32_t CP_CARD_NOTIFY_CHOSEN  = 8;  // wparam: activated, lparam: index
constexpr uint32_t CP_PAGE_NOTIFY_NEXT    = 7;
// Doubles as the number of chapter cards CpChosen accepts, so changing the default alone would
// also change which cards answer. CpChapterCards marks index 2, which is chapter 3, to agree with
// it.
constexpr uint32_t CP_DEFAULT_CHAPTER     = 3;
constexpr uint32_t CP_TEXT_STYLE_LABEL    = 7;
constexpr ColorArgb CP_LABEL_COLOR        = 0xFFFFEAB8;
constexpr uint32_t CP_STR_NAME_LABEL      = 359;
constexpr float    CP_NAME_GAP            = 4;
constexpr uint32_t CP_STR_CAMERA_HELP     = 438;
constexpr uint32_t CP_HELP_FONT           = 16;
// One tab per creation state, the child code being the state number. As a value of CpTab::current
// it means that no tab is current yet.
constexpr uint32_t CP_TABS                = CREATE_STATES;
constexpr uint32_t CP_PROFESSION_DESC     = 1;
constexpr uint32_t CP_PROFESSION_NAME     = 2;
constexpr uint32_t CP_PROFESSION_CARD_MAX = 10;

// Indexed by profession - 1, so profession 7 reads entry 6, string 426. The string numbers do not
// rise with the profession, so the order here carries the meaning.
const uint32_t s_cpDescriptions[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
// Indexed by the state number itself, without an offset.
const uint32_t s_cpTabStrings[CP_TABS] = {348, 349, 351, 346, 347, 350};

// On create, wparam points at the create parameter, so the state is one dereference away; its
// address is stored in the frame's word and read back from there on later messages. The result is
// null when no state was given, or once a destroy handler has zeroed the word, and callers have to
// test it. Frames that keep a record of their own in the word (sex, modes, tab bar) cannot use
// this.
CrContext* CpContext(const FrameMsgHdr* hdr, uintptr_t wparam) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* c = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
        *hdr->param = reinterpret_cast<uintptr_t>(c);
        return c;
    }
    return hdr->param ? reinterpret_cast<CrContext*>(*hdr->param) : nullptr;
}

// The cards' notification: {activated, index}; an index past the cards is ignored.
bool CpChosen(const FrameMsgHdr* hdr, uintptr_t wparam, uint32_t count, bool* activated, uint32_t* index) {
    // The record cast below holds for this message alone, so the test comes first. On false the
    // two outputs stay unwritten; callers read them after a true answer only.
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return false;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
    if (n->childCode != CP_CAROUSEL || n->notifyId != CP_CARD_NOTIFY_CHOSEN)
        return false;
    if (n->lparam >= count) {
        LogMsg(LOG_ERROR, "CharCreate: card %d chosen of %u", int32_t(n->lparam), count);
        return false;
    }
    *activated = n->wparam != 0;
    *index     = uint32_t(n->lparam);
    return true;
}

// ---- Cards ----

constexpr uint32_t CP_CARD_TEXT_STYLE = 9;
constexpr uint32_t CP_CAPTION_VERTICAL = 1;
// Indexed by sex, with the string numbers running the other way: 421 for sex 0, 420 for sex 1.
constexpr uint32_t CP_STR_SEX[CR_SEXES] = {421, 420};
constexpr UiCardSelectParams CP_CHAPTER_CARDS{0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 5};
// The second value is the first times 512 / 256, 0.4 x 2 = 0.8, the proportions of the portrait
// target. It has to change along with CP_PORTRAIT_W and CP_PORTRAIT_H.
constexpr UiCardSelectParams CP_SEX_CARDS{0.4f, 0.4f * 512 / 256, -0.2f, 0.0f, 1.0f, 4};
constexpr UiCardSelectParams CP_PVP_CARDS{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};

// One card as the caller describes it. Its position in the array becomes the index that the
// carousel reports when the card is chosen.
struct CpCard {
    uint32_t        art;
    const char16_t* caption;  // coded
};

// A carousel of cards in place of the old one; the card `selected` is
// selected without a notification.
FrameId CpCarousel(FrameId page, uint32_t code, const UiCardSelectParams& params, const CpCard cards[],
                   uint32_t count, uint32_t captionFlags, const Rect& texture, int32_t selected) {
    // The new carousel takes the same child code, so the old one goes first. One that is already
    // being destroyed is left alone and not destroyed a second time.
    if (FrameId old = FrameGetChild(page, code); old && !FrameIsDestroying(old))
        FrameDestroy(old);
    const FrameId carousel = FrameCreate(page, FRAME_STYLE_FILL_PARENT, code, UiCardSelectProc,
                                         reinterpret_cast<uintptr_t>(&params), nullptr);
    FrameSetTextStyle(carousel, CP_CARD_TEXT_STYLE);
    // Cards are numbered in the order they are added, so card i has to be added before the caption
    // record that names it by i.
    for (uint32_t i = 0; i < count; ++i) {
        // Sets the file on its way before the face is made from it; the face material may exist
        // while its file is still missing.
        CharCreateRequestArt(cards[i].art);
        const UiCardSelectAddRecord add{1, reinterpret_cast<uintptr_t>(UiCardSelectFaceMaterial(cards[i].art)),
                                        texture.x0, texture.y0, texture.x1, texture.y1};
        FrameSendMsg(carousel, UI_CARD_SELECT_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
        const UiCardSelectCaptionRecord caption{i, captionFlags, uintptr_t(carousel), cards[i].caption};
        FrameSendMsg(carousel, UI_CARD_SELECT_MSG_CAPTION, reinterpret_cast<uintptr_t>(&caption), 0);
    }
    // Comes after the loop, since the card to select has to exist by then.
    FrameSendMsg(carousel, UI_CARD_SELECT_MSG_SELECT, uintptr_t(selected), 0);
    FrameShow(carousel, 1);
    return carousel;
}

// Does nothing without a carousel, which happens when a page was created without a creation state
// and so built no cards but is still shown.
void CpIntro(FrameId page, uint32_t code) {
    if (FrameId carousel = FrameGetChild(page, code))
        FrameSendMsg(carousel, UI_CARD_SELECT_MSG_INTRO, 0, 0);
}

// Card i stands for chapter i + 1, and its art is the base file plus i. Selecting card 2 marks
// chapter 3 but leaves the state untouched; CharCreateChapterProc sets the chapter itself.
void CpChapterCards(FrameId page) {
    CpCard cards[3];
    for (uint32_t i = 0; i < 3; ++i)
        cards[i] = {CHAR_CREATE_ART_CHAPTER + i, TextEncodeString(ConstChapterGetName(i + 1))};
    CpCarousel(page, CHAR_CREATE_CAROUSEL, CP_CHAPTER_CARDS, cards, 3, 0, Rect{0, 0, 1, 1}, 2);
}


// Only the allowed professions get a card, so a card's index is not its profession. With
// professions 1, 3 and 7 allowed, card 2 is profession 7 and its art is 441510 + 7 - 1 = 441516.
// CharCreateProfessionProc maps an index back by asking CharCreateOfferedProfessions again, so
// both sides have to use that function.
void CpProfessionCards(FrameId page, const CrContext& c) {
    uint32_t       offered[10];
    const uint32_t n = CharCreateOfferedProfessions(c, offered);
    CpCard         cards[10];
    for (uint32_t i = 0; i < n; ++i)
        cards[i] = {CHAR_CREATE_ART_PROFESSION + offered[i] - 1,
                    TextEncodeString(ConstCharGetProfessionName2(offered[i]))};
    // A local, unlike the other pages' constant parameters, because one value depends on the
    // chapter. The carousel receives its address, which is good only until this function returns.
    const UiCardSelectParams params{0.33296215534210205f, 1.3f, 0.0f, 0.988988995552063f, 1.0f,
                                    c.chapter == 1 ? 8u : 10u};
    // The texture rectangle stops short of 1 on both axes, so about a tenth of the art's width and
    // an eighth of its height stay off the card.
    CpCarousel(page, CHAR_CREATE_CAROUSEL, params, cards, n, CP_CAPTION_VERTICAL,
               Rect{0, 0, 0.8984375f, 0.876953125f}, 0);
}

// ---- Sex page: the cards show each sex's character, drawn into a target ----

constexpr uint32_t CP_PORTRAIT_W          = 256;
constexpr uint32_t CP_PORTRAIT_H          = 512;
constexpr uint32_t CP_PORTRAIT_DEVICE_CAP = 0x100000;  // render targets that are textures
constexpr uint32_t CP_PORTRAIT_MATERIAL   = 384;
constexpr uint32_t CP_PORTRAIT_ART_FLAGS  = 64;
constexpr uint32_t CP_PORTRAIT_ATTACHMENT = 36543;
constexpr float    CP_PORTRAIT_HEIGHT     = 67.06707f;
constexpr float    CP_PORTRAIT_DEPTH      = 1.401402f;
// Half of CP_PORTRAIT_DEPTH, 1.401402 / 2, so the line of sight is tilted slightly and not level.
constexpr float    CP_PORTRAIT_LOOK_DEPTH = 0.700701f;
// Half the view's horizontal angle in radians, about 9 degrees: CpSexRenderOne turns its tangent
// into the distance from the middle of the window to its side.
constexpr float    CP_PORTRAIT_FOV        = 0.1563034951686859f;
constexpr float    CP_PORTRAIT_FAR        = 1000;
// Where the camera looks at a character whose attachment point is not known
// yet (its files still arriving).
constexpr Vec3     CP_PORTRAIT_DEFAULT_POINT{0, 0, -60};

// Clears the variable after closing, so a second call on it does nothing. The release functions
// rely on this when some handles were never made.
template <class H>
void CpCloseHandle(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

// The two targets every sex page shares; made on first use, let go when a
// sex page is destroyed.
struct CpPortraitTargets {
    // The texture a portrait is drawn into; the material beside it lets a card show that texture.
    // Both are indexed by sex.
    HGrTexture  target[CR_SEXES]   = {};
    HGrMaterial material[CR_SEXES] = {};
    // The device's reset count when the targets were made. CpSexRender takes a different count as
    // the sign that their contents are gone.
    uint32_t    resetCount         = 0;
};
CpPortraitTargets s_cpPortraits;

// Closes each material before the target it was built on. Entries still null are skipped, so it
// also cleans up after a CpPortraitsCreate that stopped halfway.
void CpPortraitsRelease() {
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        CpCloseHandle(&s_cpPortraits.material[i]);
        CpCloseHandle(&s_cpPortraits.target[i]);
    }
}

// Each target is proven by one flush with it set; a failure leaves none.
bool CpPortraitsCreate() {
    // The first target speaks for the whole set: a success fills every sex and a failure releases
    // everything, so a half-made set is never left behind.
    if (s_cpPortraits.target[0])
        return true;
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        s_cpPortraits.target[i] = UiChPortraitTarget(CP_PORTRAIT_W, CP_PORTRAIT_H);
        if (!s_cpPortraits.target[i]) {
            // An ordinary outcome on some devices; the sex page then shows the art faces.
            LogMsg(LOG_DEBUG, "CharCreate: no portrait target of %u x %u", CP_PORTRAIT_W, CP_PORTRAIT_H);
            CpPortraitsRelease();
            return false;
        }
        const uint32_t op          = 0;
        s_cpPortraits.material[i] = GrMaterialCreate(1, &s_cpPortraits.target[i], &op, nullptr, nullptr, nullptr,
                                                     CP_PORTRAIT_MATERIAL, 0);
    }
    s_cpPortraits.resetCount = GrDeviceGetResetCount(nullptr);
    return true;
}

// One sex page's own data, held in the frame's word from create to destroy. The targets are not in
// it: they sit in s_cpPortraits and are shared by all sex pages. Models and backgrounds stay null
// when portraits are off at creation.
struct CpSexPage {
    CrContext* c;
    FrameId    frame                = 0;
    UiChModel* models[CR_SEXES]     = {};
    HGrModel   backgrounds[CR_SEXES] = {};
    // Decided once in CpSexCreate. CpSexRender clears it when the targets cannot be made again,
    // and nothing sets it a second time.
    bool       portraits            = false;
    // Handed to each portrait render; kept in the page so that one list serves both sexes from
    // frame to frame.
    TArray<HGrModel> renderList{64};
};

// The live sex pages, for the tests' look at their characters.
TArray<CpSexPage*> s_cpSexPages;

// Finds a live page by its frame id. The result lasts until the page is destroyed, and is null for
// any other frame.
const CpSexPage* CpSexFind(FrameId frame) {
    for (const CpSexPage* p : s_cpSexPages)
        if (p->frame == frame)
            return p;
    return nullptr;
}


// The card faces: the portrait targets while portraits are on, else the
// sex's background art.
void CpSexCards(FrameId page, const CpSexPage& p) {
    // Runs once, at the page's creation, so unlike CpCarousel it looks for no older carousel. The
    // shared materials have to exist before it when portraits are on.
    const FrameId carousel = FrameCreate(page, FRAME_STYLE_FILL_PARENT, CHAR_CREATE_CAROUSEL, UiCardSelectProc,
                                         reinterpret_cast<uintptr_t>(&CP_SEX_CARDS), nullptr);
    FrameSetTextStyle(carousel, CP_CARD_TEXT_STYLE);
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        // Each card gets a duplicate of the shared material's handle. CpPortraitsRelease closes
        // the shared one while cards may still be using theirs.
        const HGrMaterial face = p.portraits
                                     ? reinterpret_cast<HGrMaterial>(HandleDuplicate(HandleRecOf(s_cpPortraits.material[i])))
                                     : UiCardSelectFaceMaterial(CHAR_CREATE_ART_SEX + i);
        const UiCardSelectAddRecord add{1, reinterpret_cast<uintptr_t>(face), 0, 0, 1, 1};
        FrameSendMsg(carousel, UI_CARD_SELECT_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
        const UiCardSelectCaptionRecord caption{i, 0, uintptr_t(carousel), TextEncodeString(CP_STR_SEX[i])};
        FrameSendMsg(carousel, UI_CARD_SELECT_MSG_CAPTION, reinterpret_cast<uintptr_t>(&caption), 0);
    }
    FrameSendMsg(carousel, UI_CARD_SELECT_MSG_SELECT, uintptr_t(p.c->sex), 0);
    FrameShow(carousel, 1);
}

// Each sex's character in the current profession and set, in the starter
// outfit of its chapter dyed with the head slot's colour.
void CpSexModels(FrameId page, CpSexPage* p) {
    const CrContext& c       = *p->c;
    // In PvP the outfit's chapter comes from the appearance set, so set 2 dresses the character
    // for chapter 3. Otherwise it is the chosen chapter, and a chapter still 0 counts as 1.
    uint32_t         chapter = CrIsPvp(c) ? c.appearanceSet + 1 : c.chapter;
    if (!chapter)
        chapter = 1;
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        // The models are all null when portraits were off at creation; the function then changes
        // nothing.
        if (!p->models[i])
            continue;
        // The appearance goes first: it decides whether the character has a composite, which the
        // test below needs before any equipment is put on.
        UiChModelSetAppearance(p->models[i], CrGetAppearanceForSex(c, i));
        // A character the composite data cannot make (logged) wears nothing.
        if (p->models[i]->m_composite)
            UiChModelEquipStarter(p->models[i], chapter, c.slotColor[0].color);
    }
    (void)page;
}

// The targets come before the cards, because the cards duplicate the targets' materials. The light
// reference is taken whether or not portraits are on, and CpSexDestroy gives it back on the same
// terms.
void CpSexCreate(FrameId page, CpSexPage* p) {
    CharLightAddRef();
    HGrDevice device = nullptr;  // the default device
    // The tests stop at the first failure: the capability is not read without a device, and no
    // target is tried on a device that lacks it.
    p->portraits     = GrDeviceIsCreated() &&
                   (uint32_t(GrDeviceGetMetric(device, GR_METRIC_CAPS)) & CP_PORTRAIT_DEVICE_CAP) &&
                   CpPortraitsCreate();
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        // Wanted in both cases: it is the backdrop behind a portrait, and the card's whole face
        // when portraits are off.
        CharCreateRequestArt(CHAR_CREATE_ART_SEX + i);
        p->backgrounds[i] = p->portraits ? UiChPortraitBackground(CHAR_CREATE_ART_SEX + i, CP_PORTRAIT_ART_FLAGS) : nullptr;
        p->models[i]      = p->portraits ? UiChModelCreate() : nullptr;
    }
    CpSexCards(page, *p);
    CpSexModels(page, p);
}

void CpSexDestroy(CpSexPage* p) {
    // The page leaves the list before its parts are released, so a lookup cannot hand out a model
    // that is about to go. The loop stops at the deletion, which changes the order of the
    // remaining entries.
    for (uint32_t i = 0; i < s_cpSexPages.Count(); ++i)
        if (s_cpSexPages[i] == p) {
            s_cpSexPages.DeleteUnordered(i);
            break;
        }
    // This also drops the targets of any other live sex page. At its next render that page finds
    // the first target null, makes new ones and gives its cards the new materials.
    CpPortraitsRelease();
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        CpCloseHandle(&p->backgrounds[i]);
        if (p->models[i])
            UiChModelRelease(p->models[i]);
    }
    CharLightRelease();
    delete p;
}

// The sex's character seen from the front at its attachment point, over its
// background art, into its target.
void CpSexRenderOne(CpSexPage* p, uint32_t sex, float dt) {
    UiChModel* model = p->models[sex];
    // Stays in use when there is no model, or when the model reports no such attachment point yet.
    Vec3       point = CP_PORTRAIT_DEFAULT_POINT;
    if (model) {
        // The first position found is the one used. The orientations are fetched along with it but
        // play no part in the view.
        TArray<Vec3> positions, orientations;
        UiChModelFindAttachments(model, CP_PORTRAIT_ATTACHMENT, &positions, &orientations);
        if (positions.Count())
            point = positions[0];
    }
    // The target is twice as high as wide: the window's y extent is twice its x extent.
    const float            w = CP_PORTRAIT_FAR * std::tan(CP_PORTRAIT_FOV), a = float(CP_PORTRAIT_W) / CP_PORTRAIT_H;
    // Worked through: the tangent is about 0.1576, so w is about 157.6 at distance 1000, and a is
    // 256 / 512 = 0.5. The window is then about 315 wide and 630 high. With the default point (0,
    // 0, -60) the eye stands near (0, 67.07, -58.60) and looks at (0, 0, -59.30).
    const UiChPortraitView view{{point.x, point.y + CP_PORTRAIT_HEIGHT, point.z + CP_PORTRAIT_DEPTH},
                                {point.x, point.y, point.z + CP_PORTRAIT_LOOK_DEPTH},
                                Rect{-w, -w / a, w, w / a},
                                CP_PORTRAIT_FAR};
    UiChModelRenderPortrait(model, s_cpPortraits.target[sex], p->backgrounds[sex], view, dt, true, true,
                            &p->renderList);
}

void CpSexRender(FrameId page, CpSexPage* p, float dt) {
    // A hidden page draws nothing, and it also puts off its recovery from a device reset until it
    // is visible again.
    if (!p->portraits || !FrameIsVisible(page) || !GrDeviceIsCreated())
        return;
    // A device reset loses the targets' contents: new targets, and the cards their materials.
    if (GrDeviceGetResetCount(nullptr) != s_cpPortraits.resetCount || !s_cpPortraits.target[0]) {
        // The release has to come first: CpPortraitsCreate returns at once while the first target
        // is set, and would keep the lost targets together with the old reset count.
        CpPortraitsRelease();
        if (!CpPortraitsCreate()) {
            // Ends the rendering for this page. Its cards keep the duplicated materials they
            // already hold.
            p->portraits = false;
            return;
        }
        if (const FrameId carousel = FrameGetChild(page, CHAR_CREATE_CAROUSEL))
            for (uint32_t i = 0; i < CR_SEXES; ++i) {
                // The record names the card by its index, here the sex. As in CpSexCards the card
                // receives a duplicate, and the shared handle stays with s_cpPortraits.
                const UiCardSelectMaterialRecord rec{
                    i, reinterpret_cast<uintptr_t>(HandleDuplicate(HandleRecOf(s_cpPortraits.material[i])))};
                FrameSendMsg(carousel, UI_CARD_SELECT_MSG_MATERIAL, reinterpret_cast<uintptr_t>(&rec), 0);
            }
    }
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
        CpSexRenderOne(p, sex, dt);
}

// ---- Profession page ----

void CpProfessionLabels(FrameId page, const CrContext& c) {
    // One name string feeds both texts: it is shown by itself and also goes into the description
    // as a coded parameter. A text child that does not exist is skipped.
    const uint32_t name = ConstCharGetProfessionName(c.profession);
    if (FrameId text = FrameGetChild(page, CP_PROFESSION_NAME))
        CtlTextSetText(text, TextEncodeString(name));
    if (FrameId text = FrameGetChild(page, CP_PROFESSION_DESC))
        CtlTextSetText(text, TextEncodeStringParams(CharCreateProfessionDescription(c.profession), TEXT_PARAM_CODED1,
                                                    TextEncodeString(name), 0u));
}

// The profession's name line is for the languages whose descriptions do not
// name it: Korean, the two Chinese and Japanese.
void CpProfessionLanguage(FrameId page, uint32_t language) {
    // Codes 1, 6, 7 and 8 show the line; 5 or 9, for example, hide it. The code comes from
    // TextGetLanguage at creation and from the screen metrics' fontSet later, so both have to use
    // the same numbering.
    if (FrameId name = FrameGetChild(page, CP_PROFESSION_NAME))
        FrameShow(name, language == 1 || (language >= 6 && language <= 8) ? 1 : 0);
}

// ---- Mode page ----

constexpr float CP_MODE_GAP = 4;

// The mode page's record, owned by the frame's word. The buttons are the children with codes 0 to
// count - 1.
struct CpModes {
    CrContext*  c;
    // True while this page itself changes the options. A flags message arriving meanwhile is then
    // ignored; a rebuild would destroy the very button whose notification is being handled.
    bool        guard;
    uint32_t    count;
    // The option behind each button, by child code. Entries from count on are leftovers of an
    // earlier build and must not be read.
    uint32_t    options[3];
    Ui::CLayout layout;
};

// A page's layout arranges its children in the content rect and gives its
// own size (the panel's margins come on top): true when the message was one
// of those.
bool CpLayoutMsg(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, Ui::CLayout* layout, int32_t* result) {
    // A null layout, from a frame that has no record yet, still counts as handled: nothing is
    // arranged and the measure keeps its default. The result is written only when the answer is
    // true.
    if (hdr->msgId == FRAME_MSG_RECT_APPLY) {
        const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
        if (layout)
            layout->Arrange({0, 0, a.contentWidth, a.contentHeight});
        *result = 0;
        return true;
    }
    if (hdr->msgId != FRAME_MSG_MEASURE)
        return false;
    *result         = FrameDefProc(hdr, wparam, lparam);
    const auto& m   = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
    FrameSize   own{0, 0};
    if (layout)
        layout->Measure(&own, {m.availWidth, m.availHeight});
    // A layout that comes out as 0 x 0 leaves the size FrameDefProc has just written.
    if (own.width > 0 || own.height > 0)
        *m.result = own;
    return true;
}

// One column of the buttons in code order, CP_MODE_GAP apart.
void CpModesLayout(FrameId page, CpModes* m) {
    using L = Ui::CLayout;
    m->layout.SetFrame(page);
    // The layout is kept between builds, so the rows of the previous build have to be cleared
    // before new ones are added.
    m->layout.Clear();
    m->layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
    for (uint32_t i = 0; i < m->count; ++i) {
        // Gaps stand between buttons and not before the first: three buttons have two gaps, 8
        // units in all.
        if (i)
            m->layout.AddSpace(CP_MODE_GAP, L::PLACE_LEFT, L::PLACE_TOP);
        m->layout.AddFrame(i, L::PLACE_FILL, L::PLACE_TOP, true);
    }
    m->layout.End();
}

void CpModesBuild(FrameId page, CpModes* m) {
    // Goes through all three possible codes and not just the old count, skipping buttons already
    // on their way out, so the new buttons can take the codes from 0.
    for (uint32_t i = 0; i < 3; ++i)
        if (FrameId b = FrameGetChild(page, i); b && !FrameIsDestroying(b))
            FrameDestroy(b);
    CharCreateModeRow rows[3];
    // The feature is asked about only while the mission client is connected; without a connection
    // the self-found row is left out.
    const bool selfFound = MissionCliIsConnected() && FeatureIsEnabled(FEATURE_CHAR_SELF_FOUND);
    m->count = CharCreateModeRows(CrIsPvp(*m->c), m->c->chapter, selfFound, rows);
    for (uint32_t i = 0; i < m->count; ++i) {
        // The option has to be remembered because a button's code does not tell it. In chapter 1
        // button 1 is MODE_1 with the self-found feature and MODE_2 without it.
        m->options[i] = rows[i].option;
        const FrameId b = FrameCreate(page, CTL_BTN_STYLE_CHECK | UI_CTL_BTN_STYLE_FACE, i, UiCtlBtnProc,
                                      reinterpret_cast<uintptr_t>(TextEncodeString(rows[i].labelString)), nullptr);
        FrameCreate(b, 0, 0, UiCtlModeIconProc, rows[i].icon, nullptr);
        // The check is read from the state, so a rebuild keeps the options already chosen.
        CtlBtnSetChecked(b, CrTestOptions(*m->c, rows[i].option) ? 1 : 0);
        FrameShow(b, 1);
    }
    CpModesLayout(page, m);
    // The panel comes and goes with the buttons.
    FrameContentClear(page);
    // A different number of buttons needs a different height, so the page has to be measured and
    // arranged again.
    FrameInvalidateLayout(page);
}

// ---- Tab bar ----

constexpr uint32_t CP_TAB_MSG_STATE    = 85;  // wparam: the current state
constexpr float    CP_TAB_SIDE         = 32;
// Half of the 32-wide strip. The two caps together fill a square tab, and the stretched middle
// appears only in a wider one.
constexpr float    CP_TAB_CAP          = 16;
constexpr float    CP_TAB_LABEL_TOP    = 9;
constexpr uint32_t CP_TAB_IMAGE_DONE   = 1;
constexpr uint32_t CP_TAB_IMAGE_OTHER  = 2;
constexpr uint32_t CP_TAB_TEXT_STYLE   = 8;
constexpr uint32_t CP_TAB_LABEL_STYLE  = 7;
constexpr uint32_t CP_ART_TEXTURE_FLAGS = 64;
// The strip's rows, half a texel inside its top and bottom.
constexpr float CP_TAB_V0 = 0.015625f, CP_TAB_V1 = 0.984375f;

// The tab art, shared by every tab from the first one's creation to the last one's end.
HFrameImageList s_cpTabImages;
HGrMaterial     s_cpTabStrip;

struct CpTab {
    uint32_t own;
    // Starts at CP_TABS, which equals no tab's own state, so the first state message always counts
    // as a change.
    uint32_t current;
};

struct CpTabs {
    CrContext* c;
    // Set on entering a state with a close-up and never cleared. From then on the states without
    // one send camera mode 3 where they sent 0 before.
    bool       closeUp;
};

// A tab is a square, the current one wider by its label.
float CpTabWidth(FrameId tab) {
    // The label is shown only on the current tab, so its visibility decides the width: a label 70
    // wide makes a tab of 102, a hidden one leaves 32.
    const FrameId label = FrameGetChild(tab, 0);
    return label && FrameIsShown(label) ? CP_TAB_SIDE + FrameMeasure(label, {1024, CP_TAB_SIDE}).width : CP_TAB_SIDE;
}

// The tabs left to right without gaps, the row centred in the bar.
void CpTabsPlace(FrameId bar, float width, float height) {
    // The widths are measured in a first pass because the starting point needs their sum. Five
    // tabs of 32 and a current one of 102 make 262; in a bar 800 wide the row starts at (800 -
    // 262) / 2 = 269. Rounding down keeps the tabs on whole units.
    float widths[CP_TABS] = {}, total = 0;
    for (uint32_t i = 0; i < CP_TABS; ++i)
        if (FrameId tab = FrameGetChild(bar, i))
            total += widths[i] = CpTabWidth(tab);
    float x = std::floor((width - total) / 2);
    for (uint32_t i = 0; i < CP_TABS; ++i)
        if (FrameId tab = FrameGetChild(bar, i)) {
            FrameSetRect(tab, {x, std::floor((height - CP_TAB_SIDE) / 2)}, {widths[i], CP_TAB_SIDE});
            x += widths[i];
        }
}

void CpTabsUpdate(FrameId bar, CpTabs* t) {
    const uint32_t state = t->c->state;
    // A state without a tab changes neither the tabs nor the camera.
    if (state >= CP_TABS)
        return;
    // All tabs are told and not just the old and the new current one, because each compares its
    // own state with the current one to choose its images.
    for (uint32_t i = 0; i < CP_TABS; ++i)
        if (FrameId tab = FrameGetChild(bar, i))
            FrameSendMsg(tab, CP_TAB_MSG_STATE, state, 0);
    // Comes after the messages, since these show and hide the labels and so change the widths that
    // CpTabsPlace measures.
    FrameInvalidateLayout(bar);
    bool           closeUp = false;
    const uint32_t mode    = CharCreateCameraMode(state, &closeUp);
    if (closeUp)
        t->closeUp = true;
    // A new bar in the chapter state sends 0. Once the body state has sent 1, going back to the
    // chapter state sends 3, because closeUp stays set.
    const uint32_t sent = closeUp || !t->closeUp ? mode : 3;
    if (t->c->pregame)
        FrameSendMsg(t->c->pregame, UI_PREGAME_MSG_CAMERA_MODE, sent, 0);
}

// The current tab: the strip's left cap, its middle column stretched under
// the label, its right cap. Any other: image 2 centred, and image 1 over it
// for a state before the current one.
void CpTabDraw(FrameId id, const CpTab& t, const FrameMsgContentRebuild& m) {
    const float w = m.width, h = m.height;
    if (t.own == t.current) {
        if (!s_cpTabStrip || !(m.layers & 1))
            return;
        // For a tab 102 wide the left cap covers 0 to 16, the middle 16 to 86 and the right cap 86
        // to 102. The maximum keeps the right edge from crossing the left cap in a tab narrower
        // than 32.
        const float right = std::max(CP_TAB_CAP, w - CP_TAB_CAP);
        FrameContentAddMaterial(id, {0, 0, CP_TAB_CAP, h}, s_cpTabStrip, {0.5f, CP_TAB_V1 - CP_TAB_V0},
                                {0, CP_TAB_V0}, 0, nullptr);
        // A texture width of 0 at 0.5 repeats the strip's centre column over the whole middle
        // part, whatever the label's length.
        FrameContentAddMaterial(id, {CP_TAB_CAP, 0, right, h}, s_cpTabStrip, {0, CP_TAB_V1 - CP_TAB_V0},
                                {0.5f, CP_TAB_V0}, 0, nullptr);
        FrameContentAddMaterial(id, {right, 0, w, h}, s_cpTabStrip, {0.5f, CP_TAB_V1 - CP_TAB_V0},
                                {0.5f, CP_TAB_V0}, 0, nullptr);
        return;
    }
    // With state 3 current, tab 1 draws both images and tab 4 only the plain one. Nothing is drawn
    // while the image list is missing.
    if (!s_cpTabImages)
        return;
    const float     x = std::floor((w - CP_TAB_SIDE) / 2), y = std::floor((h - CP_TAB_SIDE) / 2);
    const FrameRect r{x, y, x + CP_TAB_SIDE, y + CP_TAB_SIDE};
    if (m.layers & 1)
        FrameContentAddImage(id, r, s_cpTabImages, CP_TAB_IMAGE_OTHER, 0, nullptr);
    // On the next layer: within one layer, quads of one material keep no order.
    if (t.own < t.current && (m.layers & 2))
        FrameContentAddImage(id, r, s_cpTabImages, CP_TAB_IMAGE_DONE, 1, nullptr);
}

int32_t CpTabProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        // This message and the next concern the class and not a single tab, so they are handled
        // before the frame's own word is read.
        case FRAME_MSG_CLASS_INIT: {
            CharCreateRequestArt(CHAR_CREATE_ART_TAB);
            CharCreateRequestArt(CHAR_CREATE_ART_TAB_IMAGES);
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(CHAR_CREATE_ART_TAB_IMAGES, name);
            s_cpTabImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 7, 0, {32, 32}, {64, 64}, name, 4);
            s_cpTabStrip  = UiArtMaterial(CHAR_CREATE_ART_TAB, CP_ART_TEXTURE_FLAGS);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_cpTabImages)
                FrameImageListDestroy(s_cpTabImages);
            if (s_cpTabStrip)
                HandleClose(HandleRecOf(s_cpTabStrip));
            // Cleared after closing, so that CpTabDraw, which tests both, cannot use a closed
            // handle.
            s_cpTabImages = nullptr;
            s_cpTabStrip  = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
        default:
            break;
    }
    const FrameId id = hdr->frameId;
    auto*         t  = hdr->param ? reinterpret_cast<CpTab*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Here the create parameter is the state number itself, not an address as with the
            // other frames of this screen.
            const uint32_t state = uint32_t(wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            *hdr->param          = reinterpret_cast<uintptr_t>(new CpTab{state, CP_TABS});
            const FrameId label  = FrameCreate(id, 0x20300, 0, CtlTextProc,
                                               reinterpret_cast<uintptr_t>(TextEncodeString(CharCreateTabString(state))),
                                               nullptr);
            FrameSetTextStyle(label, CP_TAB_LABEL_STYLE);
            // Hidden until a state message makes this tab the current one.
            FrameShow(label, 0);
            FrameSetMouseFlags(id, 0x1, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete t;
            *hdr->param = 0;
            break;
        case CP_TAB_MSG_STATE:
            // The same state again costs nothing. On a change even a tab that is neither the old
            // nor the new current one redraws, since the current state may have passed it.
            if (t && t->current != uint32_t(wparam)) {
                t->current = uint32_t(wparam);
                if (FrameId label = FrameGetChild(id, 0))
                    FrameShow(label, t->own == t->current ? 1 : 0);
                FrameContentClear(id);
            }
            return 0;
        case FRAME_MSG_RECT_APPLY: {
            // The label centred, its top (height - 32) / 2 + 9 below the tab's.
            const auto&   a     = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            const FrameId label = FrameGetChild(id, 0);
            if (label && FrameIsShown(label)) {
                const FrameSize ls  = FrameMeasure(label, {a.contentWidth, a.contentHeight});
                // Positions count from the bottom edge, so the distance from the top has to be
                // turned round. With a content height of 32 and a label 14 high, top is 9 and the
                // label's lower edge lies at 32 - 9 - 14 = 9.
                const float     top = (a.contentHeight - CP_TAB_SIDE) / 2 + CP_TAB_LABEL_TOP;
                FrameSetRect(label, {std::floor((a.contentWidth - ls.width) / 2), a.contentHeight - top - ls.height},
                             ls);
            }
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (t)
                CpTabDraw(id, *t, m);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The chapter and sex pages: a chosen card sets the choice, an activated one
// also moves the screen on.
int32_t CpCardPage(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, CrContext* c, uint32_t cards,
                   void (*choose)(CrContext* c, uint32_t index)) {
    bool     activated;
    uint32_t index;
    if (c && CpChosen(hdr, wparam, cards, &activated, &index)) {
        // The choice is stored before the parent hears of it, so the state is up to date when the
        // parent moves on.
        choose(c, index);
        if (activated)
            FrameNotifyParent(hdr->frameId, CP_PAGE_NOTIFY_NEXT, 0, 0);
        return 0;
    }
    // Only forgets the address: the creation state belongs to the screen and outlives its pages.
    if (hdr->msgId == FRAME_MSG_DESTROY)
        *hdr->param = 0;
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

void CharCreateRequestArt(uint32_t art) {
    DnRequestFiles(1, &art, DOWNLOAD_FLAG_URGENT);
}

// ---- Tables ----

uint32_t CharCreateModeRows(bool pvp, uint32_t chapter, bool selfFound, CharCreateModeRow rows[3]) {
    if (pvp)
        return 0;
    // No combination gives more than three rows, the size of the caller's array. Chapter 1 with
    // the self-found feature gives three, chapter 2 without it one.
    uint32_t n = 0;
    rows[n++]  = {79790, 79791, 0, CREATE_OPTION_MODE_0};
    if (selfFound)
        rows[n++] = {79878, 79879, 1, CREATE_OPTION_MODE_1};
    if (chapter == 1)
        rows[n++] = {79792, 79793, 3, CREATE_OPTION_MODE_2};
    return n;
}

// The flag is written for every state, so the caller need not set it first. States outside the
// three close-ups, unknown ones included, answer mode 0.
uint32_t CharCreateCameraMode(uint32_t state, bool* closeUp) {
    *closeUp = false;
    switch (state) {
        case CREATE_STATE_NAME: *closeUp = true; return 3;
        case CREATE_STATE_APPEARANCE: *closeUp = true; return 2;
        case CREATE_STATE_BODY: *closeUp = true; return 1;
        default: return 0;
    }
}

uint32_t CharCreateTabString(uint32_t state) {
    // A number past the last state gives 0 and does not read beyond the table.
    return state < CP_TABS ? s_cpTabStrings[state] : 0;
}

uint32_t CharCreateOfferedProfessions(const CrContext& c, uint32_t out[10]) {
    uint32_t n = 0;
    // Runs in rising profession number, and this order becomes the card order. The caller's array
    // needs room for all ten.
    for (uint32_t p = 1; p <= 10; ++p)
        if (CrProfessionAllowed(c, p))
            out[n++] = p;
    return n;
}

uint32_t CharCreateProfessionDescription(uint32_t profession) {
    return profession >= 1 && profession <= 10 ? s_cpDescriptions[profession - 1] : 0;
}

// ---- Pages ----

int32_t CharCreateChapterProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    CrContext* c = CpContext(hdr, wparam);
    if (hdr->msgId == FRAME_MSG_CREATE && c) {
        CpChapterCards(hdr->frameId);
        // The carousel selects its card without a notification, so the page has to write the
        // matching chapter itself; otherwise the marked card and the state would disagree.
        CrSetChapter(c, CP_DEFAULT_CHAPTER);
    }
    if (hdr->msgId == FRAME_MSG_SHOW && wparam)
        CpIntro(hdr->frameId, CHAR_CREATE_CAROUSEL);
    // The last argument turns a card index into a chapter: card 0 sets chapter 1, card 2 chapter
    // 3.
    return CpCardPage(hdr, wparam, lparam, c, CP_DEFAULT_CHAPTER,
                      [](CrContext* ctx, uint32_t index) { CrSetChapter(ctx, index + 1); });
}

int32_t CharCreateProfessionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    CrContext* c     = CpContext(hdr, wparam);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
        {
            // Both texts stand in the game's framed panel.
            const FrameId desc = FrameCreate(id, 0x24100, CP_PROFESSION_DESC, CtlTextProc, 0, nullptr);
            FrameSubclass(desc, UiCtlPanelProc, 0);
            const FrameId name = FrameCreate(id, 0x24000, CP_PROFESSION_NAME, CtlTextProc, 0, u"Name");
            FrameSubclass(name, UiCtlPanelProc, 0);
            FrameSetTextStyle(name, 8);
        }
            if (c)
                CpProfessionCards(id, *c);
            FrameApplyForm(id, u"CharCreate-Profession");
            if (c)
                CpProfessionLabels(id, *c);
            CpProfessionLanguage(id, TextGetLanguage());
            // Without these registrations the page would not follow choices made on other pages or
            // a change of language.
            for (uint32_t msg : {uint32_t(CREATE_MSG_CHAPTER), uint32_t(CREATE_MSG_PROFESSION),
                                 uint32_t(CREATE_MSG_SEX), uint32_t(FRAME_MSG_SCREEN_METRICS)})
                FrameRegisterMsg(id, msg);
            break;
        case CREATE_MSG_SEX:
            if (c) {
                CpProfessionCards(id, *c);
                CpProfessionLabels(id, *c);
            }
            return 0;
        // Updates the texts and leaves the cards alone. This message can follow from a click on
        // one of the cards, and rebuilding here would destroy the carousel in the middle of its
        // own notification.
        case CREATE_MSG_PROFESSION:
            if (c)
                CpProfessionLabels(id, *c);
            return 0;
        // The chapter decides which professions are allowed, so the cards are built anew. Until
        // then an index from the old cards could stand for another profession.
        case CREATE_MSG_CHAPTER:
            if (c)
                CpProfessionCards(id, *c);
            return 0;
        case FRAME_MSG_SHOW:
            if (wparam)
                CpIntro(id, CHAR_CREATE_CAROUSEL);
            break;
        case FRAME_MSG_SCREEN_METRICS:
            if (wparam)
                CpProfessionLanguage(id, reinterpret_cast<const FrameMsgScreenMetrics*>(wparam)->fontSet);
            break;
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            break;
        default: {
            uint32_t offered[CP_PROFESSION_CARD_MAX];
            // The list is made again and not remembered. With professions 1, 3 and 7 offered,
            // index 2 requests profession 7, which holds only while the cards on screen came from
            // the same list. Without a state the count is 0 and no card is accepted.
            const uint32_t n = c ? CharCreateOfferedProfessions(*c, offered) : 0;
            bool activated;
            uint32_t index;
            if (c && CpChosen(hdr, wparam, n, &activated, &index)) {
                CrRequestProfession(c, offered[index]);
                if (activated)
                    FrameNotifyParent(id, CP_PAGE_NOTIFY_NEXT, 0, 0);
                return 0;
            }
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CharCreateSexProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CrContext* c = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
        // Without a creation state there is no record, and every later message goes straight to
        // the default handling.
        auto*      page = c ? new CpSexPage{c, id} : nullptr;
        *hdr->param     = reinterpret_cast<uintptr_t>(page);
        if (page) {
            s_cpSexPages.Add(page);
            CpSexCreate(id, page);
            FrameRegisterMsg(id, FRAME_MSG_PREPARE);
            FrameRegisterMsg(id, CREATE_MSG_PROFESSION);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    auto* page = hdr->param ? reinterpret_cast<CpSexPage*>(*hdr->param) : nullptr;
    // Covers a page created without a state, and messages that come after the destroy handler has
    // zeroed the word.
    if (!page)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CpSexDestroy(page);
            *hdr->param = 0;
            // The record is gone and the word zeroed by now, so a message sent during the default
            // handling finds no page and touches no freed memory.
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_SHOW:
            if (wparam)
                CpIntro(id, CHAR_CREATE_CAROUSEL);
            break;
        case FRAME_MSG_PREPARE:
            // wparam points at the elapsed time that advances the characters; without it they are
            // drawn but do not move on.
            CpSexRender(id, page, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
            break;
        case CREATE_MSG_PROFESSION:
            // Dresses the existing characters again. The cards need no change, since their targets
            // show the new look after the next render.
            CpSexModels(id, page);
            break;
        default: {
            bool     activated;
            uint32_t index;
            if (CpChosen(hdr, wparam, CR_SEXES, &activated, &index)) {
                // Both characters exist side by side, so a choice of sex only has to be written to
                // the state.
                CrSetSex(page->c, index);
                if (activated)
                    FrameNotifyParent(id, CP_PAGE_NOTIFY_NEXT, 0, 0);
                return 0;
            }
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The model still belongs to the page: the caller must not release it or keep it beyond the page's
// life. The sex is checked before it is used as an index.
UiChModel* CharCreateSexModel(FrameId page, uint32_t sex) {
    const CpSexPage* p = sex < CR_SEXES ? CpSexFind(page) : nullptr;
    return p ? p->models[sex] : nullptr;
}

bool CharCreateSexPortraitsOn(FrameId page) {
    const CpSexPage* p = CpSexFind(page);
    return p && p->portraits;
}

HGrTexture CharCreateSexTarget(uint32_t sex) {
    // The handle goes out of date when the targets are made again after a device reset or released
    // with a sex page, so it should be fetched anew for each use.
    return sex < CR_SEXES ? s_cpPortraits.target[sex] : nullptr;
}

// The label over the entry, CP_NAME_GAP apart, in the panel's margins: the
// measure is the two stacked; applied, the entry takes the height below the
// label, so a name type with more rules grows its list down the page.
FrameSize CpNameLayout(FrameId page, float w, float h, bool apply) {
    const FrameId   label = FrameGetChild(page, CHAR_CREATE_NAME_CHILD_LABEL);
    const FrameId   entry = FrameGetChild(page, CHAR_CREATE_NAME_CHILD_ENTRY);
    const FrameSize ls    = FrameMeasure(label, {w, h});
    // With a height of 200 and a label 20 high, the entry gets 176: it covers 0 to 176 and the
    // label 180 to 200, counted from the bottom. A height under 24 would go negative and is held
    // at 0.
    const float     below = std::max(0.0f, h - ls.height - CP_NAME_GAP);
    if (apply) {
        FrameSetRect(label, {0, h - ls.height}, ls);
        FrameSetRect(entry, {0, 0}, {w, below});
        return {w, h};
    }
    // The entry is measured in the height left to it, and the total puts label and gap back on: 20
    // + 4 + 60 = 84 for an entry 60 high. The wider of the two sets the width.
    const FrameSize es = FrameMeasure(entry, {w, below});
    return {std::max(ls.width, es.width), ls.height + CP_NAME_GAP + es.height};
}

int32_t CharCreateNameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // Answered before CpContext, because this message is about the class and no frame has a
    // creation state yet.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return UiCtlAnswerBase(hdr, wparam, lparam, UiArtFrameProc);
    CrContext* c     = CpContext(hdr, wparam);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            CpNameLayout(id, a.contentWidth, a.contentHeight, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = CpNameLayout(id, m.availWidth, m.availHeight, false);
            return 0;
        }
        case FRAME_MSG_CREATE: {
            const FrameId label = FrameCreate(id, 0x300, CHAR_CREATE_NAME_CHILD_LABEL, CtlTextProc,
                                              reinterpret_cast<uintptr_t>(TextEncodeString(CP_STR_NAME_LABEL)),
                                              nullptr);
            FrameSetTextStyle(label, CP_TEXT_STYLE_LABEL);
            CtlTextSetColor(label, CP_LABEL_COLOR);
            const FrameId entry = FrameCreate(id, 0x300, CHAR_CREATE_NAME_CHILD_ENTRY, UiNameCreatorProc,
                                              NAME_CREATOR_CHAR, nullptr);
            // Lets the player type at once, without clicking the entry first.
            FrameSetKeyFocus(entry);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (c && n->childCode == CHAR_CREATE_NAME_CHILD_ENTRY && n->notifyId == FRAME_NOTIFY_EX) {
                UiPlaySoundFile(CHAR_CREATE_NAME_SOUND, false);
                // The entry writes its answer through the pointer. Starting from 0 makes a name
                // count as not valid if no answer is written.
                uint32_t valid = 0;
                FrameSendMsg(n->childId, NAME_CREATOR_MSG_IS_VALID, 0, reinterpret_cast<uintptr_t>(&valid));
                CrSetNameValid(c, valid != 0);
                return 0;
            }
            break;
        }
        case CHAR_CREATE_NAME_MSG_GET:
            // Count and destination pass through unchanged. If there is no entry the answer is 0
            // and the destination is left as it was.
            if (FrameId entry = FrameGetChild(id, CHAR_CREATE_NAME_CHILD_ENTRY))
                return FrameSendMsg(entry, NAME_CREATOR_MSG_GET_NAME, wparam, lparam);
            return 0;
        case CHAR_CREATE_NAME_MSG_DONE:
            if (FrameId entry = FrameGetChild(id, CHAR_CREATE_NAME_CHILD_ENTRY))
                FrameSendMsg(entry, NAME_CREATOR_MSG_DROP_FOCUS, 0, 0);
            return 0;
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CharCreateModesProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return UiCtlAnswerBase(hdr, wparam, lparam, UiArtFrameProc);
    auto* m = hdr->param ? reinterpret_cast<CpModes*>(*hdr->param) : nullptr;
    // Comes before the switch so that measure and arrange requests get an answer even without a
    // record.
    if (int32_t r = 0; CpLayoutMsg(hdr, wparam, lparam, m ? &m->layout : nullptr, &r))
        return r;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Made even without a creation state. Its count is then 0, so no button exists and the
            // panel is not drawn.
            m           = new CpModes{};
            m->c        = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
            *hdr->param = reinterpret_cast<uintptr_t>(m);
            FrameRegisterMsg(id, CREATE_MSG_CHAPTER);
            FrameRegisterMsg(id, CREATE_MSG_FLAGS);
            if (m->c)
                CpModesBuild(id, m);
            break;
        case FRAME_MSG_DESTROY:
            delete m;
            *hdr->param = 0;
            break;
        case CREATE_MSG_CHAPTER:
        case CREATE_MSG_FLAGS:
            // The guard holds back flags messages only. A chapter change always rebuilds, because
            // it decides which buttons there are.
            if (m && m->c && !(hdr->msgId == CREATE_MSG_FLAGS && m->guard))
                CpModesBuild(id, m);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Keeps the code inside the filled part of the options array.
            if (!m || !m->c || n->childCode >= m->count)
                break;
            // Set around the change and cleared right after it, so changes to the flags from
            // elsewhere still rebuild the buttons and their checks.
            m->guard = true;
            if (n->notifyId == CTL_BTN_NOTIFY_CHECKED)
                CrSetOptions(m->c, m->options[n->childCode]);
            else if (n->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                CrClearOptions(m->c, m->options[n->childCode]);
            m->guard = false;
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            // Returning here skips the base drawing, so a page without buttons shows no empty
            // panel.
            if (!m || !m->count)
                return 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The hint's text and picture over the shell's panel art.
int32_t CharCreateCameraHelpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = UiArtFrameProc;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const FrameId text = FrameCreate(hdr->frameId, 0, CHAR_CREATE_HELP_CHILD_TEXT, CtlTextProc,
                                         reinterpret_cast<uintptr_t>(TextEncodeString(CP_STR_CAMERA_HELP)),
                                         u"TxtHelp");
        CtlTextSetColor(text, CP_LABEL_COLOR);
        FrameSetTextStyle(text, CP_HELP_FONT);
        // The picture's foot reaches over the text's first line: the text
        // stands at a layer over it, so that no draw order among siblings of
        // one layer decides which shows.
        FrameSetLayer(text, 1);
        CharCreateRequestArt(CHAR_CREATE_ART_CAMERA_HELP);
        const FrameId image = FrameCreate(hdr->frameId, 0, CHAR_CREATE_HELP_CHILD_IMAGE, CtlImgProc, 0, u"ImgHelp");
        FrameSetLayer(image, 0);
        HGrMaterial   art   = UiArtMaterial(CHAR_CREATE_ART_CAMERA_HELP, CP_ART_TEXTURE_FLAGS);
        CtlImgSetImage(image, art, {64, 128}, {1, 1}, {0, 0});
        // The image control has been given the material by now, so the page lets go of its own
        // handle and has nothing to close on destroy.
        HandleClose(HandleRecOf(art));
        FrameApplyForm(hdr->frameId, u"CharCreate-CameraHelp");
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CharCreateStateBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    auto*         t  = hdr->param ? reinterpret_cast<CpTabs*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            t           = new CpTabs{};
            t->c        = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
            *hdr->param = reinterpret_cast<uintptr_t>(t);
            for (uint32_t i = 0; i < CP_TABS; ++i) {
                // The loop number is both the child code and the create parameter. That lets a
                // click's child code go to CrSetState as the state number.
                const FrameId tab = FrameCreate(id, 0x100, i, CpTabProc, i, nullptr);
                FrameSetTextStyle(tab, CP_TAB_TEXT_STYLE);
                FrameShow(tab, 1);
            }
            for (uint32_t msg : {uint32_t(CREATE_MSG_STATE), uint32_t(CREATE_MSG_PROFESSION)})
                FrameRegisterMsg(id, msg);
            // Runs after the tabs are made, because they start without a current one and learn the
            // state only through this update.
            if (t->c)
                CpTabsUpdate(id, t);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete t;
            *hdr->param = 0;
            break;
        case CREATE_MSG_STATE:
        case CREATE_MSG_PROFESSION:
            // A profession change leaves the state alone, so the tabs see nothing new; the update
            // then only lays out the bar and sends the camera mode again.
            if (t && t->c)
                CpTabsUpdate(id, t);
            return 0;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            CpTabsPlace(id, a.contentWidth, a.contentHeight);
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (m.layers & 1)
                UiArtDrawBar(id, {m.width, m.height}, 0);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            const auto* mouse = reinterpret_cast<const uint32_t*>(n->wparam);
            // The mouse data is tested for null before its first word is read, and only a press
            // whose first word is 0 counts. Any other goes to the default handling.
            if (t && t->c && n->notifyId == FRAME_NOTIFY_MOUSE_DOWN && n->childCode < CP_TABS && mouse &&
                mouse[0] == 0) {
                CrSetState(t->c, n->childCode);
                // Repeating the update does no harm: if a state message has already brought it
                // about, the tabs find the state unchanged.
                CpTabsUpdate(id, t);
                UiPlaySoundFile(CHAR_CREATE_CONFIRM_SOUND, false);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- PvP/PvM choice (the pre-game screen's child 2) ----

namespace {

enum : uint32_t {
    CP_PVP_TITLE    = 1,
    // Has to stay equal to CHAR_CREATE_PVP_CAROUSEL, the same child as the rest of the program
    // knows it.
    CP_PVP_CAROUSEL = 2,
    CP_PVP_BACK     = 3,
    CP_PVP_NEXT     = 4,
};
constexpr uint32_t CP_PVP_STR_TITLE      = 379;
// wparam is the address of the int32_t that receives the selected card's index.
constexpr uint32_t CP_CAROUSEL_MSG_INDEX = 89;

int32_t CpPvpSelected(FrameId page) {
    int32_t index = 0;  // the PvM card is selected at first
    // Without a carousel the starting value stands, and the page answers with the first card.
    if (FrameId cards = FrameGetChild(page, CP_PVP_CAROUSEL))
        FrameSendMsg(cards, CP_CAROUSEL_MSG_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
    return index;
}

}  // namespace

// Unlike the creation pages this one has no creation state: it reports the chosen index to its
// parent and keeps nothing in the frame's word.
int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameCreate(id, 0x42000, CP_PVP_BACK, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(27)),
                        u"Back");
            FrameCreate(id, 0x44000, CP_PVP_NEXT, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(28)),
                        u"Next");
            const FrameId title = FrameCreate(id, CHAR_CREATE_TITLE_STYLE, CP_PVP_TITLE, UiCtlBannerLabelProc,
                                              reinterpret_cast<uintptr_t>(TextEncodeString(CP_PVP_STR_TITLE)),
                                              u"Title");
            FrameSetLayer(title, 1);
            // The order gives the index its meaning: 0 is PvM and 1 is PvP, both here and in the
            // notification to the parent.
            const CpCard cards[2] = {{CHAR_CREATE_ART_PVM, TextEncodeString(380)},
                                     {CHAR_CREATE_ART_PVM + 1, TextEncodeString(382)}};
            const FrameId carousel = CpCarousel(id, CP_PVP_CAROUSEL, CP_PVP_CARDS, cards, 2, 0, Rect{0, 0, 1, 1}, 0);
            // The carousel fills the whole page, so it is put below the title, which stands on
            // layer 1.
            FrameSetLayer(carousel, -1);
            FrameApplyForm(id, u"CharCreate-PvpPvm");
            break;
        }
        case FRAME_MSG_SHOW:
            if (wparam)
                CpIntro(id, CP_PVP_CAROUSEL);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n->notifyId == CTL_BTN_NOTIFY_CLICK && n->childCode == CP_PVP_BACK) {
                // Disabled before the parent is told, so no second click comes through while the
                // page is being left. On this page notification 7 stands for Back; going forward
                // is sent as 8.
                FrameEnable(id, 0);
                FrameNotifyParent(id, CP_PAGE_NOTIFY_NEXT, 0, 0);
                return 0;
            }
            // A plain choice has wparam 0 and only moves the selection; an activated card does the
            // same as the Next button.
            const bool activated = n->childCode == CP_PVP_CAROUSEL && n->notifyId == CP_CARD_NOTIFY_CHOSEN && n->wparam;
            if ((n->notifyId == CTL_BTN_NOTIFY_CLICK && n->childCode == CP_PVP_NEXT) || activated) {
                // Both ways forward ask the carousel which card is selected, so they cannot give
                // different answers.
                const int32_t index = CpPvpSelected(id);
                // An index other than these two, such as one for no selection, sends nothing and
                // the page stays. The index travels in wparam here, while the cards' own
                // notification carries it in lparam.
                if (index == 0 || index == 1)
                    FrameNotifyParent(id, CP_CARD_NOTIFY_CHOSEN, uintptr_t(index), 0);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
