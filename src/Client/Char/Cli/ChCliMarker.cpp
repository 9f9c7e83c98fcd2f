#include "Client/Char/Cli/ChCliMarker.h"

bool CharCliMarkerGet(uint32_t, CharCliMarker*) {
    return false;
}
