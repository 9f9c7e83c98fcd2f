// The friend table fed with result records laid out as the game-server
// client posts them, and the UI messages it broadcasts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Event/Evt.h"
#include "support/UiMsgLog.h"

namespace {

// Holds a fixed field of 20 UTF-16 units with no length beside it. The initializer zeroes all
// units, so a shorter name is padded with terminators.
struct Name20 {
    char16_t units[20] = {};
};
// Copies at most 20 units, two bytes each: u"alda" fills 8 bytes and leaves 16 zero units. A text
// of 20 units or more fills the field and leaves no terminator, so a reader must stop at 20 by
// itself.
Name20 N(const std::u16string& text) {
    Name20 n;
    std::memcpy(n.units, text.data(), std::min<size_t>(text.size(), 20) * 2);
    return n;
}
struct Guid {
    uint8_t bytes[16] = {};
};
// Fills the id with consecutive bytes from b, so G(0x10) is 0x10 to 0x1F. Different start bytes
// give ids that differ in all 16 places, which lets a test name a friend by one number.
Guid G(uint8_t b) {
    Guid g;
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = uint8_t(b + i);
    return g;
}

// Appends fields back to back in call order, with no padding, so the chain of calls is the record
// layout. Each call returns the same writer, and the temporary lives until the end of the full
// expression, long enough for Post to read its body.
class Writer {
public:
    Writer& Word(uint32_t v) { return Raw(&v, 4); }
    Writer& Id(const Guid& g) { return Raw(g.bytes, 16); }
    Writer& Name(const Name20& n) { return Raw(n.units, 40); }
    Writer& Raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        body.insert(body.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> body;
};

// Puts the header and the body into one buffer and hands it straight to the friend handler. The
// two lengths differ on purpose: the header counts the body alone, while msg.bytes counts header
// and body together. The buffer ends with this call.
void Post(uint32_t code, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> data(sizeof(EvtPostedHdr) + body.size());
    EvtPostedHdr hdr{code, 0, uint32_t(body.size())};
    std::memcpy(data.data(), &hdr, sizeof(hdr));
    std::memcpy(data.data() + sizeof(hdr), body.data(), body.size());
    EvtMsg msg{};
    msg.id    = EVENT_POSTED;
    msg.bytes = uint32_t(data.size());
    FriendOnNetEvent(msg, data.data());
}

// Makes a body of 4 + 4 + 16 + 40 + 40 = 104 bytes. The character name comes before the friend
// name here, the reverse of Status, and the compiler can't catch a swap because both are Name20.
void ListChange(uint32_t result, uint32_t type, const Guid& g, const Name20& character, const Name20& name) {
    Post(GC_RECORD_FRIEND_UPDATE, Writer().Word(result).Word(type).Id(g).Name(character).Name(name).body);
}
// Makes a body of 16 + 40 + 40 + 4 = 100 bytes, with the friend name ahead of the character name.
void Status(const Guid& g, const Name20& name, const Name20& character, uint32_t status) {
    Post(GC_RECORD_NOTICE, Writer().Id(g).Name(name).Name(character).Word(status).body);
}
// This record carries no guid, so the friend can be found only by name. Three zero words follow
// the map and bring the body to 56 bytes.
void Location(const Name20& name, uint32_t mapId) {
    Post(GC_RECORD_NOTICE_32, Writer().Name(name).Word(mapId).Word(0).Word(0).Word(0).body);
}
// The guid picks the friend, and the name is the new one asked for, not the one in the table.
void Rename(uint32_t result, const Guid& g, const Name20& name) {
    Post(GC_RECORD_FRIEND_RENAME, Writer().Word(result).Id(g).Name(name).body);
}

class FriendTest : public ::testing::Test {
protected:
    // The prop context must be current before the first friend call. Clearing here as well as in
    // TearDown gives each test an empty table with ids starting at 1.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FriendClear();
    }
    // Undoes SetUp in reverse: the table is cleared while the context is still current, and the
    // context is unset before it is destroyed so that the current pointer never dangles.
    void TearDown() override {
        FriendClear();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
    // Each entry gives a message, its number of payload words and a bit mask of the words that
    // hold text. FRIEND_UI_RENAMED has two words with bit 0 set, so its name is read as texts[0]
    // and its result as words[1].
    UiMsgLog m_log{{FRIEND_UI_ADDED, 1, 0}, {FRIEND_UI_REFUSED, 0, 0}, {FRIEND_UI_REMOVED, 1, 0},
                   {FRIEND_UI_RENAMED, 2, 1}, {FRIEND_UI_CHANGED, 3, 0}};
};

// Payload words carry record addresses, so comparing with this checks that it is the same record
// and not just an equal one.
uintptr_t P(const FriendRecord* r) {
    return reinterpret_cast<uintptr_t>(r);
}

// Follows one friend through adding, status and map changes, a move to ignored and removal. The
// pointer alda is taken once and used until the removal, so the updates have to change the record
// in place.
TEST_F(FriendTest, ServerAnswersBuildTheTableAndIgnoreByCharacterName) {
    ListChange(0, 1, G(0x10), N(u"Alda Char"), N(u"alda"));
    ListChange(0, 2, G(0x20), N(u"Brek Char"), N(u"brek"));
    FriendRecord* alda = FriendFindByName(u"alda");
    FriendRecord* brek = FriendFindByName(u"brek");
    ASSERT_TRUE(alda && brek);
    EXPECT_EQ(alda->id, 1u);
    EXPECT_EQ(brek->id, 2u);
    EXPECT_EQ(alda->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendGetCategoryCount(1), 1u);
    EXPECT_EQ(FriendGetCategoryCount(2), 1u);
    EXPECT_EQ(FriendFindByGuid(G(0x20).bytes), brek);
    EXPECT_TRUE(FriendIsIgnored(u"Brek Char"));
    EXPECT_FALSE(FriendIsIgnored(u"brek"));
    EXPECT_FALSE(FriendIsIgnored(u"Alda Char"));
    auto added = m_log.Of(FRIEND_UI_ADDED);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].words[0], P(alda));

    // On- and offline with a new character; the payload keeps the old values.
    m_log.Clear();
    // Status 2 brings a new character name, and the lookup by character has to follow: the new
    // name finds the record and the old one no longer does.
    Status(G(0x10), N(u"alda"), N(u"Alda Second"), 2);
    EXPECT_EQ(alda->status, 2u);
    EXPECT_EQ(FriendFindByCharacterName(u"Alda Second"), alda);
    EXPECT_EQ(FriendFindByCharacterName(u"Alda Char"), nullptr);
    Location(N(u"alda"), 77);
    EXPECT_EQ(alda->mapId, 77u);
    // An empty character name changes the status but keeps the last known character.
    Status(G(0x10), N(u"alda"), N(u""), 0);
    EXPECT_EQ(alda->status, 0u);
    EXPECT_EQ(std::u16string(alda->characterName), u"Alda Second");
    auto changed = m_log.Of(FRIEND_UI_CHANGED);
    ASSERT_EQ(changed.size(), 3u);
    // The words are the record, its old category and its old status. The second message comes from
    // the map change, where the status was already 2; the third reports 2 because the record is
    // only now going to 0.
    EXPECT_EQ(changed[0].words, (std::vector<uintptr_t>{P(alda), 1, FRIEND_STATUS_UNKNOWN}));
    EXPECT_EQ(changed[1].words, (std::vector<uintptr_t>{P(alda), 1, 2}));
    EXPECT_EQ(changed[2].words, (std::vector<uintptr_t>{P(alda), 1, 2}));

    // Moving a friend to ignored: old category 1 in the payload.
    m_log.Clear();
    ListChange(0, 2, G(0x10), N(u"Alda Second"), N(u"alda"));
    EXPECT_EQ(alda->category, 2u);
    EXPECT_EQ(FriendGetCategoryCount(1), 0u);
    EXPECT_EQ(FriendGetCategoryCount(2), 2u);
    EXPECT_EQ(m_log.Of(FRIEND_UI_CHANGED)[0].words, (std::vector<uintptr_t>{P(alda), 1, 0}));

    // Removal by the server: type 0.
    m_log.Clear();
    ListChange(0, 0, G(0x10), N(u""), N(u"alda"));
    EXPECT_EQ(FriendFindByName(u"alda"), nullptr);
    EXPECT_EQ(FriendFindByGuid(G(0x10).bytes), nullptr);
    ASSERT_EQ(m_log.Of(FRIEND_UI_REMOVED).size(), 1u);
    // The payload is the friend's id, 1, since there is no record left to point to.
    EXPECT_EQ(m_log.Of(FRIEND_UI_REMOVED)[0].words[0], 1u);
    EXPECT_EQ(FriendGetCategoryCount(2), 1u);
}

// A rename is answered either way with the name asked for and the result code, but only result 0
// touches the record. Hence two FRIEND_UI_RENAMED messages and a single FRIEND_UI_CHANGED.
TEST_F(FriendTest, RenameAcceptedAndRefused) {
    ListChange(0, 1, G(0x30), N(u"Cato Char"), N(u"cato"));
    FriendRecord* cato = FriendFindByName(u"cato");
    ASSERT_TRUE(cato);
    m_log.Clear();
    Rename(0, G(0x30), N(u"best cato"));
    EXPECT_EQ(FriendFindByName(u"best cato"), cato);
    EXPECT_EQ(FriendFindByName(u"cato"), nullptr);
    Rename(9, G(0x30), N(u"worse cato"));
    EXPECT_EQ(std::u16string(cato->friendName), u"best cato");
    auto renamed = m_log.Of(FRIEND_UI_RENAMED);
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0].texts[0], u"best cato");
    EXPECT_EQ(renamed[0].words[1], 0u);
    EXPECT_EQ(renamed[1].texts[0], u"worse cato");
    EXPECT_EQ(renamed[1].words[1], 9u);
    EXPECT_EQ(m_log.Of(FRIEND_UI_CHANGED).size(), 1u);

    // A refused list change adds nothing and says so.
    m_log.Clear();
    ListChange(17, 1, G(0x40), N(u"Dana"), N(u"dana"));
    EXPECT_EQ(FriendFindByName(u"dana"), nullptr);
    EXPECT_EQ(m_log.Of(FRIEND_UI_REFUSED).size(), 1u);
}

// Adds friends without a server record; they start with status 1 rather than
// FRIEND_STATUS_UNKNOWN.
TEST_F(FriendTest, LocalCategoriesAndIdReuse) {
    FriendRecord* a = FriendAdd(u"One", u"one", 3);
    FriendRecord* b = FriendAdd(u"Two", u"two", 4);
    FriendRecord* c = FriendAdd(u"Three", u"three", 3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->status, 1u);
    EXPECT_EQ(c->id, 3u);
    m_log.Clear();
    // The second argument, the friend name, decides whether the friend exists; the different
    // character name is ignored.
    EXPECT_EQ(FriendAdd(u"Other", u"one", 3), a);  // existing: unchanged, silent
    EXPECT_TRUE(m_log.entries.empty());
    // Ids 2 and then 1 are freed, so the next two adds get 1 and then 2. Id 3 is still in use, so
    // the third add takes the new id 4.
    FriendRemove(2);
    EXPECT_EQ(m_log.Of(FRIEND_UI_REMOVED)[0].words[0], 2u);
    FriendRemove(1);
    // Last freed first.
    EXPECT_EQ(FriendAdd(u"Four", u"four", 4)->id, 1u);
    EXPECT_EQ(FriendAdd(u"Five", u"five", 4)->id, 2u);
    EXPECT_EQ(FriendAdd(u"Six", u"six", 4)->id, 4u);
    EXPECT_EQ(FriendGetCategoryCount(3), 1u);
    EXPECT_EQ(FriendGetCategoryCount(4), 3u);
    // The cursor must start at 0; FriendEnum moves it on and returns null at the end. The four
    // left are "three", "four", "five" and "six".
    uint32_t cursor = 0, seen = 0;
    while (FriendEnum(&cursor))
        ++seen;
    EXPECT_EQ(seen, 4u);
    FriendClear();
    EXPECT_EQ(FriendGetPlayerStatus(), FRIEND_STATUS_UNKNOWN);
    for (uint32_t cat = 0; cat < FRIEND_CATEGORIES; ++cat)
        EXPECT_EQ(FriendGetCategoryCount(cat), 0u);
}

// Records a hostile or careless server could send: each handled, none fatal.
TEST_F(FriendTest, OddRecords) {
    // Twenty units with no terminator are stored as 19 and a terminator, so the lookup below uses
    // 19 letters.
    Name20 full;
    for (auto& u : full.units)
        u = u'x';  // no terminator
    ListChange(0, 1, G(0x50), full, full);
    FriendRecord* x = FriendFindByName(u"xxxxxxxxxxxxxxxxxxx");
    ASSERT_TRUE(x);
    EXPECT_EQ(std::u16string(x->characterName).size(), 19u);

    // Status 7 is refused and leaves the old value, while 3 is taken.
    Status(G(0x50), full, full, 7);
    EXPECT_EQ(x->status, FRIEND_STATUS_UNKNOWN);
    Status(G(0x50), full, full, 3);
    EXPECT_EQ(x->status, 3u);

    m_log.Clear();
    ListChange(0, 5, G(0x60), N(u"New"), N(u"new"));  // unknown type, unknown name
    EXPECT_EQ(FriendFindByName(u"new"), nullptr);
    ListChange(0, 0, G(0x61), N(u"Gone"), N(u"gone"));  // removal of an unknown name
    Rename(0, G(0x70), N(u"nobody"));                    // unknown guid
    Status(G(0x71), N(u"stranger"), N(u"Stranger"), 1);  // unknown name
    Location(N(u"stranger"), 5);
    EXPECT_TRUE(m_log.Of(FRIEND_UI_ADDED).empty());
    EXPECT_TRUE(m_log.Of(FRIEND_UI_CHANGED).empty());
    // The one message comes from the rename of an unknown guid: its answer is broadcast although
    // no record changes.
    EXPECT_EQ(m_log.Of(FRIEND_UI_RENAMED).size(), 1u);

    // Unknown type for a known name: names follow, the category stays.
    ListChange(0, 5, G(0x50), N(u"Other X"), full);
    EXPECT_EQ(x->category, 1u);
    EXPECT_EQ(FriendFindByCharacterName(u"Other X"), x);

    // Short records are dropped.
    Post(GC_RECORD_FRIEND_UPDATE, std::vector<uint8_t>(10, 0xFF));
    // A full notice body has 100 bytes, so 99 tests the limit at one byte short.
    Post(GC_RECORD_NOTICE, std::vector<uint8_t>(99, 0x01));
    EXPECT_EQ(FriendGetCategoryCount(1), 1u);
}

}  // namespace
