/*
 * Passes each AvChar and AvGadget call to an optional test watcher, as the call's name and its
 * number arguments turned into doubles. Most calls stop there; the fade and the lip sync go on to
 * the character view when AvCharFind has one for the agent. The two function pointers are the
 * shared state, both null until a test sets them.
 */
#include "Client/AgentView/AvStandIn.h"

#include "Client/AgentView/AvCharView.h"

namespace {

AvStandInTapFn  s_tap;
AvStandInViewFn s_view;

// The argument list lives only as long as the call, so a watcher that wants the numbers later must
// copy them.
void Tap(const char call[], std::initializer_list<double> args) {
    if (s_tap)
        s_tap(call, args);
}

} // namespace

void AvStandInTap(const char call[], std::initializer_list<double> args) {
    Tap(call, args);
}

// False when no test view is set, with the outputs left as they were. A null output is swapped for
// a local, so the test's function can write both without checking.
bool AvStandInViewQuery(uint32_t agent, Vec3* position, float* height) {
    Vec3  p;
    float h;
    return s_view && s_view(agent, position ? position : &p, height ? height : &h);
}

void AvCharPlayAnimation(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset) {
    Tap("AvCharPlayAnimation", {double(agent), double(animation), double(loop), double(offset)});
}
void AvCharSetFade(uint32_t agent, float opacity, uint32_t ms) {
    Tap("AvCharSetFade", {double(agent), opacity, double(ms)});
    if (CAvChar* v = AvCharFind(agent))
        v->SetFade(opacity, ms);
}
// The watcher is told the agent but not the sound.
void AvCharSetLipSync(uint32_t agent, HSound sound) {
    Tap("AvCharSetLipSync", {double(agent)});
    if (CAvChar* v = AvCharFind(agent))
        CharLipSyncStart(&v->m_speech, v->m_model, sound);
}
// AvCharStopLipSync gets the id whether or not the agent has a view; no lookup is made here.
void AvCharReleaseSound(uint32_t agent) {
    Tap("AvCharReleaseSound", {double(agent)});
    AvCharStopLipSync(agent);
}
void AvCharSetEquipment(uint32_t agent, uint32_t flag) { Tap("AvCharSetEquipment", {double(agent), double(flag)}); }
void AvCharPlayIdle(uint32_t agent) { Tap("AvCharPlayIdle", {double(agent)}); }
void AvCharSetSequenceLoop(uint32_t agent, uint32_t sequence, uint32_t flag) {
    Tap("AvCharSetSequenceLoop", {double(agent), double(sequence), double(flag)});
}
void AvCharStopSequence(uint32_t agent, uint32_t sequence) {
    Tap("AvCharStopSequence", {double(agent), double(sequence)});
}
void AvCharSetSequencePhase(uint32_t agent, uint32_t sequence, float value) {
    Tap("AvCharSetSequencePhase", {double(agent), double(sequence), value});
}

void AvGadgetReset(uint32_t agent) { Tap("AvGadgetReset", {double(agent)}); }
void AvGadgetSetValue(uint32_t agent, uint32_t value) { Tap("AvGadgetSetValue", {double(agent), double(value)}); }
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) { Tap("AvGadgetSetTeam", {double(agent), double(teamToken)}); }
void AvGadgetActivate(uint32_t agent, uint32_t state) { Tap("AvGadgetActivate", {double(agent), double(state)}); }
void AvGadgetDeactivate(uint32_t agent, uint32_t state) { Tap("AvGadgetDeactivate", {double(agent), double(state)}); }
void AvGadgetSetFlag5(uint32_t agent, uint32_t on) { Tap("AvGadgetSetFlag5", {double(agent), double(on)}); }

void AvStandInSetTapForTest(AvStandInTapFn tap) { s_tap = tap; }
void AvStandInSetViewForTest(AvStandInViewFn view) { s_view = view; }
