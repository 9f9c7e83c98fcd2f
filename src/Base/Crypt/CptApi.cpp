/*
 * Computes digests over lists of buffers, runs RC4 behind key handles and derives 20-byte keys.
 * CptKeyCreate wraps an Rc4Key in a handle, and CptCrypt finds the object again and calls its
 * virtual Crypt, which advances the cipher state kept in the key. Calls on one key must therefore
 * come in stream order. CptKeyDerive needs no handle.
 */
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptMix.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Assert.h"
#include <cstring>

namespace {

// The object behind an HCryptKey: destroy, then crypt.
class CryptKey : public HandleObject {
public:
    virtual void Crypt(uint32_t bytes, const void* input, void* output) = 0;
};

class Rc4Key final : public CryptKey {
public:
    Rc4Key(uint32_t bytes, const void* data) { Rc4Schedule(&m_state, bytes, data); }
    void Crypt(uint32_t bytes, const void* input, void* output) override { Rc4Crypt(&m_state, bytes, input, output); }

private:
    Rc4State m_state;
};

}  // namespace

void CptDigest(uint32_t algorithm, void* out, uint32_t bufferCount, const uint32_t lengths[],
               const void* const pointers[]) {
    ASSERTMSG(out, "digest");
    ASSERT(lengths || !bufferCount);
    ASSERT(pointers || !bufferCount);
    uint8_t* digest = static_cast<uint8_t*>(out);
    switch (algorithm) {
    case CPT_ALGORITHM_SHA1: {
        ShaInfo shsInfo;
        Sha1Init(&shsInfo, digest);
        for (uint32_t k = 0; k < bufferCount; ++k)
            Sha1Update(&shsInfo, digest, pointers[k], lengths[k]);
        Sha1Final(&shsInfo, digest);
        break;
    }
    case CPT_ALGORITHM_SHA256: {
        // SHA-256 keeps its state in info and receives the digest buffer only at the end, whereas
        // the SHA-1 calls take it at each stage.
        Sha256Info info;
        Sha256Init(&info);
        for (uint32_t k = 0; k < bufferCount; ++k)
            Sha256Update(&info, pointers[k], lengths[k]);
        Sha256Final(&info, digest);
        break;
    }
    default:
        NO_VALID_CASE(algorithm);
    }
}

void CptDigest(uint32_t algorithm, void* out, uint32_t length, const void* pointer) {
    CptDigest(algorithm, out, 1, &length, &pointer);
}

HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data) {
    ASSERTMSG(bytes, "bytes");
    ASSERTMSG(data, "data");
    CryptKey* key;
    switch (algorithm) {
    case CPT_ALGORITHM_RC4:
        key = new Rc4Key(bytes, data);
        break;
    default:
        NO_VALID_CASE(algorithm);
    }
    return reinterpret_cast<HCryptKey>(HandleCreate(key, "HCryptKey", CPT_KEY_ACCESS, nullptr, nullptr));
}

void CptCrypt(HCryptKey key, TArray<uint8_t>* output, uint32_t length, const void* input) {
    ASSERT(output);
    ASSERTMSG(input || !length, "buffer || !bytes");
    // The access key matches the one given to HandleCreate, which is what the cast to CryptKey
    // rests on.
    CryptKey* object = static_cast<CryptKey*>(HandleGetObject(HandleRecOf(key), CPT_KEY_ACCESS));
    ASSERT(object);
    // The resize comes before input is read, so input must not lie in storage that the resize
    // could move.
    output->SetCount(length);
    object->Crypt(length, input, output->Ptr());
}

void CptKeyDerive(uint32_t algorithm, uint32_t length, const void* input, TArray<uint8_t>* output) {
    ASSERT(output);
    ASSERT(length);
    ASSERT(input);
    switch (algorithm) {
    case CPT_ALGORITHM_RC4:
        break;
    default:
        NO_VALID_CASE(algorithm);
    }
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t key[CPT_DERIVED_KEY_BYTES];
    // Short input repeats: 3 bytes fill the key as 0, 1, 2, 0, 1 and so on. This is why length
    // must not be 0.
    for (uint32_t k = 0; k < CPT_DERIVED_KEY_BYTES; ++k)
        key[k] = in[k % length];
    // Longer input folds in by XOR: of 45 bytes, 20 to 39 go onto key bytes 0 to 19, and 40 to 44
    // onto 0 to 4.
    for (uint32_t k = CPT_DERIVED_KEY_BYTES; k < length; ++k)
        key[k % CPT_DERIVED_KEY_BYTES] ^= in[k];
    CptMixBytes(key, CPT_MIX_DERIVE);
    if (output->Count() < CPT_DERIVED_KEY_BYTES)
        output->SetCount(CPT_DERIVED_KEY_BYTES);
    memcpy(output->Ptr(), key, sizeof(key));
}
