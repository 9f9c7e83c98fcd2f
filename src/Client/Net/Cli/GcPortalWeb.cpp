/*
 * Signs a player in to the portal over the web and, on request, fetches the game accounts and a
 * game token, one operation at a time. GcPortalWebStart picks the host and the event context;
 * requests go out through GcPortalBeginRequest, and replies come back by OnWebDone, straight or by
 * way of OnPosted, to a procedure that parses them and calls Report. The shared Portal, guarded by
 * its lock, holds the authorization, the user id, the aliases and a serial. Cancelling or stopping
 * advances the serial, so replies still under way find it stale and are dropped.
 */
#include "Client/Net/Cli/GcPortalWeb.h"

#include <cstddef>

#include "Base/Os/OsWeb.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Base64.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcPortalXml.h"
#include "Engine/Event/Evt.h"
#include "Net/Sspi/Sspi.h"

namespace {

constexpr char     kDefaultHost[]  = "accounts.kestrovane.com";
constexpr uint32_t kGatewayPort    = 6601;
// Put before the path on a spawned gateway: /users/login.xml is asked for as
// /Spawned/WebGate/users/login.xml.
constexpr char     kGatewayPrefix[] = "/Spawned/WebGate";
constexpr uint32_t kHttpsPort      = 443;
constexpr uint32_t kAuthChars      = 128;
constexpr uint32_t kLoginNameBytes = 128;
constexpr uint32_t kPasswordBytes  = 202;
// The posted record that carries a finished request into the started context.
constexpr uint32_t kPostedReply    = 0x7E0117;

enum Method : uint32_t { METHOD_GET = 0, METHOD_POST = 1 };

// (web result, HTTP status, body, its length, the request's context).
using ReplyProc = void (*)(uint32_t result, uint32_t status, const char* body, uint32_t chars, void* context);

// One request in flight, and once finished, its response.
struct WebCall {
    // Links the portal's finished list, where OnWebDone pushes at the head under the lock.
    WebCall*  next;
    // Never 0, because TakeFinished reads 0 as a request for whichever call comes first.
    uint32_t  id;
    ReplyProc proc;
    void*     context;
    uint32_t  result;
    uint32_t  status;
    char*     body;  // terminated, for the log
    // Leaves out the terminator, so body holds chars + 1 bytes.
    uint32_t  chars;
};

// What a sign-in carries through its two requests, since a session has to exist before the
// credentials can be sent. OnSessionReply passes it on to OnLoginReply, and whichever of them ends
// the sign-in frees it.
struct SignIn {
    uint32_t serial;
    char     loginName[kLoginNameBytes];
    char*    password;  // Base64 text
    // Size of the whole password buffer, which FreeSignIn wipes.
    uint32_t passwordBytes;
};

// State shared between the callers and the web thread. Fields are changed only while lock is held,
// and the notify and reply procedures are called without it, so that they can call back in.
struct Portal {
    Lock               lock;
    // The notify type of the running operation; PORTAL_NOTIFIES means that none runs.
    uint32_t           activeOperation = PORTAL_NOTIFIES;
    // Moves only in GcPortalCancel and GcPortalWebStop. Operations that follow one another without
    // a cancel share a value, so it tells cancelled work from current work, not one operation from
    // the next.
    uint32_t           serial = 0;
    char               authorization[kAuthChars] = {};  // empty: no session
    GcPortalNotifyProc notify = nullptr;
    void*              user   = nullptr;
    char               host[128] = {};
    bool               spawned = false;
    uint32_t           port    = kHttpsPort;
    Guid               userId  = {};
    char16_t**         aliases = nullptr;
    uint32_t           aliasCount = 0;
    EvtContext*        context = nullptr;  // where replies are handled
    WebCall*           finished = nullptr;  // posted there, not yet handled
    uint32_t           nextCallId = 0;

    Portal() { LockInit(&lock); }
    ~Portal() { LockDestroy(&lock); }
};

// Never destroyed: the web thread may still report while the process exits.
Portal& P() {
    static Portal* s_portal = new Portal;
    return *s_portal;
}

// ---- reporting ---------------------------------------------------------------------

// Delivers a result when the request's serial is still current: the operation
// becomes idle first, and the notify procedure runs without the lock.
void Report(uint32_t serial, uint32_t type, const void* data, uint32_t bytes) {
    Portal& p = P();
    LockEnter(&p.lock);
    if (serial != p.serial) {
        LockLeave(&p.lock);
        return;
    }
    // Idle before the call, so notify may start the next operation from inside without tripping
    // the assertion in BeginOperation.
    p.activeOperation      = PORTAL_NOTIFIES;
    GcPortalNotifyProc notify = p.notify;
    void*              user   = p.user;
    LockLeave(&p.lock);
    // data is the caller's, often on its stack, so it holds only until notify returns.
    if (notify)
        notify(type, bytes, data, user);
}

// Wraps a failure in the record that belongs to the notify type, so the receiver reads the same
// layout on success and on failure. Types without a record of their own, such as
// PORTAL_NOTIFY_LOGIN, carry the bare error.
void ReportError(uint32_t serial, uint32_t type, const GcPortalError& error) {
    switch (type) {
        case PORTAL_NOTIFY_SECOND_FACTOR: {
            GcPortalSecondFactor r = {error, 0};
            Report(serial, type, &r, sizeof(r));
            break;
        }
        case PORTAL_NOTIFY_GAME_TOKEN: {
            GcPortalToken r = {};
            r.error         = error;
            Report(serial, type, &r, sizeof(r));
            break;
        }
        case PORTAL_NOTIFY_GAME_ACCOUNTS: {
            GcPortalAccounts r = {};
            r.error            = error;
            Report(serial, type, &r, sizeof(r));
            break;
        }
        default:
            Report(serial, type, &error, sizeof(error));
            break;
    }
}

// Code 0 is success: OnLoginReply ends a completed sign-in with it.
void ReportCode(uint32_t serial, uint32_t type, uint16_t code) {
    ReportError(serial, type, GcPortalError{code, 0, 0, 0});
}

// Takes an operation; its serial, or false without a session when one is needed.
uint32_t BeginOperation(uint32_t op) {
    Portal& p = P();
    LockScope held(&p.lock);
    ASSERTMSG(p.activeOperation == PORTAL_NOTIFIES, "s_activeOperation == PORTAL_NOTIFIES");
    // op is also the notify type under which GcPortalCancel answers if the operation is cut short.
    p.activeOperation = op;
    return p.serial;
}

// The current serial; false without a session.
bool HaveSession(uint32_t* serial) {
    Portal& p = P();
    LockScope held(&p.lock);
    *serial = p.serial;
    return p.authorization[0] != 0;
}

// ---- requests ----------------------------------------------------------------------

void FreeCall(WebCall* call) {
    MemFree(call->body);
    MemFree(call);
}

// The body is freed as soon as proc returns, so a reply procedure has to copy whatever it keeps,
// as WideText does. The context is left to proc, which frees it where it was allocated.
void RunCall(WebCall* call) {
    call->proc(call->result, call->status, call->body, call->chars, call->context);
    FreeCall(call);
}

// On the web thread: the response goes to the started context, or is handled here.
void OnWebDone(uint32_t result, const OsWebResponse* response, void* context) {
    auto* call   = static_cast<WebCall*>(context);
    call->result = result;
    call->chars  = response ? response->count : 0;
    call->status = response ? response->status : 0;
    // One byte more than the response, so that even a missing response gives proc an empty,
    // terminated text instead of null.
    call->body   = static_cast<char*>(MEMALLOC(call->chars + 1, 0));
    if (call->chars)
        MemCopy(call->body, response->bytes, call->chars);
    call->body[call->chars] = 0;

    Portal& p = P();
    LockEnter(&p.lock);
    EvtContext* target = p.context;
    // With no context to post to, proc runs here, on the thread that delivered the response. The
    // lock is released first because the reply procedures take it themselves.
    if (!target) {
        LockLeave(&p.lock);
        RunCall(call);
        return;
    }
    call->next = p.finished;
    p.finished = call;
    // Read while the lock is held: once it is off, another thread may take the call from the list,
    // run it and free it.
    uint32_t id = call->id;
    LockLeave(&p.lock);
    // Only the id travels in the event. The call itself waits on the finished list, where
    // GcPortalWebStop can still find it if the event is not handled in time.
    if (EvtPost(target, 0, kPostedReply, &id, sizeof(id)))
        return;
    // The context is ending: nobody will take the reply.
    LockScope held(&p.lock);
    // Searched for rather than taken from the head, as other calls may have been pushed, or this
    // one taken, while the lock was off.
    for (WebCall** link = &p.finished; *link; link = &(*link)->next) {
        if (*link == call) {
            *link = call->next;
            FreeCall(call);
            break;
        }
    }
}

// Unlinks the call with this id, or the first one when id is 0, and makes the caller its owner.
// Null means that it was already taken, so an event handled after GcPortalWebStop has drained the
// list comes to nothing.
WebCall* TakeFinished(uint32_t id) {
    Portal& p = P();
    LockScope held(&p.lock);
    for (WebCall** link = &p.finished; *link; link = &(*link)->next) {
        WebCall* call = *link;
        if (!id || call->id == id) {
            *link = call->next;
            return call;
        }
    }
    return nullptr;
}

// Picks this module's event out of the posted ones. The size is checked before the header and the
// id are copied out of data, then the code; an event that does not match is left unconsumed for
// other handlers.
void OnPosted(const EvtMsg& msg, const void* data) {
    EvtPostedHdr hdr;
    uint32_t     id;
    if (msg.bytes != sizeof(hdr) + sizeof(id))
        return;
    MemCopy(&hdr, data, sizeof(hdr));
    if (hdr.code != kPostedReply || hdr.bytes != sizeof(id))
        return;
    MemCopy(&id, static_cast<const uint8_t*>(data) + sizeof(hdr), sizeof(id));
    if (msg.consumed)
        *msg.consumed = 1;
    if (WebCall* call = TakeFinished(id))
        RunCall(call);
}

// Takes host, target and authorization as copies under the lock and sends without it, so a cancel
// or a new sign-in cannot change them halfway through.
void GcPortalBeginRequest(const char path[], const TArray<char>* body, ReplyProc proc, void* context,
                          bool authorized, uint32_t method) {
    Portal& p = P();
    const char* verb;
    switch (method) {
        case METHOD_GET:  verb = "GET"; break;
        case METHOD_POST: verb = "POST"; break;
        default: NO_VALID_CASE(method);
    }
    auto* call    = static_cast<WebCall*>(MEMALLOC(sizeof(WebCall), MEM_FLAG_ZERO));
    call->proc    = proc;
    call->context = context;

    char     target[256];
    char     authorization[kAuthChars];
    char     host[128];
    bool     secure;
    uint32_t port;
    {
        LockScope held(&p.lock);
        // Skips 0 when the counter wraps: after 0xFFFFFFFF the first increment gives 0 and the
        // second gives 1.
        call->id = ++p.nextCallId ? p.nextCallId : ++p.nextCallId;
        // The fixed text goes out when the caller asks for no authorization, as the request for a
        // new session does, and also when none is stored.
        StrCopyA(authorization, authorized && p.authorization[0] ? p.authorization : "Velmorax 0",
                 kAuthChars);
        StrCopyA(host, p.host, sizeof(host));
        secure = !p.spawned;
        port   = p.port;
        if (p.spawned)
            StrPrintfA(target, sizeof(target), "%s%s", kGatewayPrefix, path);
        else
            StrCopyA(target, path, sizeof(target));
    }
    LogMsg(LOG_DEBUG, "%S host %s target %s", u"BeginRequest", host, target);
    const OsWebHeader header = {"Authorization", authorization};
    // A text of 20 characters counts 21 and is sent as 20 bytes; a null or empty array sends 0.
    uint32_t bodyBytes = body && body->Count() ? body->Count() - 1 : 0;  // without its terminator
    // A request that was not accepted is finished by hand through OnWebDone, so that the failure
    // reaches proc by the same route as a reply and proc can free its context.
    if (!OsWebRequest(host, secure, verb, port, target, 1, &header, bodyBytes,
                      bodyBytes ? body->Ptr() : nullptr, OnWebDone, call))
        OnWebDone(OS_WEB_FAILED, nullptr, call);
}

// ---- sign-in -----------------------------------------------------------------------

void FreeSignIn(SignIn* signIn) {
    // Wiped before the memory is given back, so the credentials do not linger in the heap.
    MemZero(signIn->loginName, sizeof(signIn->loginName));
    MemZero(signIn->password, signIn->passwordBytes);
    MemFree(signIn->password);
    MemFree(signIn);
}

// Wants exactly the 36 characters of a hyphenated GUID. The text comes with a length rather than a
// terminator, hence the copy; null, which stands for a parameter that the reply lacks, is refused.
bool ParseGuid(const char* text, uint32_t chars, Guid* guid) {
    char buffer[37];
    if (!text || chars != 36)
        return false;
    MemCopy(buffer, text, chars);
    buffer[chars] = 0;
    return GuidFromString(guid, buffer);
}

// Stores the portal user id when the request is still current.
void StoreUserId(uint32_t serial, const Guid& id) {
    Portal& p = P();
    LockScope held(&p.lock);
    if (serial == p.serial)
        p.userId = id;
}

// Ends the login request in one of three ways: with an error, with a demand for a second factor
// when the reply names an AuthType, or with the user id stored and code 0. The demand leaves the
// portal idle, so GcPortalSubmitOtp can begin an operation of its own.
void OnLoginReply(uint32_t result, uint32_t status, const char* body, uint32_t chars, void* context) {
    auto*         signIn = static_cast<SignIn*>(context);
    uint32_t      serial = signIn->serial;
    GcPortalError error;
    // The serial is already copied out and nothing else in signIn is needed, so the credentials go
    // before any branch can return.
    FreeSignIn(signIn);
    if (!GcPortalCheckResponse(result, status, body, chars, &error)) {
        ReportError(serial, PORTAL_NOTIFY_LOGIN, error);
        return;
    }
    GcPortalXmlParam params[] = {{"UserId", nullptr, 0}, {"AuthType", nullptr, 0}};
    GcPortalXmlGetParams(body, chars, 2, params);
    if (params[1].value) {
        GcPortalSecondFactor factor = {};
        if (!GcPortalAuthTypeFromText(params[1].value, params[1].chars, &factor.kind)) {
            ReportCode(serial, PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_UNUSABLE);
            return;
        }
        Report(serial, PORTAL_NOTIFY_SECOND_FACTOR, &factor, sizeof(factor));
        return;
    }
    Guid id;
    if (!ParseGuid(params[0].value, params[0].chars, &id)) {
        ReportCode(serial, PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_UNUSABLE);
        return;
    }
    StoreUserId(serial, id);
    ReportCode(serial, PORTAL_NOTIFY_LOGIN, 0);
}

// Stores the session and sends the credentials under it. signIn is freed on each early return;
// otherwise it goes along as the context of the login request, and OnLoginReply frees it.
void OnSessionReply(uint32_t result, uint32_t status, const char* body, uint32_t chars, void* context) {
    auto*         signIn = static_cast<SignIn*>(context);
    GcPortalError error;
    if (!GcPortalCheckResponse(result, status, body, chars, &error)) {
        // Reports before freeing, as the serial is read from signIn.
        ReportError(signIn->serial, PORTAL_NOTIFY_LOGIN, error);
        FreeSignIn(signIn);
        return;
    }
    GcPortalXmlParam session = {"Session", nullptr, 0};
    GcPortalXmlGetParams(body, chars, 1, &session);
    if (!session.value) {
        ReportCode(signIn->serial, PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_UNUSABLE);
        FreeSignIn(signIn);
        return;
    }
    {
        Portal& p = P();
        LockScope held(&p.lock);
        // Compared under the same lock that stores the authorization: a cancel during the request
        // has cleared the session, and the late reply must neither bring one back nor send the
        // password.
        if (signIn->serial != p.serial) {
            FreeSignIn(signIn);
            return;
        }
        // Has to be stored before the login request goes out, which reads it back because it is
        // sent as authorized.
        GcPortalMakeAuthorization(session.value, session.chars, p.authorization);
    }
    // Single sign-on would present the system logon of a "domain\user" name
    // typed without a password; without a security package the typed (empty)
    // password goes as it is.
    if (!signIn->password[0] && StrChrA(signIn->loginName, '\\') && !SspiCreate("NTLM", 1))
        LogMsg(LOG_DEBUG, "Portal: single sign-on unavailable, signing in with the typed password");
    TArray<char> doc;
    StrAppendPrintfA(&doc, "<Request>\n\t<GameCode>%s</GameCode>\n\t<LoginName>%s</LoginName>\n",
                     PropGetProductIdA(), signIn->loginName);
    StrAppendPrintfA(&doc, "\t<Provider>Portal</Provider>\n\t<Password>%s</Password>\n", signIn->password);
    StrAppendPrintfA(&doc, "</Request>\n");
    GcPortalBeginRequest("/users/login.xml", &doc, OnLoginReply, signIn, true, METHOD_POST);
    // The document contains the password, so its buffer is wiped before the array lets go of it.
    MemZero(doc.Ptr(), doc.Count());
}

// ---- second factor, game accounts, token ------------------------------------------

void* SerialContext(uint32_t serial) {
    // The requests after sign-in need nothing but the serial, so it travels in the pointer value
    // itself and their reply procedures have no context to free.
    return reinterpret_cast<void*>(uintptr_t(serial));
}

uint32_t SerialOf(void* context) {
    return uint32_t(reinterpret_cast<uintptr_t>(context));
}

// A failure is reported as a second-factor result, but success as PORTAL_NOTIFY_LOGIN with code 0,
// so a sign-in with a second factor ends in the same notify as one without.
void OnOtpReply(uint32_t result, uint32_t status, const char* body, uint32_t chars, void* context) {
    uint32_t      serial = SerialOf(context);
    GcPortalError error;
    if (!GcPortalCheckResponse(result, status, body, chars, &error)) {
        ReportError(serial, PORTAL_NOTIFY_SECOND_FACTOR, error);
        return;
    }
    GcPortalXmlParam param = {"UserId", nullptr, 0};
    GcPortalXmlGetParams(body, chars, 1, &param);
    Guid id;
    if (!ParseGuid(param.value, param.chars, &id)) {
        ReportCode(serial, PORTAL_NOTIFY_SECOND_FACTOR, PORTAL_ERROR_UNUSABLE);
        return;
    }
    StoreUserId(serial, id);
    ReportCode(serial, PORTAL_NOTIFY_LOGIN, 0);
}

void FreeAliases(char16_t** list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        MemFree(list[i]);
    MemFree(list);
}

// UTF-8 never has fewer bytes than UTF-16 has units: a 3-byte character becomes 1 unit and a
// 4-byte one becomes 2. So chars + 1 units hold the text and its terminator. The caller owns the
// result.
char16_t* WideText(const char* text, uint32_t chars) {
    auto* wide = static_cast<char16_t*>(MEMALLOC((chars + 1) * sizeof(char16_t), 0));
    StrUtf8ToUnicodeN(wide, text, chars, chars + 1);
    return wide;
}

// The previous list is dropped before the reply is judged, so after a failure the portal holds no
// aliases rather than old ones. A good reply is walked from the root through its Row elements to
// their Alias fields: two rows with one Alias each give a count of 2, and the notify carries the
// first.
void OnAccountsReply(uint32_t result, uint32_t status, const char* body, uint32_t chars, void* context) {
    uint32_t serial = SerialOf(context);
    Portal&  p      = P();
    {
        LockScope held(&p.lock);
        if (serial == p.serial) {
            FreeAliases(p.aliases, p.aliasCount);
            p.aliases    = nullptr;
            p.aliasCount = 0;
        }
    }
    GcPortalAccounts accounts = {};
    if (!GcPortalCheckResponse(result, status, body, chars, &accounts.error)) {
        Report(serial, PORTAL_NOTIFY_GAME_ACCOUNTS, &accounts, sizeof(accounts));
        return;
    }
    const char*  cursor = body;
    GcXmlElement root;
    if (!GcPortalXmlNextElement(&cursor, body + chars, &root)) {
        ReportCode(serial, PORTAL_NOTIFY_GAME_ACCOUNTS, PORTAL_ERROR_UNUSABLE);
        return;
    }
    TArray<char16_t*> list;
    const char*       rows = root.content;
    GcXmlElement      row;
    while (GcPortalXmlNextElement(&rows, root.content + root.contentChars, &row)) {
        // Names are compared by length and then by characters, so a longer name such as Rows does
        // not pass for Row.
        if (row.nameChars != 3 || StrCmpA(row.name, "Row", 3))
            continue;
        const char*  fields = row.content;
        GcXmlElement field;
        while (GcPortalXmlNextElement(&fields, row.content + row.contentChars, &field)) {
            if (field.nameChars == 5 && !StrCmpA(field.name, "Alias", 5))
                list.Add(WideText(field.content, field.contentChars));
        }
    }
    // The strings change owner here: list held only the pointers, and kept takes them into the
    // portal or to FreeAliases. The spare slot keeps the size above 0 when there are no aliases.
    auto* kept = static_cast<char16_t**>(MEMALLOC(sizeof(char16_t*) * (list.Count() + 1), 0));
    if (list.Count())
        MemCopy(kept, list.Ptr(), list.Bytes());
    accounts.count = list.Count();
    if (accounts.count)
        StrCopy(accounts.alias, kept[0], GC_ACCOUNT_NAME_CHARS);
    {
        LockScope held(&p.lock);
        // A cancel may have come in since the first check. The new list then belongs to no current
        // request, so it is freed and nothing is reported.
        if (serial != p.serial) {
            FreeAliases(kept, list.Count());
            return;
        }
        p.aliases    = kept;
        p.aliasCount = list.Count();
    }
    Report(serial, PORTAL_NOTIFY_GAME_ACCOUNTS, &accounts, sizeof(accounts));
}

void OnTokenReply(uint32_t result, uint32_t status, const char* body, uint32_t chars, void* context) {
    uint32_t      serial = SerialOf(context);
    GcPortalToken token  = {};
    if (!GcPortalCheckResponse(result, status, body, chars, &token.error)) {
        Report(serial, PORTAL_NOTIFY_GAME_TOKEN, &token, sizeof(token));
        return;
    }
    GcPortalXmlParam param = {"Token", nullptr, 0};
    GcPortalXmlGetParams(body, chars, 1, &param);
    Guid value;
    if (!ParseGuid(param.value, param.chars, &value)) {
        ReportCode(serial, PORTAL_NOTIFY_GAME_TOKEN, PORTAL_ERROR_UNUSABLE);
        return;
    }
    // The login presents the token with the portal user id of this session.
    static_assert(sizeof(value) == sizeof(token.token) && sizeof(Guid) == sizeof(token.userId));
    MemCopy(token.token, &value, sizeof(token.token));
    {
        Portal&   p = P();
        LockScope held(&p.lock);
        MemCopy(token.userId, &p.userId, sizeof(token.userId));
    }
    Report(serial, PORTAL_NOTIFY_GAME_TOKEN, &token, sizeof(token));
    // Report has already run notify, so the local copy of the token can be wiped.
    MemZero(&token, sizeof(token));
}

// An operation that needs the session: its request, or code 1 at once.
void SessionRequest(uint32_t op, const char path[], TArray<char>* doc, ReplyProc proc) {
    uint32_t serial;
    // Without a session nothing is sent, and the notify runs before this returns, so the caller
    // has to be ready for an answer inside its own call.
    if (!HaveSession(&serial)) {
        ReportCode(serial, op, PORTAL_ERROR_CANCELLED);
        return;
    }
    // Read again together with taking the operation, since a cancel after HaveSession would have
    // moved the serial.
    serial = BeginOperation(op);
    GcPortalBeginRequest(path, doc, proc, SerialContext(serial), true, METHOD_POST);
}

// Whole-text numbers in any C base.
bool ParseNumber(const char* text, uint32_t chars, bool isSigned, uint32_t* value) {
    // Takes up to 31 characters. Leading blanks are refused here because number parsing would skip
    // them, and the parse must reach the last character: 12x stops at the x and fails, while 0x10
    // gives 16 and 010 gives 8.
    char buffer[32];
    if (!chars || chars >= sizeof(buffer) || text[0] == ' ' || text[0] == '\t' || text[0] == '\r' ||
        text[0] == '\n')
        return false;
    MemCopy(buffer, text, chars);
    buffer[chars] = 0;
    const char* end;
    *value = isSigned ? uint32_t(StrToIntA(buffer, &end, 0)) : StrToUnsignedA(buffer, &end, 0);
    return end == buffer + chars;
}

// Overwrites only those fields whose attribute is present and well formed. The caller has set code
// to PORTAL_ERROR_UNUSABLE beforehand, and that stands when the body is not an Error element or
// gives no usable code.
void ReadErrorElement(const char body[], uint32_t chars, GcPortalError* error) {
    const char*  cursor = body;
    GcXmlElement root;
    if (!GcPortalXmlNextElement(&cursor, body + chars, &root) || root.nameChars != 5 ||
        StrCmpIA(root.name, "Error", 5))
        return;
    static const struct {
        const char* name;
        bool        isSigned;
        size_t      offset;
    } kFields[] = {
        {"code", true, offsetof(GcPortalError, code)},
        {"server", false, offsetof(GcPortalError, server)},
        {"module", false, offsetof(GcPortalError, module)},
        {"line", true, offsetof(GcPortalError, line)},
    };
    for (const auto& f : kFields) {
        const char* text;
        uint32_t    textChars, value;
        if (!GcPortalXmlGetAttribute(root, f.name, &text, &textChars) ||
            !ParseNumber(text, textChars, f.isSigned, &value))
            continue;
        // A code of 0 would report the failed request as a success.
        if (f.offset == offsetof(GcPortalError, code) && !uint16_t(value))
            continue;
        // Cut to 16 bits, so 65537 is stored as 1. A code of 65536 would become 0 and has been
        // passed over above.
        uint16_t field = uint16_t(value);
        MemCopy(reinterpret_cast<uint8_t*>(error) + f.offset, &field, sizeof(field));
    }
}

}  // namespace

// ---- public --------------------------------------------------------------------------

bool GcPortalCheckResponse(uint32_t result, uint32_t status, const char body[], uint32_t chars,
                           GcPortalError* error) {
    // Judges the transport first, as a status means nothing unless the request was done. Any 2xx
    // passes with error all zero; 404 gives PORTAL_ERROR_NOT_FOUND, 503 PORTAL_ERROR_SERVER and
    // 302 PORTAL_ERROR_UNUSABLE. A 403 is also unusable, unless the Error element in its body
    // supplies a code.
    ASSERT(error);
    *error = {};
    if (result != OS_WEB_DONE) {
        error->code = result == OS_WEB_FAILED || result == OS_WEB_CERTIFICATE ? PORTAL_ERROR_TRANSPORT
                                                                               : PORTAL_ERROR_SERVER;
        return false;
    }
    if (status >= 200 && status < 300)
        return true;
    if (status == 404)
        error->code = PORTAL_ERROR_NOT_FOUND;
    else if (status >= 500 && status < 600)
        error->code = PORTAL_ERROR_SERVER;
    else {
        error->code = PORTAL_ERROR_UNUSABLE;
        if (status >= 400 && status < 500)
            ReadErrorElement(body, chars, error);
    }
    return false;
}

// The prefix takes 9 of the 128 bytes and the terminator 1, so 118 characters of the session fit
// and the rest is cut.
void GcPortalMakeAuthorization(const char session[], uint32_t chars, char dest[kAuthChars]) {
    ASSERT(dest && (session || !chars));
    uint32_t n = uint32_t(StrPrintfA(dest, kAuthChars, "Velmorax "));
    for (uint32_t i = 0; i < chars && session[i] && n + 1 < kAuthChars; ++i) {
        // Line breaks would end the header and start one of the server's choosing.
        if (session[i] != '\r' && session[i] != '\n')
            dest[n++] = session[i];
    }
    dest[n] = 0;
}

// kind is the position in kTypes, so reordering the names changes what callers receive: SMS gives
// 1 and Totp 5, in any letter case. The length has to match as well, or SM would pass as a prefix
// of SMS. On false, kind is left as it was.
bool GcPortalAuthTypeFromText(const char text[], uint32_t chars, uint32_t* kind) {
    static const char* const kTypes[] = {"None", "SMS", "Smartphone", "HardToken", "Email", "Totp"};
    for (uint32_t i = 0; i < sizeof(kTypes) / sizeof(kTypes[0]); ++i) {
        if (StrLenA(kTypes[i]) == chars && !StrCmpIA(kTypes[i], text, chars)) {
            *kind = i;
            return true;
        }
    }
    return false;
}

// Has to be called in the event context that is to handle the replies, since that context is
// remembered and gets the handler. Without a property context, or with only the default one,
// replies are handled where OnWebDone runs.
uint32_t GcPortalWebStart(const char16_t hostText[]) {
    Portal& p = P();
    {
        LockScope held(&p.lock);
        p.spawned = hostText && hostText[0];
        p.port    = p.spawned ? kGatewayPort : kHttpsPort;
        if (p.spawned) {
            StrUnicodeToUtf8(p.host, hostText, sizeof(p.host));
            // "host:port" names another gateway port.
            if (char* colon = StrRChrA(p.host, ':')) {
                const char* end;
                uint32_t    port = StrToUnsignedA(colon + 1, &end, 10);
                // gate:7000 becomes host gate with port 7000. For gate:0, gate:70000 or gate:7x
                // the text is left whole and the port stays at kGatewayPort.
                if (colon[1] && !*end && port && port <= 0xFFFF) {
                    p.port = port;
                    *colon = 0;
                }
            }
        } else {
            StrCopyA(p.host, kDefaultHost, sizeof(p.host));
        }
        p.context = PropContextGet() && !PropIsDefault() ? EvtGetCurrentContext() : nullptr;
    }
    if (p.context)
        EvtHandlerRegister(EVENT_POSTED, OnPosted, 1);
    char userAgent[128];
    StrPrintfA(userAgent, sizeof(userAgent), "%S/%u.0", PropGetProductCode(), PropGetBuildId());
    if (!OsWebOpen(userAgent))
        LogMsg(LOG_ERROR, "Portal: the web client did not start");
    return 1;
}

// The order matters: the serial moves first, so late replies are stale; the web client then closes
// without the lock, which OnWebDone needs; the finished list is drained next, and the context is
// forgotten last.
void GcPortalWebStop() {
    Portal& p = P();
    {
        LockScope held(&p.lock);
        ++p.serial;
        p.activeOperation  = PORTAL_NOTIFIES;
        p.authorization[0] = 0;
    }
    // Requests still under way end here; their replies find a stale serial.
    OsWebClose();
    // Run rather than just freed, because a reply procedure owns its context: with a stale serial
    // it frees its SignIn and reports nothing.
    while (WebCall* call = TakeFinished(0))
        RunCall(call);
    EvtContext* context;
    {
        LockScope held(&p.lock);
        context   = p.context;
        p.context = nullptr;
    }
    // The handler was registered in the starting context, so it is removed only when the stop runs
    // there too.
    if (context && PropContextGet() && !PropIsDefault() && EvtGetCurrentContext() == context)
        EvtHandlerUnregister(EVENT_POSTED, OnPosted);
    GcPortalFreeAccounts();
}

void GcPortalSetNotify(GcPortalNotifyProc notify, void* user) {
    Portal&   p = P();
    LockScope held(&p.lock);
    p.notify = notify;
    p.user   = user;
}

// Begins a sign-in by asking for a session, while the credentials wait in signIn. The password is
// kept as Base64, whose characters need no escaping in the XML sent later. Both buffers are
// measured in UTF-8 bytes, not in characters.
void GcPortalLoginPassword(const char16_t account[], const char16_t password[]) {
    ASSERT(account && password);
    auto* signIn = static_cast<SignIn*>(MEMALLOC(sizeof(SignIn), MEM_FLAG_ZERO));
    StrUnicodeToUtf8(signIn->loginName, account, sizeof(signIn->loginName));
    char utf8[kPasswordBytes];
    StrUnicodeToUtf8(utf8, password, sizeof(utf8));
    uint32_t bytes        = StrLenA(utf8);
    signIn->passwordBytes = Base64EncodeSize(bytes);
    signIn->password      = static_cast<char*>(MEMALLOC(signIn->passwordBytes, MEM_FLAG_ZERO));
    Base64Encode(bytes, reinterpret_cast<const uint8_t*>(utf8), signIn->passwordBytes, signIn->password);
    // The clear password is not needed once it is encoded.
    MemZero(utf8, sizeof(utf8));
    signIn->serial = BeginOperation(PORTAL_NOTIFY_LOGIN);
    {
        Portal&   p = P();
        LockScope held(&p.lock);
        // A session left from an earlier sign-in must not serve other operations while this one is
        // under way.
        p.authorization[0] = 0;
    }
    GcPortalBeginRequest("/session/create.xml", nullptr, OnSessionReply, signIn, false, METHOD_GET);
}

// Uses the session of the login that asked for the factor, so after a cancel it is answered with
// PORTAL_ERROR_CANCELLED and nothing is sent.
void GcPortalSubmitOtp(const char16_t otp[], bool allowlistIp) {
    ASSERT(otp);
    TArray<char> doc;
    StrAppendPrintfA(&doc, "<Request>\n\t<Otp>%S</Otp>\n\t%s\n</Request>\n", otp,
                     allowlistIp ? "<AllowlistIp/>" : "");
    SessionRequest(PORTAL_NOTIFY_SECOND_FACTOR, "/my_account/upgrade_login.xml", &doc, OnOtpReply);
}

void GcPortalRequestGameAccounts(const char16_t gameCode[]) {
    ASSERT(gameCode);
    TArray<char> doc;
    StrAppendPrintfA(&doc, "<Request>\n\t<GameCode>%S</GameCode>\n</Request>\n", gameCode);
    SessionRequest(PORTAL_NOTIFY_GAME_ACCOUNTS, "/my_account/game_accounts.xml", &doc, OnAccountsReply);
}

void GcPortalRequestToken(const char16_t gameCode[], const char16_t alias[]) {
    ASSERT(gameCode && alias);
    TArray<char> doc;
    StrAppendPrintfA(&doc,
                     "<Request>\n\t<GameCode>%S</GameCode>\n\t<AccountAlias>%S</AccountAlias>\n</Request>\n",
                     gameCode, alias);
    SessionRequest(PORTAL_NOTIFY_GAME_TOKEN, "/my_account/token.xml", &doc, OnTokenReply);
}

void GcPortalCancel() {
    Portal& p = P();
    LockEnter(&p.lock);
    // The running request keeps the old serial and its reply is dropped, while the answer below
    // uses the new one and passes the check in Report. The session is cleared too, so a new
    // sign-in has to come before any other operation.
    ++p.serial;
    p.authorization[0] = 0;
    uint32_t op        = p.activeOperation;
    uint32_t serial    = p.serial;
    LockLeave(&p.lock);
    if (op != PORTAL_NOTIFIES)
        ReportCode(serial, op, PORTAL_ERROR_CANCELLED);
}

namespace {

void NotifyGcApi(uint32_t type, uint32_t bytes, const void* data, void*) {
    GcApiPortalNotify(type, bytes, data);
}

// The game client's sign-in restarts freely: what still runs is cancelled
// (and answered with code 1) rather than tripping the one-operation rule.
void Restart() {
    // Set first, so that the answer to a cancelled operation already goes to GcApiPortalNotify.
    GcPortalSetNotify(NotifyGcApi, nullptr);
    Portal& p = P();
    LockEnter(&p.lock);
    bool active = p.activeOperation != PORTAL_NOTIFIES;
    // Released before GcPortalCancel, which takes the lock itself and runs the notify.
    LockLeave(&p.lock);
    if (active)
        GcPortalCancel();
}

void OpSignIn(const char16_t account[], const char16_t password[]) {
    Restart();
    GcPortalLoginPassword(account, password);
}

void OpGameAccounts() {
    Restart();
    GcPortalRequestGameAccounts(PropGetProductId());
}

void OpGameToken(const char16_t alias[]) {
    Restart();
    GcPortalRequestToken(PropGetProductId(), alias);
}

void OpCancel() {
    GcPortalCancel();
}

void OpSubmitOtp(const char16_t otp[], bool remember) {
    Restart();
    GcPortalSubmitOtp(otp, remember);
}

// Filled by position, so the order has to follow the fields of GcPortalOps.
const GcPortalOps kOps = {OpSignIn, OpGameAccounts, OpGameToken, OpCancel, OpSubmitOtp};

}  // namespace

const GcPortalOps* GcPortalWebGetOps() {
    return &kOps;
}

// Lends the portal's own list, not a copy. The pointers hold until the next accounts reply,
// GcPortalFreeAccounts or GcPortalWebStop, and the caller must not free them.
void GcPortalGetAccounts(GcPortalAliases* out) {
    ASSERT(out);
    Portal&   p = P();
    LockScope held(&p.lock);
    out->list  = p.aliases;
    out->count = p.aliasCount;
}

void GcPortalFreeAccounts() {
    Portal&   p = P();
    LockScope held(&p.lock);
    FreeAliases(p.aliases, p.aliasCount);
    // Cleared under the same lock as the freeing, so a later call or reply finds an empty list and
    // not freed strings.
    p.aliases    = nullptr;
    p.aliasCount = 0;
}

void GcPortalGetUserId(Guid* out) {
    ASSERT(out);
    Portal&   p = P();
    LockScope held(&p.lock);
    *out = p.userId;
}
