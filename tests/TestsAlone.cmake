# Tests that change what their whole process shares (its environment, a
# client started and left running) run in a process of their own, outside
# their program's shards: KV_TEST_ALONE_<program>, as GoogleTest filters;
# KV_TEST_EACH_<program> names suites whose every test has its own process.
#   GcPlatformSavedLogin: points HOME and the runtime folder at its own
#     folders and leaves the client started.
set(KV_TEST_ALONE_test_net "GcPlatformSavedLogin.*")
#   LxSanitizer: forks a child whose exit scan must find every pointer it
#     holds; a parent that ran the desktop portal's tests has GLib's D-Bus
#     threads, which the child's scan inherits but cannot stop, and their
#     blocks look leaked.
set(KV_TEST_ALONE_test_base "LxSanitizer.*")
#   CpsPlayerDrawnTest, CpsPlayerServedTest: each test draws dozens of
#     composites on llvmpipe (minutes on a loaded machine); a process each lets
#     ctest's jobs share them.
#   AvCharMotionDrawnTest: after AvCharActionTest and AvCharHeardTest in the
#     same process its character is no longer drawn (its view's position,
#     flags and alpha the same; neither suite alone does it); the cause is not
#     found yet, so the suite runs where what it draws depends on itself.
set(KV_TEST_EACH_test_agent "CpsPlayerDrawnTest;CpsPlayerServedTest;AvCharMotionDrawnTest")
#   OpenALAhead: opens the system's device on OpenAL Soft's null output,
#     which OpenAL reads from the environment once, at its first call; a
#     process each, before any other test of the program starts OpenAL.
set(KV_TEST_EACH_test_sound "OpenALAhead")
#   GmViewAgentWorld: each test plays the peer's agents in the game view for
#     minutes of llvmpipe frames on a loaded machine; in one shard they held
#     the whole run up behind them.
set(KV_TEST_EACH_test_ui "GmViewAgentWorld")
