/*
 * Turns skill and equipment templates into short text codes and back. Writing packs the fields
 * into bytes and then spells the bytes six bits at a time; reading undoes the two steps in
 * reverse, and one body reader for each kind checks the fields against the constant tables. A
 * written code opens with a four-bit type and a four-bit zero, and the widths of later fields
 * stand in the stream before them, so fields must be read in exactly the order they were written.
 * The last functions work on a decoded record and tell whether its second profession is needed.
 */
#include "Client/Account/AcctTemplate.h"

#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/BitIo.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Const/ConstTypes.h"

namespace {

// A character's position is its six-bit value. CharValue computes the same mapping backwards, with
// 'a' at 26 and '0' at 52, so the two must change together.
constexpr char     kAlphabet[]        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t TYPE_SKILL         = 14;
constexpr uint32_t TYPE_EQUIP         = 15;
constexpr uint32_t TYPE_OLD_EQUIP     = 1;
constexpr uint32_t MAX_PROFESSION     = 10;
constexpr uint32_t MAX_ATTRIB         = 50;
constexpr uint32_t MAX_ATTRIB_VALUE   = 12;
constexpr uint32_t ATTRIB_NO_PROF     = 11;
constexpr uint32_t SKILL_CLASS_PLAYER = 1;
constexpr uint32_t EQUIP_SLOTS        = 9;
constexpr uint32_t COLOR_BARRED       = 1;

// The result -1 marks a character outside the alphabet, which ends the code in TextToBits.
int32_t CharValue(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// The characters up to the first one outside the alphabet, as the stream's bytes.
TArray<uint8_t> TextToBits(const char16_t* code) {
    TArray<uint8_t> bytes;
    bytes.Reserve(96);
    // The rack holds the bits not yet put out, lowest first, and bits counts them. Between
    // characters that is 0, 2, 4 or 6, so a character completes at most one byte. For "OQ" the
    // rack becomes 14 and then 14 | 16 << 6 = 1038: byte 14 goes out and 4 stays, with four bits.
    uint32_t rack = 0, bits = 0;
    for (; code && *code; ++code) {
        const int32_t v = CharValue(*code);
        if (v < 0)
            break;
        rack |= uint32_t(v) << bits;
        bits += 6;
        if (bits >= 8) {
            bytes.Add(uint8_t(rack));
            rack >>= 8;
            bits -= 8;
        }
    }
    // The last partial byte stays, its missing high bits zero.
    if (bits)
        bytes.Add(uint8_t(rack));
    return bytes;
}

// Walks the stream bit by bit, so groups that cross a byte edge need no special case. Bits past
// the end count as zero: two bytes are 16 bits and give three characters, the last with two
// padding bits, which TextToBits turns into an extra zero byte.
void BitsToText(const TArray<uint8_t>& bytes, TArray<char16_t>* code) {
    code->Clear();
    const uint32_t bits = 8 * bytes.Count();
    for (uint32_t at = 0; at < bits; at += 6) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 6 && at + k < bits; ++k)
            if (bytes[(at + k) / 8] & (1u << ((at + k) % 8)))
                v |= 1u << k;
        code->Add(char16_t(kAlphabet[v]));
    }
    // Users of the text such as Save read up to this zero and not by the array's count.
    code->Add(u'\0');
}

// Gives the position of the highest set bit, 5 for 36. Setting bit 0 makes zero answer 0, where 31
// - 32 would wrap.
uint32_t HighBit(uint32_t v) {
    return 31 - uint32_t(std::countl_zero(v | 1));
}

// Widths in an equipment code come from the stream and may be zero; such a field is 0 and takes no
// bits.
uint32_t Read(BitReader* r, uint32_t bits) {
    return bits ? BitReaderRead(r, bits) : 0;
}

// The professions in d must have been read already. The id is bounded before it reaches the
// attribute table.
bool AttribFits(uint32_t id, uint32_t value, const AccountTemplateDataSkill& d) {
    if (value > MAX_ATTRIB_VALUE || id > MAX_ATTRIB)
        return false;
    const uint32_t prof = ConstAttribGetProfession(id);
    if (prof == ATTRIB_NO_PROF || (prof != d.profPrimary && prof != d.profSecondary))
        return false;
    return !(ConstAttribGetFlags(id) & CONST_ATTRIB_FLAG_PRIMARY_ONLY) || prof == d.profPrimary;
}

// Skill 0 is an empty slot and fits anyone, as does a row of profession 0. The bound comes before
// the table lookup.
bool SkillFits(uint32_t skill, const AccountTemplateDataSkill& d) {
    if (!skill)
        return true;
    if (skill >= CONST_SKILLS)
        return false;
    const SkillData* row = ConstSkillGet(skill);
    return row->availability == SKILL_CLASS_PLAYER &&
           (row->profession == 0 || row->profession == d.profPrimary || row->profession == d.profSecondary);
}

// Every check ands into valid and reading goes on, so the stream stays aligned.
bool ReadSkillBody(BitReader* r, AccountTemplateDataSkill* d) {
    bool           valid = true;
    // The stored 0 to 3 stands for a width of 4, 6, 8 or 10 bits, shared by both professions.
    const uint32_t pw    = 2 * Read(r, 2) + 4;
    d->profPrimary       = Read(r, pw);
    d->profSecondary     = Read(r, pw);
    // A second profession of 0 means none; the first is required.
    valid &= d->profPrimary != 0 && d->profPrimary <= MAX_PROFESSION && d->profSecondary <= MAX_PROFESSION;
    d->attribCount = Read(r, 4);
    // Four bits can say up to 15, but the arrays hold 12 and the writer asserts fewer than 12. The
    // loop has its own bound because reading goes on after a bad count.
    valid &= d->attribCount < 12;
    const uint32_t aw = Read(r, 4) + 4;
    for (uint32_t i = 0; i < d->attribCount && i < 12; ++i) {
        d->attrib[i]      = Read(r, aw);
        d->attribValue[i] = Read(r, 4);
        // This assigns instead of anding, so the test keeps an earlier failure from being
        // overwritten. It also means AttribFits only sees professions that were in range.
        if (valid)
            valid = AttribFits(d->attrib[i], d->attribValue[i], *d);
    }
    const uint32_t sw = Read(r, 4) + 8;
    for (uint32_t i = 0; i < 8; ++i) {
        d->skill[i] = Read(r, sw);
        valid &= SkillFits(d->skill[i], *d);
    }
    return valid && !r->m_error;
}

bool ReadEquipBody(BitReader* r, AccountTemplateDataEquip* d) {
    bool           valid = true;
    const uint32_t iw    = Read(r, 4);
    const uint32_t uw    = Read(r, 4);
    // Three bits give at most 7, which is ACCOUNT_TEMPLATE_ITEMS, so the loop stays inside items.
    // In the same way the two bits of unlockCount give at most 3, the size of unlockId.
    d->itemCount         = Read(r, 3);
    for (uint32_t i = 0; i < d->itemCount; ++i) {
        AccountTemplateItem& item = d->items[i];
        item.equipSlot            = Read(r, 3);
        item.pvpItemIndex         = Read(r, iw);
        item.unlockCount          = Read(r, 2);
        item.color                = Read(r, 4);
        for (uint32_t u = 0; u < item.unlockCount; ++u) {
            item.unlockId[u] = Read(r, uw);
            valid &= item.unlockId[u] < ITEM_PVP_UNLOCK_COUNT;
        }
        valid &= item.pvpItemIndex < ITEM_PVP_ITEM_COUNT && item.equipSlot < EQUIP_SLOTS &&
                 item.unlockCount <= ITEM_UPGRADE_SLOTS && item.color < ITEM_COLORS && item.color != COLOR_BARRED;
    }
    return valid && !r->m_error;
}

bool DecodeSkill(const TArray<uint8_t>& bits, AccountTemplateDataSkill* d) {
    BitReader r;
    BitReaderInitArray(&r, bits);
    *d = {};
    // Older codes have no version: their body follows the first value at once.
    const uint32_t type = Read(&r, 4);
    // The second read happens only for a current type. For an older code those four bits already
    // belong to the body and must be left in the stream.
    if (type == TYPE_EQUIP || (type == TYPE_SKILL && Read(&r, 4) != 0))
        return false;
    return ReadSkillBody(&r, d);
}

bool DecodeEquip(const TArray<uint8_t>& bits, AccountTemplateDataEquip* d) {
    BitReader r;
    BitReaderInitArray(&r, bits);
    *d = {};
    const uint32_t type = Read(&r, 4);
    if (type == TYPE_SKILL || (type == TYPE_EQUIP && Read(&r, 4) != 0))
        return false;
    return ReadEquipBody(&r, d);
}

// The second value is the version, and the decoders accept only 0. The first six bits are
// therefore the type itself, so skill codes begin with 'O' (14) and equipment codes with 'P' (15).
void WriteHeader(BitWriter* w, uint32_t type) {
    BitWriterWrite(w, 4, type);
    BitWriterWrite(w, 4, 0);
}

} // namespace

void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill& data, TArray<char16_t>* code) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data.profPrimary < CHAR_PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
    ASSERTMSG(data.profSecondary < CHAR_PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
    TArray<uint8_t> bytes;
    BitWriter       w;
    BitWriterInitTarget(&w, &bytes);
    WriteHeader(&w, TYPE_SKILL);

    const uint32_t mp = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    const uint32_t hp = HighBit(mp ? mp : 1);
    // Chooses the smallest width of the form 2 * d + 4 that holds the larger profession. A highest
    // bit of 3 or less gives 0 and four bits; a highest bit of 5 gives (5 - 2) / 2 = 1 and six
    // bits.
    const uint32_t d  = hp < 4 ? 0 : (hp - 2) / 2;
    ASSERTMSG(d < 4, "bitCountEncoding < 4");
    BitWriterWrite(&w, 2, d);
    BitWriterWrite(&w, 2 * d + 4, data.profPrimary);
    BitWriterWrite(&w, 2 * d + 4, data.profSecondary);

    ASSERTMSG(data.attribCount < 12, "data.attribCount < arrsize(data.attrib)");
    BitWriterWrite(&w, 4, data.attribCount);
    uint32_t ma = 0;
    for (uint32_t i = 0; i < data.attribCount; ++i)
        ma = data.attrib[i] > ma ? data.attrib[i] : ma;
    const uint32_t ha = HighBit(ma ? ma : 1);
    // One width serves all attribute ids. A largest id of 40 has highest bit 5, which gives 2 and
    // six bits; ids up to 15 give 0 and four bits.
    const uint32_t a  = ha >= 4 ? ha - 3 : 0;
    ASSERTMSG(a < 16, "bitCountEncoding < 16");
    BitWriterWrite(&w, 4, a);
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        ASSERTMSG(data.attrib[i] < CHAR_ATTRIBS, "data.attrib[index] < CHAR_ATTRIBS");
        ASSERTMSG(data.attribValue[i] <= 12, "data.attribValue[index] <= 12");
        BitWriterWrite(&w, a + 4, data.attrib[i]);
        BitWriterWrite(&w, 4, data.attribValue[i]);
    }

    uint32_t ms = 0;
    for (uint32_t s : data.skill)
        ms = s > ms ? s : ms;
    const uint32_t hs = HighBit(ms ? ms : 1);
    // The same scheme with a minimum of eight bits: a largest skill of 1000 has highest bit 9,
    // which gives 2 and ten bits.
    const uint32_t s  = hs >= 8 ? hs - 7 : 0;
    ASSERTMSG(s < 16, "bitCountEncoding < 16");
    BitWriterWrite(&w, 4, s);
    for (uint32_t skill : data.skill) {
        ASSERTMSG(skill < CONST_SKILLS, "data.skill[index] < SKILLS");
        BitWriterWrite(&w, s + 8, skill);
    }
    // The last bits may still sit in the writer until this flush, so it must come before the bytes
    // are spelled out.
    BitWriterFlush(&w);
    BitsToText(bytes, code);
}

void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip& data, TArray<char16_t>* code) {
    ASSERTMSG(code, "code");
    TArray<uint8_t> bytes;
    BitWriter       w;
    BitWriterInitTarget(&w, &bytes);
    WriteHeader(&w, TYPE_EQUIP);
    // Unlike in skill codes, the widths follow the table sizes and not the data: a count of 1000
    // gives HighBit(1001) + 1 = 10 bits. They are written into the code, so a reader does not
    // depend on its own table sizes to find the fields.
    const uint32_t iw = HighBit(ITEM_PVP_ITEM_COUNT + 1) + 1;
    const uint32_t uw = HighBit(ITEM_PVP_UNLOCK_COUNT + 1) + 1;
    ASSERTMSG(iw < 16, "bitCountPvpItemIndex < 16");
    ASSERTMSG(uw < 16, "bitCountUnlockId < 16");
    BitWriterWrite(&w, 4, iw);
    BitWriterWrite(&w, 4, uw);
    ASSERTMSG(data.itemCount <= ACCOUNT_TEMPLATE_ITEMS, "data.itemCount <= arrsize(data.items)");
    BitWriterWrite(&w, 3, data.itemCount);
    for (uint32_t i = 0; i < data.itemCount; ++i) {
        const AccountTemplateItem& item = data.items[i];
        ASSERTMSG(item.unlockCount <= ITEM_UPGRADE_SLOTS, "item.unlockCount <= ITEM_UPGRADE_SLOTS");
        BitWriterWrite(&w, 3, item.equipSlot);
        BitWriterWrite(&w, iw, item.pvpItemIndex);
        BitWriterWrite(&w, 2, item.unlockCount);
        BitWriterWrite(&w, 4, item.color);
        for (uint32_t u = 0; u < item.unlockCount; ++u)
            BitWriterWrite(&w, uw, item.unlockId[u]);
    }
    BitWriterFlush(&w);
    BitsToText(bytes, code);
}

// Text after the first character outside the alphabet is ignored, so a line end after the code
// does no harm. Success is ACCOUNT_TEMPLATE_ERROR_NONE, which is 3, while 0 means invalid: do not
// test *error for zero.
bool AccountCliTemplateCodeToSkill(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data, "skillData");
    if (error)
        *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    if (DecodeSkill(TextToBits(code), data))
        return true;
    *data = {};
    if (error)
        *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return false;
}

bool AccountCliTemplateCodeToEquip(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data, "equipData");
    if (error)
        *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    if (DecodeEquip(TextToBits(code), data))
        return true;
    *data = {};
    if (error)
        *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return false;
}

// Decodes the whole body into a scratch record, so a good header with a bad body is still invalid.
AccountTemplateCodeType AccountCliTemplateGetCodeType(const char16_t* code) {
    ASSERTMSG(code, "templateCode");
    const TArray<uint8_t> bits = TextToBits(code);
    BitReader             r;
    BitReaderInitArray(&r, bits);
    const uint32_t           type = Read(&r, 4);
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    if (type == TYPE_SKILL || type == TYPE_EQUIP) {
        if (Read(&r, 4) != 0)
            return ACCOUNT_TEMPLATE_CODE_INVALID;
        if (type == TYPE_SKILL)
            return ReadSkillBody(&r, &skill) ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID;
        return ReadEquipBody(&r, &equip) ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID;
    }
    // Codes without a version come here with the reader already at the body. Type 1 is equipment,
    // and other values are tried as a skill body.
    if (type == TYPE_OLD_EQUIP)
        return ReadEquipBody(&r, &equip) ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID;
    return ReadSkillBody(&r, &skill) ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID;
}

// A listed attribute of the second profession counts even when its value is 0. Count and ids are
// bounded here, so the record need not have passed the decoder.
bool AccountCliTemplateUsesSecondary(const AccountTemplateDataSkill& data) {
    if (!data.profSecondary)
        return false;
    for (uint32_t i = data.attribCount < 12 ? data.attribCount : 12; i-- > 0;)
        if (data.attrib[i] <= MAX_ATTRIB && ConstAttribGetProfession(data.attrib[i]) == data.profSecondary)
            return true;
    for (uint32_t i = 8; i-- > 0;)
        if (data.skill[i] < CONST_SKILLS && ConstSkillGet(data.skill[i])->profession == data.profSecondary)
            return true;
    return false;
}

// Clearing cannot orphan an entry, because no listed attribute or skill belongs to the second
// profession by then.
void AccountCliTemplateDropUnusedSecondary(AccountTemplateDataSkill* data) {
    ASSERTMSG(data, "data");
    if (!AccountCliTemplateUsesSecondary(*data))
        data->profSecondary = 0;
}
