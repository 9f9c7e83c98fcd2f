/*
 * Looks up the markers in the context's table, where the index is the marker id, and hands out
 * copies whose text pointer still leads into the stored record.
 */
#include "Client/Char/Cli/ChCliMarker.h"

#include <bit>

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

void Copy(const CharCliMarkerRecord& r, CharCliMarker* marker) {
    *marker = {r.words[0],
               std::bit_cast<float>(r.words[1]),
               std::bit_cast<float>(r.words[2]),
               r.words[3],
               r.words[4],
               r.words[5],
               r.words[6],
               r.words[7],
               r.text};
}

} // namespace

bool CharCliMarkerGet(uint32_t markerId, CharCliMarker* marker) {
    const TArray<CharCliMarkerRecord>& markers = CharCliGetContext()->markerArray;
    // Entry 0 can only read as free, since a used entry holds its own index in word 0, so id 0 is
    // not found.
    if (markerId >= markers.Count() || !markers[markerId].words[0]) {
        *marker = {};
        return false;
    }
    ASSERTMSG(markers[markerId].words[0] == markerId, "marker.markerId == markerId");
    Copy(markers[markerId], marker);
    return true;
}

bool CharCliMarkerEnum(uint32_t* iterator, CharCliMarker* marker) {
    const TArray<CharCliMarkerRecord>& markers = CharCliGetContext()->markerArray;
    // With 5 entries and only 1 and 4 used, calls from 0 leave the iterator at 2, then 5, then
    // return false.
    for (uint32_t id = *iterator; id < markers.Count(); ++id) {
        if (markers[id].words[0]) {
            Copy(markers[id], marker);
            *iterator = id + 1;
            return true;
        }
    }
    *iterator = markers.Count();
    return false;
}
