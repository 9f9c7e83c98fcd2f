#include "Client/Param/Param.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Str.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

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

uint32_t s_parsed;
uint32_t s_flags[PARAM_FLAGS];
char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
uint32_t s_values[PARAM_VALUES];

}  // namespace

void ParamReset() {
    for (auto& flag : s_flags)
        flag = 0;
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

    for (const ParamOption* ptr = g_paramOptions; ptr != g_paramOptions + PARAM_OPTIONS; ++ptr) {
        CmdValue value = CmdGetValue(parser, ptr->id);
        switch (ptr->flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
                ASSERT(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags));
                s_flags[ptr->id - PARAM_FLAG_FIRST] = value.flag;
                break;
            case CMD_TYPE_STRING:
                ASSERT(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings));
                StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST], value.str, PARAM_STRING_CHARS);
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
}

void ParamParse() {
    if (s_parsed)
        return;
    s_parsed = 1;
    ParamParseLine(nullptr);
}

uint32_t ParamGetFlag(ParamId flag) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    return s_flags[flag - PARAM_FLAG_FIRST];
}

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

uint32_t ParamSetString(ParamId string, const char16_t text[]) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    StrCopy(s_strings[string - PARAM_STRING_FIRST], text, PARAM_STRING_CHARS);
    return 1;
}
