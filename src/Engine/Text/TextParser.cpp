/*
 * Walks coded strings, which are runs of literal and coded segments whose parameters may hold
 * whole strings again, so each pass is a recursive descent over the same grammar. The Validator
 * checks every position against the end of the data; the readers below it carry no end pointer and
 * stop at terminator words, so they need validated input. Substitution replaces a coded segment
 * with filled-in literal text and reports the enclosing ids that thereby become resolvable. The
 * public passes register their data in the shared TextContext through TextParserEnter and
 * TextParserLeave, which must pair up and not nest, so that a fatal error can dump the words.
 */
#include "Engine/Text/TextParser.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"

namespace {

constexpr uint32_t DUMP_WORDS_PER_LINE = 8;
// Slots 1 to 6 are num1 to num6 and 7 to 9 are str1 to str3. The name table and SlotOfType must
// agree on this order.
constexpr uint32_t SLOTS               = 9;
// Characters after the opening "%" that name a placeholder.
constexpr unsigned PLACEHOLDER_HASH_CHARS = 5;

// ---- Validation ----

struct Validator {
    // One past the last word; each check compares against it before reading a word.
    const char16_t* term;
    bool            strict;

    // Single exit for all violations. In strict mode the dump has to come before FATAL, while the
    // range is still registered in the context; otherwise the null travels up through every
    // caller.
    const char16_t* Fail(const char rule[]) const {
        if (strict) {
            TextParserDump();
            FATAL(rule);
        }
        return nullptr;
    }

    // Starts after CONCAT_LITERAL or a literal type word and returns the position after the
    // terminator. An empty literal, with the terminator first, is valid.
    const char16_t* Literal(const char16_t* p) const {
        for (;; ++p) {
            if (p >= term)
                return Fail("data < term");
            if (*p == TERM_INTERMEDIATE)
                return p + 1;
            if (*p < STRING_CHAR_FIRST)
                return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        }
    }

    // The last word of a value is the first one without WORD_BIT_MORE, so a value cut off by term
    // fails at the bounds check.
    const char16_t* Value(const char16_t* p) const {
        for (;; ++p) {
            if (p >= term)
                return Fail("data < term");
            if (!IsValueWord(*p))
                return Fail("(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            if (!(*p & WORD_BIT_MORE))
                return p + 1;
        }
    }

    // Checks one string segment by segment and returns the position after its terminator. Nested
    // strings come back here with depth raised by one.
    const char16_t* String(const char16_t* p, uint32_t depth) const {
        for (;;) {
            if (p >= term)
                return Fail("data < term");
            if (*p == TERM_INTERMEDIATE) {
                // This terminator closes a nested string, so at least one more word must follow
                // it, if only the outer string's terminator.
                if (!(p + 1 < term))
                    return Fail("data + 1 < term");
                return p + 1;
            }
            if (*p == TERM_FINAL) {
                // The final terminator must be the very last word. Inside a nested string it is
                // rejected as well: the position returned is term, and the enclosing parameter
                // loop then fails its bounds check.
                if (p + 1 != term)
                    return Fail("data + 1 == term");
                return p + 1;
            }
            if (*p == CONCAT_LITERAL) {
                if (!(p = Literal(p + 1)))
                    return nullptr;
                continue;
            }
            if (*p == CONCAT_CODED)
                ++p;
            if (!(p = Value(p)))
                return nullptr;
            if (p >= term)
                return Fail("data < term");
            // WORD_BIT_MORE on the word after the id marks an optional key value. A parameter's
            // type word must therefore not carry that bit, or it would be read as a key.
            if ((*p & WORD_BIT_MORE) && !(p = Value(p)))
                return nullptr;
            if (p > term)
                return Fail("data <= term");
            for (;;) {
                if (p >= term)
                    return Fail("data < term");
                char16_t w = *p;
                // Words up to CONCAT_LITERAL are terminators or segment starts, so they end the
                // parameter list and go back to the outer loop.
                if (w <= CONCAT_LITERAL)
                    break;
                if (IsParamSegment(w)) {
                    // Bounds the recursion here and so in the later passes over the same data.
                    // Nesting may open while depth is below TEXT_MAX_NESTING, counted from the
                    // level the caller passed in.
                    if (depth >= TEXT_MAX_NESTING)
                        return Fail("depth < TEXT_MAX_NESTING");
                    if (!(p = String(p + 1, depth + 1)))
                        return nullptr;
                    continue;
                }
                if (!IsParam(w))
                    return Fail("IsParam(data)");
                p = IsParamLiteral(w) ? Literal(p + 1) : Value(p + 1);
                if (!p)
                    return nullptr;
            }
        }
    }
};

// ---- Reading validated strings ----

const char16_t* ReadValue(const char16_t* p, uint64_t* value) {
    // Digits are in base WORD_VALUE_RADIX, most significant first: digit 1 with WORD_BIT_MORE,
    // then digit 2 without it, gives WORD_VALUE_RADIX + 2. Overflow is not detected; the sum wraps
    // at 64 bits.
    uint64_t v = 0;
    for (;; ++p) {
        if (!IsValueWord(*p)) {
            TextParserDump();
            FATAL("(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        }
        v = v * WORD_VALUE_RADIX + ((*p & ~WORD_BIT_MORE) - WORD_VALUE_BASE);
        if (!(*p & WORD_BIT_MORE))
            break;
    }
    *value = v;
    return p + 1;
}

// Keeps the low 32 bits, yet moves past all the words of the value.
const char16_t* ReadValue32(const char16_t* p, uint32_t* value) {
    uint64_t v;
    p      = ReadValue(p, &v);
    *value = uint32_t(v);
    return p;
}

// Has no bound but the terminator, so the literal must have passed validation.
const char16_t* SkipLiteral(const char16_t* p) {
    while (*p != TERM_INTERMEDIATE)
        ++p;
    return p + 1;
}

// Declared ahead because SkipParam and SkipString call each other for nested strings.
const char16_t* SkipString(const char16_t* p);

// One parameter from its type word.
const char16_t* SkipParam(const char16_t* p) {
    char16_t w = *p;
    if (IsParamSegment(w))
        return SkipString(p + 1);
    if (IsParamLiteral(w))
        return SkipLiteral(p + 1);
    uint64_t v;
    return ReadValue(p + 1, &v);
}

struct Header {
    uint32_t        id;
    uint64_t        key;
    const char16_t* start;   // the id's first word
    const char16_t* params;  // after the key value
};

// A coded segment's header at p (after any CONCAT_CODED).
Header ReadHeader(const char16_t* p) {
    Header h;
    h.start = p;
    h.key   = 0;
    p       = ReadValue32(p, &h.id);
    // Without a key the word here is a type word or a control word, and the key stays 0.
    if (*p & WORD_BIT_MORE)
        p = ReadValue(p, &h.key);
    h.params = p;
    return h;
}

const char16_t* SkipParams(const char16_t* p) {
    while (*p > CONCAT_LITERAL)
        p = SkipParam(p);
    return p;
}

// The words of one string up to and including its terminator.
const char16_t* SkipString(const char16_t* p) {
    for (;;) {
        char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE)
            return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipLiteral(p + 1);
            continue;
        }
        if (w == CONCAT_CODED)
            ++p;
        p = SkipParams(ReadHeader(p).params);
    }
}

// ---- Collecting ----

const char16_t* Collect(const char16_t* p, TArray<uint32_t>* idArray, bool* hadHeader) {
    // Adds the ids of segments whose parameters hold no further coded segment, since only those
    // can have their text filled in now. For A with a parameter holding B, only B is added; A has
    // to wait until B is text. An id that occurs twice is added twice.
    for (;;) {
        char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE)
            return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipLiteral(p + 1);
            continue;
        }
        if (w == CONCAT_CODED)
            ++p;
        *hadHeader      = true;
        Header h        = ReadHeader(p);
        bool resolvable = true;
        p               = h.params;
        while (*p > CONCAT_LITERAL) {
            if (IsParamSegment(*p)) {
                // A fresh flag for each parameter, so that one nested header blocks this segment
                // but not its siblings.
                bool nested = false;
                p           = Collect(p + 1, idArray, &nested);
                if (nested)
                    resolvable = false;
            } else {
                p = SkipParam(p);
            }
        }
        if (resolvable)
            idArray->Add(h.id);
    }
}

// ---- Keys ----

const char16_t* FindKey(const char16_t* p, TextStringId stringId, uint64_t* key) {
    for (;;) {
        char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE)
            return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipLiteral(p + 1);
            continue;
        }
        if (w == CONCAT_CODED)
            ++p;
        Header h = ReadHeader(p);
        // There is no early exit, so the last match in reading order wins. A nested segment with
        // the same id overrides the one around it.
        if (h.id == stringId)
            *key = h.key;
        p = h.params;
        while (*p > CONCAT_LITERAL)
            p = IsParamSegment(*p) ? FindKey(p + 1, stringId, key) : SkipParam(p);
    }
}

// ---- Placeholders ----

struct SlotHashes {
    uint32_t hash[SLOTS];
    SlotHashes() {
        static const char16_t* const names[SLOTS] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                                     u"num6%", u"str1%", u"str2%", u"str3%"};
        for (uint32_t i = 0; i < SLOTS; ++i)
            hash[i] = StrHashI(names[i], PLACEHOLDER_HASH_CHARS);
    }
};

// 1..9, or 0 for no slot.
uint32_t SlotOfName(const char16_t* name) {
    static const SlotHashes s_slots;
    // The five characters include the closing "%", so "num12%" is hashed as "num12" and does not
    // pass for "num1%".
    uint32_t hash = StrHashI(name, PLACEHOLDER_HASH_CHARS);
    for (uint32_t i = 0; i < SLOTS; ++i) {
        if (s_slots.hash[i] == hash)
            return i + 1;
    }
    return 0;
}

// Maps a parameter's type to its placeholder slot. Coded types fold onto the types three below
// them, so a string parameter fills the same placeholder whether it came as a literal or as a
// nested string. Types from TEXT_PARAM_PLAYER1 on have no slot.
uint32_t SlotOfType(char16_t typeWord) {
    uint32_t type = typeWord - WORD_VALUE_BASE;
    if (type >= TEXT_PARAM_CODED1 && type < TEXT_PARAM_PLAYER1)
        return type - 3;
    if (type < TEXT_PARAM_CODED1)
        return type;
    return 0;
}

void InsertParam(const char16_t* params, uint32_t slot, TArray<char16_t>* dest) {
    // The first parameter of the slot is written and ends the search. With no such parameter
    // nothing is written, and the placeholder vanishes from the text.
    for (const char16_t* p = params; *p > CONCAT_LITERAL; p = SkipParam(p)) {
        char16_t w = *p;
        if (SlotOfType(w) != slot)
            continue;
        if (IsParamLiteral(w)) {
            for (const char16_t* c = p + 1; *c != TERM_INTERMEDIATE; ++c)
                dest->Add(*c);
        } else if (IsParamSegment(w)) {
            // The nested string is flattened: its literals are joined without their CONCAT_LITERAL
            // and TERM_INTERMEDIATE words, because an inner terminator would end the literal being
            // built around them.
            const char16_t* data = p + 1;
            while (*data != TERM_INTERMEDIATE) {
                // A coded segment here is fatal; Substitute makes sure that none is left before it
                // calls FillText.
                if (*data != CONCAT_LITERAL) {
                    TextParserDump();
                    FATAL("*data == CONCAT_LITERAL");
                }
                for (++data; *data != TERM_INTERMEDIATE; ++data)
                    dest->Add(*data);
                ++data;
            }
        } else {
            uint32_t value;
            ReadValue32(p + 1, &value);
            TextWriteNumber(dest, value);
        }
        return;
    }
}

void FillText(const char16_t* text, const char16_t* params, TArray<char16_t>* dest) {
    // Expands placeholders: "a %num1% b" with 1234 becomes "a 1[sep]234[plur] b". A doubled "%"
    // gives one "%", and a placeholder with an unknown name is dropped whole.
    const char16_t* t = text;
    for (;;) {
        while (*t && *t != u'%')
            dest->Add(*t++);
        if (!*t)
            return;
        const char16_t* name = t + 1;
        if (*name == u'%') {
            dest->Add(u'%');
            t = name + 1;
            continue;
        }
        const char16_t* close = name;
        while (*close && *close != u'%')
            ++close;
        // A "%" with no partner ends the output; the rest of the text is not copied.
        if (!*close)
            return;
        t = close + 1;
        if (uint32_t slot = SlotOfName(name))
            InsertParam(params, slot, dest);
    }
}

// ---- Substitution ----

struct Substitution {
    TextStringId      id;
    const char16_t*   text;
    TArray<char16_t>* dest;
    TArray<uint32_t>* idArray;
};

void CopyWords(TArray<char16_t>* dest, const char16_t* from, const char16_t* to) {
    dest->Add(from, uint32_t(to - from));
}

// Copies literal segments up to the next coded segment (*ended false) or
// through the string's terminator (*ended true).
const char16_t* CopyToSegment(const char16_t* p, TArray<char16_t>* dest, bool* ended) {
    for (;;) {
        if (*p == TERM_FINAL || *p == TERM_INTERMEDIATE) {
            dest->Add(*p);
            *ended = true;
            return p + 1;
        }
        if (*p != CONCAT_LITERAL) {
            *ended = false;
            return p;
        }
        // Copies the segment with its start word and terminator, so dest stays a well-formed coded
        // string.
        const char16_t* end = SkipLiteral(p + 1);
        CopyWords(dest, p, end);
        p = end;
    }
}

// Copies one string; stillHeader: a header remains in the copy;
// substituted: a segment of this string itself was replaced.
const char16_t* Substitute(const Substitution& s, const char16_t* p, bool* stillHeader, bool* substituted) {
    for (;;) {
        bool ended;
        // The if initializer moves p first; the condition tests only ended.
        if (p = CopyToSegment(p, s.dest, &ended); ended)
            return p;
        const char16_t* segment = p;
        if (*p == CONCAT_CODED)
            ++p;
        Header          h         = ReadHeader(p);
        const char16_t* paramsEnd = SkipParams(h.params);
        if (h.id == s.id) {
            // Borrows idArray as scratch space. Collect always adds the innermost coded segment,
            // so the count grows exactly when some parameter still has a header. The old count is
            // then restored, which drops these trial ids.
            uint32_t before = s.idArray->Count();
            for (const char16_t* q = h.params; q < paramsEnd; q = SkipParam(q)) {
                if (IsParamSegment(*q)) {
                    bool nested = false;
                    Collect(q + 1, s.idArray, &nested);
                }
            }
            bool resolvable = s.idArray->Count() == before;
            s.idArray->SetCount(before);
            if (resolvable) {
                // The whole coded segment, CONCAT_CODED included, gives way to one literal
                // segment.
                s.dest->Add(CONCAT_LITERAL);
                FillText(s.text, h.params, s.dest);
                s.dest->Add(TERM_INTERMEDIATE);
                *substituted = true;
                p            = paramsEnd;
                continue;
            }
        }
        *stillHeader = true;
        // Copies the start word, id and key unchanged; the parameters follow one by one, as nested
        // strings may contain the id too.
        CopyWords(s.dest, segment, h.params);
        bool allLiteral = true, anySubstituted = false;
        for (p = h.params; p < paramsEnd;) {
            if (IsParamSegment(*p)) {
                s.dest->Add(*p);
                bool nestedHeader = false, nestedSubstituted = false;
                p = Substitute(s, p + 1, &nestedHeader, &nestedSubstituted);
                allLiteral     = allLiteral && !nestedHeader;
                anySubstituted = anySubstituted || nestedSubstituted;
            } else {
                const char16_t* next = SkipParam(p);
                CopyWords(s.dest, p, next);
                p = next;
            }
        }
        // Reports this id only if the call itself removed its last nested header. Without
        // anySubstituted, a segment that was resolvable all along would be reported again. With A
        // around B, substituting B adds A.
        if (allLiteral && anySubstituted)
            s.idArray->Add(h.id);
    }
}

// ---- Re-parsing ----

struct ParseJob {
    // Inclusive range of numeric types handed to the callback. typeMin also anchors the result:
    // type typeMin + 1 becomes TEXT_PARAM_CODED1 + 1 or TEXT_PARAM_STR1 + 1.
    uint32_t          typeMin, typeMax;
    TextParamFunc     paramFunc;
    TArray<char16_t>* dest;
};

const char16_t* ParseString(const ParseJob& job, const char16_t* p) {
    for (;;) {
        bool ended;
        if (p = CopyToSegment(p, job.dest, &ended); ended)
            return p;
        const char16_t* segment = p;
        if (*p == CONCAT_CODED)
            ++p;
        Header h = ReadHeader(p);
        CopyWords(job.dest, segment, h.params);
        p = h.params;
        while (*p > CONCAT_LITERAL) {
            char16_t type = char16_t(*p - WORD_VALUE_BASE);
            if (IsParamSegment(*p)) {
                job.dest->Add(*p);
                p = ParseString(job, p + 1);
            } else if (IsParamNumeric(*p) && type >= job.typeMin && type <= job.typeMax) {
                uint32_t value;
                p = ReadValue32(p + 1, &value);
                // The callback builds coded strings, whose checks are parser entries too.
                TextContext*    context = TextGetContext();
                // Only one range can be registered at a time, so this one is saved, released for
                // the callback and registered again before parsing goes on.
                const char16_t* start   = context->parserDebugDataStart;
                const char16_t* term    = context->parserDebugDataTerm;
                TextParserLeave();
                const char16_t* sub = job.paramFunc(value);
                TextParserEnter(start, term);
                if (sub) {
                    // A result becomes a nested string. It is copied at once, up to its zero
                    // character, and the TERM_INTERMEDIATE below closes it.
                    job.dest->Add(char16_t(WORD_VALUE_BASE + TEXT_PARAM_CODED1 + type - job.typeMin));
                    job.dest->Add(sub, StrLen(sub));
                } else {
                    // A null result becomes an empty literal, so the parameter keeps its place and
                    // its slot is filled with nothing.
                    job.dest->Add(char16_t(WORD_VALUE_BASE + TEXT_PARAM_STR1 + type - job.typeMin));
                }
                job.dest->Add(TERM_INTERMEDIATE);
            } else {
                const char16_t* next = SkipParam(p);
                CopyWords(job.dest, p, next);
                p = next;
            }
        }
    }
}

void AppendHexLine(TArray<char16_t>* line, char16_t word) {
    static const char16_t digits[] = u"0123456789abcdef";
    // Takes four bits at a time from the top, so leading zeros are kept: 0x1a gives "001a ".
    for (int shift = 12; shift >= 0; shift -= 4)
        line->Add(digits[(word >> shift) & 15]);
    line->Add(u' ');
}

}  // namespace

// ---- Public passes ----

const char16_t* CParser::Validate(const char16_t* start, const char16_t* term, bool strict, uint32_t depth) {
    // The range is registered before the walk so that a strict failure can dump it. A non-strict
    // failure still reaches TextParserLeave.
    TextParserEnter(start, term);
    Validator v{term, strict};
    const char16_t* end = v.String(start, depth);
    TextParserLeave();
    return end;
}

void CParser::CollectIds(const char16_t* start, const char16_t* term, TArray<uint32_t>* idArray) {
    TextParserEnter(start, term);
    bool hadHeader = false;
    Collect(start, idArray, &hadHeader);
    TextParserLeave();
}

uint64_t CParser::GetKey(const char16_t* start, const char16_t* term, TextStringId stringId) {
    TextParserEnter(start, term);
    // The result is 0 both when the id does not occur and when it occurs without a key.
    uint64_t key = 0;
    FindKey(start, stringId, &key);
    TextParserLeave();
    return key;
}

void CParser::Substitute(const char16_t* start, const char16_t* term, TextStringId stringId,
                         const char16_t* text, TArray<char16_t>* dest, TArray<uint32_t>* idArray) {
    TextParserEnter(start, term);
    TextContext* context    = TextGetContext();
    // Kept in the context only so that TextParserDump can show the text being inserted; a non-null
    // substituteText marks a substitution in progress.
    context->substituteId   = stringId;
    context->substituteText = text;
    bool stillHeader = false, substituted = false;
    ::Substitute(Substitution{stringId, text, dest, idArray}, start, &stillHeader, &substituted);
    context->substituteText = nullptr;
    TextParserLeave();
}

void CParser::Parse(const char16_t* start, const char16_t* term, uint32_t typeMin, uint32_t typeMax,
                    TextParamFunc paramFunc, TArray<char16_t>* dest) {
    ASSERT(paramFunc);
    TextParserEnter(start, term);
    ParseString(ParseJob{typeMin, typeMax, paramFunc, dest}, start);
    TextParserLeave();
}

// ---- Values, numbers and the dump ----

void TextWriteValue(TArray<char16_t>* dest, uint32_t value) {
    if (value < WORD_VALUE_RADIX) {
        dest->Add(char16_t(value + WORD_VALUE_BASE));
        return;
    }
    // Finds the power of the leading digit, in 64 bits so that the multiplication cannot wrap.
    // WORD_VALUE_RADIX + 2 gives digit 1 with WORD_BIT_MORE, then digit 2, which ReadValue turns
    // back into the same number.
    uint64_t power = WORD_VALUE_RADIX;
    while (value / power >= WORD_VALUE_RADIX)
        power *= WORD_VALUE_RADIX;
    for (; power >= WORD_VALUE_RADIX; power /= WORD_VALUE_RADIX)
        dest->Add(char16_t((value / power) % WORD_VALUE_RADIX + WORD_VALUE_BASE + WORD_BIT_MORE));
    dest->Add(char16_t(value % WORD_VALUE_RADIX + WORD_VALUE_BASE));
}

void TextWriteNumber(TArray<char16_t>* dest, uint32_t value) {
    // Ten digits hold the largest 32-bit value, 4294967295. They are stored lowest first, and the
    // do loop yields a digit even for 0, which becomes "0[plur]".
    char16_t digits[10];
    uint32_t count = 0;
    uint32_t v     = value;
    do {
        digits[count++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    for (uint32_t i = count; i-- > 0;) {
        dest->Add(digits[i]);
        // i counts the digits still to come, so a separator follows whenever a multiple of three
        // remains, but not after the last: 1000 gives "1[sep]000[plur]".
        if (i && i % 3 == 0)
            dest->Add(u"[sep]", 5);
    }
    if (value == 1)
        dest->Add(u"[sing]", 6);
    else
        dest->Add(u"[plur]", 6);
}

void TextLogWords(const char16_t* start, const char16_t* term) {
    TArray<char16_t> line;
    uint32_t         inLine = 0;
    for (const char16_t* p = start; p < term; ++p) {
        AppendHexLine(&line, *p);
        // Flushes a full line or the last partial one: ten words give lines of eight and two. An
        // empty range logs nothing.
        if (++inLine == DUMP_WORDS_PER_LINE || p + 1 == term) {
            line.Add(u'\0');
            LogMsgW(LOG_ERROR, u"%s", line.Ptr());
            line.SetCount(0);
            inLine = 0;
        }
    }
}

// Registers the range for the dump. Both pointers must be non-null, since TextParserLeave asserts
// on them, and a second entry without a leave asserts here.
void TextParserEnter(const char16_t* start, const char16_t* term) {
    TextContext* context = TextGetContext();
    ASSERTMSG(!context->parserDebugDataStart, "!context->parserDebugDataStart");
    ASSERTMSG(!context->parserDebugDataTerm, "!context->parserDebugDataTerm");
    context->parserDebugDataStart = start;
    context->parserDebugDataTerm  = term;
}

void TextParserLeave() {
    TextContext* context = TextGetContext();
    ASSERTMSG(context->parserDebugDataStart, "context->parserDebugDataStart");
    ASSERTMSG(context->parserDebugDataTerm, "context->parserDebugDataTerm");
    context->parserDebugDataStart = nullptr;
    context->parserDebugDataTerm  = nullptr;
}

void TextParserDump() {
    TextContext* context = TextGetContext();
    // Outside a pass, or for an empty range, this part is skipped, so the dump can be called at
    // any point.
    if (context->parserDebugDataStart && context->parserDebugDataTerm > context->parserDebugDataStart) {
        LogMsg(LOG_ERROR, "Text parser data string:");
        TextLogWords(context->parserDebugDataStart, context->parserDebugDataTerm);
        LogMsg(LOG_ERROR, "");
    }
    if (context->substituteText) {
        LogMsg(LOG_ERROR, "Text parser substitute string %u:", context->substituteId);
        const char16_t* text = context->substituteText;
        TextLogWords(text, text + StrLen(text));
        LogMsg(LOG_ERROR, "");
    }
}
