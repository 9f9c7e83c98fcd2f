/*
 * Keeps two values for each stat: index 0 collects the deltas and index 1 is what readers get.
 * CharCliStatAdd changes the first and queues FlushCallback behind the agent view's actions unless
 * one already waits. CharCliStatFlush then copies the pending values across and broadcasts the
 * stats that changed.
 */
#include "Client/Char/Cli/ChCliStat.h"

#include "Base/Rtl/Assert.h"
#include "Client/AgentView/AvChar.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Comm/CommCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

void FlushCallback(void*) {
    CharCliContext* c = CharCliGetContext();
    // Lowered before the flush, so that a stat added while the broadcasts run can queue a flush of
    // its own.
    --c->pendingStat;
    ASSERTMSG(!c->pendingStat, "!context->pendingStat");
    CharCliStatFlush();
}

void PrintStat(uint32_t value) {
    // A value of 10 is printed with 5, 12 with 10 and 16 with 15.
    const uint32_t  band  = value <= 10 ? 5 : value <= 15 ? 10 : 15;
    const char16_t* coded = TextEncodeStringParams(CHAR_STAT_PRINT_STRING, TEXT_PARAM_NUM1, value,
                                                   TEXT_PARAM_NUM1 + 1, band, 0u);
    CommCliPrintCoded(CHAR_STAT_PRINT_CHANNEL, coded);
}

} // namespace

uint32_t CharCliGetStat(uint32_t stat) {
    ASSERTMSG(stat < CHAR_STATS, "stat < arrsize(context->stat)");
    return CharCliGetContext()->stat[stat][1];
}

uint32_t CharCliCompareStats13() {
    const uint32_t a = CharCliGetStat(3), b = CharCliGetStat(1);
    return a == b ? 4 : a > b ? 1 : 0;
}

uint32_t CharCliGetFaction0() { return CharCliGetContext()->faction[0]; }
uint32_t CharCliGetFaction1() { return CharCliGetContext()->faction[1]; }
uint32_t CharCliGetFaction2() { return CharCliGetContext()->faction[2]; }
uint32_t CharCliGetFaction3() { return CharCliGetContext()->faction[3]; }

bool CharCliIsVisible(uint32_t vis) {
    ASSERTMSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    return CharCliGetContext()->visibilityFlags >> vis & 1;
}

uint32_t CharCliGetEquipVisibility() {
    return CharCliGetContext()->visibilityFlags;
}

void CharCliStatAdd(uint32_t stat, uint32_t delta) {
    CharCliContext* c = CharCliGetContext();
    // A decrease arrives as a wrapped delta: adding 0xFFFFFFFF takes 1 away.
    c->stat[stat][0] += delta;
    if (c->pendingStat)
        return;
    c->pendingStat = 1;
    AvCharRunAfterActions(FlushCallback, nullptr);
}

void CharCliStatFlush() {
    CharCliContext* c = CharCliGetContext();
    bool            changed[CHAR_STATS]{};
    // All shown values are updated before the first broadcast, so a listener that reads another
    // stat already gets its new value.
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        changed[i]    = c->stat[i][0] != c->stat[i][1];
        c->stat[i][1] = c->stat[i][0];
    }
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        if (!changed[i])
            continue;
        FrameBroadcastMsg(CHAR_UI_STAT_CHANGED, i, 0);
        if (i == CHAR_STAT_PRINTED)
            PrintStat(c->stat[i][1]);
    }
}
