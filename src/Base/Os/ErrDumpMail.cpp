// The SMTP dialogue of a crash report. Every text of the message goes through
// one writer that ends lines with CRLF and doubles a leading dot, so neither
// the report nor the player's notes can end the message early or slip
// commands to the relay.
#include "Base/Os/ErrDumpMail.h"

#include <cstdlib>
#include <cstring>

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/Linux/LxTcp.h"
#include "Base/Rtl/Str.h"

namespace {

// Defaults that apply until the setters below replace them, and again when those are given null.
const ErrReportServer kMakerServers[] = {{"reports.velmorax.net:6112", 60000}};
const char kMakerRecipients[] = "crash-reports@velmorax.net";
const char kSenderDomain[]    = "velmorax.net";

// Only the pointers are kept, so whatever the setters receive must stay valid as long as a report
// may be sent.
const ErrReportServer* s_servers     = kMakerServers;
uint32_t               s_serverCount = 1;
const char*            s_recipients  = kMakerRecipients;

// One receive takes at most one segment's worth of text.
constexpr uint32_t kRecvBytes = 1460;

// ---- The message writer ----------------------------------------------------------

struct Writer {
    int32_t                  socket;
    const std::atomic<bool>* stop;
    // Stays set after the first failed send. The rest of the message is still formatted but
    // dropped, and Step checks the flag once at the end.
    bool                     failed;
    bool                     lineStart;  // the next byte starts a line
    uint32_t                 used;
    char                     buffer[4096];
};

void Flush(Writer* w) {
    if (!w->failed && w->used && !LxTcpSendAll(w->socket, w->buffer, w->used, w->stop))
        w->failed = true;
    // Reset after a failure too, otherwise Put would write past the full buffer.
    w->used = 0;
}

void Put(Writer* w, char c) {
    if (w->used == sizeof(w->buffer))
        Flush(w);
    w->buffer[w->used++] = c;
}

// Text of the message body: bare CR and LF become CRLF and a dot that starts a
// line is doubled (RFC 5321 4.5.2).
void PutText(Writer* w, const char text[], size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CRLF pair counts as one break, while a lone CR or LF gets its missing half:
            // "a\n.b" goes out as "a\r\n..b".
            if (c == '\r' && i + 1 < bytes && text[i + 1] == '\n')
                ++i;
            Put(w, '\r');
            Put(w, '\n');
            w->lineStart = true;
            continue;
        }
        if (c == '.' && w->lineStart)
            Put(w, '.');
        Put(w, c);
        w->lineStart = false;
    }
}

void PutText(Writer* w, const char text[]) {
    PutText(w, text, std::strlen(text));
}

// Writes headers, a blank line, the report, the reply address and the notes. The reply address
// appears only in the body; the From header names the anonymous sender.
void PutMessage(Writer* w, const ErrMail& mail) {
    PutText(w, "From: ");
    PutText(w, ERR_ANONYMOUS_SENDER);
    PutText(w, " <");
    PutText(w, ERR_ANONYMOUS_SENDER);
    PutText(w, ">\r\nTo: ");
    PutText(w, s_recipients);
    PutText(w, "\r\nSubject: ");
    // Must hold no line break, since PutText would turn one into the end of the header.
    // ErrMailPrepare ensures that with OneLine.
    PutText(w, mail.subject);
    PutText(w, "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n");
    PutText(w, mail.report, mail.reportBytes);
    PutText(w, "\r\n*--> Email from <--*\r\n");
    PutText(w, mail.replyAddress);
    PutText(w, "\r\n\r\n");
    PutText(w, mail.body);
    // The end of the data, written as it stands.
    for (const char* p = "\r\n.\r\n"; *p; ++p)
        Put(w, *p);
    // Sends the partly filled buffer; without this the end mark could stay behind and the relay
    // would go on waiting for it.
    Flush(w);
}

// ---- The dialogue ----------------------------------------------------------------

enum State : uint32_t {
    // Each state names what is sent next, so the reply awaited in it answers the step before:
    // kHelo waits for the relay's greeting, kQuit for the verdict on the message.
    kHelo, kMailFrom, kRcptTo, kData, kMessage, kQuit
};

// "?" matches any character.
bool Matches(const char line[], size_t length, const char pattern[]) {
    // Compares only the start of the line, so the reply text and the trailing CR do not matter.
    size_t n = std::strlen(pattern);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (pattern[i] != '?' && pattern[i] != line[i])
            return false;
    return true;
}

// A final reply of refusal ("4yz " or "5yz "): the relay will not take the mail.
bool Refused(const char line[], size_t length) {
    // The blank in fourth place marks the last line of a reply; "550-" is a continuation and does
    // not count yet.
    return length >= 4 && (line[0] == '4' || line[0] == '5') && line[1] >= '0' &&
           line[1] <= '9' && line[2] >= '0' && line[2] <= '9' && line[3] == ' ';
}

bool SendText(int32_t socket, const char text[], const std::atomic<bool>* stop) {
    return LxTcpSendAll(socket, text, uint32_t(std::strlen(text)), stop);
}

// The next recipient of the list after *cursor, leading blanks skipped; false
// when there is none.
bool NextRecipient(const char** cursor, char out[], size_t capacity) {
    // Entries are separated by ';' and empty ones are skipped: "a;; b" yields "a", then "b".
    // *cursor ends up behind the separator, ready for the next call.
    const char* p = *cursor;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return false;
        const char* end = p;
        while (*end && *end != ';')
            ++end;
        size_t length = size_t(end - p);
        *cursor = *end ? end + 1 : end;
        if (length) {
            // A longer entry is cut to fit, but the cursor still moves past all of it.
            if (length >= capacity)
                length = capacity - 1;
            std::memcpy(out, p, length);
            out[length] = 0;
            return true;
        }
        p = *cursor;
    }
}

bool HasRecipientAfter(const char* cursor) {
    // Room for one character is enough, since only the result counts. The cursor is a copy, so the
    // caller's position stays.
    char ignored[2];
    return NextRecipient(&cursor, ignored, sizeof(ignored));
}

// Answers the reply line: false ends the dialogue (*accepted tells how).
bool Step(int32_t socket, const ErrMail& mail, State* state, const char** recipients,
          bool* accepted, const std::atomic<bool>* stop) {
    // The longest command is "rcpt to:<>" with a recipient of 255 bytes; with CRLF and terminator
    // it takes 268 of the 272 bytes.
    char command[256 + 16];
    switch (*state) {
        case kHelo:
            StrPrintfA(command, sizeof(command), "helo %s\r\n", kSenderDomain);
            *state = kMailFrom;
            return SendText(socket, command, stop);
        case kMailFrom:
            StrPrintfA(command, sizeof(command), "mail from:<%s>\r\n", ERR_ANONYMOUS_SENDER);
            *state = kRcptTo;
            return SendText(socket, command, stop);
        case kRcptTo: {
            char recipient[256];
            // An empty list ends the dialogue here, with *accepted still false.
            if (!NextRecipient(recipients, recipient, sizeof(recipient)))
                return false;
            StrPrintfA(command, sizeof(command), "rcpt to:<%s>\r\n", recipient);
            // The state stays kRcptTo while recipients remain, so each address waits for the reply
            // to the one before. "a;b" sends two commands before "data".
            if (!HasRecipientAfter(*recipients))
                *state = kData;
            return SendText(socket, command, stop);
        }
        case kData:
            *state = kMessage;
            return SendText(socket, "data\r\n", stop);
        case kMessage: {
            // lineStart begins as true because the message starts on a fresh line.
            Writer w{socket, stop, false, true, 0, {}};
            PutMessage(&w, mail);
            *state = kQuit;
            return !w.failed;
        }
        case kQuit:
            // The relay has taken the message; the goodbye is only politeness.
            *accepted = true;
            // The result is ignored, because the mail already counts as delivered.
            SendText(socket, "quit\r\n", stop);
            return false;
    }
    return false;
}

// 354 is the go-ahead for the message text; the other steps need a 2xx reply. The blank after the
// code skips continuation lines, so "250-" is passed over and "250 " advances the state.
const char* Awaited(State state) {
    return state == kMessage ? "354 " : "2?? ";
}

bool Dialogue(int32_t socket, const ErrMail& mail, uint32_t timeoutMs,
              const std::atomic<bool>* stop) {
    // On a port other than SMTP's own the relay expects one byte of 8 first.
    if (mail.port != 25) {
        const char hello = 8;
        if (!LxTcpSendAll(socket, &hello, 1, stop))
            return false;
    }
    State       state = kHelo;
    const char* recipients = s_recipients;
    bool        accepted = false;
    // Holds an unfinished line plus one full receive.
    char        text[kRecvBytes * 2];
    uint32_t    used = 0;
    for (;;) {
        if (used + kRecvBytes > sizeof(text))
            used = 0;  // a line this long is no reply of a relay
        int32_t got = LxTcpRecv(socket, text + used, kRecvBytes, timeoutMs, stop);
        // The result is still false here, since the step that sets accepted also ends the loop.
        if (got <= 0)
            return accepted;
        used += uint32_t(got);
        uint32_t start = 0;
        for (uint32_t i = 0; i < used; ++i) {
            // One receive may hold several lines or part of one. Complete lines are handled here;
            // lines that are neither awaited nor a refusal are ignored.
            if (text[i] != '\n')
                continue;
            const char* line = text + start;
            size_t      length = i - start;
            start = i + 1;
            if (Matches(line, length, Awaited(state))) {
                if (!Step(socket, mail, &state, &recipients, &accepted, stop))
                    return accepted;
            } else if (Refused(line, length)) {
                return false;
            }
        }
        // Moves the unfinished tail to the front, so the next receive continues that line.
        std::memmove(text, text + start, used - start);
        used -= start;
    }
}

void CopyCut(char out[], size_t capacity, const char text[]) {
    size_t n = 0;
    for (; text[n] && n + 1 < capacity; ++n)
        out[n] = text[n];
    out[n] = 0;
}

// A header line carries no line break.
void OneLine(char text[]) {
    for (; *text; ++text)
        if (*text == '\r' || *text == '\n')
            *text = ' ';
}

// Accepts both separators, so "src/Base\Str.cpp" gives "Str.cpp". A path without one is returned
// whole.
const char* FileNamePart(const char path[]) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

}  // namespace

void ErrSetReportServers(const ErrReportServer servers[], uint32_t count) {
    // With null the count is ignored and becomes 1, matching the single default entry.
    s_servers     = servers ? servers : kMakerServers;
    s_serverCount = servers ? count : 1;
}

uint32_t ErrGetReportServerCount() {
    return s_serverCount;
}

const ErrReportServer* ErrGetReportServer(uint32_t index) {
    // An index past the end gives null, so callers can walk the list until then.
    return index < s_serverCount ? &s_servers[index] : nullptr;
}

void ErrSetMailRecipients(const char recipients[]) {
    s_recipients = recipients ? recipients : kMakerRecipients;
}

// Fills the mail for one relay. The report is not copied: its buffer must stay valid and unchanged
// until ErrMailSend returns.
void ErrMailPrepare(ErrMail* mail, const ErrReportServer& relay, const char kind[], const char title[],
                    const char file[], int line, const char notes[], bool withReply,
                    const char report[], uint32_t reportBytes) {
    // The zeros also terminate host, which is copied without a terminator below, and leave body
    // empty when there are no notes.
    std::memset(mail, 0, sizeof(*mail));
    mail->report      = report;
    mail->reportBytes = reportBytes;
    mail->timeoutMs   = relay.timeoutMs;
    const char* server = relay.server;
    const char* colon = std::strchr(server, ':');
    // "host:6112" splits into the host and port 6112; without a colon the port is 25. Base 0 in
    // strtoul also accepts hexadecimal such as 0x17E0.
    size_t      hostBytes = colon ? size_t(colon - server) : std::strlen(server);
    if (hostBytes >= sizeof(mail->host))
        hostBytes = sizeof(mail->host) - 1;
    std::memcpy(mail->host, server, hostBytes);
    mail->port = colon ? uint32_t(std::strtoul(colon + 1, nullptr, 0)) : 25;
    CopyCut(mail->replyAddress, sizeof(mail->replyAddress),
            withReply ? ErrGetReplyAddress() : ERR_ANONYMOUS_SENDER);
    bool hasNotes = notes && notes[0];
    StrPrintfA(mail->subject, sizeof(mail->subject), "Error:%s %s (%s:%u)%s", kind, title,
               FileNamePart(file ? file : ""), unsigned(line), hasNotes ? " (notes)" : "");
    // The title may hold line breaks, so this has to run after the subject is complete.
    OneLine(mail->subject);
    if (hasNotes)
        StrPrintfA(mail->body, sizeof(mail->body), "User notes:\r\n%s\r\n", notes);
}

// Returns 0 only when the relay accepted the message, and 1 for every other outcome.
uint32_t ErrMailSend(const ErrMail& mail, const std::atomic<bool>* stop) {
    uint32_t addrs[LX_LOOKUP_MAX_ADDRS];
    uint32_t count = 0;
    // The port is checked before the lookup, because the cast to uint16_t below would silently
    // turn 65561 into 25.
    if (mail.port > 0xFFFF || LxLookupResolve(mail.host, addrs, &count) != 0)
        return 1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t socket = LxTcpConnect(addrs[i], uint16_t(mail.port), mail.timeoutMs, stop);
        // Only a failed connection moves on to the next address. The first relay that answers the
        // connect decides the result, even if it then refuses the mail.
        if (socket < 0)
            continue;
        bool accepted = Dialogue(socket, mail, mail.timeoutMs, stop);
        LxTcpClose(socket);
        return accepted ? 0 : 1;
    }
    return 1;
}
