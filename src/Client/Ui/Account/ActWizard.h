// The account wizards' pages: one row a child, shown in the states of its
// mask (made on first use), focused when its row says so, and enabled only
// while a next state is set when its row needs one; closing fades out and
// tells the creator.
#pragma once
#include <cstdint>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

struct ActWizardChild {
    uint32_t        code;
    const char16_t* name;
    FrameProc       proc;
    uint32_t        style;
    uint32_t        states;  // a bit per state
    int32_t         layer;
    bool            focus;
    bool            needsNext;
    uint32_t        text;  // its string, 0 for none
};

template <size_t N>
void ActWizardShow(FrameId wizard, const ActWizardChild (&rows)[N], uint32_t state, bool hasNext,
                   uint32_t focusChild) {
    for (const ActWizardChild& row : rows) {
        FrameId child = FrameGetChild(wizard, row.code);
        if (!(row.states & (1u << state))) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        if (!child) {
            const bool ml = row.proc == CtlTextMlProc;
            child = FrameCreate(wizard, row.style, row.code, row.proc,
                                row.text && !ml ? uintptr_t(TextEncodeString(row.text)) : 0, row.name);
            if (ml)
                CtlTextMlSetText(child, TextEncodeString(row.text));
            FrameSetLayer(child, row.layer);
        }
        FrameShow(child, 1);
        if (row.focus && !FrameIsAncestor(child, FrameGetKeyFocus()) && FrameGetKeyFocus() != child) {
            // A page takes no keys itself: its first field gets them.
            const FrameId first = FrameGetChild(child, focusChild);
            FrameSetKeyFocus(first ? first : child);
        }
        if (row.needsNext)
            FrameEnable(child, hasNext);
    }
}

inline void ActWizardClose(FrameId wizard) {
    FrameFadeOpacity(wizard, 1.0f, 0.0f, 0.25f, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
    FrameNotifyParent(wizard, 7, 0, 0);
}
