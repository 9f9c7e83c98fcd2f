// The transaction kinds: what each sends, what the replies fill in, the record
// it posts and what it changes in the session.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Net/Cli/GcPortalWeb.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPack.h"
#include "Net/Msg/MsgConn.h"

// Runs the sign-in, character and travel requests as transactions, and lists the sizes of the
// records posted to the application. A GcApi call creates a transaction, fills its record and runs
// the queue; the kind's ops table then supplies the start, send and post steps and takes strings
// and addresses from replies. Replies fill the record while it waits, and the post step copies
// successful results into the shared GcSession before posting. Sign-in has a stage before that:
// portal notifications must lead to a game token, and only then is the login transaction created.
const GcRecordSize g_gcRecordSizes[] = {
    {GC_RECORD_HELLO, 4},             {GC_RECORD_LOGIN, 352},
    {GC_RECORD_ACCOUNT_KIND, 4},      {GC_RECORD_ACCOUNT_NAME, 260},
    {GC_RECORD_RESEND_EMAIL, 4},      {GC_RECORD_RESET_PASS, 132},
    {GC_RECORD_CHANGE_PASS, 132},     {GC_RECORD_AUTH_DATA, 4},
    {GC_RECORD_ITEM_COUNTS, 0},       {GC_RECORD_DISTRICT_COUNTS, 64},
    {GC_RECORD_GAME_REQUEST, 84},     {GC_RECORD_GAME_PLAY, 48},
    {GC_RECORD_GAME_LOST, 4},         {GC_RECORD_CHARACTER_DELETE, 44},
    {GC_RECORD_CHARACTER_SELECT, 88}, {GC_RECORD_CHARACTER_CREATE, 112},
    {GC_RECORD_CHARACTER_RENAME, 84}, {GC_RECORD_FRIEND_UPDATE, 104},
    {GC_RECORD_FRIEND_RENAME, 60},    {GC_RECORD_NOTICE_32, 56},
    {GC_RECORD_NOTICE_33, 56},        {GC_RECORD_SESSION, 4},
    {GC_RECORD_NOTICE, 100},          {GC_RECORD_SERVER_TEXT, 46},
    {GC_RECORD_SERVER_MESSAGE, 2056}, {GC_RECORD_STORED_ADDED, 16},
    {GC_RECORD_STORED_COUNT, 4},      {GC_RECORD_DATA_FILE, 0},
    {GC_RECORD_SHOP_INIT, 4},         {GC_RECORD_SHOP_CATALOG, 2572},
    {GC_RECORD_SHOP_CHECKOUT, 36},    {GC_RECORD_SHOP_END, 4},
    {GC_RECORD_PING, 0},              {GC_RECORD_SHOP_PROMOTION, 8},
    {GC_RECORD_CHARACTER_PAID_RENAME, 84}, {GC_RECORD_SECOND_FACTOR, 4},
    {GC_RECORD_STEAM_LINK, 28},       {GC_RECORD_SAVED_LOGIN_READ, 336},
    {GC_RECORD_SAVED_LOGIN_WRITE, 4}, {GC_RECORD_SAVED_LOGIN_DELETE, 4},
    {GC_RECORD_STEAM_TICKET, 4},
};
const uint32_t g_gcRecordSizeCount = sizeof(g_gcRecordSizes) / sizeof(g_gcRecordSizes[0]);

// The search is linear, and the first entry with the code wins. An unlisted code gives 0xFFFFFFFF,
// since 0 is a real answer here: GC_RECORD_PING, for one, is listed with 0 bytes.
uint32_t GcRecordGetSize(uint32_t code) {
    for (const GcRecordSize& r : g_gcRecordSizes) {
        if (r.code == code)
            return r.bytes;
    }
    return 0xFFFFFFFF;
}

// Start step for the auth kinds other than login. It asks for the auth connection with
// GC_DNS_NONE, where LoginStart passes GC_DNS_AUTH.
uint32_t GcTransStartAuth(GcTransaction* t) {
    ASSERT(t->m_protocol == GC_PROTOCOL_AUTH);
    GcAuthCmdReconnect(GC_DNS_NONE);
    return 1;
}

// These fill the string and address slots for kinds that take neither from their replies, so the
// ops tables here have no null slot.
void GcTransIgnoreString(GcTransaction*, const char16_t[]) {}
void GcTransIgnoreAddress(GcTransaction*, const NetAddress&, uint32_t) {}

namespace {

// Set by GcApiSetPortal and not copied, so the table must outlive its use here. Null means there
// is no portal, and the sign-in calls then post GC_ERROR_NO_PORTAL.
const GcPortalOps* s_portal;

// ---- Helpers shared by the auth kinds ----


void Send(const GcPackWriter& w) {
    // Without an auth connection the message is dropped here without an error; the transaction
    // itself is not completed or failed by this helper.
    if (MsgConn* conn = GcAuthCmdGetConn())
        MsgConnSend(conn, w.buf, w.at);
}

// Builds the message shape shared by select and delete: message id, transaction id, then one
// character name. The transaction id is what ties the reply to its request.
void SendTransName(GcTransaction* t, uint32_t id, const char16_t name[]) {
    uint8_t buf[4 + 4 + 2 * GC_CHARACTER_NAME_CHARS];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(id).Word(t->m_transId).Text(name, GC_CHARACTER_NAME_CHARS);
    Send(w);
}


// The cast holds only because each kind's struct has its GcTransaction as the first member. Keep
// base first when adding fields.
template <class T>
T* As(GcTransaction* t) {
    return reinterpret_cast<T*>(t);
}

// Passes the size of the whole derived struct, so GcTransCreate makes room for the kind's own
// fields behind the base.
template <class T>
T* Create(const GcTransOps* ops, uint32_t kind, uint32_t protocol = GC_PROTOCOL_AUTH) {
    return reinterpret_cast<T*>(GcTransCreate(ops, sizeof(T), kind, protocol));
}

// Copies the transaction's result into the record just before posting, so the receiver sees
// success or failure in the record itself. The size posted is that of R, which has to agree with
// the entry for the code in g_gcRecordSizes.
template <class R>
void PostRecord(GcTransaction* t, uint32_t code, R* rec) {
    rec->error = t->m_error;
    GcApiPost(code, rec, sizeof(*rec));
}

// ---- Sign-in ----

struct LoginTrans {
    // The user id, token and items stay outside rec because rec is posted to the application as it
    // stands.
    GcTransaction base;
    GcLoginRecord rec;
    uint8_t       userId[16];
    uint8_t       token[16];
    bool          autoSelect;
    GcItemCount   items[GC_MAX_ITEM_COUNTS];
    uint32_t      itemCount;
};

uint32_t LoginStart(GcTransaction*) {
    GcAuthCmdReconnect(GC_DNS_AUTH);
    return 1;
}

// Sets authDataError back to NET_PENDING, which makes GcApiSetAuthData refuse and GcApiGetAuthData
// assert until a new result is stored. Otherwise the previous account's preferences could be taken
// for the new one's.
void ClearSession() {
    GcSession& s = GcSessionGet();
    s.characters.SetCount(0);
    s.stored.SetCount(0);
    s.authDataError = NET_PENDING;
    s.authData.SetCount(0);
    GcSessionClearCharacter();
}

// Sends message 56 with the portal's user id and token, then drops what the session held from the
// previous sign-in. The clearing happens here and not in LoginPost, because replies to this
// message may fill the session before the transaction ends.
void LoginSend(GcTransaction* t) {
    LoginTrans* l = As<LoginTrans>(t);
    GcSession& s  = GcSessionGet();
    StrCopy(l->rec.accountName, s.loginAccount, GC_ACCOUNT_NAME_CHARS);
    uint8_t buf[4 + 4 + 16 + 16 + 2 * GC_CHARACTER_NAME_CHARS + 2 * GC_PROVIDER_NAME_CHARS];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(56).Word(t->m_transId).Bytes(l->userId, 16).Bytes(l->token, 16)
        .Text(l->rec.characterName, GC_CHARACTER_NAME_CHARS)
        .Text(l->rec.providerName, GC_PROVIDER_NAME_CHARS);
    Send(w);
    // The token is needed for this one message only, so the transaction does not keep it while
    // waiting for the reply.
    std::memset(l->token, 0, sizeof(l->token));
    ClearSession();
    t->m_code |= GC_TRANS_CODE_SESSION;
}

// The value that comes with the address is the territory; LoginPost makes it both the home and the
// current territory.
void LoginAddress(GcTransaction* t, const NetAddress& address, uint32_t value) {
    LoginTrans* l   = As<LoginTrans>(t);
    l->rec.address   = address;
    l->rec.territory = value;
}

void LoginPost(GcTransaction* t) {
    LoginTrans* l = As<LoginTrans>(t);
    GcSession& s  = GcSessionGet();
    GcLoginRecord& r = l->rec;
    if (!t->m_error) {
        // StrCmp gives 0 for equal strings, so a provider named "Portal" becomes kind 1 and any
        // other name kind 2.
        s.providerKind  = StrCmp(r.providerName, u"Portal") ? 2 : 1;
        s.homeTerritory = s.territory = r.territory;
        std::memcpy(s.accountId, r.accountId, 16);
        std::memcpy(s.characterId, r.characterId, 16);
        s.accountType   = r.accountType;
        s.serverCounter = r.serverCounter;
        s.loginValue    = r.loginValue;
        GcSessionSetItemCounts(l->items, l->itemCount);
        StrCopy(s.accountName, r.accountName, GC_ACCOUNT_NAME_CHARS);
        StrCopy(s.characterName, r.characterName, GC_CHARACTER_NAME_CHARS);
        // When the server named no character, the first one in the list becomes the current one,
        // name and id together. LoginSend emptied the list, so an entry found here was added after
        // that. With an empty list the name stays empty.
        if (!s.characterName[0] && s.characters.Count()) {
            StrCopy(s.characterName, s.characters[0].name, GC_CHARACTER_NAME_CHARS);
            std::memcpy(s.characterId, s.characters[0].characterId, 16);
        }
        // autoSelect is set when the caller of GcApiLogin named no character. The online status is
        // sent only while the auth connection still exists.
        if (l->autoSelect && GcAuthCmdGetConn())
            GcApiSetOnlineStatus(1);
    } else {
        // A failed login must not leave a partly filled character list or a selected character
        // behind. Cancelling also closes the auth connection, while other errors leave it alone
        // here.
        s.characters.SetCount(0);
        GcSessionClearCharacter();
        if (t->m_error == GC_ERROR_CANCELLED)
            GcConnClose(GC_PROTOCOL_AUTH);
    }
    GcSessionWipePassword();
    PostRecord(t, GC_RECORD_LOGIN, &r);
}

const GcTransOps kLoginOps = {LoginStart, LoginSend, LoginPost, GcTransIgnoreString, LoginAddress};

// Ends a sign-in that never got as far as a transaction. It posts the same GC_RECORD_LOGIN record
// as LoginPost, so the application handles one kind of result, and it wipes the password as that
// path does. The portal's own error is added when there is one.
void PostLoginFailure(uint32_t error, const GcPortalError* portal) {
    GcLoginRecord rec{};
    rec.error = error;
    StrCopy(rec.providerName, GcSessionGet().providerName, GC_PROVIDER_NAME_CHARS);
    StrCopy(rec.accountName, GcSessionGet().loginAccount, GC_ACCOUNT_NAME_CHARS);
    if (portal)
        rec.portalError = *portal;
    GcSessionWipePassword();
    GcApiPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
}

// Turns a game token into the login transaction. The names and autoSelect come from the session,
// where GcApiLogin left them, because the portal's answers arrive later through GcApiPortalNotify
// and do not carry them.
void CreateLogin(const GcPortalToken& token) {
    GcSession& s  = GcSessionGet();
    LoginTrans* l = Create<LoginTrans>(&kLoginOps, GC_TRANS_LOGIN);
    std::memcpy(l->userId, token.userId, 16);
    std::memcpy(l->token, token.token, 16);
    StrCopy(l->rec.providerName, s.providerName, GC_PROVIDER_NAME_CHARS);
    StrCopy(l->rec.characterName, s.loginCharacter, GC_CHARACTER_NAME_CHARS);
    l->autoSelect = s.autoSelect;
    GcApiRunTransactions();
}

// ---- Characters ----

struct SelectTrans {
    GcTransaction           base;
    GcCharacterSelectRecord rec;
};

// The current character is cleared as soon as the request goes out, and SelectPost sets the new
// one only on success. After a failed select there is therefore no return to the old character.
void SelectSend(GcTransaction* t) {
    SendTransName(t, 10, As<SelectTrans>(t)->rec.name);
    GcSessionClearCharacter();
    t->m_code |= GC_TRANS_CODE_SESSION;
}

void SelectAddress(GcTransaction* t, const NetAddress& address, uint32_t value) {
    As<SelectTrans>(t)->rec.address = address;
    As<SelectTrans>(t)->rec.value   = value;
}

void SelectPost(GcTransaction* t) {
    SelectTrans* c = As<SelectTrans>(t);
    if (!t->m_error) {
        GcSession& s = GcSessionGet();
        // The id was put in the record by GcSelectSetCharacterId. Name and id are stored together
        // so the session does not pair one character's name with another's id.
        std::memcpy(s.characterId, c->rec.characterId, 16);
        StrCopy(s.characterName, c->rec.name, GC_CHARACTER_NAME_CHARS);
    }
    PostRecord(t, GC_RECORD_CHARACTER_SELECT, &c->rec);
}

const GcTransOps kSelectOps = {GcTransStartAuth, SelectSend, SelectPost, GcTransIgnoreString, SelectAddress};

struct CreateTrans {
    GcTransaction           base;
    GcCharacterCreateRecord rec;
    // The caller's id is not part of the message; CreatePost stores it in the character list once
    // the server accepts.
    uint8_t                 characterId[16];
};

void CreateSend(GcTransaction* t) {
    CreateTrans* c = As<CreateTrans>(t);
    // Room for the two leading words, the name, and the appearance data with a 4-byte length.
    uint8_t buf[4 + 4 + 2 * GC_CHARACTER_NAME_CHARS + 4 + GC_APPEARANCE_BYTES];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(9).Word(t->m_transId).Text(c->rec.name, GC_CHARACTER_NAME_CHARS)
        .Data(c->rec.appearance, c->rec.bytes, GC_APPEARANCE_BYTES);
    Send(w);
}

void CreatePost(GcTransaction* t) {
    CreateTrans* c = As<CreateTrans>(t);
    if (!t->m_error) {
        // An entry with the same name is reused instead of added twice. The result can be null,
        // and then the list stays unchanged but the record is still posted.
        if (GcCharacterSummary* sum = GcSessionFindOrAddCharacter(c->rec.name)) {
            sum->status = 0;
            sum->bytes  = c->rec.bytes;
            std::memcpy(sum->characterId, c->characterId, 16);
            std::memcpy(sum->appearance, c->rec.appearance, GC_APPEARANCE_BYTES);
        }
    }
    PostRecord(t, GC_RECORD_CHARACTER_CREATE, &c->rec);
}

const GcTransOps kCreateOps = {GcTransStartAuth, CreateSend, CreatePost, GcTransIgnoreString, GcTransIgnoreAddress};

struct DeleteTrans {
    GcTransaction           base;
    GcCharacterDeleteRecord rec;
};

void DeleteSend(GcTransaction* t) {
    DeleteTrans* c = As<DeleteTrans>(t);
    SendTransName(t, 7, c->rec.name);
    // Deleting the character that is now selected also clears it from the session, at send time
    // and before the server has answered. Deleting another one leaves the selection alone.
    if (!StrCmp(c->rec.name, GcSessionGet().characterName, GC_CHARACTER_NAME_CHARS)) {
        GcSessionClearCharacter();
        t->m_code |= GC_TRANS_CODE_SESSION;
    }
}

void DeletePost(GcTransaction* t) {
    DeleteTrans* c = As<DeleteTrans>(t);
    if (!t->m_error) {
        // The entry stays in the list and is only marked deleted, so code that walks the list must
        // look at the status.
        if (GcCharacterSummary* sum = GcSessionFindOrAddCharacter(c->rec.name))
            sum->status = GC_CHARACTER_DELETED;
    }
    PostRecord(t, GC_RECORD_CHARACTER_DELETE, &c->rec);
}

const GcTransOps kDeleteOps = {GcTransStartAuth, DeleteSend, DeletePost, GcTransIgnoreString, GcTransIgnoreAddress};

struct RenameTrans {
    GcTransaction           base;
    GcCharacterRenameRecord rec;
    bool                    paid;
};

void RenameSend(GcTransaction* t) {
    RenameTrans* c = As<RenameTrans>(t);
    uint8_t buf[4 + 4 + 4 * GC_CHARACTER_NAME_CHARS];
    GcPackWriter w(buf, sizeof(buf));
    // Paid and free renames have the same layout and differ only in the message id, 55 or 42.
    // RenamePost makes the matching choice between the two record codes.
    w.Word(c->paid ? 55 : 42).Word(t->m_transId).Text(c->rec.oldName, GC_CHARACTER_NAME_CHARS)
        .Text(c->rec.newName, GC_CHARACTER_NAME_CHARS);
    LogMsg(LOG_DEBUG, "%s", c->paid ? "Gc::GcAuthCmdSendCharacterPaidRename" : "Gc::GcAuthCmdSendCharacterRename");
    Send(w);
}

void RenamePost(GcTransaction* t) {
    RenameTrans* c = As<RenameTrans>(t);
    if (!t->m_error) {
        // Uses the lookup that does not add, so renaming a character missing from the list creates
        // no entry under the old name.
        if (GcCharacterSummary* sum = GcSessionFindCharacter(c->rec.oldName)) {
            StrCopy(sum->name, c->rec.newName, GC_CHARACTER_NAME_CHARS);
            sum->serverValue = 0;
        }
    }
    PostRecord(t, c->paid ? GC_RECORD_CHARACTER_PAID_RENAME : GC_RECORD_CHARACTER_RENAME, &c->rec);
}

const GcTransOps kRenameOps = {GcTransStartAuth, RenameSend, RenamePost, GcTransIgnoreString, GcTransIgnoreAddress};

// ---- Travel ----

struct GameRequestTrans {
    GcTransaction       base;
    GcGameRequestRecord rec;
};

void GameRequestSend(GcTransaction* t) {
    GcGameRequestRecord& r = As<GameRequestTrans>(t)->rec;
    uint8_t buf[4 + 4 + 16 + 16];
    GcPackWriter w(buf, sizeof(buf));
    // Picks the message layout: the low five bits of the type must be 2 and the top bit clear.
    // Type 34 (0x22) gives 34 & 31 = 2 and goes out as message 37 with the 16-byte extra id. Type
    // 11 gives 11, and 0x80000002 is negative as a signed number, so both go out as message 41
    // with p3.
    bool withExtra = int32_t(r.gameType) >= 0 && (r.gameType & 31) == 2;
    w.Word(withExtra ? 37 : 41).Word(t->m_transId).Word(r.gameType).Word(r.p1).Word(r.p2)
        .Word(r.territory);
    if (withExtra)
        w.Bytes(r.extraId, 16);
    else
        w.Word(r.p3);
    Send(w);
    t->m_code |= GC_TRANS_CODE_SESSION;
}

// Overwrites the requested territory with the one in the reply, which GameRequestPost then makes
// the session's current territory.
void GameRequestAddress(GcTransaction* t, const NetAddress& address, uint32_t value) {
    As<GameRequestTrans>(t)->rec.address   = address;
    As<GameRequestTrans>(t)->rec.territory = value;
}

void GameRequestPost(GcTransaction* t) {
    GameRequestTrans* g = As<GameRequestTrans>(t);
    if (!t->m_error)
        GcSessionGet().territory = g->rec.territory;
    PostRecord(t, GC_RECORD_GAME_REQUEST, &g->rec);
}

const GcTransOps kGameRequestOps = {GcTransStartAuth, GameRequestSend, GameRequestPost, GcTransIgnoreString,
                                    GameRequestAddress};

struct GamePlayTrans {
    GcTransaction    base;
    GcGamePlayRecord rec;
};

// Returns 0 and changes nothing while another game connection is pending. Otherwise it clears the
// ping history and connects, with the opening block handed over as part of the connect.
uint32_t GamePlayStart(GcTransaction* t) {
    if (GcGameCmdIsPending())
        return 0;
    GcGamePlayRecord& r = As<GamePlayTrans>(t)->rec;
    GcSession& s = GcSessionGet();
    std::memset(s.pings, 0, sizeof(s.pings));
    uint8_t block[GC_OPENING_GAME_BYTES];
    GcPackWriter w(block, sizeof(block));
    // Field order is the wire format. The eight words and two 16-byte ids come to 64 bytes, and
    // the connect is given sizeof(block), so a changed field means changing GC_OPENING_GAME_BYTES
    // as well.
    w.Word(GC_OPENING_GAME).Word(PropGetBuildId()).Word(PropGetProgramId()).Word(r.gameField1)
        .Word(r.gameField2).Word(r.value1).Bytes(s.accountId, 16).Bytes(s.characterId, 16)
        .Word(r.value2).Word(r.value3);
    GcGameCmdConnect(t->m_transId, r.address, sizeof(block), block);
    return 1;
}

// Nothing is left to send: GamePlayStart already gave the opening block to the connect.
void GamePlaySend(GcTransaction*) {}

void GamePlayPost(GcTransaction* t) {
    PostRecord(t, GC_RECORD_GAME_PLAY, &As<GamePlayTrans>(t)->rec);
}

const GcTransOps kGamePlayOps = {GamePlayStart, GamePlaySend, GamePlayPost, GcTransIgnoreString, GcTransIgnoreAddress};

} // namespace

// ---- Replies that fill transactions ----

GcLoginTrans* GcApiLoginOf(GcTransaction* t) {
    // Comparing the ops pointer is the type check that makes the cast valid. Null or a transaction
    // of another kind gives null, so callers must test the result.
    return t && t->ops == &kLoginOps ? reinterpret_cast<GcLoginTrans*>(t) : nullptr;
}

// Writes the session at once as well as the record, without waiting for LoginPost. ChangeNamePost
// later reads this kind to decide whether the account name changes.
void GcLoginSetAccountKind(GcLoginTrans* t, uint32_t kind) {
    reinterpret_cast<LoginTrans*>(t)->rec.accountKind = kind;
    GcSessionGet().accountKind = kind;
}

// Reads the fields strictly in wire order, so values that are not kept must still be read to move
// the reader on. The results stay in the transaction until LoginPost copies them to the session on
// success.
void GcLoginSetDetails(GcLoginTrans* lt, const void* record) {
    LoginTrans* l = reinterpret_cast<LoginTrans*>(lt);
    GcPackReader r(record);
    r.Word();  // transaction id
    l->rec.territory  = r.Word();
    l->rec.loginValue = r.Word();
    r.Bytes(8);
    r.Bytes(8);
    std::memcpy(l->rec.accountId, r.Bytes(16), 16);
    std::memcpy(l->rec.characterId, r.Bytes(16), 16);
    l->rec.accountType = r.Word();
    uint32_t bytes;
    const uint8_t* items = r.Data(4 * GC_MAX_ITEM_COUNTS, &bytes);
    // The length arrives in bytes. The division rounds down, so an incomplete item at the end is
    // left out of both the count and the copy.
    l->itemCount = bytes / sizeof(GcItemCount);
    std::memcpy(l->items, items, l->itemCount * sizeof(GcItemCount));
    l->rec.loginByte     = uint8_t(r.Word());
    l->rec.serverCounter = r.Word();
}

void GcLoginSetValues(GcLoginTrans* t, uint32_t v1, uint32_t v2) {
    reinterpret_cast<LoginTrans*>(t)->rec.values[0] = v1;
    reinterpret_cast<LoginTrans*>(t)->rec.values[1] = v2;
}

// A transaction of another kind is ignored, because the cast would write into a different struct.
void GcSelectSetCharacterId(GcTransaction* t, const uint8_t id[16]) {
    if (t->ops == &kSelectOps)
        std::memcpy(As<SelectTrans>(t)->rec.characterId, id, 16);
}

// Replaces the type and p1 of the request with the server's values, then completes the transaction
// with error 0. Fill the record before that last call, since the transaction may be finished by
// it.
void GcGameRequestSetReply(GcTransaction* t, uint32_t v1, uint32_t v2, const NetAddress& address,
                           uint32_t v3) {
    if (t->ops != &kGameRequestOps)
        return;
    GcGameRequestRecord& r = As<GameRequestTrans>(t)->rec;
    r.gameType = v1;
    r.p1       = v2;
    r.address  = address;
    r.value    = v3;
    GcTransComplete(t, 0);
}

// ---- Sign-in calls ----

void GcApiSetPortal(const GcPortalOps* ops) {
    s_portal = ops;
}

const GcPortalOps* GcApiGetPortal() {
    return s_portal;
}

// With an account and password, the path is signIn, then the account list, then a token for the
// single account, then CreateLogin. If either is null, it asks directly for a token for the
// session's account name. Failures on the way end in PostLoginFailure.
void GcApiLogin(const char16_t account[], const char16_t password[], const char16_t characterName[]) {
    // The mask has all bits but bit 29 set. Old transactions are cancelled and run before the
    // session's login fields are rewritten, so their post steps do not act on the new sign-in's
    // values.
    GcTransCancel(0xDFFFFFFF);
    GcApiRunTransactions();
    GcSession& s = GcSessionGet();
    if (!s_portal) {
        PostLoginFailure(GC_ERROR_NO_PORTAL, nullptr);
        return;
    }
    s.autoSelect = characterName == nullptr;
    // With no name given, the session's present character is asked for again, while autoSelect
    // remembers that the caller made no choice.
    StrCopy(s.loginCharacter, characterName ? characterName : s.characterName, GC_CHARACTER_NAME_CHARS);
    if (account && password) {
        StrCopy(s.providerName, u"Portal", GC_PROVIDER_NAME_CHARS);
        StrCopy(s.loginAccount, account, GC_ACCOUNT_NAME_CHARS);
        StrCopy(s.loginPassword, password, GC_PASSWORD_CHARS);
        s_portal->signIn(s.loginAccount, s.loginPassword);
    } else {
        s_portal->requestGameToken(s.accountName);
    }
}

void GcApiPortalNotify(uint32_t type, uint32_t, const void* data) {
    GcPortalError error;
    // Each payload has to start with a GcPortalError, as it is copied before the type is looked
    // at. Even an ignored notification therefore needs readable data of that size.
    std::memcpy(&error, data, sizeof(error));
    switch (type) {
    case GC_PORTAL_SIGN_IN:
        // The portal has checked the password: nothing needs it any more.
        GcSessionWipePassword();
        if (error.code)
            PostLoginFailure(error.code == 42 ? uint32_t(GC_ERROR_PORTAL_42) : error.code, &error);
        else if (s_portal)
            s_portal->requestGameAccounts();
        break;
    case GC_PORTAL_SECOND_FACTOR:
        if (error.code) {
            PostLoginFailure(error.code, &error);
        } else {
            uint32_t kind;
            // The kind follows directly after the error struct and is copied out bytewise, so the
            // payload needs no particular alignment.
            std::memcpy(&kind, static_cast<const uint8_t*>(data) + sizeof(error), sizeof(kind));
            GcApiPost(GC_RECORD_SECOND_FACTOR, &kind, sizeof(kind));
        }
        break;
    case GC_PORTAL_GAME_TOKEN: {
        GcPortalToken token;
        std::memcpy(&token, data, sizeof(token));
        if (error.code) {
            LogMsg(LOG_ERROR, "Portal login failure");
            PostLoginFailure(error.code, &error);
        } else {
            CreateLogin(token);
        }
        std::memset(&token, 0, sizeof(token));
        break;
    }
    case GC_PORTAL_GAME_ACCOUNTS: {
        GcPortalAccounts accounts;
        std::memcpy(&accounts, data, sizeof(accounts));
        // Exactly one account lets the sign-in go on. None gives one of two errors, depending on
        // whether the portal also reported a code, and several end the attempt with
        // GC_ERROR_ACCOUNTS.
        if (!accounts.count) {
            LogMsg(LOG_ERROR, "No Kv1 account associated with this portal account");
            PostLoginFailure(error.code ? GC_ERROR_NO_ACCOUNT_CODE : GC_ERROR_NO_ACCOUNT, &error);
        } else if (accounts.count > 1) {
            LogMsg(LOG_ERROR, "Too many Kv1 accounts associated with this portal account (n=%u)",
                   accounts.count);
            PostLoginFailure(GC_ERROR_ACCOUNTS, &error);
        } else if (s_portal) {
            // Forces a terminator into the local copy, so an alias that fills its whole field
            // cannot make the portal read past it.
            accounts.alias[GC_ACCOUNT_NAME_CHARS - 1] = 0;
            s_portal->requestGameToken(accounts.alias);
        }
        break;
    }
    case GC_PORTAL_IGNORED:
        break;
    default:
        LogMsg(LOG_ERROR, "Unknown PortalNotify code = %u", type);
        PostLoginFailure(GC_ERROR_PORTAL, &error);
        break;
    }
}

// Steam's sign-in goes through the portal with Steam's web ticket; no Steam
// runs here, so there is never one, and the sign-in ends at once.
void GcApiLoginSteam(uint32_t, const char16_t[]) {
    // Ends running transactions just as GcApiLogin does, so a sign-in in progress is not left
    // behind when the failure is posted.
    GcTransCancel(0xDFFFFFFF);
    GcApiRunTransactions();
    LogMsg(LOG_ERROR, "Steam sign-in without a Steam ticket: Steam is not running");
    PostLoginFailure(GC_ERROR_NO_STEAM, nullptr);
}

void GcApiSteamLinkRequest() {
    // Seven words make the 28 bytes listed for GC_RECORD_STEAM_LINK. The first is the error and
    // the other six are zero. Both branches report an error; a ticket only changes which one.
    uint32_t record[7] = {GcPlatformGetTicket() ? uint32_t(GC_ERROR_STEAM_LINK) : uint32_t(GC_ERROR_NO_STEAM)};
    GcApiPost(GC_RECORD_STEAM_LINK, record, sizeof(record));
}

void GcApiSteamOnTicket(const GcPlatformTicket* result, void*) {
    // A missing result or one of another kind posts nothing. Otherwise a ticket gives error 0, and
    // no ticket gives GC_ERROR_NO_STEAM.
    if (!result || result->kind != 0)
        return;
    uint32_t error = result->ticket ? 0 : uint32_t(GC_ERROR_NO_STEAM);
    GcApiPost(GC_RECORD_STEAM_TICKET, &error, sizeof(error));
}

// Enters the sign-in at the token step for an alias the caller picked, so the account count is not
// checked again. The alias is kept in the session, and the answer arrives as GC_PORTAL_GAME_TOKEN.
void GcApiPortalChooseAccount(const char16_t alias[]) {
    GcSession& s = GcSessionGet();
    StrCopy(s.portalAlias, alias, GC_ACCOUNT_NAME_CHARS);
    if (!s_portal) {
        PostLoginFailure(GC_ERROR_NO_PORTAL, nullptr);
        return;
    }
    s_portal->requestGameToken(s.portalAlias);
}

void GcApiSubmitAuthCode(const char16_t code[], bool remember) {
    // submitOtp may be null in a portal table and is tested for that. The other portal functions
    // are called without such a test, so a table must supply them.
    if (!s_portal || !s_portal->submitOtp) {
        PostLoginFailure(GC_ERROR_NO_PORTAL, nullptr);
        return;
    }
    s_portal->submitOtp(code, remember);
}

void GcApiGetPortalAccounts(GcPortalAliases* out) {
    GcPortalGetAccounts(out);
}

void GcApiLogout() {
    // All bits are set, so unlike a new sign-in this leaves out no code. Cancelling and running
    // come before the clearing below, because post steps can still write to the session.
    GcTransCancel(0xFFFFFFFF);
    GcApiRunTransactions();
    GcAuthCmdLogout(0);
    GcSession& s = GcSessionGet();
    GcSessionClearCharacter();
    s.stored.SetCount(0);
    s.providerKind  = 0;
    s.authDataError = NET_PENDING;
    s.items.SetCount(0);
    GcSessionWipePassword();
    uint32_t state = 0;
    GcApiPost(GC_RECORD_SESSION, &state, sizeof(state));
    s.characters.SetCount(0);
}

// ---- Character and travel calls ----

void GcApiCharacterSelect(const char16_t name[]) {
    SelectTrans* c = Create<SelectTrans>(&kSelectOps, GC_TRANS_CHARACTER_SELECT);
    StrCopy(c->rec.name, name, GC_CHARACTER_NAME_CHARS);
    GcApiRunTransactions();
}

void GcApiCharacterCreate(const char16_t name[], const uint8_t id[16], uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= GC_APPEARANCE_BYTES, "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    CreateTrans* c = Create<CreateTrans>(&kCreateOps, GC_TRANS_CHARACTER_CREATE);
    StrCopy(c->rec.name, name, GC_CHARACTER_NAME_CHARS);
    // The record keeps the real length beside the fixed-size appearance array; CreateSend sends
    // that many bytes and CreatePost stores the count in the list.
    c->rec.bytes = bytes;
    if (bytes)
        std::memcpy(c->rec.appearance, data, bytes);
    std::memcpy(c->characterId, id, 16);
    GcApiRunTransactions();
}

void GcApiCharacterDelete(const char16_t name[]) {
    DeleteTrans* c = Create<DeleteTrans>(&kDeleteOps, GC_TRANS_CHARACTER_DELETE);
    StrCopy(c->rec.name, name, GC_CHARACTER_NAME_CHARS);
    GcApiRunTransactions();
}

namespace {

void CreateRename(const char16_t oldName[], const char16_t newName[], bool paid) {
    RenameTrans* c = Create<RenameTrans>(&kRenameOps, GC_TRANS_CHARACTER_RENAME);
    StrCopy(c->rec.oldName, oldName, GC_CHARACTER_NAME_CHARS);
    StrCopy(c->rec.newName, newName, GC_CHARACTER_NAME_CHARS);
    c->paid = paid;
    GcApiRunTransactions();
}

} // namespace

void GcApiCharacterRename(const char16_t oldName[], const char16_t newName[]) {
    CreateRename(oldName, newName, false);
}

void GcApiCharacterPaidRename(const char16_t oldName[], const char16_t newName[]) {
    CreateRename(oldName, newName, true);
}

void GcApiGameRequest(uint32_t gameType, uint32_t p1, uint32_t p2, uint32_t territory,
                      const char16_t characterName[], const uint8_t characterId[16],
                      const uint8_t extraId[16], uint32_t p3) {
    // Cancels earlier transactions that carry the travel code, so a late answer to an old trip
    // does not compete with this one.
    GcTransCancel(GC_TRANS_CODE_TRAVEL);
    GcSession& s = GcSessionGet();
    if (territory == GC_TERRITORY_CURRENT)
        territory = s.territory;
    // A given name or id replaces the session's at once, before the server has answered. Null
    // keeps the current value, and the record then takes its id from the session.
    if (characterName)
        StrCopy(s.characterName, characterName, GC_CHARACTER_NAME_CHARS);
    if (characterId)
        std::memcpy(s.characterId, characterId, 16);
    GameRequestTrans* g = Create<GameRequestTrans>(&kGameRequestOps,
                                                   GC_TRANS_GAME_REQUEST | GC_TRANS_CODE_TRAVEL);
    GcGameRequestRecord& r = g->rec;
    r.gameType  = gameType;
    r.p1        = p1;
    r.p2        = p2;
    r.territory = territory;
    r.p3        = p3;
    std::memcpy(r.characterId, s.characterId, 16);
    if (extraId)
        std::memcpy(r.extraId, extraId, 16);
    GcApiRunTransactions();
}

// Type 11 has low bits other than 2, so GameRequestSend uses message 41 with p3 as 0. The
// territory and character are the session's current ones.
void GcApiGameRequestDefault() {
    GcApiGameRequest(11, 0, 0, GC_TERRITORY_CURRENT, nullptr, nullptr, nullptr, 0);
}

void GcApiGamePlay(uint32_t gameField1, uint32_t gameField2, const NetAddress& address,
                   uint32_t value1, uint32_t value2, uint32_t value3) {
    // Besides other travel this also cancels with GC_TRANS_CODE_CLOSE_GAME, which GcApiGameRequest
    // does not. The transaction belongs to the game protocol, so it cannot use GcTransStartAuth,
    // which asserts the auth one.
    GcTransCancel(GC_TRANS_CODE_TRAVEL | GC_TRANS_CODE_CLOSE_GAME);
    GamePlayTrans* g = Create<GamePlayTrans>(&kGamePlayOps, GC_TRANS_GAME_PLAY | GC_TRANS_CODE_TRAVEL,
                                             GC_PROTOCOL_GAME);
    GcGamePlayRecord& r = g->rec;
    r.gameField1 = gameField1;
    r.gameField2 = gameField2;
    r.address    = address;
    r.value1     = value1;
    r.value2     = value2;
    r.value3     = value3;
    GcApiRunTransactions();
}
