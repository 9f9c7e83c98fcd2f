// Command-line parser: parses a UTF-16 command line against a table of argument
// definitions and keeps one value per definition.
//
// Grammar: options start with "-" or "/"; a name is matched at the start of the
// text that follows (longest name wins), several flags may share one token
// ("-ab"), a value follows "=", ":", the name itself ("-port6112") or comes in
// the next token; other tokens are positional; "@file" reads more arguments
// from a UTF-16 file that starts with a byte-order mark.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

// Definition flags, bits 0-7: where the argument stands.
constexpr uint32_t CMD_POS_MASK     = 0xFF;
constexpr uint32_t CMD_POS_NAMED    = 0;  // an option with a name
constexpr uint32_t CMD_POS_OPTIONAL = 1;  // any value other than 0 and 2 is optional
constexpr uint32_t CMD_POS_REQUIRED = 2;

// Bits 8-15: the value's type.
constexpr uint32_t CMD_TYPE_MASK     = 0xFF00;
constexpr uint32_t CMD_TYPE_FLAG     = 0x0000;
constexpr uint32_t CMD_TYPE_FLOAT    = 0x0100;
constexpr uint32_t CMD_TYPE_INT      = 0x0200;
constexpr uint32_t CMD_TYPE_STRING   = 0x0300;
constexpr uint32_t CMD_TYPE_UNSIGNED = 0x0400;

constexpr uint32_t CMD_FLAG_DEFAULT_ON     = 1u << 17;  // a flag that is 1 unless cleared
constexpr uint32_t CMD_FLAG_CASE_SENSITIVE = 1u << 24;  // otherwise A-Z fold

// Nested response files beyond this depth are refused (a file naming itself
// would otherwise recurse until the stack runs out).
constexpr unsigned CMD_MAX_FILE_DEPTH = 8;

struct CmdArgDef {
    uint32_t        flags;
    const char16_t* name;  // named options only
    uint32_t        id;
};

// One parsed value; which member holds it follows the definition's type.
union CmdValue {
    uint32_t        flag;  // 0 or 1
    float           f;
    int32_t         i;
    uint32_t        u;
    const char16_t* str;   // never null; owned by the parser
};

enum CmdError : uint32_t {
    CMD_ERROR_INVALID_ARGUMENT = 0,  // "Invalid argument: %s"
    CMD_ERROR_INVALID_FILE     = 1,  // "Invalid file: %s"
    CMD_ERROR_INVALID_VALUE    = 2,  // "Argument %s invalid value: %s"
    CMD_ERROR_TOO_FEW          = 3,  // "Too few arguments"
    CMD_ERROR_TOO_MANY         = 4,  // "Too many arguments: %s"
};

// Takes a positional argument beyond the defined ones; returns whether it did.
using CmdExtraProc = bool (*)(const char16_t text[], void* param);
using CmdErrorProc = void (*)(const char16_t message[], CmdError kind, const char16_t text[],
                              const char16_t text2[], void* param);

DECLARE_HANDLE(HCmdParser);

HCmdParser CmdParserCreate(const CmdArgDef defs[], unsigned count);

// A null command line parses the process's own, less the program's path.
// True when parsing succeeded and every required positional was given.
bool CmdParse(HCmdParser parser, CmdExtraProc extraProc, CmdErrorProc errorProc,
              const char16_t cmdLine[], void* param);

CmdValue CmdGetValue(HCmdParser parser, uint32_t id);

// Closes the parser's handle; its strings go with it.
void CmdParserClose(HCmdParser parser);
