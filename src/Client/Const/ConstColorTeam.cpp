/*
 * Answers a team colour's two ARGB values and its name id from one table. The three getters go
 * through Row, so they treat an id alike.
 */
#include "Client/Const/ConstColorTeam.h"

#include "Base/Rtl/Assert.h"

namespace {

struct TeamColor {
    uint32_t primary;
    uint32_t secondary;
    uint32_t nameId;
};

constexpr TeamColor s_teamColors[CONST_TEAM_COLORS] = {
    {0xFF0000FF, 0xFF9999FF, 2174}, {0xFFFF0000, 0xFFFF9999, 2175}, {0xFFFFFF00, 0xFFFFFF99, 2176},
    {0xFF00FFFF, 0xFF99FFFF, 2177}, {0xFFFF00FF, 0xFFFF99FF, 2178}, {0xFF00FF00, 0xFF99FF99, 2179},
    {0xFF606060, 0xFFCCCCCC, 2180},
};

const TeamColor& Row(uint32_t colorId) {
    ASSERTMSG(colorId, "colorId");
    // Ids count from 1: id 1 reads row 0, while 7 and 12 both read row 6. Id 0 would wrap round to
    // a huge index, hence the assert.
    return s_teamColors[(colorId < CONST_TEAM_COLORS ? colorId : CONST_TEAM_COLORS) - 1];
}

} // namespace

uint32_t ConstColorGetPrimary(uint32_t colorId) { return Row(colorId).primary; }
uint32_t ConstColorGetSecondary(uint32_t colorId) { return Row(colorId).secondary; }
uint32_t ConstColorGetNameId(uint32_t colorId) { return Row(colorId).nameId; }
