/*
 * Loads a library through the platform layer and, on failure, records its error as the last error.
 */
#include "Base/Os/OsModule.h"

#include "Base/Os/Linux/LxModule.h"
#include "Base/Os/OsError.h"

OsModule* OsLoadLibrary(const char name[]) {
    uint32_t error = 0;
    void* module = LxLoadLibrary(name, &error);
    if (!module)
        OsSetLastError(error);
    return static_cast<OsModule*>(module);
}
