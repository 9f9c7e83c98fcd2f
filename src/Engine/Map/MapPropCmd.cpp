/*
 * Reports each command that names a prop to an optional test tap, then carries it out where the
 * map has the part for it. The report comes first and needs no map, so a tap sees a command even
 * when no prop takes it. Tint, colour callback and path entry commands end at the report.
 */
#include "Engine/Map/MapPropCmd.h"

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"

namespace {

MapStandInTap s_tap;

// The list's storage lasts only for the call, so a tap that keeps the values must copy them.
void Tap(const char call[], std::initializer_list<double> args) {
    if (s_tap)
        s_tap(call, args);
}

} // namespace

void MapPropPlayAnim(uint32_t propId, uint32_t animationId, uint32_t playFlags) {
    Tap("MapPropPlayAnim", {double(propId), double(animationId), double(playFlags)});
    // PropsPlayAnim takes an index, so the id is looked up on each call; a negative index drops
    // the command.
    if (CMap* map = MapGetCurrent(); map && map->props)
        if (const int32_t index = PropsFindById(map->props, propId); index >= 0)
            PropsPlayAnim(map->props, uint32_t(index), animationId, playFlags);
}
void MapPropReset(uint32_t propId, uint32_t value) {
    Tap("MapPropReset", {double(propId), double(value)});
    if (CMap* map = MapGetCurrent(); map && map->props)
        if (const int32_t index = PropsFindById(map->props, propId); index >= 0)
            PropsReset(map->props, uint32_t(index), value);
}
void MapPropCycleVisMode() {
    if (CMap* map = MapGetCurrent(); map && map->props)
        PropsCycleVisMode(map->props);
}
void MapPropSetTint(uint32_t propId, uint32_t colorRow) { Tap("MapPropSetTint", {double(propId), double(colorRow)}); }
void MapPropSetColorCallback(uint32_t propId, MapPropTextureFn callback, uint32_t flag) {
    Tap("MapPropSetColorCallback", {double(propId), callback ? 1.0 : 0.0, double(flag)});
}
void MapSetPropPathOpen(uint32_t propId, uint32_t element, bool open) {
    Tap("MapSetPropPathOpen", {double(propId), double(element), open ? 1.0 : 0.0});
}
void MapSetSightPlacementState(uint32_t propId, uint32_t value) {
    Tap("MapSetSightPlacementState", {double(propId), double(value)});
    // The sight data takes the prop id itself, without an index lookup.
    if (CMap* map = MapGetCurrent(); map && map->sight)
        SightSetPlacementState(map->sight, propId, value);
}

void MapStandInSetTapForTest(MapStandInTap tap) { s_tap = tap; }
