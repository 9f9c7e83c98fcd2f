// Error dialogs: tables of (kind, code, reply) to the coded message the text
// module builds from the string ids, parameters and appended code; the
// suspension lengths around the hour and the year; the store sub-codes; the
// address appendix with one or two addresses; the hidden account name; and
// the frames codes 14, 58 and 104 open, with their answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Url.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/Account/ActDlgAuth.h"
#include "Engine/Text/Text.h"
#include "support/CtlRig.h"

namespace {

using Coded = std::u16string;

// Returning a std::u16string gives the expectation its own copy of the characters, so it stays
// usable after Text() or a loop calls TextRecycleBuffers.
Coded S(uint32_t id) {
    return TextEncodeString(id);
}
// The parameters are pairs of a tag and a value, closed by a 0 tag. Tag 7 takes plain text, while
// tags 10 and 11 take text that is already coded.
Coded Named(uint32_t id, const char16_t name[]) {
    return TextEncodeStringParams(id, 7u, name, 0u);
}
// Wraps plain text as a coded message, string 8 with the text under tag 7, so that it can stand
// where coded text is expected, as in OneAddress or TextAppendCoded.
Coded Literal(const char16_t text[]) {
    return TextEncodeStringParams(8, 7u, text, 0u);
}
// The expected address appendix: string 1241 encloses the whole message under tag 10 and the
// address, made coded by Literal first, under tag 11.
Coded OneAddress(const Coded& message, const char16_t address[]) {
    const Coded literal = Literal(address);
    return TextEncodeStringParams(1241, 10u, message.c_str(), 11u, literal.c_str(), 0u);
}
// Unlike an address, the digits go in as plain text, under tag 8.
Coded WithCode(const Coded& message, const char16_t code[]) {
    return TextEncodeStringParams(1240, 10u, message.c_str(), 8u, code, 0u);
}

// The octets are copied in reading order, so the first one lands at the lowest address whatever
// the host's byte order. The port goes through AddrSetPort rather than a plain assignment.
NetAddress Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t port) {
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    std::memcpy(&addr.address, bytes, 4);
    AddrSetPort(&addr, port);
    return addr;
}

// The text module builds on the rig's context.
class UiErrorText : public PrefFixture {
protected:
    // The rig must exist before a test encodes text. A failed ASSERT here makes GoogleTest skip
    // the test body.
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
    }
    // Takes things down in the reverse order of SetUp: the rig goes while the preferences of the
    // base fixture still stand.
    void TearDown() override {
        rig.reset();
        PrefFixture::TearDown();
    }
    std::unique_ptr<CtlRig> rig;
    // Runs a reply through UiErrorGetText and copies the result before the text buffers are
    // recycled. The code starts at 0xDEAD, so a call that leaves it unwritten shows up when a test
    // compares the shown code.
    Coded Text(uint32_t kind, const void* reply, uint32_t bytes, uint32_t* shown = nullptr) {
        uint32_t code = 0xDEAD;
        Coded    text = UiErrorGetText(kind, reply, bytes, &code);
        if (shown)
            *shown = code;
        TextRecycleBuffers();
        return text;
    }
};

// Codes 0, 2 and 999 have no text of their own and end at string 1272, which later tests expect
// again as the fallback.
TEST_F(UiErrorText, GenericTextsByCode) {
    struct Row {
        uint32_t code, string;
    } rows[] = {{3, 1262}, {241, 1262}, {5, 1258}, {58, 79601}, {104, 1246}, {186, 47358}, {253, 79604},
                {0, 1272}, {2, 1272}, {999, 1272}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(Coded(UiErrorGetCodeText(r.code)), S(r.string));
    }
    // Code 167 yields a message inside a message: string 31412 is the tag 10 parameter of 31413.
    const Coded nested = TextEncodeStringParams(31413, 10u, TextEncodeString(31412), 0u);
    EXPECT_EQ(Coded(UiErrorGetCodeText(167)), nested);
}

// Minutes are rounded up to hours: 59 gives 1 and 61 gives 2. 525540 minutes are exactly 8759
// hours and still a length; one minute more rounds to 8760 hours, which is 365 days, and takes the
// permanent text. The kind picks the string in both ranges.
TEST_F(UiErrorText, SuspensionLengthsAroundAnHourAndAYear) {
    struct Row {
        uint32_t minutes, kind;
        // An owned copy, because the loop recycles the text buffers after each row while later
        // rows still wait to be compared.
        Coded    want;
    } rows[] = {
        {0, 7, S(1271)},
        {0, 25, S(1271)},
        {1, 7, TextEncodeStringParams(1316, 1u, 1u, 0u)},
        {59, 7, TextEncodeStringParams(1316, 1u, 1u, 0u)},
        {61, 99, TextEncodeStringParams(1323, 1u, 2u, 0u)},
        {525540, 7, TextEncodeStringParams(1316, 1u, 8759u, 0u)},
        {525541, 7, S(1307)},
        {525541, 99, S(1310)},
        // 32-bit hours would wrap to one hour here; the length is permanent.
        {0xFFFFFFFF, 7, S(1307)},
        {0xFFFFFFC5, 30, S(88053)},
        {120, 25, TextEncodeStringParams(79423, 10u, TextEncodeString(81877), 1u, 2u, 0u)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.minutes << " minutes, kind " << r.kind);
        EXPECT_EQ(Coded(UiErrorGetSuspensionText(r.minutes, r.kind)), r.want);
        TextRecycleBuffers();
    }
}

// The login text is built in layers: the message for the error, then the portal diagnostics if
// there are some, and the address appendix around both.
TEST_F(UiErrorText, LoginRepliesWithAddressDiagnosticsAndTheHiddenName) {
    GcLoginRecord rec{};
    // 14 bytes are the six letters and the terminator, at two bytes each.
    std::memcpy(rec.accountName, u"tester", 14);
    rec.address = Address(127, 0, 0, 1, 6112);
    rec.error   = 21;
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &rec, sizeof(rec)), OneAddress(Named(1277, u"tester"), u"127.0.0.1:6112"));
    // The mask has eight asterisks although the name has six letters, so its length is not taken
    // from the name. The flag is cleared again below, before the suspension reply.
    PrefSetFlag(UI_PREF_HIDE_ACCOUNT_NAME, 1);
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &rec, sizeof(rec)), OneAddress(Named(1277, u"********"), u"127.0.0.1:6112"));
    rec.error = 244;
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &rec, sizeof(rec)), OneAddress(Named(99708, u"********"), u"127.0.0.1:6112"));
    PrefSetFlag(UI_PREF_HIDE_ACCOUNT_NAME, 0);

    // Error 45 is a suspension: values[0] holds the minutes and values[1] the kind, so 59 and 7
    // give string 1316 with one hour, as in the suspension table.
    rec.error     = 45;
    rec.values[0] = 59;
    rec.values[1] = 7;
    // The fields are unsigned 16-bit but are printed as signed: 0xFFFD appears as -3 and 0xFFFF as
    // -1.
    rec.portalError = {uint16_t(-3), 2, 9, uint16_t(-1)};
    const Coded message = Coded(TextEncodeStringParams(1316, 1u, 1u, 0u));
    const Coded diag    = Literal(u"\n\n[-3:2:9:-1]");
    // The diagnostics are appended to the message before the address is added, so OneAddress has
    // to enclose the joined text. The other order would give a different coded string.
    const Coded joined  = TextAppendCoded(message.c_str(), diag.c_str());
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &rec, sizeof(rec)), OneAddress(joined, u"127.0.0.1:6112"));
}

TEST_F(UiErrorText, TheTerritoryMessageHoldsTheAddressItself) {
    GcLoginRecord rec{};
    rec.error     = 8;
    rec.territory = 1;
    rec.address   = Address(10, 1, 2, 3, 80);
    const Coded literal = Literal(u"10.1.2.3:80");
    // The address is a parameter of string 1296 itself, so no OneAddress encloses the result.
    const Coded want = TextEncodeStringParams(1296, 10u, TextEncodeString(2580), 11u, literal.c_str(), 12u,
                                              TextEncodeString(17), 0u);
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &rec, sizeof(rec)), want);
    // Without an address another string, 1295, is used, and string 17 moves up from tag 12 to tag
    // 11.
    rec.address = NetAddress{};
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &rec, sizeof(rec)),
              Coded(TextEncodeStringParams(1295, 10u, TextEncodeString(2580), 11u, TextEncodeString(17), 0u)));
}

TEST_F(UiErrorText, RepliesByKind) {
    // Account creation: {code, name, address}; an all-zero address is absent.
    struct Create {
        // The fields stand in the order in which the reply is read: the code first, then the name,
        // then the address.
        uint32_t   error;
        char16_t   name[GC_ACCOUNT_NAME_CHARS];
        NetAddress address;
    } create{};
    create.error = 22;
    std::memcpy(create.name, u"Ayla", 10);
    EXPECT_EQ(Text(13, &create, sizeof(create)), Named(1270, u"Ayla"));
    // The client's own refusal sends the player to the account web site's
    // sign-up page (an https address), not to the generic text.
    create.error = GC_ERROR_NO_CREATION;
    char url[256] = {};
    // The expected text is built from whatever UrlGet returns for id 26, so the test fixes the
    // https scheme and not the address itself. Widening char by char is enough for ASCII.
    UrlGet(26, sizeof(url), url);
    ASSERT_EQ(std::string(url).rfind("https://", 0), 0u) << url;
    std::u16string wide(url, url + std::strlen(url));
    EXPECT_EQ(Text(13, &create, sizeof(create)), Named(1285, wide.c_str()));
    // Account editing never gets an address, whatever the reply holds.
    struct Edit {
        uint32_t error;
        char16_t name[GC_CHARACTER_NAME_CHARS];
    } edit{70, u"x"};
    // Kinds 16 and 18 are both edits. Error 70 gives a fixed text and ignores the name, while
    // error 67 puts the name in.
    EXPECT_EQ(Text(16, &edit, sizeof(edit)), S(1252));
    edit.error = 67;
    EXPECT_EQ(Text(18, &edit, sizeof(edit)), Named(1278, u"x"));
    // The play request: its flag word picks the text.
    GcGameRequestRecord play{};
    play.error = 19;
    EXPECT_EQ(Text(GC_RECORD_GAME_REQUEST, &play, sizeof(play)), S(1289));
    play.p1 = 1;
    EXPECT_EQ(Text(GC_RECORD_GAME_REQUEST, &play, sizeof(play)), S(1290));
    // A name that fills its field is read within it and terminated.
    GcCharacterRenameRecord rename{};
    // newName is filled to its last element with no terminator. The expected text is one character
    // shorter, since the last place is given up for the terminator. oldName holds other text, so
    // mixing up the two fields would fail.
    rename.error = 232;
    for (char16_t& c : rename.newName)
        c = u'n';
    std::memcpy(rename.oldName, u"old", 8);
    EXPECT_EQ(Text(GC_RECORD_CHARACTER_PAID_RENAME, &rename, sizeof(rename)),
              Named(88054, std::u16string(GC_CHARACTER_NAME_CHARS - 1, u'n').c_str()));
    EXPECT_EQ(Text(GC_RECORD_CHARACTER_RENAME, &rename, sizeof(rename)), S(1272)) << "232 is the paid rename's";
    // Kinds without their own handling take the generic text, and a short reply reads as zeros.
    const uint32_t only = 5;
    EXPECT_EQ(Text(61, &only, sizeof(only)), S(1258));
    // The four bytes hold just the error code. The address therefore reads as zeros and counts as
    // absent, which is why no appendix is expected.
    EXPECT_EQ(Text(GC_RECORD_LOGIN, &only, sizeof(only)), S(1258));
}

// For 175 and 179 the shown code is code * 10000 + sub-code, so 175 with 1033 shows 1751033, even
// where the sub-code has no string and the text falls back to 1272. In the rows for 173, 174 and 5
// the sub-code is left out of the number.
TEST_F(UiErrorText, StoreRepliesShowTheSubCode) {
    struct Row {
        uint32_t code, sub;
        Coded    want;
        uint32_t shown;
    } rows[] = {
        {175, 1033, S(1272), 1751033},  // a sub-code without a string
        {175, 1001, S(39379), 1751001},
        {179, 1346, S(81472), 1791346},
        {175, 1347, S(1272), 1751347},
        {173, 5, S(40825), 173},
        {174, 5, S(41252), 174},
        {5, 1001, S(1258), 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.code << "/" << r.sub);
        const uint32_t reply[2] = {r.code, r.sub};
        uint32_t       shown    = 0;
        EXPECT_EQ(Text(GC_RECORD_SHOP_CHECKOUT, reply, sizeof(reply), &shown), r.want);
        EXPECT_EQ(shown, r.shown);
    }
}

// Short codes are padded with zeros to three digits, so 5 becomes 005. Longer ones are kept whole.
TEST_F(UiErrorText, TheAppendedCodeHasAtLeastThreeDigits) {
    const Coded m = S(1258);
    EXPECT_EQ(Coded(UiErrorAppendCode(m.c_str(), 5)), WithCode(m, u"005"));
    EXPECT_EQ(Coded(UiErrorAppendCode(m.c_str(), 1234)), WithCode(m, u"1234"));
    EXPECT_EQ(Coded(UiErrorAppendCode(m.c_str(), 1751033)), WithCode(m, u"1751033"));
}

// The index is the link number. The last entry is link 10, one past the last link with a page, and
// gives 0 as link 0 does.
TEST(UiErrorLinks, LinkNumbersToUrlIds) {
    const uint32_t want[] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12, 0};
    for (uint32_t link = 0; link < std::size(want); ++link)
        EXPECT_EQ(UiErrorLinkUrlId(link), want[link]) << link;
}

// The frames on the frame rig.
class UiErrorFrames : public PrefFixture {
protected:
    // The owner needs the rig to be up. The notes are static and outlive a test, so they are
    // emptied here.
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, OwnerProc, 0, nullptr);
        notes.clear();
    }
    // The owner must be destroyed while the rig still runs.
    void TearDown() override {
        FrameDestroy(owner);
        rig.reset();
        PrefFixture::TearDown();
    }
    // Records notifications from FRAME_NOTIFY_EX upwards and leaves out the lower ones. Every
    // message still goes on to FrameDefProc. A frame procedure is a plain function without an
    // object, so the list it fills has to be static.
    static int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->notifyId >= FRAME_NOTIFY_EX)
                notes.push_back(rec->notifyId);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    static inline std::vector<uint32_t> notes;
    std::unique_ptr<CtlRig> rig;
    FrameId                 owner = 0;
};

// Each row shows the frame for a code, answers its dialog with a button and checks what reaches
// the owner. For code 104, button 11 reaches the owner as 8 and button 8 as 7.
TEST_F(UiErrorFrames, CodesPickTheirFramesAndAnswers) {
    struct Row {
        uint32_t  code;
        FrameProc proc;
        uint32_t  button;  // the dialog's notification
        uint32_t  note;    // what the owner hears; 0 nothing
    } rows[] = {
        {5, UiErrorProc, 11, 7},
        {104, UiErrorConfirmProc, 11, 8},
        {104, UiErrorConfirmProc, 8, 7},
        {58, UiErrorRestartProc, 8, 7},
        {14, UiErrorReauthProc, 7, 8},
        {14, UiErrorReauthProc, 8, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.code << " " << r.button);
        notes.clear();
        const FrameId frame = UiErrorShowPlainCode(owner, 16, r.code);
        ASSERT_NE(frame, 0u);
        EXPECT_EQ(FrameGetChild(owner, 16), frame);
        EXPECT_TRUE(FrameHasClass(frame, r.proc));
        const FrameId dialog = FrameGetChild(frame, 0);
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(FrameHasClass(dialog, ActDlgAuthProc), r.proc == UiErrorReauthProc);
        rig->Step();
        // The answer is sent as if the dialog had sent it: its parent, the error frame, receives
        // the button and passes its own notification on to the owner.
        FrameNotifyParent(dialog, r.button, 0, 0);
        rig->Step();
        EXPECT_EQ(notes, std::vector<uint32_t>{r.note});
        // Either outcome will do: the frame is already gone, or it is still valid but marked as
        // being destroyed.
        EXPECT_FALSE(FrameIsValid(frame) && !FrameIsDestroying(frame)) << "the frame goes after an answer";
    }
}

}  // namespace
