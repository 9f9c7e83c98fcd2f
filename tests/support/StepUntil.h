// Stepping a rig until work that other threads do has come: a file read, a
// text decoded from its file, a model loaded, a peer's answer. How many steps
// that takes depends on the machine's load, so the bound is real time, never
// a count of steps.
//
//   ASSERT_TRUE(StepUntil([&] { rig.Step(); }, [&] { return done; }, "the tooltip's text decoded"));
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

// The bound's seconds on a quiet machine. A loaded machine holds a thread
// back for seconds: past the bound the machine's slowdown is measured
// (KvMachineSlowdown) and the wait goes on to that many times the bound, so
// only work that never comes fails.
constexpr double STEP_UNTIL_SECONDS = 30;

// Calls step() until done() holds (done() first: no step when it already
// does). Fails with what was waited for, the time and the steps taken.
::testing::AssertionResult StepUntil(const std::function<void()>& step, const std::function<bool()>& done,
                                     const std::string& what, double seconds = STEP_UNTIL_SECONDS);
