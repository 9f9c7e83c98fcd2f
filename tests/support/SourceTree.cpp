/*
 * Puts a relative path under the root that KV_SOURCE_ROOT names.
 */
#include "support/SourceTree.h"

std::filesystem::path SourceTreePath(std::string_view relative) {
    return std::filesystem::path(KV_SOURCE_ROOT) / relative;
}
