// The one state record of a download module, created on first use with its
// lock ready, and kept for the life of the process (its callbacks may still
// run while the process ends).
#pragma once
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Lock.h"

template <typename State>
State& FcModuleState() {
    static State* s_state = [] {
        State* state = new State{};
        LockInit(&state->lock);
        return state;
    }();
    return *s_state;
}

// Deletes a module's timer, waiting out a callback that is running; the timer
// is taken under the lock, the wait happens outside it (the callback takes it).
template <typename State>
void FcModuleDeleteTimer(State& state, ExeTimerProc* State::*timer) {
    ExeTimerProc* taken;
    {
        LockScope held(&state.lock);
        taken = state.*timer;
        state.*timer = nullptr;
    }
    if (taken)
        ExeTimerDelete(taken, true);
}
