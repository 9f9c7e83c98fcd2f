// The account, preference, district and friend kinds: password proofs bound
// to the auth connection's seed, the preference blob in chunks, the district
// counts and friend updates.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPack.h"
#include "Net/GameLib/GmAccount.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Handles account changes, stored preferences, district counts and friends as transactions on the
// auth connection. Each call fills a transaction and runs the queue; its ops table sends the
// message and later posts a record whose first field is the error. Password changes send digests
// and a proof tied to the connection's seed, never the password text. Preferences are also cached
// in GcSession, which decides whether a new upload is needed and allowed. District and friend
// replies check the ops pointer before they touch a transaction.
constexpr uint32_t kBlobChunk = 512;

template <class T>
T* As(GcTransaction* t) {
    return reinterpret_cast<T*>(t);
}

template <class T>
T* Create(const GcTransOps* ops, uint32_t kind) {
    return reinterpret_cast<T*>(GcTransCreate(ops, sizeof(T), kind, GC_PROTOCOL_AUTH));
}

void Send(const GcPackWriter& w) {
    if (MsgConn* conn = GcAuthCmdGetConn())
        MsgConnSend(conn, w.buf, w.at);
}

// Writes the transaction's error over the first four bytes of the record, so a record passed here
// must start with its error field. The byte count must match the size listed for the code.
void Post(GcTransaction* t, uint32_t code, void* rec, uint32_t bytes) {
    std::memcpy(rec, &t->m_error, 4);
    GcApiPost(code, rec, bytes);
}

// Names and e-mail addresses go to the server with A-Z folded.
void CopyLower(char16_t dest[], const char16_t src[], uint32_t chars) {
    uint32_t i = 0;
    for (; src && i + 1 < chars && src[i]; ++i)
        dest[i] = src[i] >= u'A' && src[i] <= u'Z' ? char16_t(src[i] + 32) : src[i];
    dest[i] = 0;
}

// {salt, proof of the digest under the connection's seed}.
void Proof(const uint8_t digest[GM_DIGEST_BYTES], uint32_t* salt, uint8_t proof[GM_DIGEST_BYTES]) {
    // A fresh random salt makes the proof differ on each call, and the server seed binds it to the
    // present connection. The salt has to travel with the proof for the server to repeat the
    // calculation.
    GmRandomDword(salt);
    GmPasswordProof(*salt, GcAuthCmdGetServerSeed(), digest, proof);
}

// Writing through a volatile pointer keeps the compiler from dropping the clearing as useless when
// the memory is not read again.
void Wipe(void* p, size_t bytes) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = 0;
}

// ---- Account name and password ----

struct ChangeNameTrans {
    GcTransaction base;
    struct {
        uint32_t error;
        char16_t oldName[GC_ACCOUNT_NAME_CHARS];
        char16_t newName[GC_ACCOUNT_NAME_CHARS];
    } rec;
    // Kept outside rec because rec is posted to the application, and the password must not go with
    // it.
    char16_t password[GC_PASSWORD_CHARS];
};
// With 64 characters per name this is 4 + 128 + 128 bytes, the size g_gcRecordSizes gives for
// GC_RECORD_ACCOUNT_NAME.
static_assert(sizeof(ChangeNameTrans::rec) == 260);

void ChangeNameSend(GcTransaction* t) {
    ChangeNameTrans* c = As<ChangeNameTrans>(t);
    uint8_t digest[GM_DIGEST_BYTES], newDigest[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES];
    uint32_t salt;
    // The digest depends on the account name as well as the password. A new name therefore needs a
    // new digest even though the password stays the same: the old digest proves the right to
    // change, the new one replaces it.
    GmPasswordDigest(c->rec.oldName, c->password, digest);
    GmPasswordDigest(c->rec.newName, c->password, newDigest);
    Proof(digest, &salt, proof);
    uint8_t buf[4 + 4 + 4 + 20 + 20 + 128];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(5).Word(t->m_transId).Word(salt).Bytes(proof, 20).Bytes(newDigest, 20)
        .Text(c->rec.newName, GC_ACCOUNT_NAME_CHARS);
    LogMsg(LOG_DEBUG, "%s", "Gc::GcAuthCmdSendAccountChangeName");
    Send(w);
    // The password is wiped only after both digests have been made from it. The transaction lives
    // on until the reply, but nothing later needs the text.
    Wipe(c->password, sizeof(c->password));
    Wipe(digest, sizeof(digest));
}

void ChangeNamePost(GcTransaction* t) {
    ChangeNameTrans* c = As<ChangeNameTrans>(t);
    GcSession& s = GcSessionGet();
    // Only account kinds 2 and 3 take the new name as the session's account name. For other kinds
    // the record is posted and the session keeps its old name.
    if (!t->m_error && (s.accountKind == 2 || s.accountKind == 3))
        StrCopy(s.accountName, c->rec.newName, GC_ACCOUNT_NAME_CHARS);
    Post(t, GC_RECORD_ACCOUNT_NAME, &c->rec, sizeof(c->rec));
}

struct ChangePassTrans {
    GcTransaction base;
    struct {
        uint32_t error;
        char16_t accountName[GC_ACCOUNT_NAME_CHARS];
    } rec;
    char16_t oldPassword[GC_PASSWORD_CHARS];
    char16_t newPassword[GC_PASSWORD_CHARS];
};
static_assert(sizeof(ChangePassTrans::rec) == 132);

// Proves the old password and sends the digest of the new one. Both digests use the same account
// name, which is itself not in the message.
void ChangePassSend(GcTransaction* t) {
    ChangePassTrans* c = As<ChangePassTrans>(t);
    uint8_t digest[GM_DIGEST_BYTES], newDigest[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES];
    uint32_t salt;
    GmPasswordDigest(c->rec.accountName, c->oldPassword, digest);
    GmPasswordDigest(c->rec.accountName, c->newPassword, newDigest);
    Proof(digest, &salt, proof);
    uint8_t buf[4 + 4 + 4 + 20 + 20];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(25).Word(t->m_transId).Word(salt).Bytes(proof, 20).Bytes(newDigest, 20);
    LogMsg(LOG_DEBUG, "%s", "Gc::GcAuthCmdSendAccountChangePass");
    Send(w);
    Wipe(c->oldPassword, sizeof(c->oldPassword));
    Wipe(c->newPassword, sizeof(c->newPassword));
    Wipe(digest, sizeof(digest));
}

void ChangePassPost(GcTransaction* t) {
    ChangePassTrans* c = As<ChangePassTrans>(t);
    Post(t, GC_RECORD_CHANGE_PASS, &c->rec, sizeof(c->rec));
}

struct ResendTrans {
    GcTransaction base;
    uint32_t      error;
};

void ResendSend(GcTransaction* t) {
    uint8_t buf[8];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(23).Word(t->m_transId);
    LogMsg(LOG_DEBUG, "%s", "Gc::GcAuthCmdSendAccountResendEmail");
    Send(w);
}

// The record is just the error word, so its address is passed as the whole four-byte record.
void ResendPost(GcTransaction* t) {
    Post(t, GC_RECORD_RESEND_EMAIL, &As<ResendTrans>(t)->error, 4);
}

// The e-mail address is posted back with the result. Its 64 characters and the error make the 132
// bytes listed for GC_RECORD_RESET_PASS.
struct ResetPassTrans {
    GcTransaction base;
    struct {
        uint32_t error;
        char16_t email[GC_ACCOUNT_NAME_CHARS];
    } rec;
};

void ResetPassSend(GcTransaction* t) {
    uint8_t buf[8 + 128];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(24).Word(t->m_transId).Text(As<ResetPassTrans>(t)->rec.email, GC_ACCOUNT_NAME_CHARS);
    LogMsg(LOG_DEBUG, "%s", "Gc::GcAuthCmdSendAccountResetPass");
    Send(w);
}

void ResetPassPost(GcTransaction* t) {
    ResetPassTrans* c = As<ResetPassTrans>(t);
    Post(t, GC_RECORD_RESET_PASS, &c->rec, sizeof(c->rec));
}

// ---- The preference blob ----

struct AuthDataTrans {
    GcTransaction base;
    uint32_t      error;
    uint32_t      bytes;
    uint8_t       data[GC_AUTH_DATA_MAX_BYTES];
};

// Announces the total size in message 33, then sends the data in message 32 pieces that carry the
// same transaction id. The announcement must come first, as the pieces give neither the total nor
// their offset.
void AuthDataSend(GcTransaction* t) {
    AuthDataTrans* c = As<AuthDataTrans>(t);
    uint8_t buf[4 + 4 + 4 + kBlobChunk];
    GcPackWriter start(buf, sizeof(buf));
    start.Word(33).Word(t->m_transId).Word(c->bytes);
    Send(start);
    for (uint32_t at = 0; at < c->bytes; at += kBlobChunk) {
        // The last piece takes what is left. For 1100 bytes the pieces are 512, 512 and 76; for 0
        // bytes the loop does not run and only the announcement goes out.
        uint32_t n = c->bytes - at < kBlobChunk ? c->bytes - at : kBlobChunk;
        GcPackWriter w(buf, sizeof(buf));
        w.Word(32).Word(t->m_transId).Data(c->data + at, n, kBlobChunk);
        Send(w);
    }
}

// Stores the result in the session too, where any value other than NET_PENDING lets the preference
// calls work again.
void AuthDataPost(GcTransaction* t) {
    GcSessionGet().authDataError = int32_t(t->m_error);
    Post(t, GC_RECORD_AUTH_DATA, &As<AuthDataTrans>(t)->error, 4);
}

// ---- District counts ----

struct DistrictTrans {
    GcTransaction base;
    struct {
        uint32_t error;
        uint32_t value;
        uint32_t map;
        uint32_t p;
        uint32_t total;
        uint32_t counts[11];
    } rec;
};
// Five words and eleven counts: 20 + 44 = 64 bytes, as listed for GC_RECORD_DISTRICT_COUNTS.
static_assert(sizeof(DistrictTrans::rec) == 64);

void DistrictSend(GcTransaction* t) {
    DistrictTrans* c = As<DistrictTrans>(t);
    uint8_t buf[20];
    GcPackWriter w(buf, sizeof(buf));
    // The call's map and p change places on the wire.
    w.Word(11).Word(t->m_transId).Word(c->rec.value).Word(c->rec.p).Word(c->rec.map);
    Send(w);
}

void DistrictPost(GcTransaction* t) {
    DistrictTrans* c = As<DistrictTrans>(t);
    Post(t, GC_RECORD_DISTRICT_COUNTS, &c->rec, sizeof(c->rec));
}

// ---- Friends ----

struct FriendRecord {
    uint32_t error;
    uint32_t state;
    uint8_t  friendId[16];
    char16_t characterName[GC_CHARACTER_NAME_CHARS];
    char16_t friendName[GC_CHARACTER_NAME_CHARS];
};
// 4 + 4 + 16 bytes and two names of 20 characters at 40 bytes each make 104.
static_assert(sizeof(FriendRecord) == 104);

struct FriendTrans {
    GcTransaction base;
    FriendRecord  rec;
    bool          byId;
};

// Two messages serve one kind. With an id, message 12 carries the state and the id and the name is
// only logged; without one, message 26 carries both names. The buffer is sized for the longer,
// named form.
void FriendSend(GcTransaction* t) {
    FriendTrans* c = As<FriendTrans>(t);
    uint8_t buf[8 + 4 + 80];
    GcPackWriter w(buf, sizeof(buf));
    if (c->byId) {
        w.Word(12).Word(t->m_transId).Word(c->rec.state).Bytes(c->rec.friendId, 16);
        LogMsg(LOG_DEBUG, "GcAuthCmdSendFriendUpdate trans %u; user you; friend %S; new state %u",
               t->m_transId, c->rec.friendName, c->rec.state);
    } else {
        w.Word(26).Word(t->m_transId).Word(c->rec.state)
            .Text(c->rec.characterName, GC_CHARACTER_NAME_CHARS)
            .Text(c->rec.friendName, GC_CHARACTER_NAME_CHARS);
    }
    Send(w);
}

void FriendString(GcTransaction* t, const char16_t text[]) {
    // An empty reply string keeps the name the caller gave, so the posted record does not lose it.
    if (text[0])
        StrCopy(As<FriendTrans>(t)->rec.friendName, text, GC_CHARACTER_NAME_CHARS);
}

void FriendPost(GcTransaction* t) {
    FriendTrans* c = As<FriendTrans>(t);
    Post(t, GC_RECORD_FRIEND_UPDATE, &c->rec, sizeof(c->rec));
}

struct FriendRenameTrans {
    GcTransaction base;
    struct {
        uint32_t error;
        uint8_t  id[16];
        char16_t name[GC_CHARACTER_NAME_CHARS];
    } rec;
};
static_assert(sizeof(FriendRenameTrans::rec) == 60);

void FriendRenameSend(GcTransaction* t) {
    FriendRenameTrans* c = As<FriendRenameTrans>(t);
    uint8_t buf[8 + 16 + 40];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(27).Word(t->m_transId).Bytes(c->rec.id, 16).Text(c->rec.name, GC_CHARACTER_NAME_CHARS);
    Send(w);
}

// Takes the server's string as the final name even when it is empty, unlike FriendString.
void FriendRenameString(GcTransaction* t, const char16_t text[]) {
    StrCopy(As<FriendRenameTrans>(t)->rec.name, text, GC_CHARACTER_NAME_CHARS);
}

void FriendRenamePost(GcTransaction* t) {
    FriendRenameTrans* c = As<FriendRenameTrans>(t);
    Post(t, GC_RECORD_FRIEND_RENAME, &c->rec, sizeof(c->rec));
}

const GcTransOps kChangeNameOps = {GcTransStartAuth, ChangeNameSend, ChangeNamePost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kChangePassOps = {GcTransStartAuth, ChangePassSend, ChangePassPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kResendOps     = {GcTransStartAuth, ResendSend, ResendPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kResetPassOps  = {GcTransStartAuth, ResetPassSend, ResetPassPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kAuthDataOps   = {GcTransStartAuth, AuthDataSend, AuthDataPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kDistrictOps   = {GcTransStartAuth, DistrictSend, DistrictPost, GcTransIgnoreString, GcTransIgnoreAddress};
const GcTransOps kFriendOps     = {GcTransStartAuth, FriendSend, FriendPost, FriendString, GcTransIgnoreAddress};
const GcTransOps kFriendRenameOps = {GcTransStartAuth, FriendRenameSend, FriendRenamePost, FriendRenameString, GcTransIgnoreAddress};

} // namespace

// ---- Replies ----

void GcDistrictAddCounts(GcTransaction* t, const uint32_t indexes[], const uint32_t counts[],
                         uint32_t pairs) {
    // Transactions of another kind are left untouched and are not completed either.
    if (t->ops != &kDistrictOps)
        return;
    DistrictTrans* c = As<DistrictTrans>(t);
    for (uint32_t i = 0; i < pairs; ++i) {
        // An index beyond the eleven slots is not stored, but its count still goes into the total.
        // Pairs (3, 5) and (12, 7) give counts[3] = 5 and total = 12. A repeated index overwrites
        // its slot, while the total adds both.
        if (indexes[i] < 11)
            c->rec.counts[indexes[i]] = counts[i];
        c->rec.total += counts[i];
    }
    GcTransComplete(t, 0);
}

// Posts a separate record and does not complete the transaction, so the request can still end with
// its own result. The zeroed record leaves the error at 0 and the character name empty.
void GcFriendPostUpdate(GcTransaction* t, uint32_t state, const uint8_t id[16], const char16_t name[]) {
    if (t->ops != &kFriendOps)
        return;
    FriendRecord rec{};
    rec.state = state;
    std::memcpy(rec.friendId, id, 16);
    StrCopy(rec.friendName, name, GC_CHARACTER_NAME_CHARS);
    GcApiPost(GC_RECORD_FRIEND_UPDATE, &rec, sizeof(rec));
}

// ---- Calls ----

void GcApiAccountChangeName(const char16_t newName[], const char16_t password[]) {
    ChangeNameTrans* c = Create<ChangeNameTrans>(&kChangeNameOps, GC_TRANS_ACCOUNT_CHANGE_NAME);
    // Both names are folded before the digests are made from them. Different case would give
    // different digests, so the old and new name must be treated alike; the password is copied
    // unchanged.
    CopyLower(c->rec.oldName, GcSessionGet().accountName, GC_ACCOUNT_NAME_CHARS);
    CopyLower(c->rec.newName, newName, GC_ACCOUNT_NAME_CHARS);
    StrCopy(c->password, password, GC_PASSWORD_CHARS);
    GcApiRunTransactions();
}

void GcApiAccountChangePass(const char16_t oldPassword[], const char16_t newPassword[]) {
    ChangePassTrans* c = Create<ChangePassTrans>(&kChangePassOps, GC_TRANS_ACCOUNT_CHANGE_PASS);
    // The name comes from the session and is folded as in a name change, so both calls compute the
    // same digest for the same password.
    CopyLower(c->rec.accountName, GcSessionGet().accountName, GC_ACCOUNT_NAME_CHARS);
    StrCopy(c->oldPassword, oldPassword, GC_PASSWORD_CHARS);
    StrCopy(c->newPassword, newPassword, GC_PASSWORD_CHARS);
    GcApiRunTransactions();
}

void GcApiAccountResendEmail() {
    Create<ResendTrans>(&kResendOps, GC_TRANS_ACCOUNT_RESEND_EMAIL);
    GcApiRunTransactions();
}

void GcApiAccountResetPass(const char16_t email[]) {
    ResetPassTrans* c = Create<ResetPassTrans>(&kResetPassOps, GC_TRANS_ACCOUNT_RESET_PASS);
    CopyLower(c->rec.email, email, GC_ACCOUNT_NAME_CHARS);
    GcApiRunTransactions();
}

// Makes no transaction and needs no connection: the refusal is posted at once, whatever the
// arguments.
void GcApiCreateAccount(const char16_t[], const char16_t[]) {
    LogMsg(LOG_ERROR, "Account creation: the servers take no new accounts from the client");
    const uint32_t error = GC_ERROR_NO_CREATION;
    GcApiPost(GC_RECORD_CREATE_ACCOUNT, &error, sizeof(error));
}

void GcApiGetAuthData(TArray<uint8_t>* data) {
    ASSERTMSG(data, "data");
    GcSession& s = GcSessionGet();
    // Callers must wait until the preferences have a result; a sign-in or logout sets the state
    // back to pending.
    ASSERTMSG(s.authDataError != NET_PENDING, "s_authDataError != NET_PENDING");
    data->SetCount(0);
    // The test keeps element 0 of an empty array from being addressed. With nothing stored, the
    // caller's array simply ends up empty.
    if (s.authData.Count())
        data->Add(&s.authData[0], s.authData.Count());
}

// Returns 0 when nothing was accepted, and 1 when the data is already current or an upload was
// started. A 1 does not mean the server has saved it; that comes with GC_RECORD_AUTH_DATA.
uint32_t GcApiSetAuthData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= GC_AUTH_DATA_MAX_BYTES, "bytes <= sizeof(trans->m_authData)");
    GcSession& s = GcSessionGet();
    if (s.authDataError == NET_PENDING || !GcAuthCmdIsLoggedIn())
        return 0;
    // Identical data is not sent again. Two empty blobs count as equal without calling memcmp,
    // which would need element 0 of an empty array.
    if (bytes == s.authData.Count() && (!bytes || !std::memcmp(&s.authData[0], data, bytes)))
        return 1;
    // The session copy changes before the server answers, so GcApiGetAuthData returns the new data
    // straight away and a repeated call with the same bytes sends nothing.
    s.authData.SetCount(0);
    s.authData.Add(static_cast<const uint8_t*>(data), bytes);
    AuthDataTrans* c = Create<AuthDataTrans>(&kAuthDataOps, GC_TRANS_AUTH_DATA);
    c->bytes = bytes;
    std::memcpy(c->data, data, bytes);
    GcApiRunTransactions();
    return 1;
}

void GcApiDistrictCounts(uint32_t value, uint32_t map, uint32_t p) {
    // Carries the travel code, so a following GcApiGameRequest or GcApiGamePlay, which cancels by
    // that code, covers this query as well.
    DistrictTrans* c = Create<DistrictTrans>(&kDistrictOps, GC_TRANS_DISTRICT_COUNTS | GC_TRANS_CODE_TRAVEL);
    c->rec.value = value;
    c->rec.map   = map;
    c->rec.p     = p;
    GcApiRunTransactions();
}

// byId is not set on this path, so it depends on new transactions starting out zeroed; FriendSend
// then picks the message with the two names.
void GcApiFriendUpdate(const char16_t characterName[], const char16_t friendName[], uint32_t state) {
    FriendTrans* c = Create<FriendTrans>(&kFriendOps, GC_TRANS_FRIEND_UPDATE);
    c->rec.state = state;
    StrCopy(c->rec.characterName, characterName, GC_CHARACTER_NAME_CHARS);
    StrCopy(c->rec.friendName, friendName, GC_CHARACTER_NAME_CHARS);
    GcApiRunTransactions();
}

void GcApiFriendUpdateById(const uint8_t id[16], const char16_t friendName[], uint32_t state) {
    FriendTrans* c = Create<FriendTrans>(&kFriendOps, GC_TRANS_FRIEND_UPDATE);
    // Selects the id message in FriendSend. The name is not sent in that case, but it is posted
    // back in the record unless a reply string replaces it.
    c->byId      = true;
    c->rec.state = state;
    std::memcpy(c->rec.friendId, id, 16);
    StrCopy(c->rec.friendName, friendName, GC_CHARACTER_NAME_CHARS);
    GcApiRunTransactions();
}

// The id names the friend on the wire. The given name goes out with it and is replaced in the
// record if FriendRenameString receives one from the server.
void GcApiFriendRename(const uint8_t id[16], const char16_t name[]) {
    FriendRenameTrans* c = Create<FriendRenameTrans>(&kFriendRenameOps, GC_TRANS_FRIEND_RENAME);
    std::memcpy(c->rec.id, id, 16);
    StrCopy(c->rec.name, name, GC_CHARACTER_NAME_CHARS);
    GcApiRunTransactions();
}
