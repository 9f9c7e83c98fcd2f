/*
 * Does unsigned big-integer arithmetic, up to modular exponentiation, on word arrays held least
 * significant first. The arithmetic methods work out a result in a Scratch buffer and only then
 * store it through SetWords, which drops zero top words, so the target may also be an operand.
 * Division runs through DivCore, which needs a divisor with its top bit set: DivMod shifts both
 * numbers to get there, while Mod expects it of its caller. ModExp sends odd moduli to Montgomery
 * code on 64-bit limbs and even ones to a path built on Mod.
 */
#include "Base/Crypt/BigNum.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the byte form is the words' memory");

constexpr uint32_t BIGNUM_GROWTH = 64;
constexpr uint32_t WORD_BITS = 32;

namespace {

// Temporary words of one operation: on the stack when small, else the heap.
class Scratch {
public:
    // The words start uninitialised, so each user fills or clears them first. The pointer member
    // gives the object 8-byte alignment on a 64-bit target, which ModExpMontgomery needs when it
    // views the words as 64-bit limbs.
    explicit Scratch(size_t words)
        : m_ptr(words <= LOCAL_WORDS ? m_local : static_cast<uint32_t*>(MEMALLOC(words * sizeof(uint32_t), 0))) {}
    ~Scratch() {
        if (m_ptr != m_local)
            MemFree(m_ptr);
    }
    // A copy would point into the other object's m_local or free the same heap block twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint32_t* Ptr() { return m_ptr; }

private:
    static constexpr size_t LOCAL_WORDS = 80;
    uint32_t  m_local[LOCAL_WORDS];
    uint32_t* m_ptr;
};

// An array of zeros trims to 0 words, the single form of zero, which lets Compare rank by word
// count first.
uint32_t TrimmedCount(const uint32_t* w, uint32_t count) {
    while (count && !w[count - 1])
        --count;
    return count;
}

// out[0 .. an + bn) = a * b; out must not overlap the inputs.
void MulWords(uint32_t* out, const uint32_t* a, uint32_t an, const uint32_t* b, uint32_t bn) {
    memset(out, 0, (size_t(an) + bn) * sizeof(uint32_t));
    for (uint32_t i = 0; i < an; ++i) {
        uint64_t carry = 0;
        uint64_t ai = a[i];
        for (uint32_t j = 0; j < bn; ++j) {
            // Cannot overflow: with x = 2^32 - 1, x * x + x + x is exactly 2^64 - 1.
            uint64_t t = ai * b[j] + out[i + j] + carry;
            out[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        // Row i is the first to reach out[i + bn], so the carry is stored, not added.
        out[i + bn] = uint32_t(carry);
    }
}

// out[0 .. 2n) = a * a, each cross product summed twice.
void SqrWords(uint32_t* out, const uint32_t* a, uint32_t n) {
    memset(out, 0, 2 * size_t(n) * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        // For a = {3, 2} the cross product leaves 6 in out[1], doubling makes it 12, and the
        // squares 9 and 4 land in out[0] and out[2], giving {9, 12, 4, 0}.
        for (uint32_t j = i + 1; j < n; ++j) {
            uint64_t t = uint64_t(a[i]) * a[j] + out[i + j] + carry;
            out[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        out[i + n] = uint32_t(carry);
    }
    uint32_t top = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        uint32_t w = out[k];
        out[k] = w << 1 | top;
        top = w >> 31;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t t = uint64_t(a[i]) * a[i] + out[2 * i] + carry;
        out[2 * i] = uint32_t(t);
        t = (t >> 32) + out[2 * i + 1];
        out[2 * i + 1] = uint32_t(t);
        carry = t >> 32;
    }
}

// out[0 .. n] = a << bits (n + 1 words).
void ShlWords(uint32_t* out, const uint32_t* a, uint32_t n, uint32_t bits) {
    uint32_t carry = 0;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t w = a[k];
        // Zero bits is a case of its own because shifting a 32-bit word by 32 is undefined.
        out[k] = bits ? (w << bits | carry) : w;
        carry = bits ? w >> (WORD_BITS - bits) : 0;
    }
    out[n] = carry;
}

// out[0 .. n) = a >> bits; out may be a.
void ShrWords(uint32_t* out, const uint32_t* a, uint32_t n, uint32_t bits) {
    // Going upward reads a[k + 1] before it is overwritten, which is what allows out to be a.
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t high = k + 1 < n ? a[k + 1] : 0;
        out[k] = bits ? (a[k] >> bits | high << (WORD_BITS - bits)) : a[k];
    }
}

// Knuth's Algorithm D on a normalised divisor v (n words, top bit set). u has
// uCount words, the top one below v's top word; the remainder is left in
// u[0 .. n), the quotient (uCount - n words) goes to q when given.
void DivCore(uint32_t* u, uint32_t uCount, const uint32_t* v, uint32_t n, uint32_t* q) {
    ASSERT(n && (v[n - 1] >> 31));
    ASSERT(uCount > n);
    // A single divisor word has no v[n - 2] for the estimate below, so this is plain long
    // division. r stays below v[0], so each quotient word fits 32 bits; the topmost is 0 and has
    // no place in q.
    if (n == 1) {
        uint64_t r = 0;
        for (uint32_t j = uCount; j-- > 0;) {
            uint64_t cur = r << 32 | u[j];
            if (q && j < uCount - 1)
                q[j] = uint32_t(cur / v[0]);
            r = cur % v[0];
            u[j] = 0;
        }
        u[0] = uint32_t(r);
        return;
    }
    const uint64_t base = uint64_t(1) << 32;
    for (uint32_t j = uCount - n; j-- > 0;) {
        uint64_t num = uint64_t(u[j + n]) << 32 | u[j + n - 1];
        // Estimates the quotient word from two words of u and the top word of v. The estimate is
        // never too small, and the loop uses the second divisor word to lower it until it is at
        // most one too large.
        uint64_t qhat = num / v[n - 1];
        uint64_t rhat = num % v[n - 1];
        // The order of the tests matters: once qhat is below 2^32 the product fits 64 bits, and
        // leaving when rhat reaches 2^32 keeps rhat << 32 from overflowing.
        while (qhat >= base || qhat * v[n - 2] > (rhat << 32 | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            if (rhat >= base)
                break;
        }
        int64_t borrow = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t p = qhat * v[i];
            int64_t t = int64_t(u[i + j]) - borrow - int64_t(p & 0xFFFFFFFF);
            u[i + j] = uint32_t(t);
            // A negative t shifts down to a negative number, which raises the borrow for the next
            // word.
            borrow = int64_t(p >> 32) - (t >> 32);
        }
        int64_t t = int64_t(u[j + n]) - borrow;
        u[j + n] = uint32_t(t);
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            --qhat;
            uint64_t carry = 0;
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t s = uint64_t(u[i + j]) + v[i] + carry;
                u[i + j] = uint32_t(s);
                carry = s >> 32;
            }
            // The carry cancels the borrow left in the top word, bringing it to the 0 asserted
            // below.
            u[j + n] += uint32_t(carry);
        }
        ASSERT(!u[j + n]);
        if (q)
            q[j] = uint32_t(qhat);
    }
}

}  // namespace

BigNum::BigNum() : m_words(BIGNUM_GROWTH) {}

BigNum::BigNum(uint32_t value) : m_words(BIGNUM_GROWTH) {
    if (value)
        m_words.Add(value);
}

BigNum::BigNum(uint32_t bytes, const void* data) : m_words(BIGNUM_GROWTH) {
    ASSERT(data || !bytes);
    uint32_t count = (bytes + 3) / 4;
    m_words.SetCount(count);
    if (count) {
        // For 5 bytes count is 2 and the copy fills just one byte of the top word, so the rest
        // must be cleared first.
        m_words[count - 1] = 0;
        memcpy(m_words.Ptr(), data, bytes);
    }
    Trim();
}

void BigNum::SetWords(const uint32_t* words, uint32_t count) {
    count = TrimmedCount(words, count);
    m_words.SetCount(count);
    if (count && words != m_words.Ptr())
        memmove(m_words.Ptr(), words, count * sizeof(uint32_t));
}

void BigNum::Trim() {
    m_words.SetCount(TrimmedCount(m_words.Ptr(), m_words.Count()));
}

void BigNum::AssertTrimmed() const {
    uint32_t thisCount = Count();
    ASSERTMSG(!thisCount || (*this)[thisCount - 1], "!thisCount || (*this)[thisCount - 1]");
}

void BigNum::Copy(const BigNum& from) {
    if (&from != this)
        SetWords(from.Words(), from.Count());
}

// The pointer leads into this number's own words, so use it before the number changes or goes
// away. The size is a multiple of 4: the value 255 gives 4 bytes, zero gives none.
const void* BigNum::Bytes(uint32_t* bytes) const {
    ASSERT(bytes);
    *bytes = Count() * 4;
    return m_words.Ptr();
}

int BigNum::Compare(const BigNum& a, const BigNum& b) {
    a.AssertTrimmed();
    b.AssertTrimmed();
    // Ranking by word count works only on trimmed numbers; a zero top word would make a small
    // value look large.
    if (a.Count() != b.Count())
        return a.Count() > b.Count() ? 1 : -1;
    for (uint32_t k = a.Count(); k-- > 0;)
        if (a[k] != b[k])
            return a[k] > b[k] ? 1 : -1;
    return 0;
}

void BigNum::Multiply(const BigNum& a, const BigNum& b) {
    uint32_t count = a.Count() + b.Count();
    Scratch out(count);
    MulWords(out.Ptr(), a.Words(), a.Count(), b.Words(), b.Count());
    SetWords(out.Ptr(), count);
}

void BigNum::Square(const BigNum& a) {
    uint32_t count = 2 * a.Count();
    Scratch out(count);
    SqrWords(out.Ptr(), a.Words(), a.Count());
    SetWords(out.Ptr(), count);
}

void BigNum::ShiftLeft(const BigNum& a, uint32_t bits) {
    ASSERTMSG(bits < WORD_BITS, "b < 8 * sizeof(Val)");
    uint32_t n = a.Count();
    Scratch out(n + 1);
    ShlWords(out.Ptr(), a.Words(), n, bits);
    SetWords(out.Ptr(), n + 1);
}

void BigNum::ShiftRight(const BigNum& a, uint32_t bits) {
    ASSERTMSG(bits < WORD_BITS, "b < 8 * sizeof(Val)");
    uint32_t n = a.Count();
    Scratch out(n);
    ShrWords(out.Ptr(), a.Words(), n, bits);
    SetWords(out.Ptr(), n);
}

void BigNum::SetBits(uint32_t start, uint32_t length) {
    if (!length) {
        m_words.SetCount(0);
        return;
    }
    uint32_t end = start + length;  // one past the top bit
    // For start 30 and length 4, end is 34 and count is 2: word 0 takes bits 30 and 31
    // (0xC0000000), word 1 takes bits 0 and 1 (3).
    uint32_t count = (end + WORD_BITS - 1) / WORD_BITS;
    m_words.SetCount(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t lo = uint64_t(k) * WORD_BITS;
        uint64_t from = start > lo ? start - lo : 0;
        uint64_t to = end - lo < WORD_BITS ? end - lo : WORD_BITS;
        // Built in 64 bits because `to` reaches 32 for a word filled to its top.
        uint64_t mask = from < to ? ((uint64_t(1) << to) - 1) & ~((uint64_t(1) << from) - 1) : 0;
        m_words[k] = uint32_t(mask);
    }
    Trim();
}

void BigNum::DivMod(const BigNum& a, const BigNum& b, BigNum* remainder, BigNum* quotient) {
    ASSERTMSG(b.Count() && b[b.Count() - 1], "b.Count() && b[b.Count() - 1]");
    ASSERTMSG(!remainder || remainder != quotient, "instance != remainder");
    a.AssertTrimmed();
    // The copy comes before the quotient is cleared, as quotient may be a itself. Past this test a
    // has at least as many words as b, so DivCore gets uCount > n.
    if (Compare(a, b) < 0) {
        if (remainder)
            remainder->Copy(a);
        if (quotient)
            quotient->m_words.SetCount(0);
        return;
    }
    uint32_t n = b.Count();
    // Moves the top bit of b to bit 31: a top word of 0x00012345 has its high bit at 16, so shift
    // is 15. Shifting both numbers alike keeps the quotient and scales the remainder, which is
    // shifted back at the end.
    uint32_t shift = WORD_BITS - 1 - MathHighBitPos(b[n - 1]);
    // The extra word takes the at most 31 bits shifted out of a, so it stays below v's top word as
    // DivCore requires.
    uint32_t uCount = a.Count() + 1;
    Scratch u(uCount), v(n + 1), q(uCount);
    ShlWords(u.Ptr(), a.Words(), a.Count(), shift);
    ShlWords(v.Ptr(), b.Words(), n, shift);
    memset(q.Ptr(), 0, uCount * sizeof(uint32_t));
    DivCore(u.Ptr(), uCount, v.Ptr(), n, q.Ptr());
    if (quotient)
        quotient->SetWords(q.Ptr(), uCount - n);
    if (remainder) {
        ShrWords(u.Ptr(), u.Ptr(), n, shift);
        remainder->SetWords(u.Ptr(), n);
    }
}

void BigNum::Mod(const BigNum& a, const BigNum& m) {
    uint32_t n = m.Count();
    ASSERTMSG(n && MathHighBitPos(m[n - 1]) == WORD_BITS - 1,
              "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    if (Compare(a, m) < 0) {
        Copy(a);
        return;
    }
    uint32_t uCount = a.Count() + 1;
    Scratch u(uCount);
    memcpy(u.Ptr(), a.Words(), a.Count() * sizeof(uint32_t));
    // A zero top word meets DivCore's condition on u without any shifting.
    u.Ptr()[a.Count()] = 0;
    DivCore(u.Ptr(), uCount, m.Words(), n, nullptr);
    SetWords(u.Ptr(), n);
}

// ---------------------------------------------------------------- ModExp

// The general path: a 2-bit window over values scaled by 2^s, so that the
// scaled modulus stays normalised and every reduction is a single Mod.
void BigNumModExpGeneral(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    ASSERT(modulus.Count());
    // Without this case an exponent of 0 would give 1 instead of 0.
    if (modulus.Count() == 1 && modulus[0] == 1) {
        result->SetBits(0, 0);
        return;
    }
    // table[k] stands for base^k. table[0] stays unused since a digit of 0 skips the
    // multiplication, and table[1] need not be reduced because a Mod follows each product.
    BigNum table[4];
    table[1].Copy(base);
    BigNum t;
    t.Square(base);
    BigNum::DivMod(t, modulus, &table[2], nullptr);
    t.Multiply(table[2], base);
    BigNum::DivMod(t, modulus, &table[3], nullptr);

    uint32_t s = WORD_BITS - 1 - MathHighBitPos(modulus[modulus.Count() - 1]);
    BigNum scaled;
    scaled.ShiftLeft(modulus, s);
    // r is kept as 2^s times the true value, starting from 1. A square carries 2^(2s), so
    // ShiftRight takes one factor out; a product with an unscaled table entry carries just 2^s and
    // needs no shift.
    BigNum r(uint32_t(1) << s);
    bool seen = false;
    for (uint32_t w = exponent.Count(); w-- > 0;) {
        for (int bit = 30; bit >= 0; bit -= 2) {
            // Exponent 6 has the digits 1 and 2: r becomes base, two squarings give base^4, and
            // table[2] makes it base^6. Squarings before the first nonzero digit are skipped, as r
            // is still 1.
            uint32_t digit = exponent[w] >> bit & 3;
            if (seen) {
                for (int k = 0; k < 2; ++k) {
                    t.Square(r);
                    t.ShiftRight(t, s);
                    r.Mod(t, scaled);
                }
            }
            if (digit) {
                t.Multiply(r, table[digit]);
                r.Mod(t, scaled);
                seen = true;
            }
        }
    }
    result->ShiftRight(r, s);
}

namespace {

using u128 = unsigned __int128;

// Montgomery arithmetic over 64-bit limbs for an odd modulus of n limbs.
struct Montgomery {
    uint32_t        n;
    const uint64_t* m;
    uint64_t        n0inv;  // -m^-1 mod 2^64
    uint64_t*       t;      // 2n limbs of work space
};

// r = t / 2^(64n) mod m for t < m * 2^(64n) (2n limbs, overwritten). N is
// the limb count when fixed at compile time, 0 to take it from the context.
template <uint32_t N>
inline void MontReduce(const Montgomery& ctx, uint64_t* r, uint64_t* t) {
    const uint32_t n = N ? N : ctx.n;
    const uint64_t* m = ctx.m;
    uint64_t extra = 0;  // carry out of the top limb so far
    for (uint32_t i = 0; i < n; ++i) {
        // q is chosen so that adding q * m, moved up i limbs, turns t[i] into 0. After n rounds
        // the low half is zero and the upper half is the quotient by 2^(64n).
        uint64_t q = t[i] * ctx.n0inv;
        uint64_t carry = 0;
        for (uint32_t j = 0; j < n; ++j) {
            u128 x = u128(q) * m[j] + t[i + j] + carry;
            t[i + j] = uint64_t(x);
            carry = uint64_t(x >> 64);
        }
        // A carry out of t[i + n] belongs to the limb above, where the next round adds it.
        u128 x = u128(t[i + n]) + carry + extra;
        t[i + n] = uint64_t(x);
        extra = uint64_t(x >> 64);
    }
    // The value t[n .. 2n) + extra is below 2m: one conditional subtraction.
    const uint64_t* v = t + n;
    // A carry out means the value exceeds m. Otherwise limbs are compared from the top, and
    // equality counts as geq so that m itself becomes 0.
    bool geq = extra != 0;
    if (!geq) {
        geq = true;
        for (uint32_t k = n; k-- > 0;) {
            if (v[k] != m[k]) {
                geq = v[k] > m[k];
                break;
            }
        }
    }
    if (geq) {
        uint64_t borrow = 0;
        for (uint32_t k = 0; k < n; ++k) {
            u128 d = u128(v[k]) - m[k] - borrow;
            r[k] = uint64_t(d);
            borrow = uint64_t(d >> 64) & 1;
        }
    } else {
        for (uint32_t k = 0; k < n; ++k)
            r[k] = v[k];
    }
}

// r = a * b / 2^(64n) mod m.
template <uint32_t N>
void MontMul(const Montgomery& ctx, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    const uint32_t n = N ? N : ctx.n;
    // The product is built in ctx.t, so r may be a or b, but calls sharing a context must not run
    // at the same time. MontReduce's bound on t holds when at least one factor is below m.
    uint64_t* t = ctx.t;
    for (uint32_t k = 0; k < 2 * n; ++k)
        t[k] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        uint64_t ai = a[i];
        for (uint32_t j = 0; j < n; ++j) {
            u128 x = u128(ai) * b[j] + t[i + j] + carry;
            t[i + j] = uint64_t(x);
            carry = uint64_t(x >> 64);
        }
        t[i + n] = carry;
    }
    MontReduce<N>(ctx, r, t);
}

// r = a * a / 2^(64n) mod m: each cross product once, doubled, plus the squares.
template <uint32_t N>
void MontSqr(const Montgomery& ctx, uint64_t* r, const uint64_t* a) {
    const uint32_t n = N ? N : ctx.n;
    uint64_t* t = ctx.t;
    for (uint32_t k = 0; k < 2 * n; ++k)
        t[k] = 0;
    // The last limb has no limb above it to pair with, and t[2n - 1] is already cleared.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint64_t carry = 0;
        uint64_t ai = a[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            u128 x = u128(ai) * a[j] + t[i + j] + carry;
            t[i + j] = uint64_t(x);
            carry = uint64_t(x >> 64);
        }
        t[i + n] = carry;
    }
    uint64_t top = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        uint64_t w = t[k];
        t[k] = w << 1 | top;
        top = w >> 63;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        u128 x = u128(a[i]) * a[i] + t[2 * i] + carry;
        t[2 * i] = uint64_t(x);
        x = u128(t[2 * i + 1]) + uint64_t(x >> 64);
        t[2 * i + 1] = uint64_t(x);
        carry = uint64_t(x >> 64);
    }
    MontReduce<N>(ctx, r, t);
}

using MontMulProc = void (*)(const Montgomery&, uint64_t*, const uint64_t*, const uint64_t*);
using MontSqrProc = void (*)(const Montgomery&, uint64_t*, const uint64_t*);

struct MontProcs {
    MontMulProc mul;
    MontSqrProc sqr;
};

// The fixed sizes serve moduli of up to 256, 512 and 1024 bits with constant loop bounds; other
// sizes run the same code with n read from the context.
MontProcs ChooseMontProcs(uint32_t n) {
    switch (n) {
    case 4: return {MontMul<4>, MontSqr<4>};
    case 8: return {MontMul<8>, MontSqr<8>};
    case 16: return {MontMul<16>, MontSqr<16>};
    default: return {MontMul<0>, MontSqr<0>};
    }
}

// x must fit in n limbs, since the copy is sized by x alone. Little-endian words pair up into
// limbs as they lie.
void ToLimbs(uint64_t* limbs, uint32_t n, const BigNum& x) {
    memset(limbs, 0, n * sizeof(uint64_t));
    memcpy(limbs, x.Words(), x.Count() * sizeof(uint32_t));
}

constexpr uint32_t WINDOW_BITS = 4;

void ModExpMontgomery(BigNum* result, const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    // An odd word count rounds up, leaving a zero half limb. The layout below takes 22n limbs, or
    // 44n words, so a one-limb modulus fits Scratch's 80 local words and larger ones use the heap.
    uint32_t n = (modulus.Count() + 1) / 2;
    // Limbs: modulus, R^2, the 16 window powers, accumulator, one, work space.
    uint32_t limbCount = n * (2 + (1u << WINDOW_BITS) + 2) + 2 * n;
    Scratch words(2 * size_t(limbCount));
    uint64_t* mem = reinterpret_cast<uint64_t*>(words.Ptr());
    uint64_t* m = mem;
    uint64_t* r2 = m + n;
    uint64_t* table = r2 + n;
    uint64_t* acc = table + (n << WINDOW_BITS);
    uint64_t* one = acc + n;
    Montgomery ctx = {n, m, 0, one + n};
    ToLimbs(m, n, modulus);

    // m[0] is odd, so it is its own inverse modulo 8: 3 correct bits, then 6, 12, 24, 48 and 96,
    // past the 64 needed.
    uint64_t inv = m[0];  // Newton: each step doubles the correct low bits
    for (int k = 0; k < 6; ++k)
        inv *= 2 - m[0] * inv;
    ctx.n0inv = 0 - inv;

    BigNum t;
    // R is 2^(64n), so this one set bit is R^2. MontMul by its remainder divides one R out again
    // and leaves x * R mod m, the Montgomery form of x.
    t.SetBits(128 * n, 1);
    BigNum::DivMod(t, modulus, &t, nullptr);
    ToLimbs(r2, n, t);
    BigNum::DivMod(base, modulus, &t, nullptr);
    ToLimbs(acc, n, t);
    memset(one, 0, n * sizeof(uint64_t));
    one[0] = 1;

    MontProcs procs = ChooseMontProcs(n);
    MontMulProc mul = procs.mul;
    mul(ctx, table, one, r2);          // 1 in Montgomery form
    mul(ctx, table + n, acc, r2);      // base
    for (uint32_t k = 2; k < (1u << WINDOW_BITS); ++k)
        mul(ctx, table + k * n, table + (k - 1) * n, table + n);

    // The bit count relies on a nonzero top word. 65537 has 17 bits, hence 5 windows with digits
    // 1, 0, 0, 0, 1. An exponent of 0 has no windows and acc stays 1.
    uint32_t bits = exponent.Count() ? exponent.Count() * WORD_BITS - uint32_t(std::countl_zero(exponent[exponent.Count() - 1])) : 0;
    uint32_t windows = (bits + WINDOW_BITS - 1) / WINDOW_BITS;
    memcpy(acc, table, n * sizeof(uint64_t));
    for (uint32_t w = windows; w-- > 0;) {
        uint32_t lo = w * WINDOW_BITS;
        uint32_t digit = 0;
        for (uint32_t b = 0; b < WINDOW_BITS; ++b) {
            uint32_t bit = lo + b;
            if (bit < bits && (exponent[bit / WORD_BITS] >> (bit % WORD_BITS) & 1))
                digit |= 1u << b;
        }
        // acc is still 1 at the top window, so squaring starts with the second; four squarings
        // make room for a 4-bit digit.
        if (w + 1 != windows)
            for (uint32_t k = 0; k < WINDOW_BITS; ++k)
                procs.sqr(ctx, acc, acc);
        if (digit)
            mul(ctx, acc, acc, table + digit * n);
    }
    mul(ctx, acc, acc, one);  // out of Montgomery form
    // result is written last, so it may also be the base, exponent or modulus.
    Scratch out(2 * size_t(n));
    memcpy(out.Ptr(), acc, n * sizeof(uint64_t));
    *result = BigNum(n * 8, out.Ptr());
}

}  // namespace

void BigNum::ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    ASSERT(modulus.Count());
    base.AssertTrimmed();
    exponent.AssertTrimmed();
    modulus.AssertTrimmed();
    if (modulus.Count() == 1 && modulus[0] == 1) {
        m_words.SetCount(0);
        return;
    }
    // Montgomery reduction needs the inverse of the modulus modulo 2^64, which only an odd number
    // has.
    if (modulus[0] & 1)
        ModExpMontgomery(this, base, exponent, modulus);
    else
        BigNumModExpGeneral(this, base, exponent, modulus);
}

// ---------------------------------------------------------------- Random

static uint32_t RandomStep(uint32_t state) {
    return (state * 48271u + state / 44488u) & 0x7FFFFFFF;
}

void BigNum::Random(uint32_t bits, BigNum* seed) {
    ASSERTMSG(seed != this, "seed != this");
    ASSERT(seed);
    uint32_t n = (bits + WORD_BITS - 1) / WORD_BITS;
    if (!n) {
        m_words.SetCount(0);
        return;
    }
    // An empty seed gets one zero word, since the index below is taken modulo seedCount.
    if (!seed->Count())
        seed->m_words.Add(0);
    uint32_t seedCount = seed->Count();
    m_words.SetCount(n);
    uint32_t i = 0;
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t state = seed->m_words[i];
        // True only on the first pass through the seed. The XOR turns a zero word, which
        // RandomStep would map to 0 again, into a nonzero one.
        if (j == i)
            state ^= 123459876u;
        state = RandomStep(state);
        uint32_t low = state & 0xFFFF;
        state = RandomStep(state);
        m_words[j] = low | (state & 0xFFFF) << 16;
        seed->m_words[i] = state;
        i = (i + 1) % seedCount;
    }
    // For 40 bits n is 2 and the top word keeps its low 8 bits.
    if (bits % WORD_BITS)
        m_words[n - 1] &= (uint32_t(1) << (bits % WORD_BITS)) - 1;
    Trim();
    // Rotates the seed so that the word due next comes first, where a later call starts. With 3
    // seed words and n = 4, i ends at 1 and the new order is 1, 2, 0.
    if (i) {
        Scratch rotated(seedCount);
        for (uint32_t k = 0; k < seedCount; ++k)
            rotated.Ptr()[k] = seed->m_words[(i + k) % seedCount];
        memcpy(seed->m_words.Ptr(), rotated.Ptr(), seedCount * sizeof(uint32_t));
    }
}
