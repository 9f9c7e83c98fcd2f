// The one state record of a download module, created on first use with its
// lock ready, and kept for the life of the process (its callbacks may still
// run while the process ends).
#pragma once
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
