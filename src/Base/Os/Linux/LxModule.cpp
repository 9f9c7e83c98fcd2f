/*
 * Refuses every library name, returning null and, if asked, error code 126.
 */
#include "Base/Os/Linux/LxModule.h"

#include "Base/Os/OsError.h"

namespace {

constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;

}  // namespace

void* LxLoadLibrary(const char[], uint32_t* error) {
    if (error)
        *error = ERROR_MOD_NOT_FOUND;
    return nullptr;
}
