/*
 * Keeps one login per product in the system's credential store, converting between the program's
 * UTF-16 strings and the store's UTF-8 names and raw bytes. The product name is the key for
 * reading, writing and deleting alike. Secrets cross as UTF-16 bytes, low byte first, and the heap
 * copies handled here are zeroed before they are freed. Callbacks run before the function that
 * takes them returns.
 */
#include "Base/Os/OsCred.h"

#include "Base/Os/Linux/LxSecret.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned kNameBytes = 1024;

struct Product {
    char name[256];
    Product() { StrUnicodeToUtf8(name, PropGetProductName(), sizeof(name)); }
};

// The result reaches the caller both ways when proc is given, through the callback first and then
// as the return value.
uint32_t Report(uint32_t success, OsCredResultProc proc, void* userData) {
    if (!proc)
        return success;
    proc(success, userData);
    return success;
}

}  // namespace

void OsCredNoBusAutostart() {
    LxSessionBusNoAutostart();
}

uint32_t OsCredAvailable() {
    return LxSecretAvailable() ? 1 : 0;
}

void OsCredRead(OsCredReadProc proc, void* userData) {
    if (!proc)
        return;
    Product  product;
    char     user[kNameBytes];
    uint8_t* blob;
    size_t   bytes;
    // The secret is UTF-16 without terminator: an odd or empty blob is no login.
    if (LxSecretLookup(product.name, user, sizeof(user), &blob, &bytes) != LX_SECRET_OK || !bytes || (bytes & 1) ||
        bytes > 0x10000) {
        if (blob) {
            OsMemZero(blob, uint32_t(bytes));
            MemFree(blob);
        }
        proc(nullptr, userData);
        return;
    }
    // Two bytes make one unit: 0x41 0x00 gives 0x0041. The extra unit holds the terminator that
    // the blob lacks.
    uint32_t  units  = uint32_t(bytes / 2);
    char16_t* secret = static_cast<char16_t*>(MEMALLOC((units + 1) * 2, 0));
    for (uint32_t i = 0; i < units; ++i)
        secret[i] = char16_t(blob[2 * i] | blob[2 * i + 1] << 8);
    secret[units] = 0;
    OsMemZero(blob, uint32_t(bytes));
    MemFree(blob);
    char16_t userName[kNameBytes];
    StrUtf8ToUnicode(userName, user, kNameBytes);
    // The record points into buffers that are wiped or gone soon after proc returns, so proc must
    // copy what it wants to keep.
    OsCredRecord record{userName, secret};
    proc(&record, userData);
    OsMemZero(secret, (units + 1) * 2);
    MemFree(secret);
}

uint32_t OsCredWrite(const char16_t userName[], const char16_t secret[], OsCredResultProc proc, void* userData) {
    Product  product;
    char     user[kNameBytes];
    uint32_t units = StrLen(secret);
    StrUnicodeToUtf8(user, userName, sizeof(user));
    // The spare byte keeps the request above zero for an empty secret. Such a secret is stored as
    // zero bytes, which OsCredRead reports as no login.
    uint8_t* blob = static_cast<uint8_t*>(MEMALLOC(units * 2 + 1, 0));
    for (uint32_t i = 0; i < units; ++i) {
        blob[2 * i]     = uint8_t(secret[i]);
        blob[2 * i + 1] = uint8_t(secret[i] >> 8);
    }
    uint32_t ok = LxSecretStore(product.name, user, blob, units * 2) == LX_SECRET_OK;
    OsMemZero(blob, units * 2 + 1);
    MemFree(blob);
    return Report(ok, proc, userData);
}

uint32_t OsCredDelete(OsCredResultProc proc, void* userData) {
    Product product;
    // Where no store exists nothing was ever saved, so nothing is left to
    // delete: the login screen deletes at every sign-in without "remember",
    // and would otherwise report a failure on every desktop without one.
    const LxSecretResult result = LxSecretClear(product.name);
    return Report(result == LX_SECRET_OK || result == LX_SECRET_UNAVAILABLE, proc, userData);
}
