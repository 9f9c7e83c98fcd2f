// The delete and rename dialogs' confirmation rules: typed names normalised
// before the comparison, and renames available counted signed.
#include <gtest/gtest.h>

#include "Client/Ui/Char/UiChRenameRules.h"

namespace {

TEST(UiChRenameRules, TypedNameConfirmsWhenItNormalisesToTheName) {
    struct Case {
        const char16_t* typed;
        const char16_t* name;
        bool            matches;
    };
    const Case cases[] = {
        {u"Ayla Stormborn", u"Ayla Stormborn", true},
        {u"ayla stormborn", u"Ayla Stormborn", true},
        {u"   ayla    stormborn  ", u"Ayla Stormborn", true},
        {u"AYLA STORMBORN", u"Ayla Stormborn", true},
        {u"\tayla\t stormborn", u"Ayla Stormborn", true},
        {u"Ayla", u"Ayla Stormborn", false},
        {u"Ayla Stormborne", u"Ayla Stormborn", false},
        {u"", u"Ayla Stormborn", false},
        // A name with capitals inside a word is never the normalised form.
        {u"McKay Rhee", u"McKay Rhee", false},
        {u"mckay rhee", u"McKay Rhee", false},
        {u"x", u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiChTypedNameMatches(c.typed, c.name), c.matches)
            << std::u16string(c.typed).size() << " chars against " << std::u16string(c.name).size();
}

TEST(UiChRenameRules, RenamesAvailableNeverWrap) {
    EXPECT_EQ(UiChRenamesAvailable(1, 0), 1);
    EXPECT_EQ(UiChRenamesAvailable(1, 1), 0);
    EXPECT_EQ(UiChRenamesAvailable(1, 1234), -1233);  // unsigned would wrap to about 4 billion
    EXPECT_EQ(UiChRenamesAvailable(0xFFFFFFFFu, 0), 0xFFFFFFFFll);
    EXPECT_EQ(UiChRenamesShown(1, 1234), 0u);
    EXPECT_EQ(UiChRenamesShown(3, 1), 2u);

    // Accept: a different new name, the current name typed, a rename left.
    EXPECT_TRUE(UiChPaidRenameCanAccept(true, u"Ayla Dawn", u"Ayla Stormborn", true, 1));
    EXPECT_FALSE(UiChPaidRenameCanAccept(true, u"Ayla Dawn", u"Ayla Stormborn", true, 0));
    EXPECT_FALSE(UiChPaidRenameCanAccept(true, u"Ayla Dawn", u"Ayla Stormborn", true,
                                         UiChRenamesAvailable(1, 1234)));
    EXPECT_FALSE(UiChPaidRenameCanAccept(true, u"Ayla Dawn", u"Ayla Stormborn", false, 1));
    EXPECT_FALSE(UiChPaidRenameCanAccept(false, u"Ayla Dawn", u"Ayla Stormborn", true, 1));
    EXPECT_FALSE(UiChPaidRenameCanAccept(true, u"Ayla Stormborn", u"Ayla Stormborn", true, 1));
    EXPECT_TRUE(UiChRenameCanAccept(true, u"Ayla Dawn", u"Ayla Stormborn"));
    EXPECT_FALSE(UiChRenameCanAccept(true, u"Ayla Stormborn", u"Ayla Stormborn"));
    EXPECT_FALSE(UiChRenameCanAccept(true, u"", u"Ayla Stormborn"));
}

}  // namespace
