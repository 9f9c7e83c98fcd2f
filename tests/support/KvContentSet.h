// The content set kv_content writes, shared by the tests that serve it: it
// is the same for every run of one build of the writer, and writing it takes
// seconds that each program's test would otherwise spend again.
#pragma once
#include <string>

// The folder of the set written by tools/content/kv_content (relative to the
// build folder, where the tests run), written the first time any test asks
// for it and kept under the temporary folder, keyed by the writer's build.
// Read-only for its users. Empty when it could not be written.
std::string KvContentSet();
