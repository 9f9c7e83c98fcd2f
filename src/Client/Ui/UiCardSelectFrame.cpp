// The card carousel as a control of its own: the cards a page adds with
// their materials, drawn in the 3D pass, chosen by pointer or keys and
// reported to the parent. The character selector keeps its own carousel
// beside its portraits; the creation pages use this one.
#include <cmath>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiCardSelectDraw.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// The instance data of one carousel frame. FRAME_MSG_CREATE makes it and FRAME_MSG_DESTROY frees
// it; between the two, s_csfLive holds a plain pointer to it, so it has to leave that list before
// it is freed.
struct CsfCarousel {
    FrameId            frame = 0;
    UiCardSelectState  state;
    UiCardSelectModels models;
};

// The live carousels, for pointing at their cards.
TArray<CsfCarousel*> s_csfLive;

// Serves callers that hold only a frame id and no message header to get the instance from. Null
// means the frame is not a live carousel.
const CsfCarousel* CsfFind(FrameId frame) {
    for (const CsfCarousel* c : s_csfLive)
        if (c->frame == frame)
            return c;
    return nullptr;
}

// Cards keep their material as an integer, with 0 for none; the value is turned back into a handle
// only here, to be closed.
void CsfCloseMaterial(uintptr_t material) {
    if (material)
        HandleClose(HandleRecOf(reinterpret_cast<HGrMaterial>(material)));
}

// Moves the queued notes to a local array and empties the queue before the first one is sent,
// because the parent's answer to a note may add new notes or destroy this carousel. Once sending
// begins, c is not touched again, and the remaining notes are dropped if the frame has gone.
// Callers must likewise leave c alone after this call.
void CsfDeliver(FrameId frame, CsfCarousel* c) {
    TArray<UiCardSelectNote> notes;
    for (const UiCardSelectNote& n : c->state.notes)
        notes.Add(n);
    c->state.notes.Clear();
    c->state.sounds.Clear();
    for (const UiCardSelectNote& n : notes) {
        FrameNotifyParent(frame, n.id, n.value, n.index);
        if (!FrameIsValid(frame))
            return;
    }
}

// The frame clips, so its content runs -1 to 1 across it.
void CsfLayout(FrameId frame, CsfCarousel* c) {
    const FrameRect r = FrameGetOuterRect(frame);
    // Frame y runs upwards, so the height is top minus bottom.
    UiCardSelectLayout(&c->state, r.right - r.left, r.top - r.bottom);
}

// Shared by move and press, so that a press is judged at its own position even when no move came
// before it.
void CsfPoint(CsfCarousel* c, uintptr_t mouseMsg) {
    const auto& m     = *reinterpret_cast<const FrameMouseMsg*>(mouseMsg);
    c->state.pointerX = m.x;
    c->state.pointerY = m.y;
}

// The materials are closed while the cards still hold their handles; UiCardSelectRemoveAll then
// takes the cards away.
void CsfClear(CsfCarousel* c) {
    for (const UiCardSelectCard& card : c->state.cards)
        CsfCloseMaterial(card.material);
    UiCardSelectRemoveAll(&c->state);
}

}  // namespace

// Cases that return 0 have answered the message in full; those that break pass it on to
// FrameDefProc as well. Pointer, key and prepare handling first changes the state and then calls
// CsfDeliver, so the parent hears of a change only once the state is complete.
int32_t UiCardSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    // Has to come before CtlClassMsg, which may handle the class message and return at once.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->style |= FRAME_STYLE_CLIP;
    if (CtlClassMsg(hdr, wparam, lparam, FrameDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* params = reinterpret_cast<const UiCardSelectParams*>(CtlCreateParam(wparam));
            ASSERTMSG(params && params->visibleCards >= 2, "m_params.visibleCards >= 2");
            CsfCarousel* c = CtlInstanceCreate<CsfCarousel>(hdr);
            UiCardSelectInit(&c->state, *params);
            c->frame        = id;
            c->models.frame = id;
            s_csfLive.Add(c);
            FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            UiCardSelectGamepadSetup(id);
            FrameRegisterMsg(id, FRAME_MSG_PREPARE);
            FrameRegisterMsg(id, FRAME_MSG_RENDER_3D);
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            // Gives the state its size at once, without waiting for the first
            // FRAME_MSG_RECT_CHANGED.
            CsfLayout(id, c);
            break;
        }
        case FRAME_MSG_GAMEPAD_ANCHOR:
            UiCardSelectAnswerAnchor(CtlInstanceGet<CsfCarousel>(hdr)->state, wparam, lparam);
            return 0;
        case FRAME_MSG_GAMEPAD_DIRECTION:
            UiCardSelectAnswerDirection(id, CtlInstanceGet<CsfCarousel>(hdr)->state, wparam, lparam);
            return 0;
        case FRAME_MSG_DESTROY: {
            CsfCarousel* c = CtlInstanceGet<CsfCarousel>(hdr);
            // Taken off the list first, so CsfFind can no longer return an instance that is being
            // torn down. The list is searched by frame and its order means nothing, which is why
            // an unordered delete will do.
            for (uint32_t i = 0; i < s_csfLive.Count(); ++i)
                if (s_csfLive[i] == c) {
                    s_csfLive.DeleteUnordered(i);
                    break;
                }
            UiCardSelectReleaseModels(&c->models);
            CsfClear(c);
            // Freed last, since the models and cards released above live inside the instance.
            CtlInstanceDestroy<CsfCarousel>(hdr);
            break;
        }
        case FRAME_MSG_RECT_CHANGED:
            CsfLayout(id, CtlInstanceGet<CsfCarousel>(hdr));
            break;
        case FRAME_MSG_RENDER_3D: {
            CsfCarousel* c = CtlInstanceGet<CsfCarousel>(hdr);
            UiCardSelectDraw(&c->models, c->state, UI_CARD_DRAW_ALL);
            break;
        }
        case FRAME_MSG_SHOW:
            // Only showing restarts the intro; a hide message, with wparam 0, leaves it as it is.
            if (wparam)
                UiCardSelectRestartIntro(&CtlInstanceGet<CsfCarousel>(hdr)->state);
            break;
        case FRAME_MSG_PREPARE: {
            CsfCarousel* c = CtlInstanceGet<CsfCarousel>(hdr);
            // A null wparam counts as a step of 0. Delivery still follows, so any notes left by
            // cases that do not call CsfDeliver themselves, such as UI_CARD_SELECT_MSG_SELECT, go
            // out here.
            UiCardSelectUpdate(&c->state, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
            CsfDeliver(id, c);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            CsfCarousel* c = CtlInstanceGet<CsfCarousel>(hdr);
            CsfPoint(c, wparam);
            c->state.mouseFocus = true;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            CsfCarousel* c           = CtlInstanceGet<CsfCarousel>(hdr);
            // Bit 0 of the mouse flags marks a double click.
            const bool   doubleClick = reinterpret_cast<const FrameMouseMsg*>(wparam)->flags & 1;
            // UiCardSelectPress gets no position of its own and finds the pointer in the state, so
            // this must come first.
            CsfPoint(c, wparam);
            UiCardSelectPress(&c->state, doubleClick);
            CsfDeliver(id, c);
            return 0;
        }
        case FRAME_MSG_KEY_DOWN: {
            CsfCarousel* c = CtlInstanceGet<CsfCarousel>(hdr);
            UiCardSelectKey(&c->state, uint32_t(wparam));
            CsfDeliver(id, c);
            break;
        }
        case FRAME_MSG_SCREEN_METRICS: {
            CsfCarousel*     c = CtlInstanceGet<CsfCarousel>(hdr);
            TArray<uint32_t> again;
            // Drops the decoded captions and lists in again the cards whose text must be asked for
            // anew. The card index travels as the request code and comes back with
            // FRAME_MSG_DECODED_TEXT, which is how an answer finds its card.
            UiCardSelectDropDecodedCaptions(&c->state, &again);
            for (uint32_t index : again) {
                // The caption holds its coded text unterminated.
                const TArray<char16_t>& caption = c->state.cards[index].caption;
                const std::u16string    coded(caption.Ptr(), caption.Count());
                FrameRequestDecodedText(id, coded.c_str(), index);
            }
            break;
        }
        case FRAME_MSG_DECODED_TEXT: {
            const auto* d = reinterpret_cast<const FrameMsgDecodedText*>(wparam);
            if (d)
                UiCardSelectCaptionDecoded(&CtlInstanceGet<CsfCarousel>(hdr)->state, d->requestCode, d->text);
            return 0;
        }
        // The card takes over the sender's material handle: no further reference is taken here,
        // and the carousel closes the handle when the card is cleared or given another material.
        case UI_CARD_SELECT_MSG_ADD: {
            const auto* add = reinterpret_cast<const UiCardSelectAddRecord*>(wparam);
            UiCardSelectAddCard(&CtlInstanceGet<CsfCarousel>(hdr)->state, add->selectable != 0, add->material);
            return 0;
        }
        case UI_CARD_SELECT_MSG_CLEAR:
            CsfClear(CtlInstanceGet<CsfCarousel>(hdr));
            return 0;
        // The selection goes back through wparam, which must point to a writable int32_t.
        case UI_CARD_SELECT_MSG_INDEX:
            *reinterpret_cast<int32_t*>(wparam) = CtlInstanceGet<CsfCarousel>(hdr)->state.selected;
            return 0;
        case UI_CARD_SELECT_MSG_INTRO:
            UiCardSelectRestartIntro(&CtlInstanceGet<CsfCarousel>(hdr)->state);
            return 0;
        case UI_CARD_SELECT_MSG_SELECT:
            UiCardSelectSetSelection(&CtlInstanceGet<CsfCarousel>(hdr)->state, int32_t(wparam));
            return 0;
        case UI_CARD_SELECT_MSG_MATERIAL: {
            CsfCarousel* c   = CtlInstanceGet<CsfCarousel>(hdr);
            const auto*  rec = reinterpret_cast<const UiCardSelectMaterialRecord*>(wparam);
            ASSERTMSG(rec->index < c->state.cards.Count(), "msg.index < m_cards.Count()");
            UiCardSelectCard& card = c->state.cards[rec->index];
            // When the same handle is sent again it must stay open, because the card goes on using
            // it; only a different one replaces and closes the old.
            if (card.material != rec->material)
                CsfCloseMaterial(card.material);
            card.material = rec->material;
            return 0;
        }
        case UI_CARD_SELECT_MSG_CAPTION: {
            CsfCarousel* c   = CtlInstanceGet<CsfCarousel>(hdr);
            const auto*  rec = reinterpret_cast<const UiCardSelectCaptionRecord*>(wparam);
            ASSERTMSG(rec->index < c->state.cards.Count(), "msg.index < m_cards.Count()");
            // The caption is stored before its decoding is requested, so it is in place when the
            // answer arrives. A null or empty text is stored too, but nothing is requested for it.
            UiCardSelectSetCaption(&c->state, rec->index, rec->flags, rec->coded);
            if (rec->coded && rec->coded[0])
                FrameRequestDecodedText(id, rec->coded, rec->index);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Gives the position of a card's face in the coordinates of the frame's outer rectangle. On false
// x and y are left unwritten: no such carousel, an index past the end, a card not shown, or a
// point that the view cannot project.
bool UiCardSelectCardPoint(FrameId carousel, uint32_t index, float* x, float* y) {
    const CsfCarousel* c = carousel ? CsfFind(carousel) : nullptr;
    if (!c)
        return false;
    const UiCardSelectState& s = c->state;
    if (index >= s.cards.Count() || !(s.cards[index].flags & UI_CARD_SHOWN))
        return false;
    const UiCardSelectFrame& f = s.cards[index].frame;
    // Starts at the card's origin and goes UI_CARD_SELECT_FACE_DEPTH along the card's own z axis,
    // so the point stays on the face however the card is turned.
    const Vec3 centre{f.origin.x + f.z.x * UI_CARD_SELECT_FACE_DEPTH, f.origin.y + f.z.y * UI_CARD_SELECT_FACE_DEPTH,
                      f.origin.z + f.z.z * UI_CARD_SELECT_FACE_DEPTH};
    float cx, cy;
    if (!UiCardSelectProject(s.view, centre, &cx, &cy))
        return false;
    // Maps -1 to 1 onto the rectangle: with left 100 and right 500, a cx of 0.5 gives 100 + 0.75 *
    // 400 = 400.
    const FrameRect r = FrameGetOuterRect(carousel);
    *x                = r.left + (cx + 1) / 2 * (r.right - r.left);
    *y                = r.bottom + (cy + 1) / 2 * (r.top - r.bottom);
    return true;
}

void UiCardSelectGamepadSetup(FrameId frame) {
    FrameSetGamepadFlags(frame, FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_NAVIGABLE | FRAME_GAMEPAD_SNAP |
                                    FRAME_GAMEPAD_DIRECTION, 0);
    // Read only by the gamepad's navigation, which nothing runs without support.
    FrameSetGamepadMargin(frame, -40);
}

// Takes the bare state rather than a CsfCarousel, so a frame that keeps its own UiCardSelectState
// can use it too. Only the point's x chooses the card. The answer stays as the sender filled it
// when there is no card to offer.
void UiCardSelectAnswerAnchor(const UiCardSelectState& s, uintptr_t wparam, uintptr_t lparam) {
    const auto* point  = reinterpret_cast<const FramePoint*>(wparam);
    auto*       answer = reinterpret_cast<FrameGamepadAnchor*>(lparam);
    float       x = 0, y = 0;
    if (point && answer && UiCardSelectNearestCard(s, point->x, &x, &y) >= 0) {
        answer->x = x;
        answer->y = y;
    }
}

void UiCardSelectAnswerDirection(FrameId frame, const UiCardSelectState& s, uintptr_t wparam, uintptr_t lparam) {
    const auto* m     = reinterpret_cast<const FrameGamepadDirectionMsg*>(wparam);
    auto*       taken = reinterpret_cast<uint32_t*>(lparam);
    // A message without a direction is not marked as taken.
    if (!m || (m->dx == 0 && m->dy == 0))
        return;
    // Answered even when no card lies that way: the cursor stays on the row.
    if (taken)
        *taken = 1;
    float x = 0, y = 0;
    if (UiCardSelectCardToward(s, m->x, m->y, m->dx, m->dy, &x, &y) < 0)
        return;
    // The mapped point is relative to the content rectangle, so its left and bottom are added to
    // place the cursor.
    const FrameRect  r = FrameGetContentRect(frame);
    const FramePoint p = FrameMapFromNormalized(frame, {x, y});
    FrameGamepadMoveCursor({r.left + p.x, r.bottom + p.y});
}
