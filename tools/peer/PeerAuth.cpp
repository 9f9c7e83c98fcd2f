/*
 * Plays the login server for a game client: Message takes each incoming message by id, runs one
 * handler on it and sends the answers back on the same connection. The account, its characters,
 * preference blobs and password digest live in one AuthPeer, which Peer() builds on first use and
 * a single lock guards. Handlers run with that lock held, while the public functions at the end
 * take it themselves to read, set up or reset that state. Scripted behaviour such as refusals,
 * territories and district counts sits apart in atomics or behind small mutexes of its own. A
 * sign-in comes before blobs, agreement versions and password proofs, since these go by the user
 * id it leaves in signedIn.
 */
#include "peer/PeerAuth.h"
#include "peer/PeerChat.h"
#include "peer/PeerFriend.h"
#include "peer/PeerTravel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Crc.h"
#include "Client/Net/Cli/GcPack.h"
#include "Net/GameLib/GmAccount.h"
#include "content/ContentCharSummary.h"
#include "content/ContentChatFilter.h"
#include "content/ContentMotd.h"
#include "content/ContentPlayerParts.h"
#include "peer/PeerCreate.h"
#include "peer/PeerRoles.h"

namespace {

// The name is the key: select, rename, delete and create all look a character up by it, so no two
// entries may share one.
struct Character {
    std::u16string name;
    uint8_t        id[16];
    uint32_t       summary;  // index into kSummaries
    uint32_t       serverValue;  // the summary's, until a rename clears it
};

// The lock is not recursive. Message holds it while a handler runs, so code reached from a handler
// must not call the public functions that lock it again.
struct AuthPeer {
    std::mutex             lock;
    std::vector<Character> characters;
    PeerAuthCounts         counts{};
    std::vector<uint8_t>   dataFile;  // {size, CRC-32, compressed bytes}
    uint32_t               dataFileCrc = 0;
    uint32_t               mailStatus  = 0;  // message 20's status
    uint8_t                digest[GM_DIGEST_BYTES];  // the account's password digest now
    // The blob being put together from its parts. It is complete when its size equals blobTotal,
    // and it stays here until the next message 33 clears it.
    std::vector<uint8_t>   blob;
    uint32_t               blobTotal = 0;
    uint32_t               blobsStored = 0;
    // The last preference blob of each account (by user id), handed back at
    // its next sign-in; an account that never sent one gets the start blob.
    std::map<std::string, std::vector<uint8_t>> accountBlobs;
    std::vector<uint8_t>   startBlob;
    std::string            signedIn;  // the user id of the last sign-in
    uint32_t               catalogs = 0;
    // The login's server counter: the paid renames the account has used.
    uint32_t               renamesUsed = 0;
    // The agreement version each account (by user id) has accepted.
    std::map<std::string, uint32_t> eulaAccepted;
};

const char16_t* const kStartCharacters[] = {u"Ayla Stormborn", u"Brenn Ashvale", u"Corin Vale", u"Dessa Marr",
                                            u"Edrik Thorn"};
static_assert(std::size(kStartCharacters) == PEER_AUTH_CHARACTERS);

// The appearance word's fields: {shift, width} of face, hair colour, hair,
// profession, look chapter, height, sex and skin colour.
constexpr uint32_t kAppearanceFields[8][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4}, {30, 2}, {1, 4}, {0, 1}, {5, 5}};

// Packs values given in the table's order, each cut to its field's width; there may be at most
// eight. The first summary's {2, 1, 1, 4, 0, 3, 1, 2} gives 2 << 15, 1 << 10, 1 << 24, 4 << 20, 0,
// 3 << 1, 1 and 2 << 5, together 0x01410447.
uint32_t Appearance(std::initializer_list<uint32_t> values) {
    uint32_t word = 0, slot = 0;
    for (uint32_t v : values) {
        word |= (v & ((1u << kAppearanceFields[slot][1]) - 1)) << kAppearanceFields[slot][0];
        ++slot;
    }
    return word;
}

// A summary of the kind: its server value, the shape its bytes take and the
// fields in the codec's word order (appearance, chapter, hall, item count,
// composite ids, colours, values, number, map, map value, PvP, secondary
// profession, stats, badges B, A, C). The item ids are the content set's item
// composites of the character's profession whose files it serves.
PeerAuthSummary Summary(uint32_t serverValue, uint32_t variant, uint32_t appearance, uint32_t chapter, uint32_t pvp,
                        std::initializer_list<uint32_t> items) {
    // The empty braces zero all the words, so the ones not set below, w[2] to w[5] and the unused
    // item places, go out as 0.
    PeerAuthSummary s{serverValue, variant, {}};
    uint32_t*       w = s.words;
    w[0]              = appearance;
    w[1]              = chapter;
    w[6]              = uint32_t(items.size());
    uint32_t i        = 0;
    for (uint32_t id : items) {
        // Ids, colours and values are three runs of five words, so a character has at most five
        // items. The second item fills w[8], w[13] and w[18], the last with 2; a sixth id would
        // land on the first colour.
        w[7 + i]  = id;
        w[12 + i] = 0;
        w[17 + i] = i + 1;
        ++i;
    }
    w[22] = 5;
    w[23] = 3;
    w[24] = 0x0A0B0C0D;
    w[25] = pvp;
    w[26] = pvp ? 11 : 2;
    w[27] = 1;
    w[28] = 0;
    w[29] = 1;
    w[30] = 1;
    return s;
}

// Indexed by Character::summary. A rename clears the value in the Character and not here, so
// StartCharacters can bring the must-rename mark back.
const PeerAuthSummary kSummaries[PEER_AUTH_CHARACTERS] = {
    // face, hair colour, hair, profession, look chapter, height, sex, skin
    Summary(0, CONTENT_CHAR_SUMMARY_WHOLE, Appearance({2, 1, 1, 4, 0, 3, 1, 2}), 1, 0,
            {ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, 4), 28}),
    Summary(0, CONTENT_CHAR_SUMMARY_APPEARANCE, Appearance({1, 2, 0, 1, 0, 7, 0, 1}), 1, 0, {}),
    Summary(0, CONTENT_CHAR_SUMMARY_WHOLE, Appearance({0, 0, 2, 2, 0, 12, 1, 0}), 0, 1,
            {ContentPlayerPartId(CONTENT_PLAYER_GLOVES, 2)}),
    Summary(PEER_AUTH_MUST_RENAME, CONTENT_CHAR_SUMMARY_WHOLE, Appearance({3, 3, 1, 3, 0, 5, 0, 3}), 2, 0, {}),
    Summary(0, CONTENT_CHAR_SUMMARY_WHOLE, Appearance({1, 1, 1, 5, 0, 8, 1, 1}), 1, 0,
            {ContentPlayerPartId(CONTENT_PLAYER_HELM, 5), ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, 5),
             ContentPlayerPartId(CONTENT_PLAYER_LEGS_ARMOUR, 5), ContentPlayerPartId(CONTENT_PLAYER_BOOTS, 5),
             ContentPlayerPartId(CONTENT_PLAYER_GLOVES, 5)}),
};
// What a character created here starts with.
constexpr uint32_t kCreatedSummary = PEER_AUTH_CREATED_SUMMARY;

// Only the seed's low eight bits count, as every byte is cut to 256: seed 1 gives 32, 39, 46 and
// so on. Equal seeds give equal ids, which lets a caller work out an id without asking for it.
void MakeId(uint32_t seed, uint8_t id[16]) {
    for (uint32_t i = 0; i < 16; ++i)
        id[i] = uint8_t(seed * 31 + i * 7 + 1);
}

// Takes the peer as a parameter because it also runs while Peer() is still initialising, where a
// call to Peer() would enter that initialisation again. Later callers must hold the lock.
void StartCharacters(AuthPeer* p) {
    p->characters.clear();
    p->renamesUsed = 0;
    for (uint32_t i = 0; i < PEER_AUTH_CHARACTERS; ++i) {
        // The id's seed is the index plus one; PeerAuthCharacterId repeats that sum and must stay
        // in step with it.
        Character c{kStartCharacters[i], {}, i, kSummaries[i].serverValue};
        MakeId(i + 1, c.id);
        p->characters.push_back(c);
    }
}

// The language runs the initialiser of s_ready once, even when threads race, and no caller gets
// the reference before it ends. What is written only there, the data file and its CRC, can
// therefore be read without the lock.
AuthPeer& Peer() {
    static AuthPeer s_peer;
    static bool s_ready = [] {
        StartCharacters(&s_peer);
        GmPasswordDigest(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, s_peer.digest);
        // The data file (archive file 10): the message of the day's profile,
        // whose ChatFilter section is the chat filter's second stage.
        ContentBytes filter;
        ContentMotdServerFile(&filter);
        std::string text(filter.begin(), filter.end());
        uint32_t size = uint32_t(text.size());
        std::vector<uint8_t> packed(size);
        uint32_t packedBytes = size;
        // packedBytes goes in as the room in the buffer and comes out as the compressed length,
        // which sizes the file below.
        CmpCompress(packed.data(), &packedBytes, text.data(), size, nullptr, 0, 0);
        // The CRC is of the text before compression, and the size in the header is that text's
        // length too. The client's message 35 is compared with this CRC.
        s_peer.dataFileCrc = CrcCompute(0, text.data(), size);
        s_peer.dataFile.resize(8 + packedBytes);
        std::memcpy(s_peer.dataFile.data(), &size, 4);
        std::memcpy(s_peer.dataFile.data() + 4, &s_peer.dataFileCrc, 4);
        std::memcpy(s_peer.dataFile.data() + 8, packed.data(), packedBytes);
        return true;
    }();
    (void)s_ready;
    return s_peer;
}

// Compares names exactly, case included. The pointer goes into the vector, so it holds only until
// a character is added or erased; the caller must hold the lock.
Character* FindCharacter(const std::u16string& name) {
    for (Character& c : Peer().characters) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// Moves the reader past the text, so calls must follow the order of the fields in the message. The
// extra character is room for the terminator, and the result ends at the first zero.
std::u16string TextAt(GcPackReader& r, uint32_t maxChars) {
    std::vector<char16_t> buf(maxChars + 1);
    r.Text(maxChars, buf.data(), maxChars + 1);
    return std::u16string(buf.data());
}

// Every reply here fits this.
struct Out {
    // The largest answer is a data file part: 4096 bytes and a few words. The writer points into
    // this object's own buffer, so an Out must not be copied.
    uint8_t      buf[4200];
    GcPackWriter w{buf, sizeof(buf)};
    void Send(PeerConn* conn) { PeerConnSend(conn, buf, w.at); }
};

// An account's game token: the first 16 bytes of its password digest.
void TokenOf(const char16_t account[], uint8_t token[16]) {
    // Built from the fixed password and not from the stored digest, so a password change leaves
    // the sign-in tokens as they were.
    uint8_t digest[GM_DIGEST_BYTES];
    GmPasswordDigest(account, PEER_AUTH_PASSWORD, digest);
    std::memcpy(token, digest, 16);
}

// What the account has accepted: its own record, else where it started.
uint32_t AcceptedEula(const AuthPeer& p, const std::string& userId) {
    // A record exists once message 38 has come for the account. Without one, the agreement account
    // counts as having accepted the old version and the others the current one.
    if (auto it = p.eulaAccepted.find(userId); it != p.eulaAccepted.end())
        return it->second;
    uint8_t eula[16];
    PeerAuthEulaUserId(eula);
    return userId == std::string(reinterpret_cast<const char*>(eula), 16) ? PEER_AUTH_EULA_OLD_VERSION
                                                                         : PEER_AUTH_EULA_VERSION;
}

// Message 3 closes a transaction: trans is the number the client sent with its request, and error
// 0 means success.
void SendResult(PeerConn* conn, uint32_t trans, uint32_t error) {
    Out o;
    o.w.Word(3).Word(trans).Word(error);
    o.Send(conn);
}

// The loopback address in network byte order, as a little-endian machine holds it. The fields not
// set here stay zero.
NetAddress GameAddress() {
    NetAddress a{};
    a.family  = NET_ADDRESS_FAMILY_IPV4;
    a.address = 0x0100007F;
    return a;
}

// Sends the file in parts of up to 4096 bytes and then an empty part as the end mark. A file of
// 10000 bytes goes as 4096, 4096, 1808 and 0; one of exactly 8192 still ends clearly, through the
// empty part.
void SendDataFile(PeerConn* conn) {
    AuthPeer& p = Peer();
    const std::vector<uint8_t>& file = p.dataFile;
    for (size_t at = 0; at < file.size(); at += 4096) {
        uint32_t n = uint32_t(file.size() - at < 4096 ? file.size() - at : 4096);
        Out o;
        o.w.Word(23).Data(file.data() + at, n, 4096);
        o.Send(conn);
    }
    Out end;
    end.w.Word(23).Data(nullptr, 0, 4096);
    end.Send(conn);
    p.counts.dataFiles++;
}

// Taken while Message already holds the peer's lock. The setter takes this one alone, so the two
// cannot block each other.
std::mutex      s_refusalMutex;
PeerAuthRefusal s_refusal{};

// True when the sign-in was answered with the scripted refusal.
bool RefuseSignIn(PeerConn* conn, uint32_t trans) {
    // Copied so that the send happens outside the mutex. The refusal is not used up: it answers
    // each sign-in that gets this far until a code of 0 is set.
    PeerAuthRefusal refusal;
    {
        std::lock_guard<std::mutex> held(s_refusalMutex);
        refusal = s_refusal;
    }
    if (!refusal.code)
        return false;
    if (!refusal.withValues) {
        SendResult(conn, trans, refusal.code);
        return true;
    }
    Out o;
    o.w.Word(27).Word(trans).Word(refusal.minutes).Word(refusal.kind).Word(refusal.code);
    o.Send(conn);
    return true;
}

// The account's home territory, which the sign-in and select answers carry.
std::atomic<uint32_t> s_homeTerritory{PEER_AUTH_TERRITORY};
// The account's extra character slots (account item 1); none unless set.
std::atomic<uint16_t> s_extraSlots{0};

// The answers go out in a fixed order under one transaction number: 20 the mail status, 22 the
// preferences, a 7 for each character, 17 the account details, and last the result that ends the
// sign-in.
void SignIn(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    uint8_t userId[16], token[16], wantId[16], wantToken[16];
    std::memcpy(userId, r.Bytes(16), 16);
    std::memcpy(token, r.Bytes(16), 16);
    std::u16string characterName = TextAt(r, 20);
    // The three accounts are tried in turn in the same two buffers, so after a match wantId holds
    // the id of the account that signed in; the details below use it.
    PeerAuthUserId(wantId);
    PeerAuthToken(wantToken);
    bool mailAccount = false;
    // Id and token must belong to the same account: the first account's id with the agreement
    // account's token fails all three tests.
    if (std::memcmp(userId, wantId, 16) || std::memcmp(token, wantToken, 16)) {
        PeerAuthEulaUserId(wantId);
        PeerAuthEulaToken(wantToken);
        if (std::memcmp(userId, wantId, 16) || std::memcmp(token, wantToken, 16)) {
            PeerAuthMailUserId(wantId);
            PeerAuthMailToken(wantToken);
            mailAccount = !std::memcmp(userId, wantId, 16) && !std::memcmp(token, wantToken, 16);
            if (!mailAccount) {
                SendResult(conn, trans, PEER_AUTH_ERROR_TOKEN);
                return;
            }
        }
    }
    // Comes after the token test, so a wrong token still gets the token error while a refusal is
    // set. A refused sign-in is not counted and leaves the friend state and signedIn alone.
    if (RefuseSignIn(conn, trans))
        return;
    AuthPeer& p = Peer();
    p.counts.signIns++;
    PeerFriendReset();
    Out kind;
    // The mail account reports status 2 whatever PeerAuthSetMailStatus has set; the setting is for
    // the other accounts.
    kind.w.Word(20).Word(trans).Word(mailAccount ? 2 : p.mailStatus);
    kind.Send(conn);
    // The id is raw bytes that may include a zero, hence the explicit length. Blobs, accepted
    // agreements and password proofs that follow are filed under this id.
    p.signedIn.assign(reinterpret_cast<const char*>(userId), 16);
    auto kept = p.accountBlobs.find(p.signedIn);
    const std::vector<uint8_t>& blob = kept != p.accountBlobs.end() ? kept->second : p.startBlob;
    Out prefs;
    prefs.w.Word(22).Word(trans).Data(blob.data(), uint32_t(blob.size()), 2048);
    prefs.Send(conn);
    const Character* chosen = nullptr;
    // The three accounts share one character list, so each sees the others' creations, deletions
    // and renames.
    for (const Character& c : p.characters) {
        const PeerAuthSummary& summary = kSummaries[c.summary];
        ContentBytes           bytes;
        ContentCharSummaryWriteVariant(summary.variant, summary.words, &bytes);
        Out o;
        o.w.Word(7).Word(trans).Bytes(c.id, 16).Word(c.serverValue).Text(c.name.c_str(), 20)
            .Data(bytes.data(), uint32_t(bytes.size()), 64);
        o.Send(conn);
        // Stays null when the client names no character or one not listed; the details then carry
        // an id of zeros.
        if (c.name == characterName)
            chosen = &c;
    }
    // {id, count} pairs, unsorted; item 89 is the account's one paid rename.
    const uint16_t items[8] = {7, 2, 3, 9, PEER_AUTH_RENAME_ITEM, 1, 1, s_extraSlots.load()};
    // The extra slots are the last pair, 4 of the 16 bytes. With none set, 12 bytes go out and the
    // client sees three items.
    const uint32_t itemBytes = s_extraSlots.load() ? sizeof(items) : sizeof(items) - 4;
    uint8_t account[16], none[16] = {}, eight[8] = {};
    std::memcpy(account, wantId, 16);
    Out details;
    details.w.Word(17).Word(trans).Word(s_homeTerritory.load()).Word(99).Bytes(eight, 8).Bytes(eight, 8)
        .Bytes(account, 16).Bytes(chosen ? chosen->id : none, 16).Word(1)
        .Data(items, itemBytes, 200).Word(AcceptedEula(p, p.signedIn)).Word(p.renamesUsed);
    details.Send(conn);
    SendResult(conn, trans, 0);
}

// Hands its result on as Message's own. A character that is found gets the details (17) before the
// address (8), both under the same transaction.
uint32_t Select(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    std::u16string name = TextAt(r, 20);
    // The two special names are tested before the list, so they need not exist. The first gives
    // the only 0 that Message returns; the second returns 1 and leaves the client without an
    // answer.
    if (name == PEER_AUTH_DROP_NAME)
        return 0;
    if (name == PEER_AUTH_SILENT_NAME)
        return 1;
    const Character* c = FindCharacter(name);
    if (!c) {
        SendResult(conn, trans, PEER_AUTH_ERROR_UNKNOWN);
        return 1;
    }
    uint8_t eight[8] = {}, none[16] = {};
    Out details;
    // Unlike the details at sign-in, these carry no account id, no items and zeros for the
    // agreement and the renames; only the territory and the character are filled in.
    details.w.Word(17).Word(trans).Word(s_homeTerritory.load()).Word(0).Bytes(eight, 8).Bytes(eight, 8)
        .Bytes(none, 16).Bytes(c->id, 16).Word(1).Data(nullptr, 0, 200).Word(0).Word(0);
    details.Send(conn);
    NetAddress address = GameAddress();
    Out o;
    o.w.Word(8).Word(trans).Word(s_homeTerritory.load()).Bytes(&address, sizeof(address)).Word(0);
    o.Send(conn);
    return 1;
}

void Create(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    std::u16string name = TextAt(r, 20);
    // Tested before anything is added, so a refused creation leaves the list as it was.
    if (FindCharacter(name)) {
        SendResult(conn, trans, PEER_AUTH_ERROR_NAME_TAKEN);
        return;
    }
    Character c{name, {}, kCreatedSummary, kSummaries[kCreatedSummary].serverValue};
    MakeId(uint32_t(Peer().characters.size() + 1), c.id);
    Peer().characters.push_back(c);
    SendResult(conn, trans, 0);
}

void Delete(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    std::u16string name = TextAt(r, 20);
    std::vector<Character>& list = Peer().characters;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name) {
            // The erase moves the later characters down, so the loop must not go on with its
            // index; it returns at once.
            list.erase(list.begin() + long(i));
            SendResult(conn, trans, 0);
            return;
        }
    }
    SendResult(conn, trans, PEER_AUTH_ERROR_UNKNOWN);
}

// A name another character holds is refused, never reported as done.
void Rename(PeerConn* conn, GcPackReader& r, bool paid) {
    uint32_t trans = r.Word();
    std::u16string from = TextAt(r, 20), to = TextAt(r, 20);
    Character* c = FindCharacter(from);
    if (!c) {
        SendResult(conn, trans, PEER_AUTH_ERROR_UNKNOWN);
        return;
    }
    // Renaming to the same name is let through, since the only holder is the character itself. It
    // succeeds and clears the server value like any other rename.
    if (to != from && FindCharacter(to)) {
        SendResult(conn, trans, PEER_AUTH_ERROR_NAME_TAKEN);
        return;
    }
    c->name        = to;
    c->serverValue = 0;
    if (paid)
        Peer().renamesUsed++;
    SendResult(conn, trans, 0);
}

// GameRequest sends the travel value as the scenario for the game connection, so the default
// defined for this role must stay equal to the travel scenario's number.
static_assert(PEER_AUTH_SERVER_VALUE == PEER_SCENARIO_TRAVEL);

// These are atomics because their setters do not take the peer's lock and may run while a request
// is being answered.
std::atomic<uint32_t> s_travelValue{PEER_AUTH_SERVER_VALUE};
// The game connection's territory, when set: the default travel's answer
// carries it in the travel value's place.
std::atomic<uint32_t> s_gameTerritory{PEER_AUTH_TERRITORY_UNSET};
std::atomic<uint32_t> s_travelError{0}, s_travelRefusals{0}, s_travels{0};

// Decides in order: a scripted refusal, then the territory answer (8), then the scenario answer
// (9). One of the three is sent for each request.
void GameRequest(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    // Counted before the refusal test, so refused travels are in the total.
    s_travels++;
    uint32_t left = s_travelRefusals.load();
    // Takes one refusal unless none is left. A failed exchange reloads left, so after the loop it
    // holds the count before this request's own step. With 2 set, the first request sees 2 and the
    // second 1, and both are refused; the third sees 0 and goes on.
    while (left && !s_travelRefusals.compare_exchange_weak(left, left - 1)) {
    }
    if (left) {
        SendResult(conn, trans, s_travelError.load());
        return;
    }
    uint32_t type = r.Word(), p1 = r.Word(), district = r.Word();
    NetAddress address = GameAddress();
    Out o;
    // The default travel goes to the travel scenario's outpost; a travel to
    // the resume district gets the scenario that ends with the close.
    // A game connection in a territory of its own is answered with the
    // address message, which carries the territory in the value's place.
    const uint32_t territory = s_gameTerritory.load();
    // This comes before the creation test, so while a territory is set a creation request gets the
    // address message too, unless it names the resume district.
    if (territory != PEER_AUTH_TERRITORY_UNSET && district != PEER_TRAVEL_RESUME_DISTRICT) {
        Out a;
        a.w.Word(8).Word(trans).Word(territory).Bytes(&address, sizeof(address)).Word(0);
        a.Send(conn);
        return;
    }
    // The resume district wins over the set travel value, and the creation type below wins over
    // both.
    uint32_t value = district == PEER_TRAVEL_RESUME_DISTRICT ? PEER_SCENARIO_TRAVEL_RESUME : s_travelValue.load();
    // The shell's creation game request gets the creation game.
    if ((type & 31) == PEER_CREATE_GAME_TYPE)
        value = PEER_SCENARIO_CREATE_GAME;
    // A request whose second word is 0 is answered with the travel mission in its place.
    o.w.Word(9).Word(trans).Word(type).Word(p1 ? p1 : PEER_TRAVEL_MISSION).Bytes(&address, sizeof(address))
        .Word(value);
    o.Send(conn);
}

// {salt, proof} must prove the account's digest under the hello's seed.
bool ProofHolds(GcPackReader& r) {
    // Reads exactly the salt and the proof, which leaves the reader at the field behind them;
    // ChangePass takes the new digest from there.
    uint32_t salt = r.Word();
    uint8_t proof[GM_DIGEST_BYTES], want[GM_DIGEST_BYTES];
    std::memcpy(proof, r.Bytes(GM_DIGEST_BYTES), GM_DIGEST_BYTES);
    uint8_t mailId[16], mailDigest[GM_DIGEST_BYTES];
    PeerAuthMailUserId(mailId);
    const bool mailAccount = Peer().signedIn == std::string(reinterpret_cast<const char*>(mailId), 16);
    // The mail account's digest is worked out from its login name each time; other sign-ins are
    // tested against the stored digest.
    if (mailAccount)
        GmPasswordDigest(PEER_AUTH_MAIL_LOGIN, PEER_AUTH_PASSWORD, mailDigest);
    GmPasswordProof(salt, PEER_AUTH_HELLO_SEED, mailAccount ? mailDigest : Peer().digest, want);
    return !std::memcmp(proof, want, GM_DIGEST_BYTES);
}

void ChangePass(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    bool ok = ProofHolds(r);
    // The stored digest is replaced only after the old password is proved, so a failed attempt
    // changes nothing.
    if (ok)
        std::memcpy(Peer().digest, r.Bytes(GM_DIGEST_BYTES), GM_DIGEST_BYTES);
    SendResult(conn, trans, ok ? 0 : PEER_AUTH_ERROR_PASSWORD);
}

void Blob(PeerConn* conn, uint32_t id, GcPackReader& r) {
    AuthPeer& p = Peer();
    uint32_t trans = r.Word();
    // Message 33 announces the total and starts afresh; 32 adds up to 512 bytes. A total of 1200
    // needs parts of 512, 512 and 176.
    if (id == 33) {
        p.blobTotal = r.Word();
        p.blob.clear();
    } else {
        uint32_t bytes;
        const uint8_t* data = r.Data(512, &bytes);
        p.blob.insert(p.blob.end(), data, data + bytes);
    }
    // Only the message that brings the size exactly to the total is answered, with its own
    // transaction number. A total of 0 is complete at once and stores an empty blob, which then
    // replaces the start blob for that account.
    if (p.blob.size() == p.blobTotal) {
        p.blobsStored++;
        p.accountBlobs[p.signedIn] = p.blob;
        SendResult(conn, trans, 0);
    }
}

std::mutex            s_districtMutex;
std::vector<uint32_t> s_districtCounts;  // empty: the default answer

// Message 26 has a fixed length: a count, then 11 pairs of index and number. Set counts of {7, 3}
// go out as count 2, pairs 0, 7 and 1, 3, and nine pairs of zeros.
void DistrictCounts(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    Out o;
    {
        std::lock_guard<std::mutex> lock(s_districtMutex);
        if (!s_districtCounts.empty()) {
            o.w.Word(26).Word(trans).Word(uint32_t(s_districtCounts.size()));
            for (uint32_t i = 0; i < 11; ++i)
                o.w.Word(i < s_districtCounts.size() ? i : 0).Word(i < s_districtCounts.size() ? s_districtCounts[i] : 0);
            o.Send(conn);
            return;
        }
    }
    // The third pair's index is past the 11 districts: counted in the total only.
    o.w.Word(26).Word(trans).Word(3).Word(0).Word(10).Word(4).Word(20).Word(12).Word(5);
    for (uint32_t unused = 3; unused < 11; ++unused)  // the record keeps room for all 11
        o.w.Word(0).Word(0);
    o.Send(conn);
}


// The first catalogue of a run has a few entries; later ones one more than the client keeps.
void Catalog(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    AuthPeer& p = Peer();
    // The counter is never reset, so only the first request since the process started gets the
    // short catalogue.
    uint32_t entries = p.catalogs++ ? PEER_AUTH_CATALOG_OVERFULL : PEER_AUTH_CATALOG_ENTRIES;
    for (uint32_t i = 0; i < entries; ++i) {
        // Each entry differs so that a mix-up shows: entry 4 has id 1004 and the values 4, 0.5, 2
        // and 1.
        const float values[4] = {float(i), 0.5f, 2.0f, float(i) * 0.25f};
        Out o;
        o.w.Word(35).Word(trans).Word(1000 + i).Bytes(values, sizeof(values));
        o.Send(conn);
    }
    // Message 29 follows the last entry and closes the catalogue; no message 3 is sent for this
    // request.
    Out done;
    done.w.Word(29).Word(trans).Word(1).Word(0);
    done.Send(conn);
}

// Message 17 (a text) comes back as the server's notices: 12 with the text, 11, 32 and 33.
void Echo(PeerConn* conn, GcPackReader& r) {
    std::u16string text = TextAt(r, 256);
    // Chat sees the text first. When it returns true the text is dealt with and no notices follow.
    if (PeerChatText(conn, text.c_str()))
        return;
    uint8_t id[16];
    MakeId(0x99, id);
    Out said;
    said.w.Word(12).Word(1).Text(u"Echo", 20).Text(text.c_str(), 256);
    said.Send(conn);
    Out named;
    named.w.Word(11).Word(2).Bytes(id, 16).Text(u"First", 20).Text(u"Second", 20);
    named.Send(conn);
    for (uint32_t notice : {32u, 33u}) {
        Out o;
        o.w.Word(notice).Word(notice * 10).Word(0x1234).Word(5).Word(6).Text(u"Notice", 20);
        o.Send(conn);
    }
}

// A purchase needs a Steam id and as many quantities as items.
void Checkout(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    uint64_t steamId;
    std::memcpy(&steamId, r.Bytes(8), 8);
    // Read only to move the reader on to the two lists behind it.
    r.Word();  // the value
    uint32_t items = 0, quantities = 0;
    r.Data(4 * 128, &items);
    r.Data(4 * 128, &quantities);
    // Only the two lengths matter, not what the lists hold: both must be equal and above zero.
    SendResult(conn, trans, steamId && items && items == quantities ? 0 : PEER_AUTH_ERROR_CHECKOUT);
}

// The handlers' first Word is the field after the id, for most of them the transaction number.
uint32_t Message(PeerConn* conn, const void* msg) {
    uint32_t id;
    std::memcpy(&id, msg, 4);
    GcPackReader r(msg);
    AuthPeer& p = Peer();
    // Held until the return, sends included, so messages from several connections are handled one
    // at a time.
    std::lock_guard<std::mutex> held(p.lock);
    switch (id) {
    case 0:
        p.counts.keepAlives++;
        break;
    case 2: {
        // The seed sent here is the one ProofHolds uses, so the two must be the same constant.
        Out o;
        o.w.Word(1).Word(PEER_AUTH_HELLO_SEED).Word(1);
        o.Send(conn);
        break;
    }
    case 35:
        // A client whose file already has this CRC gets no answer at all.
        if (r.Word() != p.dataFileCrc)
            SendDataFile(conn);
        break;
    case 56:
        SignIn(conn, r);
        break;
    case 10:
        return Select(conn, r);
    case 9:
        Create(conn, r);
        break;
    case 7:
        Delete(conn, r);
        break;
    case 42:
    case 55:
        Rename(conn, r, id == 55);
        break;
    case 37:
    case 41:
        GameRequest(conn, r);
        break;
    case 13:
        p.counts.logouts++;
        break;
    case 38:
        p.counts.eulaAccepts++;
        // Filed under the last sign-in, so that account's next details carry the new version. The
        // message itself is not answered.
        p.counts.eulaVersion = r.Word();
        p.eulaAccepted[p.signedIn] = p.counts.eulaVersion;
        PeerConnRecordValue(conn, 38, p.counts.eulaVersion);
        break;
    case 25:
        ChangePass(conn, r);
        break;
    case 5: {
        // Counts attempts, those with a wrong proof included. The new name is not kept; only the
        // proof decides the answer.
        p.counts.nameChanges++;
        uint32_t trans = r.Word();
        SendResult(conn, trans, ProofHolds(r) ? 0 : PEER_AUTH_ERROR_PASSWORD);
        break;
    }
    case 23:
        p.counts.mailResends++;
        SendResult(conn, r.Word(), 0);
        break;
    case 4:
    case 24:
    case 45:
        SendResult(conn, r.Word(), 0);
        break;
    case 39:
        Catalog(conn, r);
        break;
    case 44:
        Checkout(conn, r);
        break;
    case 17:
        Echo(conn, r);
        break;
    case 32:
    case 33:
        Blob(conn, id, r);
        break;
    case 11:
        DistrictCounts(conn, r);
        break;
    case 12:
    case 26:
    case 27:
        PeerFriendMessage(conn, id, msg);
        break;
    // An unknown id is ignored without an answer and still returns 1.
    default:
        break;
    }
    return 1;
}

} // namespace

// The three accounts use the seeds 0x55, 0x56 and 0x57. They must differ, or SignIn could not tell
// the accounts apart by id.
void PeerAuthUserId(uint8_t id[16]) {
    MakeId(0x55, id);
}

void PeerAuthToken(uint8_t token[16]) {
    TokenOf(PEER_AUTH_ACCOUNT, token);
}

void PeerAuthEulaUserId(uint8_t id[16]) {
    MakeId(0x56, id);
}

void PeerAuthEulaToken(uint8_t token[16]) {
    TokenOf(PEER_AUTH_EULA_ACCOUNT, token);
}

void PeerAuthMailUserId(uint8_t id[16]) {
    MakeId(0x57, id);
}

void PeerAuthMailToken(uint8_t token[16]) {
    TokenOf(PEER_AUTH_MAIL_ACCOUNT, token);
}

// Puts every account back to its starting version, which for the agreement account is the old one.
void PeerAuthResetEula() {
    std::lock_guard<std::mutex> hold(Peer().lock);
    Peer().eulaAccepted.clear();
}

uint32_t PeerAuthCharacterCount() {
    return PEER_AUTH_CHARACTERS;
}

// This and the next two describe the starting characters, whatever has been created, renamed or
// deleted since. The index must be below PEER_AUTH_CHARACTERS; it is not checked.
const char16_t* PeerAuthCharacterName(uint32_t index) {
    return kStartCharacters[index];
}

void PeerAuthCharacterId(uint32_t index, uint8_t id[16]) {
    MakeId(index + 1, id);
}

const PeerAuthSummary& PeerAuthCharacterSummary(uint32_t index) {
    return kSummaries[index];
}

void PeerAuthResetCharacters() {
    std::lock_guard<std::mutex> held(Peer().lock);
    StartCharacters(&Peer());
}

// Lists a character made elsewhere under the id given, where Create makes up an id of its own. A
// name already listed keeps its entry and its id.
void PeerAuthListCreated(const char16_t name[], const uint8_t id[16]) {
    std::lock_guard<std::mutex> held(Peer().lock);
    if (FindCharacter(name))
        return;
    Character c{name, {}, kCreatedSummary, kSummaries[kCreatedSummary].serverValue};
    std::memcpy(c.id, id, 16);
    Peer().characters.push_back(c);
}

uint32_t PeerAuthDataFileCrc() {
    return Peer().dataFileCrc;
}

void PeerAuthSetMailStatus(uint32_t status) {
    std::lock_guard<std::mutex> held(Peer().lock);
    Peer().mailStatus = status;
}

void PeerAuthResetPassword() {
    std::lock_guard<std::mutex> held(Peer().lock);
    GmPasswordDigest(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, Peer().digest);
}

uint32_t PeerAuthRenamesUsed() {
    std::lock_guard<std::mutex> held(Peer().lock);
    return Peer().renamesUsed;
}

// A character that is not listed gives PEER_AUTH_NOT_LISTED, to tell it from a listed one whose
// value is 0.
uint32_t PeerAuthServerValue(const char16_t name[]) {
    std::lock_guard<std::mutex> held(Peer().lock);
    const Character* c = FindCharacter(name);
    return c ? c->serverValue : PEER_AUTH_NOT_LISTED;
}

PeerAuthCounts PeerAuthGetCounts() {
    std::lock_guard<std::mutex> held(Peer().lock);
    PeerAuthCounts counts = Peer().counts;
    // The stored blobs are counted outside the counts, so the number is filled into the copy here.
    counts.blobsStored = Peer().blobsStored;
    return counts;
}

// For callers that must keep the state still over several steps. Calling a function here that
// takes the lock while holding it would block for good.
std::mutex& PeerAuthLock() {
    return Peer().lock;
}

void PeerAuthSetStartBlob(const std::vector<uint8_t>& blob) {
    std::lock_guard<std::mutex> held(Peer().lock);
    Peer().startBlob = blob;
}

// The assembly buffer itself: between a message 33 and its last part this is only the piece that
// has come so far.
std::vector<uint8_t> PeerAuthLastBlob() {
    std::lock_guard<std::mutex> held(Peer().lock);
    return Peer().blob;
}

const PeerRole g_peerRoleAuth = {"auth",     nullptr, Message, PeerFriendClosed, 0x000C0400, 16, MSG_PROTOCOL_AUTH,
                                 PeerFriendStarted};

// An empty list brings the default answer back. The message has room for 11 pairs, so the list
// must not be longer.
void PeerAuthSetDistrictCounts(const std::vector<uint32_t>& counts) {
    std::lock_guard<std::mutex> lock(s_districtMutex);
    s_districtCounts = counts;
}

// Reads decimal numbers parted by commas: "5,0,12" gives three counts, while an empty text and
// "5," fail, as no digits follow. On failure counts may hold the numbers read before the fault.
bool PeerAuthParseDistrictCounts(const char* text, std::vector<uint32_t>* counts) {
    counts->clear();
    for (const char* p = text;;) {
        char*               end = nullptr;
        const unsigned long n   = std::strtoul(p, &end, 10);
        // The size is tested before the number is added, so 11 numbers pass and a twelfth fails.
        if (end == p || n > 0xFFFFFFFFul || counts->size() == 11)
            return false;
        counts->push_back(uint32_t(n));
        if (!*end)
            return true;
        if (*end != ',')
            return false;
        p = end + 1;
    }
}

// PEER_AUTH_TERRITORY_UNSET turns the address answer off again and lets the travel value through.
void PeerAuthSetGameTerritory(uint32_t territory) {
    s_gameTerritory = territory;
}

void PeerAuthSetExtraSlots(uint16_t slots) {
    s_extraSlots = slots;
}

void PeerAuthSetHomeTerritory(uint32_t territory) {
    s_homeTerritory = territory;
}

void PeerAuthSetTravelValue(uint32_t value) {
    s_travelValue = value;
}

void PeerAuthRefuseTravels(uint32_t error, uint32_t times) {
    // The error is stored before the count, so a request that finds a refusal left also finds the
    // error that goes with it.
    s_travelError    = error;
    s_travelRefusals = times;
}

uint32_t PeerAuthGetTravelCount() {
    return s_travels.load();
}

void PeerAuthRefuseSignIns(const PeerAuthRefusal& refusal) {
    std::lock_guard<std::mutex> held(s_refusalMutex);
    s_refusal = refusal;
}

// Takes one number or three, the first not 0: "5" and "5,10,2" pass, "5,10" and "0" fail. The
// refusal is written only on success.
bool PeerAuthParseRefusal(const char* text, PeerAuthRefusal* refusal) {
    uint32_t values[3] = {};
    uint32_t count     = 0;
    for (const char* p = text;;) {
        // The digit test comes first because strtoull would itself accept blanks and a sign. The
        // count test stops a fourth number before it could be written past the array.
        if (*p < '0' || *p > '9' || count == 3)
            return false;
        char*                    end = nullptr;
        const unsigned long long n   = std::strtoull(p, &end, 10);
        if (n > 0xFFFFFFFFull)
            return false;
        values[count++] = uint32_t(n);
        if (!*end)
            break;
        if (*end != ',')
            return false;
        p = end + 1;
    }
    if (!values[0] || count == 2)
        return false;
    *refusal = {values[0], values[1], values[2], count == 3};
    return true;
}
