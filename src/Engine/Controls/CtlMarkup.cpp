// The marked-up text's parser and pen. Text from the string files and from
// other players reaches it, so nothing here trusts the text: every scan is
// bounded by the text's end, a tag without its ">" is dropped, values are
// copied bounded, and each mistake costs one log line and the tag or
// parameter, never the rest of the text.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TokenTable.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Controls/CtlMarkupInt.h"

namespace {

// These two bits are combined with an MLTAG_ code in kTags to mark an opening or closing tag.
// TAG_CLOSE is the sign bit of int32_t, so the value of a closing tag is negative. Tags listed
// with neither bit, such as "<br" and "<img", stand alone.
constexpr int32_t TAG_OPEN  = 0x40000000;
constexpr int32_t TAG_CLOSE = int32_t(0x80000000u);

// The entries leave out the ">" because parameters may stand between the name and it. In
// "<c=@Warning>" the tag is "<c" and the rest, from "=" on, is left for CtlTextMlReadParams.
const TokenTableEntry kTags[] = {
    {u"<brx", MLTAG_BRX},          {u"<br", MLTAG_BR},
    {u"<img", MLTAG_IMG},          {u"<p", MLTAG_P},
    {u"<quote", MLTAG_QUOTE},      {u"<a", TAG_OPEN | MLTAG_A},
    {u"</a", TAG_CLOSE | MLTAG_A}, {u"<b", TAG_OPEN | MLTAG_B},
    {u"</b", TAG_CLOSE | MLTAG_B}, {u"<c", TAG_OPEN | MLTAG_C},
    {u"</c", TAG_CLOSE | MLTAG_C}, {u"<font", TAG_OPEN | MLTAG_FONT},
    {u"</font", TAG_CLOSE | MLTAG_FONT}, {u"<indent", TAG_OPEN | MLTAG_INDENT},
    {u"</indent", TAG_CLOSE | MLTAG_INDENT}, {u"<li", TAG_OPEN | MLTAG_LI},
    {u"</li", TAG_CLOSE | MLTAG_LI}, {u"<u", TAG_OPEN | MLTAG_U},
    {u"</u", TAG_CLOSE | MLTAG_U}, {u"<s", TAG_OPEN | MLTAG_S},
    {u"</s", TAG_CLOSE | MLTAG_S},
};
// In the order of their bits in specifiedParams.
const TokenTableEntry kParams[] = {
    {u"halign=", MLP_HALIGN},   {u"artSize=", MLP_ART_SIZE}, {u"consumeV=", MLP_CONSUME_V},
    {u"fileId=", MLP_FILE_ID},  {u"color=", MLP_COLOR},      {u"size=", MLP_SIZE},
    {u"hoverColor=", MLP_HOVER_COLOR}, {u"textFlow=", MLP_TEXT_FLOW}, {u"viewPos=", MLP_VIEW_POS},
    {u"viewSize=", MLP_VIEW_SIZE}, {u"=", MLP_VALUE},         {u"text=", MLP_TEXT},
};
// Each MLP_ value is used as a shift count for the specifiedParams and failedParams bits, so a new
// parameter has to be added here and in TAG_PARAMS together.
static_assert(std::size(kParams) == TAG_PARAMS);
const TokenTableEntry kAligns[] = {{u"center", 1}, {u"left", 2}, {u"right", 3}};
// Names for the "@" form of a value. Every entry has FF in its top byte, the same layout the "#"
// form yields: "#ED1C24" reads as 0xFFED1C24, the value of ItemUniquePvp.
const TokenTableEntry kColors[] = {
    {u"CinName", int32_t(0xFFFFD373)},      {u"ItemCommon", int32_t(0xFFFFFFFF)},
    {u"ItemEnhance", int32_t(0xFFA0F5F8)},  {u"ItemUncommon", int32_t(0xFFB38AEC)},
    {u"ItemRare", int32_t(0xFFFFD24F)},     {u"ItemUnique", int32_t(0xFF00FF00)},
    {u"ItemUniquePvp", int32_t(0xFFED1C24)}, {u"ItemDull", int32_t(0xFFA0A0A0)},
    {u"ItemBasic", int32_t(0xFFFFFFFF)},    {u"ItemBonus", int32_t(0xFFA0F5F8)},
    {u"ItemAssign", int32_t(0xFF6CC16D)},   {u"ItemCustom", int32_t(0xFFA0A0A0)},
    {u"ItemRestrict", int32_t(0xFFF67D4D)}, {u"ItemSell", int32_t(0xFFFFFF00)},
    {u"Label", int32_t(0xFFFFEAB8)},        {u"Quest", int32_t(0xFF00FF00)},
    {u"SkillDull", int32_t(0xFFA0A0A0)},    {u"Warning", int32_t(0xFFED0002)},
};

struct Tables {
    TokenTable tags, params, aligns, colors;
    Tables() {
        TokenTableInit(&tags, uint32_t(std::size(kTags)), kTags);
        TokenTableInit(&params, uint32_t(std::size(kParams)), kParams);
        TokenTableInit(&aligns, uint32_t(std::size(kAligns)), kAligns);
        TokenTableInit(&colors, uint32_t(std::size(kColors)), kColors);
    }
};
// The lookup tables are built once, on the first call, and from then on are shared as const by all
// the readers here.
const Tables& Tab() {
    static const Tables s_tables;
    return s_tables;
}

// The range 9 to 13 runs from tab to carriage return. The terminating zero does not count as
// space, so loops that skip white space stop at the text's end by themselves.
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}
bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
// Valid only for characters that pass IsHex. Digits sort below letters, so one comparison splits
// the two, and setting bit 0x20 folds upper case into lower: 'F' becomes 'f' and gives 15.
uint32_t HexValue(char16_t c) {
    return c <= u'9' ? uint32_t(c - u'0') : uint32_t((c | 0x20) - u'a' + 10);
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The name after "@" or "$", up to white space or ">", cut to fit.
const char16_t* CopyName(const char16_t* s, char16_t* out, uint32_t chars) {
    // Room for the terminator is always kept, so chars must be at least 1. An overlong name is
    // still consumed to its end: with room for 16, 15 characters are stored and the others
    // skipped, so they are not read as another parameter.
    uint32_t n = 0;
    while (*s && !IsSpace(*s) && *s != u'>') {
        if (n + 1 < chars)
            out[n++] = *s;
        ++s;
    }
    out[n] = 0;
    return s;
}

// Stops at the same characters as CopyName and leaves the ">" unread, so that CtlTextMlReadParams
// still sees where the tag ends.
const char16_t* SkipToBreak(const char16_t* s) {
    while (*s && !IsSpace(*s) && *s != u'>')
        ++s;
    return s;
}

// Reads a pair such as "(200, 100)", with white space allowed around each number. The position
// moves, to just past the ")", only on success; on failure it stays at the value's start and out
// holds two zeros.
bool ReadCoordinate(const char16_t** text, float out[2], const char16_t* context) {
    const char16_t* s = *text;
    out[0] = out[1] = 0;
    if (*s != u'(') {
        CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                     u"parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                     context);
        return false;
    }
    ++s;
    uint32_t values[2] = {};
    uint32_t parsed    = 0;
    // For "(200, 100)" the first pass reads 200, and the second demands the comma before reading
    // 100. A number that can't be read ends the loop early, so parsed is then the count of good
    // numbers for the message below.
    for (; parsed < 2; ++parsed) {
        while (IsSpace(*s))
            ++s;
        if (parsed) {
            if (*s != u',') {
                CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, "
                             u"but could not be found. Context: \"%s\".",
                             context);
                return false;
            }
            ++s;
            while (IsSpace(*s))
                ++s;
        }
        // The separator check must be off here. With it on, "(200,100)" would take ",100" for a
        // digit group of the first number and skip it, leaving no second number.
        if (!CtlTextMlReadUnsigned(&s, &values[parsed], false, context))
            break;
    }
    if (parsed < 2) {
        CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                     u"dimension(s) could be parsed out. Context: \"%s\".",
                     2u, parsed, context);
        return false;
    }
    while (IsSpace(*s))
        ++s;
    if (*s != u')') {
        CtlTextMlLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                     u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
                     2u, 2u, context);
        return false;
    }
    *text  = s + 1;
    out[0] = float(values[0]);
    out[1] = float(values[1]);
    return true;
}

}  // namespace

// ---- Logging ---------------------------------------------------------------------------

void CtlTextMlLog(const char16_t format[], ...) {
    // The message is formatted into a bounded buffer first, because the context passed in is the
    // text from some point on and may run far past the tag. The cut is made at the first ">" of
    // the whole message, so a format string must not hold one ahead of its context.
    char16_t buffer[LOG_MSG_CHARS];
    va_list  args;
    va_start(args, format);
    StrVPrintf(buffer, LOG_MSG_CHARS, format, args);
    va_end(args);
    // The quoted context ends with the offending tag.
    for (char16_t* p = buffer; *p; ++p)
        if (*p == u'>') {
            p[1] = 0;
            break;
        }
    // The finished message goes in as an argument, not as the format, since quoted text may
    // contain "%".
    LogMsgW(LOG_ERROR, u"%s", buffer);
}

// ---- Values ----------------------------------------------------------------------------

bool CtlTextMlReadUnsigned(const char16_t** text, uint32_t* out, bool separatorCheck, const char16_t* context) {
    // Accepts five forms: "0x" hex, decimal, "#" with six hex digits, "@" with a colour name and
    // "$" with a text style name. Work is done on local copies, so on failure neither the position
    // nor the output changes and the caller can skip from the value's start.
    const char16_t* s = *text;
    uint32_t        v = 0;
    // Tested before the decimal branch, which would otherwise read the "0" and stop at the "x". At
    // most eight digits are taken, as many as fit in 32 bits, and no top byte is added, unlike in
    // the "#" form.
    if (s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        s += 2;
        uint32_t n = 0;
        for (; n < 8 && IsHex(*s); ++n, ++s)
            v = v << 4 | HexValue(*s);
        if (!n)
            return false;
    } else if (IsDigit(*s)) {
        // The digit count is not limited; the unsigned arithmetic wraps modulo 2^32, so 4294967297
        // reads as 1.
        for (; IsDigit(*s); ++s)
            v = v * 10 + uint32_t(*s - u'0');
        // Only a separator with a digit right after it counts. "1,234" logs the warning, yields 1
        // and still succeeds, with the position past the 4.
        if (separatorCheck && (*s == u',' || *s == u'.') && IsDigit(s[1])) {
            CtlTextMlLog(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found "
                         u"inside of text for an unsigned integer. If this is because of a numerical substitution "
                         u"being made during text decoding, please use \"[nosep]\" to remove these digit "
                         u"serperators. Context: \"%s\".",
                         context);
            // The rest of the number is not read as another parameter.
            while (IsDigit(*s) || *s == u',' || *s == u'.')
                ++s;
        }
    } else if (*s == u'#') {
        ++s;
        for (uint32_t i = 0; i < 6; ++i, ++s) {
            // The terminating zero is not a hex digit either, so a text that ends early fails here
            // before the scan can pass its end.
            if (!IsHex(*s)) {
                CtlTextMlLog(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text "
                             u"that should be a set of six hex digits. Both upper and lower case letters are "
                             u"accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
                             context);
                return false;
            }
            v = v << 4 | HexValue(*s);
        }
        v |= 0xFF000000u;
    } else if (*s == u'@') {
        char16_t name[80];
        s = CopyName(s + 1, name, 80);
        int32_t value;
        if (!TokenTableFind(&Tab().colors, name, &value))
            return false;
        v = uint32_t(value);
    } else if (*s == u'$') {
        char16_t name[80];
        s                    = CopyName(s + 1, name, 80);
        // The default style doubles as the "not found" answer, so a name that resolves to it is
        // refused as well.
        const uint32_t style = FrameTextStyleFind(name);
        if (style == FRAME_TEXT_STYLE_DEFAULT)
            return false;
        v = style;
    } else {
        return false;
    }
    *text = s;
    *out  = v;
    return true;
}

// Reads the parameters after a tag name until the ">". Returns a pointer to the ">" itself, not
// past it, or null when the text ends first; params may then be partly filled. tagCode is compared
// with the bare MLTAG_C, so it must come without the TAG_OPEN bit.
const char16_t* CtlTextMlReadParams(const char16_t* s, int32_t tagCode, CtlTextMlTagParams* params,
                                    const char16_t* context) {
    *params = CtlTextMlTagParams{};
    for (;;) {
        while (IsSpace(*s))
            ++s;
        if (*s == u'>')
            return s;
        if (!*s)
            return nullptr;
        int32_t index;
        if (!TokenTableMatch(&Tab().params, &s, &index)) {
            CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
                         context);
            // White space, ">" and the text's end were ruled out above, so the skip moves on by at
            // least one character and the loop can't stall.
            s = SkipToBreak(s);
            continue;
        }
        const uint32_t bit = 1u << index;
        if (params->specifiedParams & bit) {
            // Its value is then taken for the next name.
            CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                         u"Context: \"%s\".",
                         context);
            continue;
        }
        // Both lambdas advance the shared s through CtlTextMlReadUnsigned and take the same value
        // forms. They differ in the separator check and in the message.
        auto readColor = [&](uint32_t* field) {
            if (CtlTextMlReadUnsigned(&s, field, false, context))
                return true;
            CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".", context);
            return false;
        };
        auto readUnsigned = [&](uint32_t* field) {
            if (CtlTextMlReadUnsigned(&s, field, true, context))
                return true;
            CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".",
                         context);
            return false;
        };
        bool ok = false;
        switch (index) {
            case MLP_HALIGN: {
                char16_t name[16];
                s = CopyName(s, name, 16);
                int32_t value;
                ok = TokenTableFind(&Tab().aligns, name, &value);
                if (ok)
                    params->halign = value;
                else
                    CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: "
                                 u"\"%s\".",
                                 context);
                break;
            }
            case MLP_ART_SIZE:
            case MLP_SIZE:
            case MLP_VIEW_POS:
            case MLP_VIEW_SIZE: {
                float* field = index == MLP_ART_SIZE ? params->artSize
                             : index == MLP_SIZE     ? params->size
                             : index == MLP_VIEW_POS ? params->viewPos
                                                     : params->viewSize;
                ok = ReadCoordinate(&s, field, context);
                if (!ok)
                    CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. "
                                 u"Context: \"%s\".",
                                 context);
                break;
            }
            case MLP_COLOR: ok = readColor(&params->color); break;
            case MLP_HOVER_COLOR: ok = readColor(&params->hoverColor); break;
            case MLP_CONSUME_V: ok = readUnsigned(&params->consumeV); break;
            case MLP_FILE_ID: ok = readUnsigned(&params->fileId); break;
            case MLP_TEXT_FLOW: ok = readUnsigned(&params->textFlow); break;
            // The bare "=" parameter, as in "<c=#32F00d>", is a colour for MLTAG_C and a plain
            // number for every other tag.
            case MLP_VALUE: ok = tagCode == MLTAG_C ? readColor(&params->value) : readUnsigned(&params->value); break;
            case MLP_TEXT: {
                // Up to the ">", spaces included, cut to fit.
                uint32_t n = 0;
                // Since spaces don't end this value, text= has to be the last parameter: in
                // "text=Hello size=(1, 2)>" the size becomes part of the text.
                while (*s && *s != u'>') {
                    if (n + 1 < CTL_TEXT_ML_TEXT_CHARS)
                        params->text[n++] = *s;
                    ++s;
                }
                params->text[n] = 0;
                ok              = *s == u'>';
                if (!ok) {
                    CtlTextMlLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".",
                                 context);
                    return nullptr;
                }
                break;
            }
        }
        if (ok) {
            params->specifiedParams |= bit;
        } else {
            // A failed parameter gets no specifiedParams bit, so a later one of the same name is
            // still read. After "color=bad color=#FF0000" the colour is set and the bit stands in
            // both masks.
            params->failedParams |= bit;
            s = SkipToBreak(s);
        }
    }
}

// Gives other files access to the tag table, which is private to this one. The value carries the
// TAG_OPEN or TAG_CLOSE bit along with the MLTAG_ code.
bool CtlTextMlMatchTag(const char16_t** text, int32_t* value) {
    return TokenTableMatch(&Tab().tags, text, value);
}
