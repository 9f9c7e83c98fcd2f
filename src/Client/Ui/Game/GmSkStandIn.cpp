// The skill texts of the in-game interface are not built yet: every text is
// string 1 (no text), every skill is available, and the tooltip shows nothing.
#include "Client/Ui/Game/GmSk.h"
#include "Engine/Text/Text.h"

const char16_t* GmSkFormatSeconds(float) {
    return TextEncodeString(1);
}

const char16_t* GmSkGetDescription(SkillId) {
    return TextEncodeString(1);
}

const char16_t* GmSkGetDescriptionForRank(SkillId, uint32_t) {
    return TextEncodeString(1);
}

const char16_t* GmSkGetKindText(SkillId) {
    return TextEncodeString(1);
}

uint32_t GmSkGetAttributeRank(AgentId, SkillId) {
    return 0;
}

bool GmSkIsSkillAvailable(SkillId) {
    return true;
}

int32_t GmTipSkillProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
