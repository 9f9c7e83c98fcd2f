// The creation model link's download indicator: a line of text followed by
// one icon per equipment slot whose art is still on its way. A new icon
// appears where it belongs; when one leaves, the others slide together.
#include <algorithm>
#include <vector>

#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiFrameObjects.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t kDlText       = 0;
constexpr uint32_t kDlTextStyle  = 0x22000;
constexpr uint32_t kDlTextString = 684;
constexpr float    kDlFade       = 0.5f;
constexpr float    kDlIconSize   = 24.0f;
constexpr float    kDlIconPitch  = 28.0f;
constexpr float    kDlTextGap    = 4.0f;
// Marks an equipment slot that never gets an icon: DlMissing turns it away before the value could
// reach the image list as an index.
constexpr uint32_t kDlNoIcon     = 0xFFFFFFFF;
// The icon of each equipment slot in the icon art; the held items have none.
constexpr uint32_t kDlIcons[CR_DOWNLOAD_SLOTS] = {kDlNoIcon, kDlNoIcon, 2, 3, 4, 5, 6, 2, 2};
// The sheet is 128 by 64 and a cell 32 by 32, so four columns by two rows give these eight; the
// indices in kDlIcons must stay below it.
constexpr uint32_t kDlIconCount = 8;

// The icons, cut once for the class.
HFrameImageList s_dlIcons = nullptr;

// One waiting slot. Its x runs from start to target as progress goes from 0 to 1, and at 1 the
// icon rests.
struct DlEntry {
    uint32_t equip;
    float    start, target, progress;
};

// An entry's position in the vector decides its place in the row, so the icons stand in the order
// in which their slots were reported.
struct DlIndicator {
    FrameId              frame = 0;
    std::vector<DlEntry> entries;
};

UiFrameObjects<DlIndicator>& DlIndicators() {
    static UiFrameObjects<DlIndicator> all;
    return all;
}

float DlX(const DlEntry& e) {
    return e.start + (e.target - e.start) * e.progress;
}

// Child code 0 is the text, so the icon of a slot is child equip + 1. An entry without a frame is
// passed over.
void DlPlace(const DlIndicator& d, const DlEntry& e) {
    if (const FrameId icon = FrameGetChild(d.frame, e.equip + 1))
        FrameSetRect(icon, {DlX(e), 0}, {kDlIconSize, kDlIconSize});
}

// Every entry sets out again from where it stands towards its new place.
void DlRetarget(DlIndicator* d) {
    // The row begins after the text's preferred width: with a width of 100 the icons belong at
    // 104, 132 and 160.
    const float from = FrameGetPreferredSize(FrameGetChild(d->frame, kDlText)).width + kDlTextGap;
    for (size_t k = 0; k < d->entries.size(); ++k) {
        DlEntry& e = d->entries[k];
        // DlX reads start, target and progress, so the current x must be taken before the other
        // two change. An icon a quarter of the way from 132 to 104 stands at 125 and sets out
        // again from there, without a jump.
        e.start    = DlX(e);
        e.target   = from + kDlIconPitch * float(k);
        e.progress = 0;
    }
}

void DlFadeText(const DlIndicator& d, float from, float to) {
    FrameFadeOpacity(FrameGetChild(d.frame, kDlText), from, to, kDlFade, 0);
}

void DlMissing(DlIndicator* d, uint32_t equip) {
    if (equip >= CR_DOWNLOAD_SLOTS || kDlIcons[equip] == kDlNoIcon)
        return;
    for (const DlEntry& e : d->entries)
        if (e.equip == equip)
            return;
    if (d->entries.empty())
        DlFadeText(*d, 0, 1);
    // DlArrived fades an icon out but leaves its frame, so a slot that goes missing again can
    // still have a child under this code. It has to go before the new one is created.
    if (const FrameId old = FrameGetChild(d->frame, equip + 1))
        FrameDestroy(old);
    char16_t name[] = u"Icon0";
    name[4]         = char16_t(u'0' + equip);
    const FrameId icon = FrameCreate(d->frame, 0, equip + 1, CtlImageListProc, 0, name);
    CtlImageListSetImage(icon, s_dlIcons, int32_t(kDlIcons[equip]));
    FrameShow(icon, 1);
    FrameFadeOpacity(icon, 0, 1, kDlFade, FRAME_FADE_FROM_SOURCE);
    // These positions only hold the place: DlRetarget works out the real target from the index in
    // the vector, so the entry must be in before the call.
    d->entries.push_back({equip, 0, 0, 1});
    DlRetarget(d);
    // The newcomer starts where it belongs.
    DlEntry& added = d->entries.back();
    added.start = added.target;
    added.progress = 1;
    for (const DlEntry& e : d->entries)
        DlPlace(*d, e);
}

// The entry goes at once while its icon is still fading, so CrDownloadWaiting stops reporting the
// slot immediately. A slot that isn't listed is ignored.
void DlArrived(DlIndicator* d, uint32_t equip) {
    const auto it = std::find_if(d->entries.begin(), d->entries.end(),
                                 [equip](const DlEntry& e) { return e.equip == equip; });
    if (it == d->entries.end())
        return;
    if (const FrameId icon = FrameGetChild(d->frame, equip + 1))
        FrameFadeOpacity(icon, FrameGetOpacity(icon), 0, kDlFade, 0);
    d->entries.erase(it);
    // Must follow the erase, so that the remaining indices close the gap. The frames themselves
    // move with the next DlStep.
    DlRetarget(d);
    if (d->entries.empty())
        DlFadeText(*d, 1, 0);
}

void DlStep(DlIndicator* d, float seconds) {
    for (DlEntry& e : d->entries) {
        // Progress grows by one per second whatever the distance, and the cap keeps a long frame
        // from carrying an icon past its target.
        e.progress = std::min(1.0f, e.progress + seconds);
        DlPlace(*d, e);
    }
}

}  // namespace

int32_t CrDownloadProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_INIT) {
        CharCreateRequestArt(CR_DOWNLOAD_ART_ICONS);
        s_dlIcons = UiArtImageList(CR_DOWNLOAD_ART_ICONS, {32, 32}, {128, 64}, kDlIconCount, 7);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_CLASS_TERM) {
        UiArtImageListRelease(&s_dlIcons);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* d  = new DlIndicator();
        d->frame = id;
        DlIndicators().Add(d);
        const FrameId text = FrameCreate(id, kDlTextStyle, kDlText, CtlTextProc,
                                         reinterpret_cast<uintptr_t>(TextEncodeString(kDlTextString)), u"Text");
        // The list starts empty, so the text is shown but transparent; the first missing slot
        // fades it in.
        FrameSetOpacity(text, 0);
        FrameShow(text, 1);
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
        return FrameDefProc(hdr, wparam, lparam);
    }
    DlIndicator* d = DlIndicators().Find(id);
    if (!d)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            DlIndicators().Delete(d);
            break;
        case CR_DOWNLOAD_MSG_MISSING:
            DlMissing(d, uint32_t(wparam));
            return 0;
        case CR_DOWNLOAD_MSG_ARRIVED:
            DlArrived(d, uint32_t(wparam));
            return 0;
        case FRAME_MSG_UPDATE:
            // The frame's own time, not the smoothed one: a slide lasts its second.
            DlStep(d, wparam ? reinterpret_cast<const float*>(wparam)[1] : 0);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Returns one bit per listed slot: slots 3 and 5 waiting give 8 + 32 = 40. A frame without an
// indicator gives 0.
uint32_t CrDownloadWaiting(FrameId download) {
    uint32_t mask = 0;
    if (const DlIndicator* d = DlIndicators().Find(download))
        for (const DlEntry& e : d->entries)
            mask |= 1u << e.equip;
    return mask;
}
