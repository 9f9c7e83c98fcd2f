// The file role of the loopback peer: a file server on 127.0.0.1 serving a
// content folder, which it can also generate.
//
// files.txt in the folder, one line each:
//   file <file id> <base id> <name> [<base id it depends on> ...]
//   old <file id> <base id> <name>
// every id decimal or 0x-hex; <name> is a file of the folder. The depend table
// (base id 4097) is built from the file lines and served as file <depend id>.
// An old line is an earlier version of an asset: a request that names it as
// the version the client has gets the file as a delta against it.
#pragma once
#include <cstdint>

struct PeerFileServer;

struct PeerFileOptions {
    uint32_t port;           // 0 takes a free one
    uint32_t localAddr;      // network order; 0 means 127.0.0.1
    uint32_t dependFileId;   // 0: one above the highest file id of the list
    uint32_t corruptFileId;    // this file goes out with a wrong check value
    uint32_t duplicateFileId;  // this file goes out twice for each request
    const char* capturePath;   // when set, PATH.in gets what clients send and PATH.out the replies
    bool        gated;         // file data goes out only as far as PeerFileRelease allows
};

// Null when the folder cannot be read or the port cannot be had.
PeerFileServer* PeerFileStart(const char contentDir[], const PeerFileOptions* options);
void            PeerFileStop(PeerFileServer* server);
uint32_t        PeerFileGetPort(const PeerFileServer* server);
uint32_t        PeerFileGetDependFileId(const PeerFileServer* server);
uint32_t        PeerFileGetProgramFileId(const PeerFileServer* server);
uint32_t        PeerFileGetAccepted(const PeerFileServer* server);
uint32_t        PeerFileGetClosed(const PeerFileServer* server);
// Files sent, request entries that named a have id, cancel markers received.
uint32_t        PeerFileGetFilesSent(const PeerFileServer* server);
uint32_t        PeerFileGetDeltaRequests(const PeerFileServer* server);
uint32_t        PeerFileGetCancels(const PeerFileServer* server);
uint64_t        PeerFileGetBytesSent(const PeerFileServer* server);
// A gated server may send file data up to bytes in all (counted as
// PeerFileGetBytesSent counts), at once to the clients waiting for it.
void            PeerFileRelease(PeerFileServer* server, uint64_t bytes);
// How often one file went out.
uint32_t        PeerFileGetSentCount(const PeerFileServer* server, uint32_t fileId);

// Writes count plain files of minBytes..maxBytes (half text, half noise) and
// their files.txt: base ids from 0x2000, each file id its base id + 0xE000, each file
// depending on up to three earlier ones, and a program file (base id 4102)
// under the client's own executable file id.
bool PeerFileWriteContent(const char contentDir[], uint32_t count, uint32_t minBytes,
                          uint32_t maxBytes, uint32_t seed);
// The same for the base ids from 0x2000 on and every base id of the client's
// manifests (some lie beyond the others), so that it serves every one of
// them (--generate).
bool PeerFileWriteGameContent(const char contentDir[], uint32_t count, uint32_t minBytes,
                              uint32_t maxBytes, uint32_t seed);

// kv_peer --role file --content DIR [--port N] [--generate COUNT [--max-kib N]]
//         [--capture PATH] [--gated 1]
// (the arguments after the role). A line "stats" on its standard input
// answers "sent <file data bytes> <files>"; with --gated 1 a line
// "release <bytes>" lets the file data out up to that many bytes in all, so
// that a test holds a download at an amount of its choosing.
int PeerFileMain(int argc, char** argv);
