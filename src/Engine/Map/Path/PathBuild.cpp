#include "Engine/Map/Path/PathBuild.h"

#include "Base/Rtl/Log.h"

// The trapezoidation that makes path maps from the terrain is not in this
// build: a stripped map cannot bloat, and stays marked as not expanded.
bool PathBuildMaps(const PathBloatInput&, const TArray<Vec2>&, MsProgress*, TArray<uint8_t>*,
                   TArray<uint16_t>*) {
    LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Path: building path maps is not available");
    return false;
}
