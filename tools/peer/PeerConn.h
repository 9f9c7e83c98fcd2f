// The server end of a message connection, as the protocol's other side
// expects it: takes the client's public value, answers with the server seed,
// then decodes what the client sends and encodes what the server sends,
// through the same codec and cipher as the client.
#pragma once
#include <cstdint>

#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgSchemas.h"

struct NtSocket;
struct PeerConn;

// What one kind of server does with a keyed connection.
struct PeerRole {
    const char* name;
    // Once the session is keyed; what it sends goes out in the same write as the seed.
    void (*established)(PeerConn* conn);
    // A decoded client message (a packed record); zero ends the connection.
    uint32_t (*message)(PeerConn* conn, const void* msg);
    // Optional: the connection is going; the role frees what it keeps in it.
    void (*closed)(PeerConn* conn);
    // A role whose connections open with a fixed block, found by its first word
    // when one port serves several roles (PeerServerStart without a role).
    uint32_t openingWord;
    uint32_t openingBytes;
    uint32_t protocol;
    // Optional: the seed record and the first messages have gone; from here
    // the role may send from a thread of its own, its sends kept apart from
    // those of its message handler.
    void (*started)(PeerConn* conn);
};

// Registers the modules' formats with their directions turned round, on the
// peer's own channel of the protocol.
void PeerSchemasRegister(uint32_t protocol, const MsgSchemaModule modules[], uint32_t count);

// serverSeed: 20 bytes, or null for fresh ones.
PeerConn* PeerConnCreate(NtSocket* socket, uint32_t protocol, const PeerRole* role,
                         const uint8_t serverSeed[]);
void      PeerConnDestroy(PeerConn* conn);
// 1 to keep receiving, 0 to end the connection.
uint32_t  PeerConnReceive(PeerConn* conn, const void* bytes, uint32_t count);
// Encodes a packed record by the server's formats, encrypts and sends it.
void      PeerConnSend(PeerConn* conn, const void* msg, uint32_t bytes);
// Encrypts and sends bytes as they are: for streams no server should send.
void      PeerConnSendPlain(PeerConn* conn, const void* bytes, uint32_t count);
// While held, what is sent is gathered; the release sends it in one write,
// which the client reads in one piece.
void      PeerConnHold(PeerConn* conn, bool hold);
uint32_t  PeerConnGetLastError(const PeerConn* conn);
// Every byte written to the connection so far, the handshake's included: what
// the client's socket has read once it has caught up.
uint64_t  PeerConnGetWritten(const PeerConn* conn);
// The role's own value for the connection.
void*&    PeerConnUser(PeerConn* conn);
// The opening block the connection began with (empty for roles without one).
void      PeerConnSetOpening(PeerConn* conn, const uint8_t bytes[], uint32_t count);
const uint8_t* PeerConnGetOpening(const PeerConn* conn, uint32_t* count);

// From here on every decoded client message is added to the file as one
// line, "<role> <message id>", in the order received: the server's own record
// of what a client asked, for a test to read while the client runs.
bool PeerConnRecordTo(const char path[]);
// A value a message carried, as a line "<role> <message id> value <value>"
// after the message's own line (nothing without a record).
void PeerConnRecordValue(const PeerConn* conn, uint32_t id, uint32_t value);
// One line "<role> <text>" of the record.
void PeerConnRecordText(const PeerConn* conn, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for an answer that has no connection at hand (the scenarios' replies).
void PeerRecordText(const char* role, const char* format, ...) __attribute__((format(printf, 2, 3)));
