/*
 * Turns the command line into three stores, for flags, strings and numbers, each indexed by an
 * option's id less the first id of its range. One option table drives both the parser's
 * definitions and the loop that files the results, so the two cannot disagree. Strings pass a
 * check on the way in, and those refused are remembered by name and reason until
 * ParamReportRefused is called. The getters and setters work directly on the stores, so a parse
 * has to come before values are read, and a later parse overwrites what was set by hand.
 */
#include "Client/Param/Param.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// The type in each row has to match the range its id lies in: flags 0 to 43, strings 44 to 56,
// numbers 57 to 62. A new row also needs PARAM_OPTIONS raised.
const ParamOption g_paramOptions[PARAM_OPTIONS] = {
    {CMD_TYPE_STRING, u"authsrv", PARAM_AUTHSRV},
    {CMD_TYPE_FLAG, u"autologin", PARAM_AUTOLOGIN},
    {CMD_TYPE_FLAG, u"bmp", PARAM_BMP},
    {CMD_TYPE_STRING, u"character", PARAM_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_DSOUND},
    {CMD_TYPE_STRING, u"email", PARAM_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_EXIT},
    {CMD_TYPE_UNSIGNED, u"fps", PARAM_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FQDN},
    {CMD_TYPE_FLAG, u"lodfull", PARAM_LODFULL},
    {CMD_TYPE_FLAG, u"image", PARAM_IMAGE},
    {CMD_TYPE_FLAG, u"log", PARAM_LOG},
    {CMD_TYPE_STRING, u"map", PARAM_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_MCE},
    {CMD_TYPE_STRING, u"mock", PARAM_MOCK},
    {CMD_TYPE_FLAG, u"mute", PARAM_MUTE},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_NOFQDN},
    {CMD_TYPE_FLAG, u"nopatchui", PARAM_NOPATCHUI},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_NOUI},
    {CMD_TYPE_FLAG, u"oldfov", PARAM_OLDFOV},
    {CMD_TYPE_FLAG, u"fmod", PARAM_FMOD},
    {CMD_TYPE_STRING, u"password", PARAM_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_PERF},
    {CMD_TYPE_UNSIGNED, u"port", PARAM_PORT},
    {CMD_TYPE_STRING, u"portal", PARAM_PORTAL},
    {CMD_TYPE_STRING, u"portaldll", PARAM_PORTALDLL},
    {CMD_TYPE_FLAG, u"prefresetlocal", PARAM_PREFRESETLOCAL},
    {CMD_TYPE_FLAG, u"repair", PARAM_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_RESETMAP},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_SNDWINMM},
    {CMD_TYPE_UNSIGNED, u"sai", PARAM_SAI},
    {CMD_TYPE_UNSIGNED, u"stress", PARAM_STRESS},
    {CMD_TYPE_FLAG, u"uisizenormal", PARAM_UISIZENORMAL},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_WINDOWED},
};

namespace {

// Set by ParamParse and left alone by ParamReset, so after a reset only ParamParseLine fills the
// stores again.
uint32_t s_parsed;
uint32_t s_flags[PARAM_FLAGS];
char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
uint32_t s_values[PARAM_VALUES];

// Holds pointers only: the name comes from the option table and the reason is a literal, so both
// outlive the parser.
struct Refusal {
    const char16_t* name;
    const char*     why;
};
// Cannot overflow: a parse starts the count at 0 and visits each string option once, and the table
// has 8 of them for 13 places.
Refusal  s_refused[PARAM_STRINGS];
unsigned s_refusedCount;

bool IsCredential(ParamId id) {
    return id == PARAM_EMAIL || id == PARAM_PASSWORD;
}

// Why the value cannot be kept as given; nullptr when it can.
const char* RefusalOf(ParamId id, const char16_t value[]) {
    unsigned chars = StrLen(value);
    // The store needs room for the terminator, so 259 characters fit and 260 are refused. For a
    // sign-in value 255 pass and 256 are refused.
    if (chars >= PARAM_STRING_CHARS || (IsCredential(id) && chars > PARAM_CREDENTIAL_CHARS))
        return "too long";
    // Bytes that are not UTF-8 arrive as U+FFFD: a sign-in with them would
    // be a sign-in as someone else.
    if (IsCredential(id) && StrChr(value, char16_t(0xFFFD)))
        return "holds bytes that are not UTF-8 text";
    return nullptr;
}

void StoreString(const ParamOption& option, const char16_t value[]) {
    char16_t* store = s_strings[option.id - PARAM_STRING_FIRST];
    // Emptied before the check, so that a refused value reads as empty rather than as what an
    // earlier parse left.
    store[0]        = 0;
    if (const char* why = RefusalOf(option.id, value)) {
        s_refused[s_refusedCount++] = {option.name, why};
        return;
    }
    StrCopy(store, value, PARAM_STRING_CHARS);
}

}  // namespace

void ParamReset() {
    s_refusedCount = 0;
    for (auto& flag : s_flags)
        flag = 0;
    // Ending each string at its first character is enough; the characters behind it stay but are
    // not read as text.
    for (auto& string : s_strings)
        string[0] = 0;
    for (auto& value : s_values)
        value = 0;
}

void ParamParseLine(const char16_t cmdLine[]) {
    CmdArgDef defs[PARAM_OPTIONS];
    for (unsigned i = 0; i < PARAM_OPTIONS; ++i)
        defs[i] = {g_paramOptions[i].flags, g_paramOptions[i].name, g_paramOptions[i].id};
    HCmdParser parser = CmdParserCreate(defs, PARAM_OPTIONS);
    ASSERT(parser);

    // No error callback and no taker of positional arguments: a bad command
    // line is parsed silently as far as it goes.
    CmdParse(parser, nullptr, nullptr, cmdLine, nullptr);
    s_refusedCount = 0;

    // Every option is filed, given or not, so nothing from an earlier parse survives in an
    // option's store.
    for (const ParamOption* ptr = g_paramOptions; ptr != g_paramOptions + PARAM_OPTIONS; ++ptr) {
        CmdValue value = CmdGetValue(parser, ptr->id);
        switch (ptr->flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
                ASSERT(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags));
                s_flags[ptr->id - PARAM_FLAG_FIRST] = value.flag;
                break;
            case CMD_TYPE_STRING:
                // The subtraction is unsigned, so one comparison covers both ends: id 43 wraps to
                // 4294967295 and fails just as id 57 does with 13.
                ASSERT(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings));
                StoreString(*ptr, value.str);
                break;
            case CMD_TYPE_UNSIGNED:
                ASSERT(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values));
                s_values[ptr->id - PARAM_VALUE_FIRST] = value.u;
                break;
            default:
                NO_VALID_CASE(ptr->flags & CMD_TYPE_MASK);
        }
    }
    CmdParserClose(parser);
    // Half a sign-in is none: without its partner a value would be tried alone.
    for (unsigned i = 0; i < s_refusedCount; ++i) {
        // With a good -email and a 300-character -password, only the password is in the refused
        // list, yet both stores end up empty. The report still names just the password.
        if (!StrCmp(s_refused[i].name, u"email") || !StrCmp(s_refused[i].name, u"password")) {
            s_strings[PARAM_EMAIL - PARAM_STRING_FIRST][0]    = 0;
            s_strings[PARAM_PASSWORD - PARAM_STRING_FIRST][0] = 0;
        }
    }
}

void ParamReportRefused() {
    for (unsigned i = 0; i < s_refusedCount; ++i) {
        // The value itself is never shown: it may be a password.
        char text[128];
        StrPrintfA(text, sizeof(text), "The value of -%S %s; it is not used", s_refused[i].name, s_refused[i].why);
        LogMsg(LOG_ERROR, "%s", text);
        OsStderrLine(text);
    }
}

void ParamParse() {
    if (s_parsed)
        return;
    s_parsed = 1;
    // Null stands for the process's own command line.
    ParamParseLine(nullptr);
}

uint32_t ParamGetFlag(ParamId flag) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    return s_flags[flag - PARAM_FLAG_FIRST];
}

// Returns the store itself, not a copy, so the text changes under the caller on a later parse or
// ParamSetString.
const char16_t* ParamGetString(ParamId string) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    return s_strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(ParamId value) {
    ASSERT(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])));
    return s_values[value - PARAM_VALUE_FIRST];
}

uint32_t ParamSetFlag(ParamId flag, uint32_t value) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return 1;
}

// The text does not go through RefusalOf as a parsed value does; StrCopy is only given the size of
// the store.
uint32_t ParamSetString(ParamId string, const char16_t text[]) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    StrCopy(s_strings[string - PARAM_STRING_FIRST], text, PARAM_STRING_CHARS);
    return 1;
}
