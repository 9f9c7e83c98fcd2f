// The program's command-line options, parsed once at start-up and read by id
// for the rest of the run. No other module parses the command line.
#pragma once
#include <cstdint>

using ParamId = uint32_t;

constexpr ParamId PARAM_FLAG_FIRST   = 0;
constexpr ParamId PARAM_FLAGS        = 44;
constexpr ParamId PARAM_STRING_FIRST = 44;
constexpr ParamId PARAM_STRINGS      = 13;
constexpr ParamId PARAM_VALUE_FIRST  = 57;
constexpr ParamId PARAM_VALUES       = 6;

constexpr unsigned PARAM_STRING_CHARS = 260;

enum : ParamId {
    // Flags
    PARAM_AUTOLOGIN      = 1,
    PARAM_BMP            = 2,
    PARAM_DIAG           = 4,
    PARAM_DSOUND         = 5,
    PARAM_IMAGE          = 6,
    PARAM_NOFQDN         = 9,
    PARAM_FQDN           = 10,
    PARAM_LODFULL        = 14,
    PARAM_LOG            = 15,
    PARAM_MUTE           = 18,
    PARAM_NOPATCHUI      = 21,
    PARAM_NOSHADERS      = 22,
    PARAM_NOSOUND        = 23,
    PARAM_NOUI           = 24,
    PARAM_OLDFOV         = 25,
    PARAM_FMOD           = 26,
    PARAM_PERF           = 27,
    PARAM_MCE            = 29,
    PARAM_REPAIR         = 30,
    PARAM_RESETMAP       = 31,
    PARAM_SNDASIO        = 32,
    PARAM_SNDFASTBUF     = 33,
    PARAM_SNDWINMM       = 34,
    PARAM_UNINSTALL      = 37,
    PARAM_UPDATE         = 38,
    PARAM_WINDOWED       = 40,
    PARAM_PREFRESETLOCAL = 41,
    PARAM_EXIT           = 42,
    PARAM_UISIZENORMAL   = 43,
    // Strings
    PARAM_AUTHSRV   = 45,
    PARAM_CHARACTER = 46,
    PARAM_EMAIL     = 47,
    PARAM_MAP       = 48,
    PARAM_MOCK      = 49,
    PARAM_PASSWORD  = 51,
    PARAM_PORTALDLL = 54,
    PARAM_PORTAL    = 55,
    // Values
    PARAM_PORT   = 57,
    PARAM_FPS    = 59,
    PARAM_STRESS = 61,
    PARAM_SAI    = 62,
};

struct ParamOption {
    uint32_t        flags;  // CMD_TYPE_FLAG, CMD_TYPE_STRING or CMD_TYPE_UNSIGNED
    const char16_t* name;
    ParamId         id;
};
constexpr unsigned PARAM_OPTIONS = 41;
extern const ParamOption g_paramOptions[PARAM_OPTIONS];

// Parses the process command line; does nothing after the first call.
void ParamParse();

// Parses the given command line (without the program's path) into the
// stores, whatever was parsed before. ParamParse uses it once.
void ParamParseLine(const char16_t cmdLine[]);

uint32_t        ParamGetFlag(ParamId id);
const char16_t* ParamGetString(ParamId id);  // never null
uint32_t        ParamGetValue(ParamId id);
uint32_t        ParamSetFlag(ParamId id, uint32_t value);
uint32_t        ParamSetString(ParamId id, const char16_t text[]);

// Clears every store (tests and repeated parses).
void ParamReset();

// The longest -email or -password taken: a sign-in value is used exactly as
// given or not at all.
constexpr unsigned PARAM_CREDENTIAL_CHARS = 255;
// Logs (and says on stderr) each value the last parse refused rather than
// change it: a string too long for its store, a sign-in value too long or
// holding bytes that are not text. The parse comes before the log opens.
void ParamReportRefused();
