/*
 * Keeps settings as sections, keys and numbered values, read from text of the form "[section]" and
 * "key=a,b". Added files and texts are only queued; the first lookup, change, enumeration or save
 * runs Prepare, which parses them in the order they came, so later texts override earlier ones
 * index by index. Names are compared without regard to case, and the stored strings belong to the
 * profile. Saving writes the whole tree back as UTF-16 text that the same parser reads.
 * Enumerators hold their own reference to the profile and walk its hash tables directly.
 */
#include "Base/Rtl/Profile.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t PROFILE_ACCESS_KEY = HandleKey("prof");
constexpr uint32_t PROFILE_MAX_SLOTS  = 1 << 16;
constexpr char16_t UNICODE_MARK       = 0xFEFF;

// Owns its name and every value string. The position in values is the index that callers pass.
struct ProfKey {
    char16_t*           name;
    TArray<char16_t*>   values{64};  // an index never set holds null
    THashLink           link;
    bool operator==(const THashKeyStrI& key) const { return !StrCmpI(name, key.m_str); }
};

// Owns its name and its keys. The name keeps the spelling it was first stored with, since later
// finds ignore case.
struct ProfSection {
    char16_t*                    name;
    THash<ProfKey, THashKeyStrI> keys{offsetof(ProfKey, link), PROFILE_MAX_SLOTS, 8};
    THashLink                    link;
    bool operator==(const THashKeyStrI& key) const { return !StrCmpI(name, key.m_str); }
};

// Parsed settings, and the texts still waiting for Prepare. Until that runs, sections does not
// show what was added last.
struct ProfileObject : HandleObject {
    THash<ProfSection, THashKeyStrI> sections{offsetof(ProfSection, link), PROFILE_MAX_SLOTS, 8};
    TArray<TArray<char16_t>>         pendingTexts{64};  // each begins with its mark, if valid

    ~ProfileObject() override;
};

void FreeKey(ProfKey* key) {
    for (char16_t* value : key->values)
        MemFree(value);
    MemFree(key->name);
    delete key;
}

void FreeSection(ProfSection* section) {
    // Each key leaves the table before it is freed, so the table never links to freed memory and
    // Head moves on by itself.
    while (ProfKey* key = section->keys.Head()) {
        section->keys.HashRemove(key);
        FreeKey(key);
    }
    MemFree(section->name);
    delete section;
}

ProfileObject::~ProfileObject() {
    while (ProfSection* section = sections.Head()) {
        sections.HashRemove(section);
        FreeSection(section);
    }
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// ---------------------------------------------------------------- storing

ProfSection* FindSection(ProfileObject* p, const char16_t name[]) {
    return p->sections.HashFind(THashKeyStrI{name});
}

// Accepts a missing section, so the result of FindSection can be passed on without a check.
ProfKey* FindKey(ProfSection* section, const char16_t name[]) {
    return section ? section->keys.HashFind(THashKeyStrI{name}) : nullptr;
}

ProfSection* AddSection(ProfileObject* p, const char16_t name[]) {
    ProfSection* section = FindSection(p, name);
    if (!section) {
        section       = new ProfSection;
        // Takes a copy, because the parser reuses its name buffer for the next section.
        section->name = StrDup(name);
        p->sections.HashAdd(section, THashKeyStrI{name});
    }
    return section;
}

// Finds or creates the section and key; with a value, replaces only that index.
void StoreValue(ProfileObject* p, const char16_t sectionName[], const char16_t keyName[],
                const char16_t value[], uint32_t index) {
    // Section and key are created even when value is null. That is how RegisterKey records a key
    // that has no values.
    ProfSection* section = AddSection(p, sectionName);
    ProfKey*     key     = FindKey(section, keyName);
    if (!key) {
        key       = new ProfKey;
        key->name = StrDup(keyName);
        section->keys.HashAdd(key, THashKeyStrI{keyName});
    }
    if (!value)
        return;
    // Storing index 2 in a new key gives three entries, the first two null.
    while (key->values.Count() <= index)
        key->values.Add(nullptr);
    // The old string goes away here, so a pointer that ProfileGetString returned for this index
    // must not be used afterwards.
    MemFree(key->values[index]);
    key->values[index] = StrDup(value);
}

// ---------------------------------------------------------------- parsing

enum class ParseState { LineStart, Comment, Section, Key, Values };

// What the parser carries from one character to the next. Before the first header sectionName is
// empty, so keys found there go into a section with an empty name.
struct Parser {
    ProfileObject*   p;
    TArray<char16_t> sectionName;
    TArray<char16_t> keyName;
    TArray<char16_t> value;
    uint32_t         kept  = 0;  // characters of value that trimming must keep (quoted)
    uint32_t         index = 0;
    bool             quoted = false;
};

// Puts a 0 just behind the text without counting it, so the array can be read as a string and
// still be appended to. The pointer holds only until the array changes again.
const char16_t* Terminated(TArray<char16_t>* text) {
    text->Add(0);
    text->SetCount(text->Count() - 1);
    return text->Ptr();
}

// The first kept characters stay even if they are spaces. For a quoted "a " followed by two more
// spaces, kept is 2, so the inner space survives and the outer ones go.
void TrimTrailing(TArray<char16_t>* text, uint32_t kept) {
    uint32_t n = text->Count();
    while (n > kept && IsSpace((*text)[n - 1]))
        --n;
    text->SetCount(n);
}

// Trims the name in place, so the values stored afterwards use the same trimmed name. A key that
// exists already keeps its old values: after "a=1,2,3" a later "a=9" leaves 9, 2 and 3.
void RegisterKey(Parser* ps) {
    TrimTrailing(&ps->keyName, 0);
    StoreValue(ps->p, Terminated(&ps->sectionName), Terminated(&ps->keyName), nullptr, 0);
}

// A value ended by ',' is stored even when empty; one ended by the line is not.
void FinishValue(Parser* ps, bool storeEmpty) {
    TrimTrailing(&ps->value, ps->kept);
    if (storeEmpty || ps->value.Count())
        StoreValue(ps->p, Terminated(&ps->sectionName), Terminated(&ps->keyName),
                   Terminated(&ps->value), ps->index);
    // Clears value and kept together; a leftover kept would protect spaces of the next value from
    // trimming.
    ps->value.SetCount(0);
    ps->kept = 0;
}

void ParseText(ProfileObject* p, const char16_t text[], uint32_t chars) {
    if (!chars)
        return;
    // The mark is required in front. Without it the whole text is logged and skipped, and the
    // other queued texts are still parsed.
    if (text[0] != UNICODE_MARK) {
        LogMsg(LOG_ERROR, "Profile: Invalid unicode file");
        return;
    }
    Parser     ps{p, TArray<char16_t>(), TArray<char16_t>(), TArray<char16_t>()};
    ParseState state = ParseState::LineStart;
    for (uint32_t i = 1; i < chars; ++i) {
        char16_t c            = text[i];
        // A semicolon opens a comment only at the start of the text or after white space: "a=b;c"
        // has the value "b;c", while "a=b ;c" has the value "b".
        bool     startsComment = c == u';' && (i == 1 || IsSpace(text[i - 1]));
        switch (state) {
        case ParseState::LineStart:
            if (IsSpace(c))
                break;
            if (startsComment) {
                state = ParseState::Comment;
            } else if (c == u'[') {
                ps.sectionName.SetCount(0);
                // A line that begins with "=" sets values of a key whose name is empty.
                state = ParseState::Section;
            } else if (c == u'=') {
                ps.keyName.SetCount(0);
                RegisterKey(&ps);
                ps.index = 0;
                state    = ParseState::Values;
            } else {
                ps.keyName.SetCount(0);
                ps.keyName.Add(c);
                state = ParseState::Key;
            }
            break;
        case ParseState::Comment:
            if (IsLineEnd(c))
                state = ParseState::LineStart;
            break;
        case ParseState::Section:
            // The end of the line closes a header as well as "]" does. The section is created at
            // once, so it exists even if no key follows.
            if (c == u']' || IsLineEnd(c)) {
                AddSection(p, Terminated(&ps.sectionName));
                state = ParseState::LineStart;
            } else {
                ps.sectionName.Add(c);
            }
            break;
        case ParseState::Key:
            if (c == u'=') {
                RegisterKey(&ps);
                ps.index = 0;
                state    = ParseState::Values;
            } else if (IsLineEnd(c) || startsComment) {
                // A name without "=" is still recorded, as a key with no values.
                RegisterKey(&ps);
                state = IsLineEnd(c) ? ParseState::LineStart : ParseState::Comment;
            } else {
                ps.keyName.Add(c);
            }
            break;
        case ParseState::Values:
            // Inside quotes commas, semicolons and line ends are plain text, so a value may span
            // lines. Only "\r" is dropped, which turns a line break of "\r\n" into "\n".
            if (ps.quoted) {
                if (c == u'"') {
                    ps.quoted = false;
                } else if (c != u'\r') {
                    ps.value.Add(c);
                    // Each quoted character moves the limit along, so trimming cannot reach into
                    // the quoted text.
                    ps.kept = ps.value.Count();
                }
            } else if (c == u'"') {
                ps.quoted = true;
                // Protects what stands before the quote too: in a "b" the space between the two
                // belongs to the value.
                ps.kept   = ps.value.Count();
            } else if (c == u',') {
                // "a=1,,3" stores "1", an empty string and "3" at 0, 1 and 2. "a=1," stores one
                // value, since the empty rest of the line is not kept.
                FinishValue(&ps, true);
                ++ps.index;
            } else if (IsLineEnd(c) || startsComment) {
                FinishValue(&ps, false);
                state = IsLineEnd(c) ? ParseState::LineStart : ParseState::Comment;
            } else if (!IsSpace(c) || ps.value.Count() || ps.kept) {
                ps.value.Add(c);
            }
            break;
        }
    }
    // Text may end without a line end, so a key or value still open is stored here.
    if (state == ParseState::Key)
        RegisterKey(&ps);
    else if (state == ParseState::Values)
        FinishValue(&ps, false);
}

// ---------------------------------------------------------------- text

// Makes UTF-16 text with its mark from the bytes of a file, as a text file is
// read: UTF-16 of either byte order by its mark, otherwise the system code page.
TArray<char16_t> DecodeText(const uint8_t* data, size_t bytes) {
    TArray<char16_t> text(64);
    if (!bytes)
        return text;
    // The mark is read byte by byte, so the result does not depend on the byte order of the
    // machine: FF FE means low byte first.
    bool little = bytes >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    bool big    = bytes >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (little || big) {
        // An odd last byte is dropped. The mark itself is decoded along with the rest and becomes
        // text[0], where ParseText looks for it.
        uint32_t chars = uint32_t(bytes / 2);
        text.SetCount(chars);
        for (uint32_t i = 0; i < chars; ++i) {
            const uint8_t* unit = data + 2 * i;
            text[i] = little ? char16_t(unit[0] | unit[1] << 8) : char16_t(unit[0] << 8 | unit[1]);
        }
        return text;
    }
    TArray<char> narrow;
    narrow.Add(reinterpret_cast<const char*>(data), uint32_t(bytes));
    narrow.Add(0);
    // Room for the mark, one UTF-16 unit for each byte and the terminator.
    text.SetCount(uint32_t(bytes) + 2);
    text[0]        = UNICODE_MARK;
    unsigned chars = StrToWide(text.Ptr() + 1, narrow.Ptr(), uint32_t(bytes) + 1);
    // A UTF-8 file may carry the mark already.
    uint32_t skip = chars && text[1] == UNICODE_MARK ? 1 : 0;
    // A second mark would not count as white space, so ParseText would read it as the first
    // character of a key name and miss a header on the first line.
    if (skip)
        memmove(text.Ptr() + 1, text.Ptr() + 2, chars * sizeof(char16_t));
    text.SetCount(1 + chars - skip);
    return text;
}

// Gives the object without parsing what is queued. Code that reads sections must go through
// Prepare first.
ProfileObject* GetProfile(HProfile profile) {
    ASSERT(profile);
    return static_cast<ProfileObject*>(HandleGetObject(HandleRecOf(profile), PROFILE_ACCESS_KEY));
}

// Parses the pending texts in the order they were added.
ProfileObject* Prepare(HProfile profile) {
    ProfileObject* p = GetProfile(profile);
    for (TArray<char16_t>& text : p->pendingTexts)
        ParseText(p, text.Ptr(), text.Count());
    // Emptied after parsing so that each text is applied once; a second pass would undo values set
    // in the meantime.
    p->pendingTexts.SetCount(0);
    return p;
}

const char16_t* FindValue(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                          uint32_t index) {
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ProfileObject* p   = Prepare(profile);
    ProfKey*       key = FindKey(FindSection(p, sectionStr), keyStr);
    if (!key || index >= key->values.Count())
        return nullptr;
    const char16_t* value = key->values[index];
    // An empty value is reported like a missing one, so callers fall back to their default,
    // although ProfileGetValueCount still counts it.
    return value && value[0] ? value : nullptr;
}

// ---------------------------------------------------------------- numbers

// C's strtol and strtoul with base 0, for a 32-bit long: saturating on
// overflow (strtoul negates the magnitude, as C does).
struct ParsedInt {
    bool     negative;
    bool     overflow;
    uint64_t magnitude;  // clipped to 2^32
};

// Anything that is no digit gives 36, more than any base used here, so the digit loop also ends at
// the terminator.
unsigned DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 36;
}

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Returns the first character not used, or text itself when there were no digits, which
// CheckConversion takes as failure.
const char16_t* ParseInteger(const char16_t text[], ParsedInt* out) {
    const char16_t* s = text;
    while (IsCSpace(*s))
        ++s;
    *out = {false, false, 0};
    if (*s == u'+' || *s == u'-')
        out->negative = *s++ == u'-';
    unsigned base = 10;
    // The prefix counts only with a hex digit behind it; in "0xg" just the "0" is read. A leading
    // 0 otherwise means octal, so "017" is 15, and "08" gives 0 and stops at the 8.
    if (s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') && DigitValue(s[2]) < 16) {
        base = 16;
        s += 2;
    } else if (s[0] == u'0') {
        base = 8;
    }
    const char16_t* digits = s;
    for (; DigitValue(*s) < base; ++s) {
        out->magnitude = out->magnitude * base + DigitValue(*s);
        // Clipping keeps the next multiplication far inside 64 bits however long the number is.
        // Further digits push the value over the limit again, so it stays at 2^32.
        if (out->magnitude > 0xFFFFFFFFull) {
            out->overflow  = true;
            out->magnitude = 0x100000000ull;
        }
    }
    return s == digits ? text : s;
}

const char16_t* ParseFloat(const char16_t text[], double* out) {
    const char16_t* s = text;
    while (IsCSpace(*s))
        ++s;
    char     ascii[512];
    unsigned n = 0;
    // from_chars reads char, so the number is copied as ASCII first. The copy ends at a space, the
    // terminator, a character outside printable ASCII or after 511 characters.
    while (n + 1 < sizeof(ascii) && s[n] > 0x20 && s[n] < 0x7F)
        ascii[n] = char(s[n]), ++n;
    const char* begin = ascii;
    const char* end   = ascii + n;
    bool negative     = false;
    if (begin < end && (*begin == '+' || *begin == '-'))
        negative = *begin++ == '-';
    auto format = std::chars_format::general;
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        // from_chars expects hex digits without their prefix, so the prefix is skipped here.
        format = std::chars_format::hex;
        begin += 2;
    }
    // from_chars takes no sign of its own: a second sign is not a number.
    if (begin < end && (*begin == '+' || *begin == '-'))
        return text;
    double value  = 0;
    auto   result = std::from_chars(begin, end, value, format);
    // Hex digits missing after "0x" still leave the number 0, as in ParseInteger: for "0xg" begin
    // is at 2, so the end returned is 1, at the "x".
    if (result.ptr == begin)
        return format == std::chars_format::hex ? (*out = 0, s + (begin - ascii) - 1) : text;
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives HUGE_VAL and underflow 0, as C does: decide by the
        // magnitude the text spells.
        std::string_view spelled(begin, size_t(result.ptr - begin));
        size_t           e = spelled.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
        // A minus after the exponent letter means the number was too small: "1e-999" gives 0 and
        // "1e999" gives HUGE_VAL.
        bool tiny = e != std::string_view::npos && e + 1 < spelled.size() && spelled[e + 1] == '-';
        value     = tiny ? 0 : HUGE_VAL;
    }
    *out = negative ? -value : value;
    // The copy holds one char for each UTF-16 unit, so an offset in ascii is the same offset in s.
    return s + (result.ptr - ascii);
}

// Logs and tells whether the conversion took anything.
bool CheckConversion(const char16_t sectionStr[], const char16_t keyStr[], const char16_t value[],
                     const char16_t* end, const char typeName[]) {
    if (end == value) {
        LogMsg(LOG_ERROR, "The profile string [%S]:%S:'%S' is not a valid %s.", sectionStr, keyStr,
               value, typeName);
        return false;
    }
    // Extra characters are only logged and the number is still used: "12abc" reads as 12.
    while (IsCSpace(*end))
        ++end;
    if (*end)
        LogMsg(LOG_PERF, "The profile string [%S]:%S:'%S' contains trailing non-whitespace characters.",
               sectionStr, keyStr, value);
    return true;
}

// ---------------------------------------------------------------- saving

void Append(TArray<char16_t>* out, const char16_t text[]) { out->Add(text, StrLen(text)); }

// Values that would not read back as they stand are written in quotes. Quote
// marks themselves cannot be stored, and an unmatched one would swallow the
// rest of the file, so they are left out.
void AppendValue(TArray<char16_t>* out, const char16_t value[]) {
    uint32_t chars = StrLen(value);
    // The parser trims bare spaces at both ends, so such a value needs quotes to come back
    // unchanged.
    bool     quote = chars && (IsSpace(value[0]) || IsSpace(value[chars - 1]));
    for (uint32_t i = 0; i < chars && !quote; ++i)
        quote = value[i] == u',' || value[i] == u';' || IsLineEnd(value[i]);
    if (quote)
        out->Add(u'"');
    for (uint32_t i = 0; i < chars; ++i)
        if (value[i] != u'"')
            out->Add(value[i]);
    if (quote)
        out->Add(u'"');
}

// Writes the form that ParseText reads, mark first. A key without values becomes "name=", which
// reads back as a key with no values.
void BuildText(ProfileObject* p, TArray<char16_t>* out) {
    out->Add(UNICODE_MARK);
    for (ProfSection* section = p->sections.Head(); section; section = p->sections.Next(section)) {
        out->Add(u'[');
        Append(out, section->name);
        Append(out, u"]\r\n");
        for (ProfKey* key = section->keys.Head(); key; key = section->keys.Next(key)) {
            Append(out, key->name);
            out->Add(u'=');
            for (uint32_t i = 0; i < key->values.Count(); ++i) {
                if (i)
                    out->Add(u',');
                // An index never set leaves nothing between its commas. It reads back as an empty
                // string, which FindValue treats the same as null.
                if (key->values[i])
                    AppendValue(out, key->values[i]);
            }
            Append(out, u"\r\n");
        }
        Append(out, u"\r\n");
    }
}

// ---------------------------------------------------------------- enumerators

struct ProfEnumObject : HandleObject {
    HandleRec*   profileRef;  // keeps the profile alive
    ProfSection* nextSection = nullptr;
    ProfKey*     nextKey     = nullptr;
    ProfSection* keysOf      = nullptr;
    ~ProfEnumObject() override { HandleClose(profileRef); }
};

constexpr uint32_t PROF_ENUM_ACCESS_KEY = HandleKey("pren");

ProfEnumObject* GetEnum(HandleRec* rec) {
    ASSERT(rec);
    return static_cast<ProfEnumObject*>(HandleGetObject(rec, PROF_ENUM_ACCESS_KEY));
}

// An enumerator holding its own reference to the parsed profile.
ProfEnumObject* NewEnum(HProfile profile) {
    // Parses what is queued before the first element is taken, so the walk covers all texts added
    // so far.
    Prepare(profile);
    ProfEnumObject* e = new ProfEnumObject;
    e->profileRef     = HandleDuplicate(HandleRecOf(profile));
    return e;
}

}  // namespace

HProfile ProfileCreate() {
    return reinterpret_cast<HProfile>(
        HandleCreate(new ProfileObject, "HProfile", PROFILE_ACCESS_KEY, nullptr, nullptr));
}

void ProfileClose(HProfile profile) { HandleClose(HandleRecOf(profile)); }

// Returns false only when the file cannot be opened. Bad contents show up later, as a log entry
// when Prepare parses the copy.
bool ProfileAddFile(HProfile profile, const char16_t path[]) {
    ProfileObject* p    = GetProfile(profile);
    HFile          file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t         bytes;
    const char16_t*  text  = FileLockText(file, &bytes);
    uint32_t         chars = bytes / uint32_t(sizeof(char16_t));
    TArray<char16_t> copy(64);
    // A UTF-8 file may carry the mark already; it converts to a second one.
    uint32_t skip = chars >= 2 && text[1] == UNICODE_MARK ? 1 : 0;
    // The first character is copied unchecked, as ParseText tests it for the mark. An empty file
    // queues an empty text, which is ignored.
    if (chars)
        copy.Add(text[0]);
    if (chars > 1 + skip)
        copy.Add(text + 1 + skip, chars - 1 - skip);
    // The text is copied before the unlock below, because the locked pointer belongs to the file.
    p->pendingTexts.Add(std::move(copy));
    FileUnlock(file, text);
    HandleClose(HandleRecOf(file));
    return true;
}

void ProfileAddText(HProfile profile, const void* data, size_t bytes) {
    GetProfile(profile)->pendingTexts.Add(DecodeText(static_cast<const uint8_t*>(data), bytes));
}

// The result points into the profile or is defaultStr itself; nothing is copied for the caller. It
// goes stale when the same index is stored again, also by a text added later, or when the profile
// is gone.
const char16_t* ProfileGetString(HProfile profile, const char16_t sectionStr[],
                                 const char16_t keyStr[], const char16_t defaultStr[],
                                 uint32_t index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    return value ? value : defaultStr;
}

int32_t ProfileGetInt(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                      int32_t defaultValue, uint32_t index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    if (!value)
        return defaultValue;
    ParsedInt n;
    if (!CheckConversion(sectionStr, keyStr, value, ParseInteger(value, &n), "integer"))
        return defaultValue;
    // The negative range reaches one further than the positive: "-2147483648" is exact, anything
    // below it gives INT32_MIN, and "3000000000" gives INT32_MAX.
    if (n.negative)
        return n.magnitude > 0x80000000ull ? INT32_MIN : int32_t(-int64_t(n.magnitude));
    return n.magnitude > 0x7FFFFFFFull ? INT32_MAX : int32_t(n.magnitude);
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t sectionStr[],
                            const char16_t keyStr[], uint32_t defaultValue, uint32_t index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    if (!value)
        return defaultValue;
    ParsedInt n;
    if (!CheckConversion(sectionStr, keyStr, value, ParseInteger(value, &n), "unsigned integer"))
        return defaultValue;
    // Overflow is tested before the sign, so a number that is too large gives UINT32_MAX with or
    // without a minus. "-1" fits and wraps to 4294967295.
    if (n.overflow)
        return UINT32_MAX;
    uint32_t magnitude = uint32_t(n.magnitude);
    return n.negative ? 0u - magnitude : magnitude;
}

float ProfileGetFloat(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                      float defaultValue, uint32_t index) {
    const char16_t* value = FindValue(profile, sectionStr, keyStr, index);
    if (!value)
        return defaultValue;
    double number = 0;
    if (!CheckConversion(sectionStr, keyStr, value, ParseFloat(value, &number), "float"))
        return defaultValue;
    return float(number);
}

uint32_t ProfileGetValueCount(HProfile profile, const char16_t sectionStr[],
                              const char16_t keyStr[]) {
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ProfKey* key = FindKey(FindSection(Prepare(profile), sectionStr), keyStr);
    // Counts up to the highest index stored, including entries that are empty or were never set. A
    // missing section or key gives 0.
    return key ? key->values.Count() : 0;
}

void ProfileSetString(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                      const char16_t valueStr[], uint32_t index) {
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ASSERT(valueStr);
    // Queued texts are parsed first; otherwise one of them could overwrite the new value at the
    // next lookup.
    StoreValue(Prepare(profile), sectionStr, keyStr, valueStr, index);
}

void ProfileSetUnsigned(HProfile profile, const char16_t sectionStr[], const char16_t keyStr[],
                        uint32_t number, uint32_t index) {
    // The largest value, 4294967295, takes ten digits and a terminator.
    char16_t text[16];
    StrPrintf(text, 16, u"%u", number);
    ProfileSetString(profile, sectionStr, keyStr, text, index);
}

bool ProfileSave(HProfile profile, const char16_t path[]) {
    ASSERT(path);
    TArray<char16_t> text(4096);
    BuildText(Prepare(profile), &text);
    TArray<uint8_t> bytes(4096);
    bytes.SetCount(text.Count() * 2);
    for (uint32_t i = 0; i < text.Count(); ++i) {
        // Low byte first on any machine, so the mark becomes FF FE and DecodeText recognises the
        // file.
        bytes[2 * i]     = uint8_t(text[i]);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    if (!ExtractArchiveFileId(path, nullptr))
        return OsFileWriteAll(path, bytes.Ptr(), bytes.Count());
    // An archive file goes through the file layer, whose commit order keeps
    // the old or the new contents after a crash.
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(HandleRecOf(file));
    return true;
}

HProfSectionEnum ProfSectionEnumCreate(HProfile profile) {
    ProfEnumObject* e = NewEnum(profile);
    // NewEnum has already parsed the queue, so the plain object is enough here.
    e->nextSection    = GetProfile(profile)->sections.Head();
    return reinterpret_cast<HProfSectionEnum>(
        HandleCreate(e, "HProfSectionEnum", PROF_ENUM_ACCESS_KEY, nullptr, nullptr));
}

const char16_t* ProfSectionEnumNext(HProfSectionEnum enumerator) {
    ProfEnumObject* e       = GetEnum(HandleRecOf(enumerator));
    ProfSection*    section = e->nextSection;
    if (!section)
        return nullptr;
    // Moves on before returning. The name belongs to the profile and stays valid while that lives,
    // since sections are removed only when it is destroyed.
    e->nextSection = GetProfile(reinterpret_cast<HProfile>(e->profileRef))->sections.Next(section);
    return section->name;
}

void ProfSectionEnumClose(HProfSectionEnum enumerator) { HandleClose(HandleRecOf(enumerator)); }

HProfKeyEnum ProfKeyEnumCreate(HProfile profile, const char16_t sectionStr[]) {
    ASSERT(sectionStr);
    ProfEnumObject* e = NewEnum(profile);
    // An unknown section does not fail: the enumerator is created all the same and its first Next
    // returns null.
    e->keysOf         = FindSection(GetProfile(profile), sectionStr);
    e->nextKey        = e->keysOf ? e->keysOf->keys.Head() : nullptr;
    return reinterpret_cast<HProfKeyEnum>(
        HandleCreate(e, "HProfKeyEnum", PROF_ENUM_ACCESS_KEY, nullptr, nullptr));
}

const char16_t* ProfKeyEnumNext(HProfKeyEnum enumerator) {
    ProfEnumObject* e   = GetEnum(HandleRecOf(enumerator));
    ProfKey*        key = e->nextKey;
    if (!key)
        return nullptr;
    // keysOf is set whenever nextKey is, so it needs no check of its own here.
    e->nextKey = e->keysOf->keys.Next(key);
    return key->name;
}

void ProfKeyEnumClose(HProfKeyEnum enumerator) { HandleClose(HandleRecOf(enumerator)); }
