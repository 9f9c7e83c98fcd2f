# Tests that change what their whole process shares (its environment, a
# client started and left running) run in a process of their own, outside
# their program's shards: KV_TEST_ALONE_<program>, as GoogleTest filters.
#   GcPlatformSavedLogin: points HOME and the runtime folder at its own
#     folders and leaves the client started.
#   GcApiLoopback: after the download client's tests in one process, the
#     last of these tests to request a game misses the record of its play
#     request (not yet found why); together in a process of their own they
#     pass.
set(KV_TEST_ALONE_test_net "GcPlatformSavedLogin.*;GcApiLoopback.*")
