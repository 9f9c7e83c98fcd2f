/*
 * Parses a command line against a table of argument definitions and keeps the resulting values
 * behind a handle, to be fetched by id. CmdParse cuts the text into tokens; each becomes the value
 * of an option still waiting for one, a group of options, the name of a response file, or a
 * positional argument. A response file's text goes through the same token loop with the same
 * ParseState, so its arguments act as if written in place of its name. Errors go to the caller's
 * callback; some end the parse, while others are only reported.
 */
#include "Base/Rtl/Cmd.h"

#include "Base/Os/OsCmd.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t CMD_ACCESS_KEY = HandleKey("cmd");
constexpr char16_t UNICODE_BOM = 0xFEFF;
constexpr unsigned NO_ENTRY = ~0u;

const char16_t TOKEN_SEPARATORS[] = u" \"\t\r\n\x1A";
const char16_t OPTION_SEPARATORS[] = u"-/=:+";

// The name is the caller's pointer from the definition, not a copy, so it must outlive the parser.
// For a string, value.str points either to owned or to a literal empty string.
struct CmdEntry {
    uint32_t        flags;
    const char16_t* name;
    uint32_t        id;
    CmdValue        value;
    char16_t*       owned;  // the string value's copy
    unsigned        nameChars;
    bool            seen;
};

struct CmdParser : HandleObject {
    CmdEntry* entries = nullptr;
    unsigned  count = 0;
    unsigned* byId = nullptr;  // id -> entry for ids below idSlots
    unsigned  idSlots = 0;
    unsigned* positional = nullptr;  // required ones first, then optional
    unsigned  positionalCount = 0;
    unsigned  requiredCount = 0;

    ~CmdParser() override {
        for (unsigned i = 0; i < count; ++i)
            MemFree(entries[i].owned);
        MemFree(entries);
        MemFree(byId);
        MemFree(positional);
    }
};

// Lives for one CmdParse call and is shared by nested response files. An option that ends a file
// without its value therefore takes the next token after the file's name.
struct ParseState {
    CmdParser*   parser;
    CmdEntry*    pending;  // an option waiting for its value in the next token
    unsigned     positionalTaken;
    unsigned     fileDepth;
    CmdExtraProc extraProc;
    CmdErrorProc errorProc;
    void*        param;
};

uint32_t TypeOf(const CmdEntry& e) { return e.flags & CMD_TYPE_MASK; }
bool IsNamed(uint32_t flags) { return (flags & CMD_POS_MASK) == CMD_POS_NAMED; }
bool IsRequired(uint32_t flags) { return (flags & CMD_POS_MASK) == CMD_POS_REQUIRED; }

bool IsOneOf(char16_t ch, const char16_t set[]) {
    for (; *set; ++set)
        if (*set == ch)
            return true;
    return false;
}

char16_t FoldAZ(char16_t ch) { return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch; }

void Report(ParseState* state, CmdError kind, const char16_t text[], const char16_t text2[]) {
    // Reporting does not stop anything by itself; the caller's return value decides. An invalid
    // value is reported and parsing goes on.
    if (!state->errorProc)
        return;
    char16_t message[512];
    switch (kind) {
        case CMD_ERROR_INVALID_ARGUMENT: StrPrintf(message, 512, u"Invalid argument: %s", text); break;
        case CMD_ERROR_INVALID_FILE:     StrPrintf(message, 512, u"Invalid file: %s", text); break;
        case CMD_ERROR_INVALID_VALUE:    StrPrintf(message, 512, u"Argument %s invalid value: %s", text, text2); break;
        case CMD_ERROR_TOO_FEW:          StrPrintf(message, 512, u"Too few arguments"); break;
        case CMD_ERROR_TOO_MANY:         StrPrintf(message, 512, u"Too many arguments: %s", text); break;
    }
    state->errorProc(message, kind, text, text2, state->param);
}

// ---- values ----------------------------------------------------------------

void ResetValue(CmdEntry* e) {
    MemFree(e->owned);
    e->owned = nullptr;
    switch (TypeOf(*e)) {
        case CMD_TYPE_FLAG:   e->value.flag = (e->flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0; break;
        case CMD_TYPE_STRING: e->value.str = u""; break;
        default:              e->value.u = 0; break;
    }
}

// text null or empty: a flag present without a sign; other types take the empty text.
void SetValue(ParseState* state, CmdEntry* e, const char16_t text[]) {
    e->seen = true;
    const char16_t* end = nullptr;
    uint32_t argType = TypeOf(*e);
    switch (argType) {
        // Without a sign a flag moves away from its default, so naming one that is on by default
        // turns it off. "+" and "-" set it outright whatever the default, and other text is
        // reported and leaves the value as it was.
        case CMD_TYPE_FLAG:
            if (!text || !text[0])
                e->value.flag = (e->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
            else if (text[0] == u'+' && !text[1])
                e->value.flag = 1;
            else if (text[0] == u'-' && !text[1])
                e->value.flag = 0;
            else
                Report(state, CMD_ERROR_INVALID_VALUE, e->name, text);
            return;

        case CMD_TYPE_FLOAT: {
            // The float reader takes 8-bit text; a value that does not narrow
            // cleanly is invalid anyway.
            char narrow[256];
            unsigned i = 0;
            // Stops at 255 characters to leave room for the terminator. If text remains at that
            // point, the check below reports the value as invalid.
            for (; text && text[i] && i + 1 < sizeof(narrow); ++i)
                narrow[i] = text[i] < 0x80 ? char(text[i]) : '?';
            narrow[i] = 0;
            const char* narrowEnd = nullptr;
            e->value.f = StrToFloat(narrow, &narrowEnd);
            if (*narrowEnd || (text && text[i]))
                Report(state, CMD_ERROR_INVALID_VALUE, e->name, text);
            return;
        }

        case CMD_TYPE_INT:
            // The number is stored before the check, so a value with trailing characters is
            // reported but still replaces the old one.
            e->value.i = StrToInt(text ? text : u"", &end, 0);
            if (*end)
                Report(state, CMD_ERROR_INVALID_VALUE, e->name, text);
            return;

        case CMD_TYPE_UNSIGNED:
            e->value.u = StrToUnsigned(text ? text : u"", &end, 0);
            if (*end)
                Report(state, CMD_ERROR_INVALID_VALUE, e->name, text);
            return;

        case CMD_TYPE_STRING:
            // An option given twice keeps its last value. Freeing the earlier copy invalidates any
            // string pointer that CmdGetValue returned for it.
            MemFree(e->owned);
            e->owned = StrDup(text ? text : u"");
            e->value.str = e->owned;
            return;

        default:
            NO_VALID_CASE(argType);
    }
}

// Sets a value from text that is not terminated where the value ends.
void SetValueN(ParseState* state, CmdEntry* e, const char16_t text[], unsigned chars) {
    char16_t* copy = static_cast<char16_t*>(MEMALLOC((chars + 1) * sizeof(char16_t), 0));
    MemCopy(copy, text, chars * sizeof(char16_t));
    copy[chars] = 0;
    // SetValue duplicates string values, so the temporary copy can be freed right after.
    SetValue(state, e, copy);
    MemFree(copy);
}

// ---- option names ----------------------------------------------------------

// Characters of text[0..chars) that begin with name (empty names never match).
bool NameMatches(const CmdEntry& e, const char16_t name[], unsigned nameChars, const char16_t text[],
                 unsigned chars) {
    // The whole name must be present in the text; an abbreviated option name does not match.
    if (!nameChars || nameChars > chars)
        return false;
    bool caseSensitive = (e.flags & CMD_FLAG_CASE_SENSITIVE) != 0;
    for (unsigned i = 0; i < nameChars; ++i) {
        char16_t a = name[i], b = text[i];
        if (caseSensitive ? a != b : FoldAZ(a) != FoldAZ(b))
            return false;
    }
    return true;
}

// The named entry whose name (less its first skip characters) begins text;
// the longest wins, the later of equal ones, and a name equal to the whole
// text at once. Only names that agree with prefix[0..skip) take part.
CmdEntry* MatchFrom(CmdParser* p, const char16_t text[], unsigned chars, const char16_t prefix[],
                    unsigned skip, unsigned* matched) {
    CmdEntry* best = nullptr;
    unsigned bestChars = 0;
    for (unsigned i = 0; i < p->count; ++i) {
        CmdEntry& e = p->entries[i];
        // A name no longer than the skipped prefix has nothing left to compare with the text.
        if (!IsNamed(e.flags) || e.nameChars <= skip)
            continue;
        // Each entry compares the prefix under its own case rule. With skip 0 the prefix may be
        // null, as MatchFirst passes it.
        if (skip && !NameMatches(e, e.name, skip, prefix, skip))
            continue;
        unsigned rest = e.nameChars - skip;
        if (!NameMatches(e, e.name + skip, rest, text, chars))
            continue;
        if (rest == chars) {
            *matched = rest;
            return &e;
        }
        // With "snd" and "sndasio" both defined, "sndasiowinmm" matches both, and the 7 characters
        // of "sndasio" win.
        if (rest >= bestChars) {
            best = &e;
            bestChars = rest;
        }
    }
    *matched = bestChars;
    return best;
}

CmdEntry* MatchFirst(CmdParser* p, const char16_t text[], unsigned chars, unsigned* matched) {
    return MatchFrom(p, text, chars, nullptr, 0, matched);
}

// A further flag in the same part: names sharing a longer prefix with the
// previous option are preferred ("-sndasiowinmm" reads as sndasio, sndwinmm).
CmdEntry* MatchFurther(CmdParser* p, const CmdEntry& prev, const char16_t text[], unsigned chars,
                       unsigned* matched) {
    // Tries the longest shared prefix first and ends with 0, where full names match. After
    // "sndasio" the text "winmm" fails for 7 down to 4 characters, then at 3 "snd" plus "winmm"
    // finds sndwinmm.
    for (unsigned k = prev.nameChars + 1; k-- > 0;) {
        CmdEntry* e = MatchFrom(p, text, chars, prev.name, k, matched);
        if (e)
            return e;
    }
    return nullptr;
}

// ---- tokens ----------------------------------------------------------------

bool ParseText(ParseState* state, const char16_t text[]);

bool TakePositional(ParseState* state, const char16_t token[]) {
    CmdParser* p = state->parser;
    // Slots are filled in the order of the positional list, so an optional argument defined before
    // a required one is still filled after it.
    if (state->positionalTaken < p->positionalCount) {
        SetValue(state, &p->entries[p->positional[state->positionalTaken++]], token);
        return true;
    }
    // Once the slots are used up the callback may accept the token by returning true; otherwise
    // the parse ends.
    if (state->extraProc && state->extraProc(token, state->param))
        return true;
    Report(state, CMD_ERROR_TOO_MANY, token, nullptr);
    return false;
}

void ReportPart(ParseState* state, const char16_t text[], unsigned chars) {
    char16_t part[260];
    // Leaves room for the terminator; a longer part is cut in the report.
    unsigned n = chars < 259 ? chars : 259;
    MemCopy(part, text, n * sizeof(char16_t));
    part[n] = 0;
    Report(state, CMD_ERROR_INVALID_ARGUMENT, part, nullptr);
}

// Handles a token that may hold several options. Each round of the outer loop takes one part, the
// text up to the next separator, and the inner loop works through the options run together in it.
// False ends the whole parse.
bool ParseOption(ParseState* state, const char16_t token[]) {
    CmdParser* p = state->parser;
    const char16_t* s = token + 1;
    for (;;) {
        // Repeated separators count as one, so "--name" reads like "-name", and a lone "-" is
        // accepted without effect.
        while (*s && IsOneOf(*s, OPTION_SEPARATORS))
            ++s;
        if (!*s)
            return true;
        const char16_t* partEnd = s;
        while (*partEnd && !IsOneOf(*partEnd, OPTION_SEPARATORS))
            ++partEnd;

        unsigned matched;
        CmdEntry* e = MatchFirst(p, s, unsigned(partEnd - s), &matched);
        if (!e) {
            ReportPart(state, s, unsigned(partEnd - s));
            // The token as a whole gets a second chance as a positional argument. Options already
            // set from its earlier parts keep their values.
            return TakePositional(state, token);
        }
        const char16_t* r = s + matched;
        for (;;) {
            // After '=' or ':' the rest of the token is the value, separators included:
            // "-path=a-b" gives "a-b".
            if (r == partEnd && (*partEnd == u'=' || *partEnd == u':')) {
                SetValue(state, e, partEnd + 1);
                return true;
            }
            // A value may be joined to the name, as in "-n5", and then ends at the next separator.
            // With nothing joined, the option waits for the next token.
            if (TypeOf(*e) != CMD_TYPE_FLAG) {
                if (r < partEnd)
                    SetValueN(state, e, r, unsigned(partEnd - r));
                else
                    state->pending = e;
                s = partEnd;
                break;
            }
            if (r < partEnd) {
                SetValue(state, e, nullptr);
                // The characters left after a flag must begin another option. A match covers at
                // least one character, so r advances each time and the loop ends.
                CmdEntry* next = MatchFurther(p, *e, r, unsigned(partEnd - r), &matched);
                if (!next) {
                    ReportPart(state, r, unsigned(partEnd - r));
                    return TakePositional(state, token);
                }
                e = next;
                r += matched;
                continue;
            }
            // The sign belongs to the flag before it, although '-' also separates parts. "-a-b"
            // thus gives a the sign "-" and then reads b, while "-a/b" sets both without a sign.
            if (*partEnd == u'+' || *partEnd == u'-') {
                SetValue(state, e, *partEnd == u'+' ? u"+" : u"-");
                s = partEnd + 1;
            } else {
                SetValue(state, e, nullptr);
                s = partEnd;
            }
            break;
        }
    }
}

bool ParseResponseFile(ParseState* state, const char16_t name[]) {
    // The limit also stops a file that names itself, directly or through another.
    if (state->fileDepth >= CMD_MAX_FILE_DEPTH) {
        Report(state, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file) {
        Report(state, CMD_ERROR_INVALID_FILE, name, nullptr);
        return false;
    }
    // The text is UTF-16 after its byte-order mark; a file without one is not a
    // response file, whatever its contents.
    uint32_t bytes = 0;
    const auto* data = static_cast<const uint8_t*>(FileLock(file, &bytes));
    size_t chars = bytes / 2;
    char16_t* text = static_cast<char16_t*>(MEMALLOC((chars + 1) * sizeof(char16_t), 0));
    // Joins the bytes low one first, whatever the machine's own order; an odd last byte is
    // dropped.
    for (size_t i = 0; i < chars; ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    text[chars] = 0;
    // The text has been copied, so the file is closed before parsing and does not stay open while
    // nested files are read.
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));

    bool result;
    if (!chars || text[0] != UNICODE_BOM) {
        Report(state, CMD_ERROR_INVALID_FILE, name, nullptr);
        result = false;
    } else {
        ++state->fileDepth;
        result = ParseText(state, text + 1);
        --state->fileDepth;
    }
    MemFree(text);
    return result;
}

bool ParseToken(ParseState* state, const char16_t token[]) {
    // Must come before the prefix checks, so that a waiting option can take a value such as "-5"
    // or "@name" from the next token.
    if (state->pending) {
        CmdEntry* e = state->pending;
        state->pending = nullptr;
        SetValue(state, e, token);
        return true;
    }
    if (token[0] == u'-' || token[0] == u'/')
        return ParseOption(state, token);
    if (token[0] == u'@')
        return ParseResponseFile(state, token + 1);
    return TakePositional(state, token);
}

bool ParseText(ParseState* state, const char16_t text[]) {
    // A token is never longer than the text it comes from.
    unsigned capacity = StrLen(text) + 1;
    // Each level needs its own buffer: while a response file is parsed, its name still points into
    // the token of the level above.
    char16_t* token = static_cast<char16_t*>(MEMALLOC(capacity * sizeof(char16_t), 0));
    bool result = true;
    const char16_t* cursor = text;
    while (StrToken(&cursor, TOKEN_SEPARATORS, token, capacity)) {
        if (!ParseToken(state, token)) {
            result = false;
            break;
        }
    }
    MemFree(token);
    return result;
}

CmdParser* ParserOf(HCmdParser handle) {
    CmdParser* p = static_cast<CmdParser*>(HandleGetObject(HandleRecOf(handle), CMD_ACCESS_KEY));
    ASSERT(p);
    return p;
}

}  // namespace

HCmdParser CmdParserCreate(const CmdArgDef defs[], unsigned count) {
    ASSERT(defs);
    CmdParser* p = new CmdParser;
    p->count = count;
    // The entries must start zeroed because ResetValue frees the owned pointer before setting it.
    // The extra byte keeps the size above zero when count is 0.
    p->entries = static_cast<CmdEntry*>(MEMALLOC(count * sizeof(CmdEntry) + 1, MEM_FLAG_ZERO));
    p->positional = static_cast<unsigned*>(MEMALLOC(count * sizeof(unsigned) + 1, 0));

    uint32_t maxId = 0;
    for (unsigned loop = 0; loop < count; ++loop) {
        bool flagged = IsNamed(defs[loop].flags);
        // Positional arguments are found by their place and must not carry a name.
        ASSERT(flagged || !defs[loop].name);
        CmdEntry& e = p->entries[loop];
        e.flags = defs[loop].flags;
        e.name = defs[loop].name;
        e.id = defs[loop].id;
        e.nameChars = e.name ? StrLen(e.name) : 0;
        uint32_t argType = TypeOf(e);
        if (argType > CMD_TYPE_UNSIGNED)
            NO_VALID_CASE(argType);
        ResetValue(&e);
        if (e.id > maxId)
            maxId = e.id;
    }
    // Two passes put the required arguments ahead of the optional ones, each group in definition
    // order. CmdParse can then compare how many were taken with requiredCount alone.
    for (unsigned loop = 0; loop < count; ++loop)
        if (IsRequired(defs[loop].flags))
            p->positional[p->positionalCount++] = loop;
    p->requiredCount = p->positionalCount;
    for (unsigned loop = 0; loop < count; ++loop)
        if (!IsNamed(defs[loop].flags) && !IsRequired(defs[loop].flags))
            p->positional[p->positionalCount++] = loop;

    // Added in 64 bits because an id of 0xFFFFFFFF would wrap to 0 slots.
    uint64_t slots = uint64_t(maxId) + 1;
    // Limits the table to twice the entry count, so that one large id does not enlarge it. Ids 1,
    // 2 and 500 give 6 slots, and 500 is found by the scan in CmdGetValue.
    p->idSlots = unsigned(slots < 2ull * count ? slots : 2ull * count);
    p->byId = static_cast<unsigned*>(MEMALLOC(p->idSlots * sizeof(unsigned) + 1, 0));
    for (unsigned i = 0; i < p->idSlots; ++i)
        p->byId[i] = NO_ENTRY;
    for (unsigned loop = 0; loop < count; ++loop)
        if (p->entries[loop].id < p->idSlots)
            p->byId[p->entries[loop].id] = loop;

    return reinterpret_cast<HCmdParser>(HandleCreate(p, "HCmdParser", CMD_ACCESS_KEY, nullptr, nullptr));
}

bool CmdParse(HCmdParser parser, CmdExtraProc extraProc, CmdErrorProc errorProc, const char16_t cmdLine[],
              void* param) {
    // Aborting does not undo anything: values set before a failure stay in the parser.
    ParseState state{ParserOf(parser), nullptr, 0, 0, extraProc, errorProc, param};
    // Text passed by the caller is parsed from its first token, so it must not begin with a
    // program path.
    if (!cmdLine) {
        // Skip the program's own path and the blanks after it.
        cmdLine = OsGetCommandLine();
        unsigned capacity = StrLen(cmdLine) + 1;
        char16_t* skipped = static_cast<char16_t*>(MEMALLOC(capacity * sizeof(char16_t), 0));
        // Called to move cmdLine past the path; the token itself is thrown away.
        StrToken(&cmdLine, TOKEN_SEPARATORS, skipped, capacity);
        MemFree(skipped);
        while (*cmdLine == u' ')
            ++cmdLine;
    }
    if (!ParseText(&state, cmdLine))
        return false;
    if (state.positionalTaken < state.parser->requiredCount) {
        Report(&state, CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return false;
    }
    return true;
}

// A string result points into the parser's own copy, so callers must not free it or use it after
// the parser is destroyed.
CmdValue CmdGetValue(HCmdParser parser, uint32_t id) {
    CmdParser* p = ParserOf(parser);
    const CmdEntry* arg = nullptr;
    if (id < p->idSlots) {
        if (p->byId[id] != NO_ENTRY)
            arg = &p->entries[p->byId[id]];
    } else {
        for (unsigned i = 0; i < p->count && !arg; ++i)
            if (p->entries[i].id == id)
                arg = &p->entries[i];
    }
    // Asking for an id that was never defined is a programming error; an argument that was not
    // given yields its default.
    ASSERT(arg);
    return arg->value;
}

void CmdParserClose(HCmdParser parser) {
    HandleClose(HandleRecOf(parser));
}
