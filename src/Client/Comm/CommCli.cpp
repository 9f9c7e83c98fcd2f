/*
 * Looks up the text id for a command result code and puts coded text lines on the chat window. A
 * line is validated, then parsed with its player names filled in, then broadcast as a UI message;
 * the code lookup is a separate table search.
 */
#include "Client/Comm/CommCli.h"

#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

struct ErrorText {
    uint32_t code, textId;
};
constexpr ErrorText s_errorTexts[] = {
    {2, 1646},   {118, 1646}, {21, 501},   {23, 501},   {28, 715},   {31, 1275},  {36, 499},   {37, 500},
    {44, 1268},  {52, 1922},  {53, 1920},  {54, 1921},  {55, 1918},  {65, 1924},  {91, 502},   {117, 1919},
    {123, 1294}, {231, 83574},
};
constexpr uint32_t ERROR_TEXT_OTHER = 1272;

// Parameter types 13 to 15 of a chat line name players by id.
constexpr uint32_t PLAYER_PARAM_FIRST = 13;
constexpr uint32_t PLAYER_PARAM_LAST  = 15;

} // namespace

void CommCliPrintCoded(uint32_t commType, const char16_t coded[]) {
    if (!coded || !TextValidateCoded(coded)) {
        LogMsg(LOG_ERROR, "CommCli: invalid coded line on channel %u dropped", commType);
        return;
    }
    const char16_t* line     = TextParseCoded(coded, PLAYER_PARAM_FIRST, PLAYER_PARAM_LAST, CharCliPlayerGetName);
    // The pair lives on the stack, so a receiver must not keep its address after the broadcast.
    const uintptr_t record[] = {commType, uintptr_t(line)};
    FrameBroadcastMsg(COMM_UI_CODED_LINE, uintptr_t(record), 0);
}

uint32_t CommCliGetErrorTextId(uint32_t code) {
    // Codes 2 and 118 both give 1646; an unlisted code such as 3 gives 1272.
    for (const ErrorText& e : s_errorTexts)
        if (e.code == code)
            return e.textId;
    return ERROR_TEXT_OTHER;
}

uint32_t CommCliErrorStringId(uint32_t code) {
    return CommCliGetErrorTextId(code);
}
