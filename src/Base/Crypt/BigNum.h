// BigNum: the unsigned multi-precision integer of the key agreement. Words are
// 32-bit, least significant first, and the top word is never zero (zero has
// no words). The byte form is the words in order, each little-endian.
#pragma once
#include "Base/Rtl/Array.h"
#include <cstdint>

class BigNum {
public:
    BigNum();
    explicit BigNum(uint32_t value);
    BigNum(uint32_t bytes, const void* data);

    uint32_t Count() const { return m_words.Count(); }
    uint32_t operator[](uint32_t index) const { return m_words[index]; }
    const uint32_t* Words() const { return m_words.Ptr(); }

    void Copy(const BigNum& from);
    // The words as count x 4 bytes, least significant byte first.
    const void* Bytes(uint32_t* bytes) const;

    // 1 when a > b, -1 when a < b, 0 when equal.
    static int Compare(const BigNum& a, const BigNum& b);

    void Multiply(const BigNum& a, const BigNum& b);
    void Square(const BigNum& a);
    void ShiftLeft(const BigNum& a, uint32_t bits);   // bits < 32
    void ShiftRight(const BigNum& a, uint32_t bits);  // bits < 32
    // The number whose bits start .. start + length - 1 are set.
    void SetBits(uint32_t start, uint32_t length);

    // Either output may be null; they must differ. b must not be zero.
    static void DivMod(const BigNum& a, const BigNum& b, BigNum* remainder, BigNum* quotient);
    // Remainder by a normalised divisor (top bit of its top word set).
    void Mod(const BigNum& a, const BigNum& m);
    // base ^ exponent mod modulus; a modulus of 1 gives 0.
    void ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus);
    // A pseudo-random number of at most `bits` bits drawn from seed, which
    // advances so that a later call continues the sequence.
    void Random(uint32_t bits, BigNum* seed);

private:
    void SetWords(const uint32_t* words, uint32_t count);
    void Trim();
    void AssertTrimmed() const;

    TArray<uint32_t> m_words;
};

// The odd-modulus path of ModExp (Montgomery multiplication with a fixed
// window) and the general path give the same results; tests compare them.
void BigNumModExpGeneral(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus);
