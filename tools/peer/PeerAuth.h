// The auth server's end, as the loopback peer plays it.
//
// On the client's message 2 it sends its hello {seed, 1}; on message 35 with a
// CRC other than its data file's, the data file in pieces (message 23) and an
// empty piece to end it. Sign-in (56) takes the account's user id and the
// token below and answers 20, 22 (the account's last preference blob, or the
// start blob), one 7 per character (its server value and its summary,
// PeerAuthCharacterSummary), 17 and 3; a wrong token
// gets 3 with PEER_AUTH_ERROR_TOKEN. Select (10) answers 17 and 8 with the
// address 127.0.0.1 (the client puts its server port in); create (9), delete
// (7) and renames (42, 55) answer 3, a name another character holds with
// PEER_AUTH_ERROR_NAME_TAKEN; game requests (37, 41) answer 9
// (the default one with the travel scenario's outpost).
// Password changes (25) and name changes (5) need a proof of the account's
// current digest under the hello's seed (else PEER_AUTH_ERROR_PASSWORD); the
// preference blob (33, then 32 pieces) is answered once complete; district
// counts (11) answer 26; friend requests (12, 26, 27) go to the friend list
// (PeerFriend.h); the store's open and close (4,
// 45) answer 3, its catalogue (39) entries (35) and a status (29); a text
// (17) comes back as the notices 12, 11, 32 and 33, but for the chat
// scenario's own texts (PeerChat.h).
// Selecting PEER_AUTH_DROP_NAME drops the connection; selecting
// PEER_AUTH_SILENT_NAME is never answered.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "content/ContentCharSummary.h"

constexpr uint32_t PEER_AUTH_ERROR_TOKEN   = 11;
constexpr uint32_t PEER_AUTH_ERROR_UNKNOWN = 21;
constexpr uint32_t PEER_AUTH_ERROR_EXISTS  = 27;
// The code the client words "The name ... is already taken." (string 1273).
constexpr uint32_t PEER_AUTH_ERROR_NAME_TAKEN = 25;
constexpr uint32_t PEER_AUTH_ERROR_PASSWORD = 12;
constexpr uint32_t PEER_AUTH_ERROR_CHECKOUT = 29;  // checkout (44) without a Steam id or items
constexpr uint32_t PEER_AUTH_CATALOG_ENTRIES  = 3;    // the first catalogue of a run
constexpr uint32_t PEER_AUTH_CATALOG_OVERFULL = 130;  // every later one
constexpr uint32_t PEER_AUTH_HELLO_SEED    = 0x5EED0001;
constexpr uint32_t PEER_AUTH_TERRITORY     = 5;
constexpr uint32_t PEER_AUTH_TERRITORY_UNSET = 0xFFFFFFFF;
// The account's home territory from here on (PEER_AUTH_TERRITORY at start).
void PeerAuthSetHomeTerritory(uint32_t territory);
// The account's extra character slots (account item 1) its sign-ins report
// from here on: none at start, so the five start characters stand in the
// account's two slots, more than it holds (a road that needs a free slot
// gives four).
void PeerAuthSetExtraSlots(uint16_t slots);
// The territory the game connection is in after a game request: the request
// is answered with the address message (8) carrying it instead of 9 and the
// travel value; PEER_AUTH_TERRITORY_UNSET restores the answer 9.
void PeerAuthSetGameTerritory(uint32_t territory);
// The travel's value, which the game connection's opening carries: the
// travel scenario (PeerTravel.h, PEER_SCENARIO_TRAVEL).
constexpr uint32_t PEER_AUTH_SERVER_VALUE  = 0x5E;
// The value of a default travel (not to the resume district) from here on:
// a program's peer picks a variant of the travel scenario with it.
void PeerAuthSetTravelValue(uint32_t value);
// The next `times` travels are refused with `error` (a result of 3), then
// travels are answered again; the travels answered so far, refused or not.
void     PeerAuthRefuseTravels(uint32_t error, uint32_t times);
uint32_t PeerAuthGetTravelCount();
// Sign-ins refused from here on (code 0: answered again): with
// `withValues`, message 27 carries the suspension's minutes and kind with
// the code, else the plain result 3. The token is checked first.
struct PeerAuthRefusal {
    uint32_t code;
    uint32_t minutes;
    uint32_t kind;
    bool     withValues;
};
void PeerAuthRefuseSignIns(const PeerAuthRefusal& refusal);
// "CODE[,MINUTES,KIND]" (decimal; MINUTES may be up to 4294967295): false for
// anything else, a code of 0 or MINUTES without KIND.
bool PeerAuthParseRefusal(const char* text, PeerAuthRefusal* refusal);
// The district counts the answer to message 11 gives for languages 0, 1, ...
// (at most 11); none restores the default answer.
void PeerAuthSetDistrictCounts(const std::vector<uint32_t>& counts);
// "N,N,...": false for anything else or more than 11 counts.
bool PeerAuthParseDistrictCounts(const char* text, std::vector<uint32_t>* counts);
#define PEER_AUTH_ACCOUNT     u"tester"
#define PEER_AUTH_PASSWORD    u"secret"
// The user agreement version the account has accepted (the login's byte).
constexpr uint32_t PEER_AUTH_EULA_VERSION = 25;
#define PEER_AUTH_DROP_NAME   u"Drop Me"
#define PEER_AUTH_SILENT_NAME u"Silent One"
#define PEER_AUTH_FRIEND_NAME u"Dorin Hale"

// The account's portal user id and its game token: the first 16 bytes of the
// account's password digest.
void PeerAuthUserId(uint8_t id[16]);
void PeerAuthToken(uint8_t token[16]);
// A second account with the same characters, which has accepted only the
// agreement before (the portal's PEER_PORTAL_EULA): the login screen shows
// the agreement to it until message 38 records the version it accepts.
#define PEER_AUTH_EULA_ACCOUNT u"eulatester"
constexpr uint32_t PEER_AUTH_EULA_OLD_VERSION = 24;
void PeerAuthEulaUserId(uint8_t id[16]);
void PeerAuthEulaToken(uint8_t token[16]);
// A third account with the same characters whose e-mail address was refused:
// its sign-ins report e-mail status 2 whatever PeerAuthSetMailStatus says.
// Its name on the portal (PEER_PORTAL_UNVALIDATED) is the account name the
// client signs in with, so an e-mail change's password proof is over that
// name; the tester's password.
#define PEER_AUTH_MAIL_ACCOUNT u"mailtester"
#define PEER_AUTH_MAIL_LOGIN   u"unvalidated@example.com"
void PeerAuthMailUserId(uint8_t id[16]);
void PeerAuthMailToken(uint8_t token[16]);
// The characters every sign-in starts with, and the data file it sends (the
// content set's chat filter file).
uint32_t        PeerAuthCharacterCount();
const char16_t* PeerAuthCharacterName(uint32_t index);
void            PeerAuthCharacterId(uint32_t index, uint8_t id[16]);
uint32_t        PeerAuthDataFileCrc();

// The start characters, one of each kind the selection must handle: a full
// summary with items, an appearance word alone (8 bytes), a PvP character,
// one that must be renamed, and one wearing five items. Every summary
// decodes and names only items the content set serves: the client logs an
// undecodable one as an error (the decoder's refusals are tested on the
// content set's summary variants).
constexpr uint32_t PEER_AUTH_CHARACTERS  = 5;
constexpr uint32_t PEER_AUTH_MUST_RENAME = 107;
// The account item whose count is the paid renames the account may use.
constexpr uint16_t PEER_AUTH_RENAME_ITEM = 89;
struct PeerAuthSummary {
    uint32_t serverValue;
    uint32_t variant;  // ContentCharSummaryVariant of the bytes sent
    uint32_t words[CONTENT_CHAR_SUMMARY_WORDS];
};
const PeerAuthSummary& PeerAuthCharacterSummary(uint32_t index);
// The summary (an index above) a character created here or in a creation game starts with.
constexpr uint32_t PEER_AUTH_CREATED_SUMMARY = 1;
// Back to the start characters (a test's renames, deletions and creations gone).
void PeerAuthResetCharacters();
// A character a creation game made: listed (and selectable) from now on.
void PeerAuthListCreated(const char16_t name[], const uint8_t id[16]);

// The paid renames the account has used (the next sign-in's server counter),
// and the server value of a character the peer lists now
// (PEER_AUTH_NOT_LISTED for a name it does not).
constexpr uint32_t PEER_AUTH_NOT_LISTED = 0xFFFFFFFFu;
uint32_t PeerAuthRenamesUsed();
uint32_t PeerAuthServerValue(const char16_t name[]);

struct PeerAuthCounts {
    uint32_t keepAlives;
    uint32_t logouts;
    uint32_t signIns;
    uint32_t dataFiles;
    uint32_t blobsStored;
    uint32_t eulaAccepts;  // message 38
    uint32_t eulaVersion;  // its byte, the last one
    uint32_t mailResends;  // message 23: the validation mail sent again
    uint32_t nameChanges;  // message 5: e-mail (account name) changes asked for
};
PeerAuthCounts PeerAuthGetCounts();
// The e-mail status a sign-in reports (message 20): 0 validated, 2 refused,
// 3 returned mail. 0 until set.
void PeerAuthSetMailStatus(uint32_t status);
// The account's password back to PEER_AUTH_PASSWORD (a test's changes gone).
void PeerAuthResetPassword();
// The agreement versions back to the start: PEER_AUTH_EULA_VERSION for the
// default account, PEER_AUTH_EULA_OLD_VERSION for the second.
void PeerAuthResetEula();
// Held while a message is handled; a thread of the role's own takes it to send.
std::mutex& PeerAuthLock();
// The last preference blob stored.
std::vector<uint8_t> PeerAuthLastBlob();
// What a sign-in of an account that never stored a blob gets (empty: none).
void PeerAuthSetStartBlob(const std::vector<uint8_t>& blob);
