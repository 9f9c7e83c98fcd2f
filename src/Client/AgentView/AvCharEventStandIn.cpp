/*
 * Sends each agent event to the character seam as a call name and a row of 32-bit words, then
 * passes the file, marker, glow and level calls on to the character view. The report comes before
 * the view is touched, so a test sees the call even for an agent without a view. Nothing is kept
 * here between calls.
 */
#include "Client/AgentView/AvCharEventStandIn.h"

#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharView.h"
#include "Engine/Frame/Frame.h"

namespace {

// The cast to uint32_t would cut a plain float to its whole part, so callers wrap floats in
// AvArgFloat: 1.5f then arrives as 0x3fc00000 instead of 1.
template <class... Args>
void EventTap(const char call[], Args... args) {
    // The closing 0 keeps the array from being empty when a call has no arguments; the count
    // passed on leaves it out.
    const uint32_t words[] = {uint32_t(args)..., 0};
    AvCharStandInReport(call, uint32_t(sizeof...(Args)), words);
}

} // namespace

void AvCharSetShown(uint32_t agent, uint32_t shown) { EventTap("AvCharSetShown", agent, shown); }
void AvCharPlayFile(uint32_t agent, const char16_t name[], uint32_t flags) {
    // The name's first two characters carry the file id.
    uint32_t chars = StrLen(name);
    // Each character is read after the length check, so an empty name reports 0 and 0, and a
    // one-character name its character and 0.
    EventTap("AvCharPlayFile", agent, chars > 0 ? name[0] : 0, chars > 1 ? name[1] : 0, flags);
    // Played once as a ghost of the character (flags are request flags),
    // waiting for its file when that is still on its way.
    if (chars && AvCharFind(agent))
        AvCharSubmitGhost(AvCharMakeGhost(agent, name, 0, 0, flags));
}
void AvCharSetBang(uint32_t agent, uint32_t row) {
    EventTap("AvCharSetBang", agent, row);
    AvCharLinkModel(agent, row);
}
void AvCharClearBang(uint32_t agent) {
    EventTap("AvCharClearBang", agent);
    AvCharUnlinkModels(agent);
}
void AvCharSetGlow(uint32_t agent, uint32_t row) {
    EventTap("AvCharSetGlow", agent, row);
    AvCharAddTintEffect(agent, row);
}
void AvCharSetDataWord(uint32_t agent, uint32_t value) { EventTap("AvCharSetDataWord", agent, value); }
void AvCharSetDataWordAlways(uint32_t agent, uint32_t value) { EventTap("AvCharSetDataWordAlways", agent, value); }
void AvCharSetFloat(uint32_t agent, uint32_t index, float value) {
    EventTap("AvCharSetFloat", agent, index, AvArgFloat(value));
}
// The quiet level is shown at once; the other with its level-up effect.
void AvCharSetLevel(uint32_t agent, uint32_t level) {
    EventTap("AvCharSetLevel", agent, level);
    AvCharSetLevelQuiet(agent, level);
}
void AvCharSetLevelAnimated(uint32_t agent, uint32_t level) {
    EventTap("AvCharSetLevelAnimated", agent, level);
    AvCharSetLevelUp(agent, level);
}
void AvCharSetDataByte5(uint32_t agent, uint32_t value) { EventTap("AvCharSetDataByte5", agent, value); }
void AvCharSetDataByte7(uint32_t agent, uint32_t value) { EventTap("AvCharSetDataByte7", agent, value); }

// Reports seven words, of which the second, fifth and sixth are float bits.
void AvGadgetPointAction(uint32_t agent, float value, uint32_t a, uint32_t b, float x, float y, uint32_t plane) {
    EventTap("AvGadgetPointAction", agent, AvArgFloat(value), a, b, AvArgFloat(x), AvArgFloat(y), plane);
}
void AvGadgetAction(uint32_t agent, uint32_t a, uint32_t b) { EventTap("AvGadgetAction", agent, a, b); }


