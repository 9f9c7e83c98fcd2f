// The registry of this platform: a typed key/value store kept in one file per
// root. The user root lives in the XDG config folder, the machine root in a
// folder that ordinary users can read but not write. Every change is a locked
// read-modify-write of the whole file (flock on a lock file beside it, then
// write aside, fsync, rename), so concurrent writers in several processes lose
// nothing and a crash leaves either the old or the new file.
//
// Key paths are UTF-16 with backslash separators ("Software\\Kestrovane");
// key paths and value names compare without regard to the case of A-Z.
#pragma once
#include <cstddef>
#include <cstdint>

enum LxRegRoot : uint32_t {
    LX_REG_ROOT_MACHINE = 0,
    LX_REG_ROOT_USER    = 1,
    LX_REG_ROOTS        = 2,
};

// Value types, numbered as the stored values of the program always were.
constexpr uint32_t LX_REG_SZ    = 1;
constexpr uint32_t LX_REG_DWORD = 4;

// The longest key path or value name, in characters.
constexpr uint32_t LX_REG_MAX_NAME = 1024;
// The largest value, in bytes.
constexpr uint32_t LX_REG_MAX_DATA = 1 << 20;

// Points a root at a folder (created on the first write); null restores the
// default folder. Tests give each root a temporary folder.
void LxRegSetRootFolder(LxRegRoot root, const char folder[]);

// True when this process may change the root (its folder is writable or can be made).
bool LxRegCanWrite(LxRegRoot root);

// An empty path names the root itself, which always exists.
bool LxRegKeyExists(LxRegRoot root, const char16_t path[]);

// Creates the key and every missing parent; true when it exists afterwards.
bool LxRegCreateKey(LxRegRoot root, const char16_t path[]);

// Deletes a key with its values; refused (false) while the key has sub-keys.
bool LxRegDeleteKey(LxRegRoot root, const char16_t path[]);

bool LxRegDeleteValue(LxRegRoot root, const char16_t path[], const char16_t name[]);

// Reads a value of an existing key. False when absent. Otherwise *type and
// *bytes receive its type and size, and min(size, capacity) bytes are copied.
bool LxRegQueryValue(LxRegRoot root, const char16_t path[], const char16_t name[],
                     uint32_t* type, void* data, uint32_t capacity, uint32_t* bytes);

// Writes a value into an existing key; false when the key is absent, the data
// is too large or the root can't be written.
bool LxRegSetValue(LxRegRoot root, const char16_t path[], const char16_t name[],
                   uint32_t type, const void* data, uint32_t bytes);

// The stored form, for the fuzz target and the tests: parses a whole file
// image; false when it is not a well-formed store.
bool LxRegParseImage(const uint8_t* bytes, size_t size);
