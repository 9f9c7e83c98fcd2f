// Registry functions of the installer and the sound system: open, create,
// read and write strings and 32-bit numbers, delete. Keys are opaque handles;
// a null key means "not open" and turns every read, write and delete into a
// no-op (reads report absent).
#pragma once
#include <cstdint>

struct OsRegKeyData;
using OsRegKey = OsRegKeyData*;

// The two roots. They are never closed.
extern OsRegKey const OS_HKEY_LOCAL_MACHINE;
extern OsRegKey const OS_HKEY_CURRENT_USER;

// Access rights, with the values callers have always passed.
constexpr uint32_t OS_KEY_READ       = 0x20019;
constexpr uint32_t OS_KEY_WRITE      = 0x20006;
constexpr uint32_t OS_KEY_ALL_ACCESS = 0xF003F;

constexpr uint32_t OS_REG_SZ    = 1;
constexpr uint32_t OS_REG_DWORD = 4;

OsRegKey OsRegOpen(OsRegKey key, const char16_t keyName[], uint32_t access);
OsRegKey OsRegCreate(OsRegKey key, const char16_t keyName[], uint32_t access);
void     OsRegClose(OsRegKey key);
void     OsRegDeleteKey(OsRegKey key, const char16_t keyName[]);
void     OsRegDeleteValue(OsRegKey key, const char16_t value[]);
void     OsRegReadString(OsRegKey key, const char16_t value[], uint32_t chars, char16_t string[]);
int      OsRegReadDword(OsRegKey key, const char16_t value[], uint32_t* result);
// True when the value was stored.
bool     OsRegWriteString(OsRegKey key, const char16_t value[], const char16_t string[]);
bool     OsRegWriteDword(OsRegKey key, const char16_t value[], uint32_t number);

// Reads "Software\<programName>" of the machine root, else of the user root.
void OsRegReadProgramString(const char16_t programName[], const char16_t valueName[],
                            char16_t dest[], uint32_t chars);
