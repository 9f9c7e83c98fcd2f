/*
 * Turns lists of cinematic statements into script bytes, driven by one table that pairs each
 * statement code with a string of field letters. The writer and the width query walk the same
 * letters, so a statement's layout is changed in the table alone. ContentCineScript puts the flag
 * byte first and then hands the statements on in the order given, with no sorting by track or
 * time. The sample function supplies lists to feed it, and ContentCineChunks cuts the finished
 * bytes up for sending.
 */
#include "content/ContentCineScript.h"

#include <algorithm>

namespace {

struct Definition {
    uint8_t     id;
    // False for 8 and 9: the track and time their statements hold are then left out of the bytes.
    bool        timed;
    const char* fields;  // b 8-bit, w 16-bit, d 32-bit, s string
};

// The statement definitions as the script format lists them.
constexpr Definition s_definitions[] = {
    {1, true, "d"},     {8, false, "bddd"}, {9, false, "bdd"},  {10, true, "w"},    {11, true, "w"},
    {12, true, "wb"},   {13, true, "bbw"},  {14, true, "db"},   {16, true, "db"},   {18, true, "db"},
    {15, true, "ddb"},  {17, true, "ddb"},  {19, true, "ddb"},  {20, true, "www"},  {21, true, "bd"},
    {22, true, "bbd"},  {23, true, "wwbb"}, {24, true, "b"},    {25, true, "bb"},   {26, true, "b"},
    {27, true, "d"},    {28, true, ""},     {29, true, "bb"},   {30, true, "bb"},   {31, true, "bbb"},
    {32, true, "b"},    {33, true, "b"},    {34, true, "sb"},   {37, true, "dbw"},  {40, true, "ds"},
    {41, true, "dss"},  {44, true, "db"},   {50, true, "dd"},   {51, true, "dd"},   {55, true, "dd"},
    {56, true, "dd"},   {58, true, "dd"},   {52, true, "ddd"},  {53, true, "ddd"},  {54, true, "d"},
    {57, true, "ddb"},  {76, true, "ssw"},  {82, true, "w"},    {85, true, "w"},    {83, true, "b"},
    {89, true, "b"},    {90, true, "b"},    {84, true, "bb"},   {86, true, "bbb"},
};

// Scans from the front because the table is not in id order (18 stands before 15), so a binary
// search would miss entries. The id stays 32 bits wide, so 257 does not match 1.
const Definition* Find(uint32_t id) {
    for (const Definition& d : s_definitions)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Writes UTF-16 code units as they stand, so a surrogate pair takes two words; an empty string is
// the zero alone.
void PutText(ContentBytes* out, const std::u16string& text) {
    for (char16_t c : text)
        ContentPut16(out, c);
    ContentPut16(out, 0);
}

// Leaves `extra` at 0. Zero fields in the lists need their u suffix: a plain 0 converts equally
// well to a number and to a null text pointer, and the call would be ambiguous.
ContentCineStatement T(uint8_t id, uint8_t track, uint32_t ms, std::vector<ContentCineField> fields) {
    return {id, track, ms, std::move(fields)};
}

} // namespace

// The vector is cleared only once the code is found, so on false the caller keeps its old
// contents. Code 34 ("sb") gives {0, 1}; code 28 has no fields and gives an empty list with true.
bool ContentCineFieldWidths(uint32_t id, std::vector<uint32_t>* widths) {
    const Definition* d = Find(id);
    if (!d)
        return false;
    widths->clear();
    for (const char* f = d->fields; *f; ++f)
        widths->push_back(*f == 'b' ? 1 : *f == 'w' ? 2 : *f == 'd' ? 4 : 0);
    return true;
}

// The definition alone decides the bytes: surplus fields are ignored, and isText is not consulted.
// Code 12 ("wb") on track 0 at 300 ms with {750, 3} and no extension gives 0C, 00, 2C 01 00 00, EE
// 02, 03.
void ContentCineWriteStatement(const ContentCineStatement& st, bool extension, ContentBytes* out) {
    ContentPut8(out, st.id);
    const Definition* d = Find(st.id);
    if (!d)
        return;
    if (d->timed) {
        // A statement carries no length, so this choice must agree with the script's first byte,
        // or whatever follows is read one byte off.
        if (extension)
            ContentPut8(out, st.extra);
        ContentPut8(out, st.track);
        ContentPut32(out, st.timeMs);
    }
    size_t i = 0;
    for (const char* f = d->fields; *f; ++f, ++i) {
        // A field the list lacks becomes 0 or an empty string, which keeps the statement at its
        // defined layout.
        const ContentCineField field = i < st.fields.size() ? st.fields[i] : ContentCineField(0u);
        switch (*f) {
            case 'b': ContentPut8(out, uint8_t(field.value)); break;
            case 'w': ContentPut16(out, uint16_t(field.value)); break;
            case 'd': ContentPut32(out, field.value); break;
            default: PutText(out, field.text); break;
        }
    }
}

// The flag is written as given, and any nonzero value turns the extension bytes on. An empty list
// gives a script of one byte.
ContentBytes ContentCineScript(uint8_t extensionFlag, const std::vector<ContentCineStatement>& statements) {
    ContentBytes out;
    ContentPut8(&out, extensionFlag);
    for (const ContentCineStatement& st : statements)
        ContentCineWriteStatement(st, extensionFlag != 0, &out);
    return out;
}

std::vector<ContentCineStatement> ContentCineSampleStatements(uint32_t sample) {
    std::vector<ContentCineStatement> s;
    // Tokens: position 1 above the landing, 2 on the ground by the gate.
    s.push_back(T(8, 0, 0, {1u, uint32_t(-1200), 800u, 40u}));
    // Negative coordinates wrap into the unsigned field: -250 is stored as 0xFFFFFF06, which reads
    // back as -250 in a signed 32-bit word.
    s.push_back(T(9, 0, 0, {2u, 300u, uint32_t(-250)}));
    // A new definition needs an example in one of the branches: the scene holds codes 23 to 26, 29
    // to 33 and 90, and this branch the remaining timed ones.
    if (sample == 0) {
        // Track 0: the whole statement set, one after another.
        s.push_back(T(1, 0, 0, {7u}));
        s.push_back(T(10, 0, 100, {1500u}));
        s.push_back(T(11, 0, 200, {500u}));
        s.push_back(T(12, 0, 300, {750u, 3u}));
        s.push_back(T(13, 0, 400, {1u, 60u, 2000u}));
        s.push_back(T(14, 0, 500, {0x2071u, 80u}));
        s.push_back(T(16, 0, 510, {0x2072u, 100u}));
        s.push_back(T(18, 0, 520, {0u, 100u}));
        s.push_back(T(15, 0, 530, {1u, 0x2073u, 90u}));
        s.push_back(T(17, 0, 540, {2u, 0x2074u, 100u}));
        s.push_back(T(19, 0, 550, {1u, 0x2075u, 100u}));
        s.push_back(T(20, 0, 600, {3u, 4u, 1000u}));
        s.push_back(T(21, 0, 650, {25u, 400u}));
        s.push_back(T(22, 0, 700, {2u, 50u, 1200u}));
        s.push_back(T(27, 0, 750, {1u}));
        s.push_back(T(28, 0, 800, {}));
        s.push_back(T(34, 0, 850, {u"The gate opens.", 3u}));
        s.push_back(T(37, 0, 900, {1u, 40u, 500u}));
        s.push_back(T(40, 0, 950, {1u, u"Hold the line!"}));
        s.push_back(T(41, 0, 1000, {2u, u"Who goes there?", u"Only a traveller."}));
        s.push_back(T(44, 0, 1050, {1u, 1u}));
        s.push_back(T(50, 0, 1100, {1u, 0x30u}));
        s.push_back(T(51, 0, 1110, {1u, 0x31u}));
        s.push_back(T(52, 0, 1120, {1u, 0x32u, 250u}));
        s.push_back(T(53, 0, 1130, {1u, 0x33u, 0u}));
        s.push_back(T(54, 0, 1140, {1u}));
        s.push_back(T(55, 0, 1150, {1u, 7u}));
        s.push_back(T(56, 0, 1160, {1u, 7u}));
        s.push_back(T(57, 0, 1170, {1u, 7u, 50u}));
        s.push_back(T(58, 0, 1180, {1u, 8u}));
        s.push_back(T(76, 0, 1200, {u"Chapter One", u"The Road North", 4000u}));
        s.push_back(T(82, 0, 1300, {800u}));
        s.push_back(T(83, 0, 1350, {70u}));
        s.push_back(T(84, 0, 1400, {30u, 110u}));
        s.push_back(T(86, 0, 1450, {20u, 90u, 5u}));
        s.push_back(T(89, 0, 1500, {2u}));
        s.push_back(T(85, 0, 1600, {800u}));
    } else {
        // A scene: track 1 moves the camera between keys, track 2 is a
        // sub-track that track 1 starts.
        s.push_back(T(23, 1, 0, {600u, uint32_t(uint16_t(int16_t(-30))), uint32_t(uint8_t(int8_t(-20))), 0u}));
        s.push_back(T(25, 1, 0, {60u, 0u}));
        s.push_back(T(30, 1, 0, {1u, 0u}));
        // The casts cut a negative number to its field's width first, so the field holds what a
        // reader gets back: -35 becomes 0xDD.
        s.push_back(T(23, 1, 2000, {400u, 60u, uint32_t(uint8_t(int8_t(-35))), sample == 1 ? 0x09u : 0x13u}));
        s.push_back(T(25, 1, 2000, {45u, 0x11u}));
        s.push_back(T(31, 1, 2000, {2u, 0x01u, 1u}));
        s.push_back(T(24, 1, 3000, {0x01u}));
        s.push_back(T(26, 1, 3000, {0x01u}));
        s.push_back(T(32, 1, 3000, {0x01u}));
        s.push_back(T(29, 1, 3500, {1u, 0x09u}));
        s.push_back(T(33, 1, 3800, {2u}));
        // Time 1000 comes after 3800 on the same track, so the list is deliberately usable as
        // input that is not in time order.
        s.push_back(T(90, 1, 1000, {3u}));
        s.push_back(T(10, 2, 0, {500u}));
        s.push_back(T(34, 2, 250, {u"Sub-track", 1u}));
        s.push_back(T(11, 2, 500, {250u}));
        s.push_back(T(28, 3, 0, {}));
    }
    // Deriving the byte from the code makes neighbouring statements differ, so a shifted one
    // shows: code 23 gets 0x4D. It reaches the script only when the flag is nonzero.
    if (sample == 2)
        for (ContentCineStatement& st : s)
            st.extra = uint8_t(st.id ^ 0x5a);
    return s;
}

// Cuts by size alone, so a statement may straddle two chunks and the receiver has to join them.
// 2500 bytes give 1024, 1024 and 452; an empty script gives no chunk, and an exact multiple of
// 1024 no empty last one.
std::vector<ContentBytes> ContentCineChunks(const ContentBytes& script) {
    constexpr size_t CHUNK = 1024;
    std::vector<ContentBytes> chunks;
    for (size_t at = 0; at < script.size(); at += CHUNK)
        chunks.emplace_back(script.begin() + at, script.begin() + std::min(script.size(), at + CHUNK));
    return chunks;
}
