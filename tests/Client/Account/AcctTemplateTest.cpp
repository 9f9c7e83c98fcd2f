// Template codes against the format's own vectors and against the codes of
// the content writer's own bit writer, so that neither side checks itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Account/AcctTemplate.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstSkill.h"
#include "content/ContentTemplateCode.h"

namespace {

// These tests pin the skill and equipment codes down from two sides: fixed strings that must come
// out exactly, and codes built by the content writer that the client must read and write alike.
// The helpers turn a record into a code, either through the client's encoder or, for the raw ones,
// through the content writer, which also writes records the client must refuse. Profession, skill
// and attribute numbers are mostly looked up in the constant tables. Refused codes are checked for
// a cleared record as well as for the answer.
std::u16string TplSkillCode(const AccountTemplateDataSkill& d) {
    TArray<char16_t> code;
    AccountCliTemplateSkillToCode(d, &code);
    return code.Ptr();
}

std::u16string TplEquipCode(const AccountTemplateDataEquip& d) {
    TArray<char16_t> code;
    AccountCliTemplateEquipToCode(d, &code);
    return code.Ptr();
}

// A player's skill of the profession, from the table.
uint32_t TplSkillOf(uint32_t profession) {
    // Starts at 1 because 0 stands for an empty slot. That also lets 0 mean that nothing was
    // found.
    for (uint32_t s = 1; s < CONST_SKILLS; ++s) {
        const SkillData* row = ConstSkillGet(s);
        if (row->availability == 1 && row->profession == profession)
            return s;
    }
    return 0;
}

// An attribute of the profession, its primary one or another.
uint32_t TplAttribOf(uint32_t profession, bool primary) {
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == profession &&
            bool(ConstAttribGetFlags(a) & CONST_ATTRIB_FLAG_PRIMARY_ONLY) == primary)
            return a;
    // Attribute 0 is a possible answer, so the count itself, one past the last attribute, reports
    // that none was found.
    return CHAR_ATTRIBS;
}

AccountTemplateDataSkill TplOne() {
    AccountTemplateDataSkill d{};
    d.profPrimary = 1;
    return d;
}

// A skill code with the given header (no version when `header` is false)
// and body fields, professions in 4 bits and attributes in 6.
std::u16string TplRawSkill(uint32_t type, uint32_t primary, uint32_t secondary,
                           std::vector<std::pair<uint32_t, uint32_t>> attribs, std::vector<uint32_t> skills,
                           int32_t skillWidthCode = 4, bool header = true) {
    AccountTemplateDataSkill d{};
    d.profPrimary   = primary;
    d.profSecondary = secondary;
    d.attribCount   = uint32_t(attribs.size());
    // There is no bounds check here, so callers must stay within the record's arrays. The longest
    // lists in use are two attributes and three skills.
    for (size_t i = 0; i < attribs.size(); ++i) {
        d.attrib[i]      = attribs[i].first;
        d.attribValue[i] = attribs[i].second;
    }
    for (size_t i = 0; i < skills.size(); ++i)
        d.skill[i] = skills[i];
    // `header` never reaches the writer. It only makes the caller state what the type implies:
    // type 14 carries a version, and another type, such as 0, does not.
    EXPECT_EQ(header, type == 14);
    return ContentTemplateSkillCode(d, {0, 2, skillWidthCode}, type);
}

TEST(AcctTemplateTest, TheFormatsVectorsEncodeDecodeAndEncodeAgain) {
    AccountTemplateDataSkill skill{};
    skill.profPrimary = 1;
    EXPECT_EQ(TplSkillCode(skill), u"OQAAAAAAAAAAAAAA");
    AccountTemplateDataEquip equip{};
    EXPECT_EQ(TplEquipCode(equip), u"PkJA");

    AccountTemplateDataSkill s2;
    // The preset must be overwritten on success too, so a decoder that leaves the error alone is
    // caught.
    uint32_t                 error = 9;
    ASSERT_TRUE(AccountCliTemplateCodeToSkill(u"OQAAAAAAAAAAAAAA", &s2, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(TplSkillCode(s2), u"OQAAAAAAAAAAAAAA");
    AccountTemplateDataEquip e2;
    ASSERT_TRUE(AccountCliTemplateCodeToEquip(u"PkJA", &e2));
    EXPECT_EQ(TplEquipCode(e2), u"PkJA");
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"OQAAAAAAAAAAAAAA"), ACCOUNT_TEMPLATE_CODE_SKILL);
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"PkJA"), ACCOUNT_TEMPLATE_CODE_EQUIP);
}

TEST(AcctTemplateTest, AFullSkillTemplateRoundTripsThroughAnIndependentWriter) {
    // The pair is chosen to be legal: the primary attribute belongs to the primary profession,
    // while the secondary profession lends one of its other attributes.
    const uint32_t s1 = TplSkillOf(1), s2 = TplSkillOf(2), a1 = TplAttribOf(1, true), a2 = TplAttribOf(2, false);
    ASSERT_NE(s1, 0u);
    ASSERT_NE(s2, 0u);
    ASSERT_LT(a1, CHAR_ATTRIBS);
    ASSERT_LT(a2, CHAR_ATTRIBS);
    // The 0 between the two skills is an empty slot. It must keep its place, so s2 has to come
    // back in slot 2 and not slide into slot 1.
    const std::u16string code = TplRawSkill(14, 1, 2, {{a1, 12}, {a2, 3}}, {s1, 0, s2}, 4);
    AccountTemplateDataSkill d;
    ASSERT_TRUE(AccountCliTemplateCodeToSkill(code.c_str(), &d));
    EXPECT_EQ(d.profPrimary, 1u);
    EXPECT_EQ(d.profSecondary, 2u);
    ASSERT_EQ(d.attribCount, 2u);
    EXPECT_EQ(d.attrib[0], a1);
    EXPECT_EQ(d.attribValue[0], 12u);
    EXPECT_EQ(d.attrib[1], a2);
    EXPECT_EQ(d.skill[0], s1);
    EXPECT_EQ(d.skill[2], s2);
    AccountTemplateDataSkill again;
    ASSERT_TRUE(AccountCliTemplateCodeToSkill(TplSkillCode(d).c_str(), &again));
    // Compares every byte, including slots the code leaves empty. Both records start
    // uninitialised, so the decoder has to write the unused entries as well.
    EXPECT_EQ(std::memcmp(&d, &again, sizeof d), 0);
}

TEST(AcctTemplateTest, DecodingCases) {
    const uint32_t s1 = TplSkillOf(1), s2 = TplSkillOf(2), a2p = TplAttribOf(2, true);
    ASSERT_LT(a2p, CHAR_ATTRIBS);
    const std::u16string base = u"OQAAAAAAAAAAAAAA";
    struct Case {
        const char*    what;
        std::u16string code;
        bool           skillOk;
        // The expected code type: 0 is a skill code, 1 an equipment code and 2 neither. It is
        // separate from `skillOk`, since "PkJA" fails as a skill but still has type 1.
        uint32_t       kind;
    };
    // Apart from the first value, the refused codes break one rule each. The value 13 sits just
    // above the 12 accepted in the round trip test, and the cut code keeps 12 of its 16
    // characters. Padding or surplus characters after a complete body are ignored.
    const Case cases[] = {
        {"trailing line end", base + u"\r\n", true, 0},
        {"trailing spaces", base + u"   ", true, 0},
        {"trailing equals signs", base + u"==", true, 0},
        {"extra characters after the body", base + u"AAAA", true, 0},
        {"cut inside the skills", base.substr(0, 12), false, 2},
        {"empty", u"", false, 2},
        {"first value 15", u"PkJA", false, 1},
        {"version 1", ContentTemplateSkillCode(TplOne(), {}, 14, 1), false, 2},
        {"no primary profession", TplRawSkill(14, 0, 0, {}, {}), false, 2},
        {"profession 11", TplRawSkill(14, 11, 0, {}, {}), false, 2},
        {"older code without version", TplRawSkill(0, 1, 0, {}, {s1}, 4, false), true, 0},
        {"skill of another profession", TplRawSkill(14, 1, 0, {}, {s2}), false, 2},
        {"skill past the table", TplRawSkill(14, 1, 0, {}, {3436}), false, 2},
        {"primary attribute of the secondary profession", TplRawSkill(14, 1, 2, {{a2p, 5}}, {}), false, 2},
        {"attribute value 13", TplRawSkill(14, 1, 0, {{TplAttribOf(1, false), 13}}, {}), false, 2},
        {"attribute 51", TplRawSkill(14, 1, 0, {{51, 1}}, {}), false, 2},
    };
    for (const Case& c : cases) {
        AccountTemplateDataSkill d;
        // Fills the record with junk, so that the zeros expected after a refusal can only come
        // from the decoder.
        std::memset(&d, 0xAB, sizeof d);
        uint32_t error = 7;
        EXPECT_EQ(AccountCliTemplateCodeToSkill(c.code.c_str(), &d, &error), c.skillOk) << c.what;
        EXPECT_EQ(error, c.skillOk ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID) << c.what;
        if (!c.skillOk) {
            // The OR is zero only if all three fields are. Slot 7 is the last one the tests use,
            // which shows that clearing reaches beyond the start of the record.
            EXPECT_EQ(d.profPrimary | d.skill[7] | d.attribCount, 0u) << c.what;
        }
        EXPECT_EQ(AccountCliTemplateGetCodeType(c.code.c_str()), c.kind) << c.what;
    }
}

// Slot 7 alone is enough to keep the profession, so the check must look through to that slot. Once
// it holds a skill of profession 1, the secondary is dropped.
TEST(AcctTemplateTest, TheSecondaryProfessionIsKeptOnlyWhenUsed) {
    AccountTemplateDataSkill d{};
    d.profPrimary   = 1;
    d.profSecondary = 2;
    d.skill[7]      = TplSkillOf(2);
    AccountCliTemplateDropUnusedSecondary(&d);
    EXPECT_EQ(d.profSecondary, 2u);
    d.skill[7] = TplSkillOf(1);
    AccountCliTemplateDropUnusedSecondary(&d);
    EXPECT_EQ(d.profSecondary, 0u);
    // Set again because the call above cleared it. The attribute's value is still 0 here, so
    // merely listing an attribute of the second profession counts as use.
    d.profSecondary = 2;
    d.attribCount   = 1;
    d.attrib[0]     = TplAttribOf(2, false);
    EXPECT_TRUE(AccountCliTemplateUsesSecondary(d));
}

std::u16string TplRawEquip(uint32_t slot, uint32_t index, std::vector<uint32_t> unlocks, uint32_t color) {
    AccountTemplateDataEquip d{};
    d.itemCount = 1;
    // The unlock count comes from the list, and the ids are filled in afterwards. Nothing is
    // checked here, so callers can build items the client must refuse.
    d.items[0]  = {slot, index, uint32_t(unlocks.size()), {}, color};
    for (size_t i = 0; i < unlocks.size(); ++i)
        d.items[0].unlockId[i] = unlocks[i];
    return ContentTemplateEquipCode(d);
}

TEST(AcctTemplateTest, EquipmentItemsAreCheckedOneByOne) {
    AccountTemplateDataEquip d;
    // The good item sits on the upper limits: index 339, unlock 389 and colour 13 pass, while 340,
    // 390 and 14 are refused below. The 0 among the unlocks must keep its place.
    ASSERT_TRUE(AccountCliTemplateCodeToEquip(TplRawEquip(4, 339, {389, 0, 17}, 13).c_str(), &d));
    ASSERT_EQ(d.itemCount, 1u);
    EXPECT_EQ(d.items[0].equipSlot, 4u);
    EXPECT_EQ(d.items[0].pvpItemIndex, 339u);
    EXPECT_EQ(d.items[0].unlockCount, 3u);
    EXPECT_EQ(d.items[0].unlockId[0], 389u);
    EXPECT_EQ(d.items[0].unlockId[2], 17u);
    EXPECT_EQ(d.items[0].color, 13u);
    EXPECT_EQ(TplEquipCode(d), TplRawEquip(4, 339, {389, 0, 17}, 13));

    // `d` still holds the good item on the first pass, so the count of 0 shows that a refusal
    // clears an earlier result.
    for (const std::u16string& bad : {TplRawEquip(0, 1, {}, 1), TplRawEquip(0, 1, {}, 14), TplRawEquip(0, 340, {}, 0),
                                      TplRawEquip(0, 1, {390}, 0)}) {
        EXPECT_FALSE(AccountCliTemplateCodeToEquip(bad.c_str(), &d));
        EXPECT_EQ(d.itemCount, 0u);
        EXPECT_EQ(AccountCliTemplateGetCodeType(bad.c_str()), ACCOUNT_TEMPLATE_CODE_INVALID);
    }
    // A skill code is no equipment.
    EXPECT_FALSE(AccountCliTemplateCodeToEquip(u"OQAAAAAAAAAAAAAA", &d));
}

// Every written code: each reader's answer, the record it was written from,
// and for the valid records the client's encoding equal to the writer's.
TEST(AcctTemplateTest, EveryWrittenCodeDecodesToItsRecordAndEncodesAsTheWriterWrites) {
    // Keeps the loop from passing with nothing to do if the list is empty or cut short.
    ASSERT_GE(ContentTemplateCodes().size(), 30u);
    for (const ContentTemplateCode& c : ContentTemplateCodes()) {
        SCOPED_TRACE(c.name);
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        const bool skillOk = AccountCliTemplateCodeToSkill(c.code.c_str(), &skill);
        const bool equipOk = AccountCliTemplateCodeToEquip(c.code.c_str(), &equip);
        EXPECT_EQ(uint32_t(AccountCliTemplateGetCodeType(c.code.c_str())), c.kind);
        // A negative value means that this reader's answer is not laid down for the code.
        // Otherwise 1 means it must be read and 0 that it must be refused.
        if (c.skillOk >= 0) {
            EXPECT_EQ(skillOk, c.skillOk == 1);
        }
        if (c.equipOk >= 0) {
            EXPECT_EQ(equipOk, c.equipOk == 1);
        }
        if (c.skillOk == 1) {
            // Only a code that must be read has a record worth comparing. The comparison covers
            // all bytes, so unused entries have to match too.
            EXPECT_EQ(std::memcmp(&skill, &c.skill, sizeof skill), 0);
            EXPECT_EQ(TplSkillCode(c.skill), ContentTemplateSkillCode(c.skill));
        }
        if (c.equipOk == 1) {
            EXPECT_EQ(std::memcmp(&equip, &c.equip, sizeof equip), 0);
            EXPECT_EQ(TplEquipCode(c.equip), ContentTemplateEquipCode(c.equip));
        }
    }
}

} // namespace
