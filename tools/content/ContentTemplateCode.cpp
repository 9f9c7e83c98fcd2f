/*
 * Encodes skill and equipment templates as text codes and builds a list of sample codes, each kept
 * with the template it was made from. Build picks skills and attributes out of the constant
 * tables, fills templates through small helpers and passes them to the two encoders, which append
 * bit fields to a TemplateBits and take its text. The encoders do not judge the values they write,
 * and Build relies on this to make codes that carry out-of-range fields. Field order and widths
 * are the format itself, so a reader has to follow the same sequence.
 */
#include "content/ContentTemplateCode.h"

#include <algorithm>

#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstSkill.h"

namespace {

// Fields least significant bit first, six stream bits to a character.
class TemplateBits {
public:
    // A width of 0 appends nothing, and bits of the value above the width are dropped. Put(4, 14)
    // appends 0, 1, 1, 1.
    void Put(uint32_t width, uint32_t value) {
        for (uint32_t k = 0; k < width; ++k)
            m_bits.push_back((value >> k) & 1);
    }
    // The stream completed to whole bytes, then to whole characters.
    std::u16string Text() const {
        // The position of a character is its six-bit value: a stream that starts with 14 in four
        // bits and 0 in the next four gives 14 for its first character, O.
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<uint8_t> bits = m_bits;
        // At most 7 zero bits are added here. The last character may still run past the end, and
        // its absent bits then count as 0: 94 bits become 96 and 16 characters.
        bits.resize((bits.size() + 7) / 8 * 8);
        std::u16string out;
        for (size_t at = 0; at < bits.size(); at += 6) {
            uint32_t v = 0;
            for (uint32_t k = 0; k < 6 && at + k < bits.size(); ++k)
                v |= uint32_t(bits[at + k]) << k;
            out.push_back(char16_t(alphabet[v]));
        }
        return out;
    }

private:
    std::vector<uint8_t> m_bits;
};

// The index of the highest set bit (of 1 for 0).
uint32_t HighBit(uint32_t v) {
    uint32_t h = 0;
    for (v = v ? v : 1; v >>= 1;)
        ++h;
    return h;
}

// The nth skill, from 0, of a profession in id order. The countdown stands last in the condition
// so that only matching rows lower it. The search starts at 1, which leaves 0 to mean that there
// are too few matches.
uint32_t SkillOf(uint32_t profession, uint32_t nth = 0) {
    for (uint32_t s = 1; s < CONST_SKILLS; ++s) {
        const SkillData* row = ConstSkillGet(s);
        if (row->availability == 1 && row->profession == profession && nth-- == 0)
            return s;
    }
    return 0;
}

// The lowest attribute id of the profession whose primary-only flag equals the argument; 0 also
// comes back when none matches.
uint32_t AttribOf(uint32_t profession, bool primary) {
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == profession &&
            bool(ConstAttribGetFlags(a) & CONST_ATTRIB_FLAG_PRIMARY_ONLY) == primary)
            return a;
    return 0;
}

AccountTemplateDataSkill Skill(uint32_t primary, uint32_t secondary, std::vector<std::pair<uint32_t, uint32_t>> attribs,
                               std::vector<uint32_t> skills) {
    // Value-initialised, so unused attribute and skill slots stay 0. The count is the list's full
    // size, while the copy stops at the array's 12 entries.
    AccountTemplateDataSkill d{};
    d.profPrimary   = primary;
    d.profSecondary = secondary;
    d.attribCount   = uint32_t(attribs.size());
    for (size_t i = 0; i < attribs.size() && i < 12; ++i) {
        d.attrib[i]      = attribs[i].first;
        d.attribValue[i] = attribs[i].second;
    }
    for (size_t i = 0; i < skills.size() && i < 8; ++i)
        d.skill[i] = skills[i];
    return d;
}

AccountTemplateDataEquip Equip(std::vector<AccountTemplateItem> items) {
    AccountTemplateDataEquip d{};
    d.itemCount = uint32_t(items.size());
    for (size_t i = 0; i < items.size() && i < ACCOUNT_TEMPLATE_ITEMS; ++i)
        d.items[i] = items[i];
    return d;
}

AccountTemplateItem Item(uint32_t slot, uint32_t index, std::vector<uint32_t> unlocks, uint32_t color) {
    AccountTemplateItem item{slot, index, uint32_t(unlocks.size()), {}, color};
    for (size_t i = 0; i < unlocks.size() && i < ITEM_UPGRADE_SLOTS; ++i)
        item.unlockId[i] = unlocks[i];
    return item;
}

std::vector<ContentTemplateCode> Build() {
    // Ids are looked up rather than written out, so the samples follow the constant tables.
    const uint32_t s1 = SkillOf(1), s1b = SkillOf(1, 1), s2 = SkillOf(2), s10 = SkillOf(10);
    const uint32_t a1p = AttribOf(1, true), a1 = AttribOf(1, false), a2 = AttribOf(2, false);
    const uint32_t a2p = AttribOf(2, true), a10 = AttribOf(10, false);
    const AccountTemplateDataSkill one = Skill(1, 0, {}, {});
    const AccountTemplateDataSkill full =
        Skill(1, 2, {{a1p, 12}, {a1, 0}, {a2, 3}}, {s1, 0, s2, s1b, 0, 0, 0, 0});
    // Fills only the last two of the eight skill slots, so the empty ones before them must keep
    // their places.
    const AccountTemplateDataSkill wide = Skill(10, 1, {{a10, 9}, {a1, 8}}, {0, 0, 0, 0, 0, 0, s10, s1});
    const AccountTemplateDataEquip none = Equip({});
    const AccountTemplateDataEquip two =
        Equip({Item(2, 5, {3, 389}, 0), Item(7, 339, {}, 13), Item(0, 0, {1, 2, 3}, 2)});

    std::vector<ContentTemplateCode> c;
    auto skill = [&c](const char* name, std::u16string code, const AccountTemplateDataSkill& d) {
        c.push_back({name, std::move(code), 0, 1, 0, d, {}});
    };
    auto equip = [&c](const char* name, std::u16string code, const AccountTemplateDataEquip& d) {
        c.push_back({name, std::move(code), 1, 0, 1, {}, d});
    };
    auto invalid = [&c](const char* name, std::u16string code) {
        c.push_back({name, std::move(code), 2, 0, 0, {}, {}});
    };

    skill("skill-one", ContentTemplateSkillCode(one), one);
    skill("skill-full", ContentTemplateSkillCode(full), full);
    skill("skill-wide", ContentTemplateSkillCode(wide), wide);
    skill("skill-widths", ContentTemplateSkillCode(full, {1, 5, 6}), full);
    skill("skill-widths-max", ContentTemplateSkillCode(wide, {3, 15, 15}), wide);
    // Added directly because old codes hold -1 where the helper would put 0. A first value other
    // than 14 also leaves out the version field.
    c.push_back({"skill-old", ContentTemplateSkillCode(full, {}, 0), 0, 1, -1, full, {}});
    c.push_back({"skill-old-7", ContentTemplateSkillCode(wide, {}, 7), 0, 1, -1, wide, {}});
    skill("skill-line-end", ContentTemplateSkillCode(full) + u"\r\n", full);
    skill("skill-equals", ContentTemplateSkillCode(one) + u"==", one);
    equip("equip-none", ContentTemplateEquipCode(none), none);
    equip("equip-three", ContentTemplateEquipCode(two), two);
    equip("equip-widths", ContentTemplateEquipCode(two, 12, 15), two);
    // An old code of first value 1 is equipment to the kind reader.
    c.push_back({"equip-old", ContentTemplateEquipCode(two, 9, 9, 1), 1, -1, 1, {}, two});

    const std::u16string fullCode = ContentTemplateSkillCode(full);
    // Padding comes to at most 11 bits, so dropping 4 characters (24 bits) here, or 3 (18 bits)
    // for equipment below, takes template data as well.
    invalid("skill-cut", fullCode.substr(0, fullCode.size() - 4));
    invalid("skill-primary-0", ContentTemplateSkillCode(Skill(0, 0, {}, {})));
    invalid("skill-primary-11", ContentTemplateSkillCode(Skill(11, 0, {}, {})));
    invalid("skill-secondary-11", ContentTemplateSkillCode(Skill(1, 11, {}, {})));
    // Several rejected values sit one past a value used in a good row: 13 after 12 here, item 340
    // after 339 and unlock 390 after 389 below.
    invalid("skill-value-13", ContentTemplateSkillCode(Skill(1, 0, {{a1, 13}}, {})));
    invalid("skill-attrib-51", ContentTemplateSkillCode(Skill(1, 0, {{51, 1}}, {})));
    invalid("skill-attrib-other", ContentTemplateSkillCode(Skill(1, 0, {{a2, 1}}, {})));
    // The attribute belongs to the secondary profession but is flagged primary-only, unlike a2 in
    // the full template.
    invalid("skill-secondary-primary-attrib", ContentTemplateSkillCode(Skill(1, 2, {{a2p, 1}}, {})));
    const std::vector<std::pair<uint32_t, uint32_t>> twelve(12, {a1, 1});
    invalid("skill-attribs-12", ContentTemplateSkillCode(Skill(1, 0, twelve, {})));
    invalid("skill-id-3436", ContentTemplateSkillCode(Skill(1, 0, {}, {3436})));
    invalid("skill-other-profession", ContentTemplateSkillCode(Skill(1, 0, {}, {s2})));
    invalid("skill-version-1", ContentTemplateSkillCode(one, {}, 14, 1));
    const std::u16string twoCode = ContentTemplateEquipCode(two);
    invalid("equip-cut", twoCode.substr(0, twoCode.size() - 3));
    invalid("equip-color-1", ContentTemplateEquipCode(Equip({Item(1, 1, {}, 1)})));
    invalid("equip-color-14", ContentTemplateEquipCode(Equip({Item(1, 1, {}, 14)})));
    invalid("equip-item-340", ContentTemplateEquipCode(Equip({Item(1, 340, {}, 0)})));
    invalid("equip-unlock-390", ContentTemplateEquipCode(Equip({Item(1, 1, {390}, 0)})));
    invalid("empty", u"");
    // The equals sign is outside the alphabet; here it leads the code, whereas skill-equals has it
    // at the end.
    invalid("not-a-code", u"=OQAAAAAAAAAAAAAA");
    return c;
}

} // namespace

std::u16string ContentTemplateSkillCode(const AccountTemplateDataSkill& d, ContentTemplateWidths w, uint32_t first,
                                        uint32_t version) {
    TemplateBits b;
    b.Put(4, first);
    // Only a first value of 14 is followed by a version; any other goes straight on to the widths.
    if (first == 14)
        b.Put(4, version);
    const uint32_t hp = HighBit(std::max(d.profPrimary, d.profSecondary));
    // A negative width asks for the smallest fit. Profession fields grow in steps of two bits: up
    // to 15 takes 4 bits (dw 0), 16 to 63 takes 6 (dw 1).
    const uint32_t dw = w.d >= 0 ? uint32_t(w.d) : hp < 4 ? 0 : (hp - 2) / 2;
    b.Put(2, dw);
    b.Put(2 * dw + 4, d.profPrimary);
    b.Put(2 * dw + 4, d.profSecondary);
    b.Put(4, d.attribCount);
    const uint32_t used = std::min<uint32_t>(d.attribCount, 12);
    uint32_t       top  = 0;
    for (uint32_t i = 0; i < used; ++i)
        top = std::max(top, d.attrib[i]);
    const uint32_t ha = HighBit(top);
    // Attribute ids take aw + 4 bits, so a top id of 20, highest bit 4, gives aw 1 and 5 bits.
    const uint32_t aw = w.a >= 0 ? uint32_t(w.a) : ha >= 4 ? ha - 3 : 0;
    b.Put(4, aw);
    for (uint32_t i = 0; i < used; ++i) {
        b.Put(aw + 4, d.attrib[i]);
        b.Put(4, d.attribValue[i]);
    }
    const uint32_t hs = HighBit(*std::max_element(d.skill, d.skill + 8));
    // The largest id sets one width for all eight slots: 300 has highest bit 8, so sw is 1 and
    // each takes 9 bits. Empty slots are written too, as there is no skill count.
    const uint32_t sw = w.s >= 0 ? uint32_t(w.s) : hs >= 8 ? hs - 7 : 0;
    b.Put(4, sw);
    for (uint32_t s : d.skill)
        b.Put(sw + 8, s);
    return b.Text();
}

// Unlike the skill encoder, this takes its widths from the caller. They must cover the largest
// index and unlock id, or high bits are lost: 339 and 389 each need 9 bits.
std::u16string ContentTemplateEquipCode(const AccountTemplateDataEquip& d, uint32_t itemWidth, uint32_t unlockWidth,
                                        uint32_t first) {
    TemplateBits b;
    b.Put(4, first);
    if (first == 15)
        b.Put(4, 0);
    b.Put(4, itemWidth);
    b.Put(4, unlockWidth);
    b.Put(3, d.itemCount);
    for (uint32_t i = 0; i < d.itemCount && i < ACCOUNT_TEMPLATE_ITEMS; ++i) {
        const AccountTemplateItem& item = d.items[i];
        b.Put(3, item.equipSlot);
        b.Put(itemWidth, item.pvpItemIndex);
        b.Put(2, item.unlockCount);
        b.Put(4, item.color);
        for (uint32_t u = 0; u < item.unlockCount && u < ITEM_UPGRADE_SLOTS; ++u)
            b.Put(unlockWidth, item.unlockId[u]);
    }
    return b.Text();
}

const std::vector<ContentTemplateCode>& ContentTemplateCodes() {
    // Built on the first call and kept, so later calls return the same list.
    static const std::vector<ContentTemplateCode> s_codes = Build();
    return s_codes;
}
