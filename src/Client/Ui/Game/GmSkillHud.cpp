/*
 * Five stateless window procedures that pass each message on to FrameDefProc and return its
 * answer.
 */
#include "Client/Ui/Game/GmSkillHud.h"

int32_t SkillBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// Used for both the Effects and SkillUpkeep children of the game view, told apart by style 0x1000
// or 0x3000.
int32_t GmEffectBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t SkillWarmupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t SkillMonitorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t DamageMonitorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
