// The statements of cinematic scripts: one definition per statement code,
// a list of the fields that follow the code in the script and where each
// one's value goes in the decoded statement.
#pragma once
#include <cstdint>

constexpr uint32_t CINE_STATEMENTS = 95;

// Where a field's value is stored (see CineEvent); CINE_TARGET_END ends a definition.
enum CineTarget : uint8_t {
    CINE_TARGET_STATEMENT = 0,
    CINE_TARGET_TRACK     = 1,
    CINE_TARGET_TIME      = 2,
    CINE_TARGET_EXTRA     = 23,
    CINE_TARGET_END       = 24,
};

// How a field is read: 0 one byte, 1 two bytes, 2 and 4 four bytes, 3 a
// zero-ended UTF-16 string.
enum CineValueType : uint8_t {
    CINE_VALUE_U8     = 0,
    CINE_VALUE_U16    = 1,
    CINE_VALUE_U32    = 2,
    CINE_VALUE_STRING = 3,
    CINE_VALUE_WORD   = 4,
};

struct CineFieldDef {
    uint8_t targetField;
    uint8_t valueType;
};

// The definition of a statement code, ended by CINE_TARGET_END; null for a
// code without one (and for CINE_STATEMENTS and above).
//   CiCmdStatementTable[code] = CiCmdGetStatementDef(code)
const CineFieldDef* CiCmdGetStatementDef(uint32_t statement);
