// The page navigation's paths as tables of steps from (11, 4): each step an
// operation and the state, next and back it must leave (N for none).
#include <gtest/gtest.h>

#include <vector>

#include "Client/Ui/UiInterfaceState.h"

namespace {

// Drives the page state machine through tables of steps and compares current, next and back after
// each one. Each path starts on a fresh object with 11 states standing in state 4, so the steps
// within a path build on each other while the paths stay independent. Separate tests cover links
// stored per state, a start without a state, and fatal misuse.
constexpr uint32_t N = UI_INTERFACE_STATE_NONE;

enum class Op { SetNext, GoNext, GoBack, SetState, Check };
struct Step {
    Op       op;
    uint32_t arg;
    // For SetState the result is 1 when the state changed and 0 when it was already current.
    uint32_t result;  // what the operation returns (not checked for SetNext and Check)
    uint32_t state, next, back;
};
struct Path {
    const char*       name;
    std::vector<Step> steps;
};

// In the sideways path, 4 links to 7 and GoNext enters 7. SetState(9) then hands 9 the back link
// to 4 and rewrites 4's next from 7 to 9, which is why GoBack shows next 9.
const Path kPaths[] = {
    {"constructed", {{Op::Check, 0, 0, 4, N, N}}},
    {"forward and back",
     {{Op::SetNext, 7, 0, 4, 7, N}, {Op::GoNext, 0, 7, 7, N, 4}, {Op::GoBack, 0, 4, 4, 7, N}}},
    {"sideways keeps the way back",
     {{Op::SetNext, 7, 0, 4, 7, N},
      {Op::GoNext, 0, 7, 7, N, 4},
      {Op::SetState, 9, 1, 9, N, 4},
      {Op::GoBack, 0, 4, 4, 9, N},
      {Op::GoNext, 0, 9, 9, N, 4}}},
    {"sideways to the current state", {{Op::SetNext, 7, 0, 4, 7, N}, {Op::SetState, 4, 0, 4, 7, N}}},
    {"sideways from a state without back",
     {{Op::SetState, 2, 1, 2, N, N}, {Op::SetNext, 3, 0, 2, 3, N}, {Op::GoNext, 0, 3, 3, N, 2}}},
    {"last state", {{Op::SetState, 10, 1, 10, N, N}}},
};

TEST(UiInterfaceStateTest, PathsFromElevenStatesStartingInFour) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        UiInterfaceState s(11, 4);
        for (size_t i = 0; i < path.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = path.steps[i];
            switch (step.op) {
                case Op::SetNext: s.SetNextState(step.arg); break;
                case Op::GoNext: EXPECT_EQ(s.GoNext(), step.result); break;
                case Op::GoBack: EXPECT_EQ(s.GoBack(), step.result); break;
                case Op::SetState: EXPECT_EQ(s.SetState(step.arg), step.result); break;
                // Performs no operation, so only the three getters below are compared.
                case Op::Check: break;
            }
            EXPECT_EQ(s.GetState(), step.state);
            EXPECT_EQ(s.GetNextState(), step.next);
            EXPECT_EQ(s.GetBackState(), step.back);
        }
    }
}

// Links belong to states, not to the current position: the jump from 7 to 9 must leave 1's next
// and 6's back alone. SetCurrentState moves without relinking, which lets each be read.
TEST(UiInterfaceStateTest, TheSidewaysJumpLeavesOtherStatesLinks) {
    UiInterfaceState s(11, 4);
    s.SetNextStateFrom(1, 5);
    s.SetBackState(6, 3);
    s.SetNextState(7);
    s.GoNext();
    s.SetState(9);
    s.SetCurrentState(1);
    EXPECT_EQ(s.GetNextState(), 5u);
    s.SetCurrentState(6);
    EXPECT_EQ(s.GetBackState(), 3u);
    s.SetCurrentState(7);  // the state jumped away from keeps its back
    EXPECT_EQ(s.GetBackState(), 4u);
}

TEST(UiInterfaceStateTest, StartingWithNoneTheFirstJumpHasNoBack) {
    UiInterfaceState s(25);
    EXPECT_EQ(s.GetState(), N);
    EXPECT_EQ(s.SetState(0), 1u);
    EXPECT_EQ(s.GetBackState(), N);
}

TEST(UiInterfaceStateDeathTest, MisuseIsFatal) {
    // Valid states run from 0 to 10, so the count itself is already out of range.
    EXPECT_DEATH(UiInterfaceState(11, 11), "ValidateState\\(newState\\)");
    EXPECT_DEATH(UiInterfaceState(11).GoNext(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(UiInterfaceState(11, 4).SetNextState(4), "fromState != toState");
}

}  // namespace
