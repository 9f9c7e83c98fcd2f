// Opaque handles to reference-counted objects. A handle is the address of a
// record naming the object, its type, the access key each user must present
// and two callbacks. Each handle holds one reference; closing the last one
// destroys the object. A closed record keeps no object and a key of all bits
// set, so late use of a stale handle fails loudly.
#pragma once
#include <atomic>
#include <cstdint>

class HandleObject {
public:
    HandleObject() = default;
    virtual ~HandleObject();
    HandleObject(const HandleObject&)            = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    std::atomic<uint32_t> m_refCount{0};
};

struct HandleRec;
using HandleCloseProc     = void (*)(HandleRec* rec);
using HandleDuplicateProc = void (*)(HandleRec* oldRec, HandleRec* newRec);

struct HandleRec {
    HandleObject* object;  // null while the record is free
    union {
        const char* typeName;  // while in use, e.g. "HFile"
        HandleRec*  nextFree;  // while free
    };
    uint32_t            accessKey;  // 0 accepts any key; all bits set while free
    HandleCloseProc     closeProc;
    HandleDuplicateProc duplicateProc;
};

constexpr uint32_t HANDLE_KEY_FREE = 0xFFFFFFFF;

// A four-character access key, most significant character first: "file" is
// 0x66696C65, "cmd" 0x00636D64.
template <unsigned N>
constexpr uint32_t HandleKey(const char (&code)[N]) {
    static_assert(N >= 2 && N <= 5, "an access key has one to four characters");
    uint32_t key = 0;
    for (unsigned i = 0; i + 1 < N; ++i)
        key = key << 8 | uint8_t(code[i]);
    return key;
}

// A distinct pointer type per kind of handle, converted with HandleRecOf.
#define DECLARE_HANDLE(name) \
    struct name##__;         \
    using name = name##__*

template <class H>
HandleRec* HandleRecOf(H handle) {
    return reinterpret_cast<HandleRec*>(handle);
}

// A reference held outside any handle (nothing for null); the last release
// destroys the object.
inline void HandleObjectAddRef(HandleObject* object) {
    if (object)
        object->m_refCount.fetch_add(1);
}
// True when this released the last reference (the object is gone); false for null.
bool HandleObjectReleaseRef(HandleObject* object);

HandleRec*    HandleCreate(HandleObject* object, const char typeName[], uint32_t accessKey,
                           HandleCloseProc closeProc, HandleDuplicateProc duplicateProc);
// The object behind a handle (null for a null handle). A key other than the
// record's (unless the record's is 0) is a fatal error.
HandleObject* HandleGetObject(const HandleRec* handle, uint32_t accessKey);
HandleRec*    HandleDuplicate(HandleRec* handle);
void          HandleClose(HandleRec* handle);
void          HandleCloseOpt(HandleRec* handle);

// Records in use and chunks allocated, for tests and reports.
uint32_t HandleAllocCount();
uint32_t HandleChunkCount();
