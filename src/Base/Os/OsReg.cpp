/*
 * Offers registry-style keys over the Linux layer's store. A key is a record of a root, the access
 * asked for and the full path below that root, and operations hand root and path to the store
 * again. Open and create join the parent's path with a name and return a new heap record, which
 * OsRegClose frees; the two roots are static records. Strings are stored as UTF-16 and numbers as
 * 32 bits, both low byte first.
 */
#include "Base/Os/OsReg.h"

#include "Base/Os/Linux/LxReg.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

struct OsRegKeyData {
    LxRegRoot root;
    uint32_t  access;
    // Path below the root, without the root's name; empty for a root itself.
    char16_t  path[LX_REG_MAX_NAME + 1];
};

namespace {

OsRegKeyData s_localMachine{LX_REG_ROOT_MACHINE, OS_KEY_ALL_ACCESS, {}};
OsRegKeyData s_currentUser{LX_REG_ROOT_USER, OS_KEY_ALL_ACCESS, {}};

// KEY_SET_VALUE | KEY_CREATE_SUB_KEY: the rights that change the store.
constexpr uint32_t kWriteRights = 0x0006;

// Compares addresses, since the roots are static objects that must never reach MemFree.
bool IsRoot(OsRegKey key) {
    return key == &s_localMachine || key == &s_currentUser;
}

// Needs both a write right on this key and a root this user may write. OS_KEY_READ (0x20019)
// shares no bit with 0x0006, so a key opened with it changes nothing.
bool CanChange(OsRegKey key) {
    return (key->access & kWriteRights) && LxRegCanWrite(key->root);
}

uint32_t Length(const char16_t text[]) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// parent path + "\" + name into `out`; false when it would not fit.
bool JoinPath(OsRegKey parent, const char16_t name[], char16_t out[LX_REG_MAX_NAME + 1]) {
    uint32_t head = Length(parent->path);
    uint32_t tail = Length(name);
    // A separator goes only between two non-empty parts: a root with "Software" gives "Software",
    // not "\Software". An empty name gives the parent's own path.
    uint32_t sep  = (head && tail) ? 1 : 0;
    if (head + sep + tail > LX_REG_MAX_NAME)
        return false;
    for (uint32_t i = 0; i < head; ++i)
        out[i] = parent->path[i];
    if (sep)
        out[head] = u'\\';
    for (uint32_t i = 0; i < tail; ++i)
        out[head + sep + i] = name[i];
    out[head + sep + tail] = 0;
    return true;
}

// Does not check the length: path must already fit LX_REG_MAX_NAME, as JoinPath ensures for both
// callers.
OsRegKey NewKey(LxRegRoot root, uint32_t access, const char16_t path[]) {
    OsRegKey key = static_cast<OsRegKey>(MEMALLOC(sizeof(OsRegKeyData), 0));
    key->root    = root;
    key->access  = access;
    // The assignment in the condition copies the terminator too, then ends the loop.
    for (uint32_t i = 0; (key->path[i] = path[i]) != 0; ++i) {
    }
    return key;
}

}  // namespace

OsRegKey const OS_HKEY_LOCAL_MACHINE = &s_localMachine;
OsRegKey const OS_HKEY_CURRENT_USER  = &s_currentUser;

OsRegKey OsRegOpen(OsRegKey key, const char16_t keyName[], uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    char16_t path[LX_REG_MAX_NAME + 1];
    if (!JoinPath(key, keyName, path) || !LxRegKeyExists(key->root, path))
        return nullptr;
    // Opening for writing where this user may not write is refused, as access checks would.
    if ((access & kWriteRights) && !LxRegCanWrite(key->root))
        return nullptr;
    // The new record holds its whole path, so the parent may be closed before it.
    return NewKey(key->root, access, path);
}

OsRegKey OsRegCreate(OsRegKey key, const char16_t keyName[], uint32_t access) {
    ASSERT(key);
    ASSERT(keyName);
    char16_t path[LX_REG_MAX_NAME + 1];
    if (!JoinPath(key, keyName, path) || !LxRegCreateKey(key->root, path))
        return nullptr;
    // The access is recorded, not checked here; CanChange tests it on a later write or delete.
    return NewKey(key->root, access, path);
}

void OsRegClose(OsRegKey key) {
    // Null and the roots are ignored, so callers may close whatever an open returned.
    if (key && !IsRoot(key))
        MemFree(key);
}

void OsRegDeleteKey(OsRegKey key, const char16_t keyName[]) {
    ASSERT(keyName);
    char16_t path[LX_REG_MAX_NAME + 1];
    // An empty keyName addresses the key itself.
    if (key && CanChange(key) && JoinPath(key, keyName, path))
        LxRegDeleteKey(key->root, path);
}

void OsRegDeleteValue(OsRegKey key, const char16_t value[]) {
    ASSERT(value);
    if (key && CanChange(key))
        LxRegDeleteValue(key->root, key->path, value);
}

void OsRegReadString(OsRegKey key, const char16_t value[], uint32_t chars, char16_t string[]) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    // Emptied first, so a missing value or one of another type leaves an empty string.
    string[0] = 0;
    if (!key)
        return;
    uint32_t type, bytes;
    // The first query passes no buffer and learns the type and the size in bytes.
    if (!LxRegQueryValue(key->root, key->path, value, &type, nullptr, 0, &bytes) ||
        type != OS_REG_SZ)
        return;
    // The stored bytes may be anything; read them whole and cut by characters.
    uint8_t* data = static_cast<uint8_t*>(MEMALLOC(bytes + 2, MEM_FLAG_ZERO));
    // The type is tested again because the value may have been replaced between the two queries.
    if (LxRegQueryValue(key->root, key->path, value, &type, data, bytes, &bytes) &&
        type == OS_REG_SZ) {
        // An odd last byte is dropped: 7 bytes give 3 units.
        uint32_t units = bytes / 2;
        uint32_t n     = 0;
        // Leaves room for the terminator: chars of 4 takes at most 3 units.
        for (; n + 1 < chars && n < units; ++n) {
            char16_t ch = char16_t(data[2 * n] | data[2 * n + 1] << 8);
            if (!ch)
                break;
            string[n] = ch;
        }
        string[n] = 0;
    }
    MemFree(data);
}

int OsRegReadDword(OsRegKey key, const char16_t value[], uint32_t* result) {
    ASSERT(value);
    ASSERT(result);
    *result = 0;
    uint8_t  data[4];
    uint32_t type, bytes;
    // Type and size must both match. The return value tells a stored 0 from an absent number, as
    // *result is 0 in both cases.
    if (!key || !LxRegQueryValue(key->root, key->path, value, &type, data, sizeof(data), &bytes) ||
        type != OS_REG_DWORD || bytes != sizeof(data))
        return 0;
    *result = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
              uint32_t(data[3]) << 24;
    return 1;
}

bool OsRegWriteString(OsRegKey key, const char16_t value[], const char16_t string[]) {
    ASSERT(value);
    ASSERT(string);
    if (!key || !CanChange(key))
        return false;
    // The terminator is stored too: "ab" takes 3 units, 6 bytes.
    uint32_t units = Length(string) + 1;
    uint8_t* data  = static_cast<uint8_t*>(MEMALLOC(units * 2, 0));
    for (uint32_t i = 0; i < units; ++i) {
        data[2 * i]     = uint8_t(string[i]);
        data[2 * i + 1] = uint8_t(string[i] >> 8);
    }
    bool stored = LxRegSetValue(key->root, key->path, value, OS_REG_SZ, data, units * 2);
    MemFree(data);
    return stored;
}

bool OsRegWriteDword(OsRegKey key, const char16_t value[], uint32_t number) {
    ASSERT(value);
    if (!key || !CanChange(key))
        return false;
    // Low byte first, as OsRegReadDword rebuilds it: 0x01020304 is stored as 04 03 02 01.
    const uint8_t data[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                             uint8_t(number >> 24)};
    return LxRegSetValue(key->root, key->path, value, OS_REG_DWORD, data, sizeof(data));
}

void OsRegReadProgramString(const char16_t programName[], const char16_t valueName[],
                            char16_t dest[], uint32_t chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT(dest);
    ASSERT(chars);
    dest[0] = 0;
    OsRegKey software = OsRegOpen(OS_HKEY_LOCAL_MACHINE, u"Software", OS_KEY_READ);
    OsRegKey program  = software ? OsRegOpen(software, programName, OS_KEY_READ) : nullptr;
    OsRegClose(software);
    // The user root is tried only when the machine root has no such program key. If that key
    // exists without the value, dest stays empty and the user root is not read.
    if (!program) {
        software = OsRegOpen(OS_HKEY_CURRENT_USER, u"Software", OS_KEY_READ);
        program  = software ? OsRegOpen(software, programName, OS_KEY_READ) : nullptr;
        OsRegClose(software);
    }
    if (program) {
        OsRegReadString(program, valueName, chars, dest);
        OsRegClose(program);
    }
}
