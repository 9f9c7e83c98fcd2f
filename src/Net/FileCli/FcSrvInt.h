// The receive parser on its own, for the tests and the fuzz target: a server
// record without a socket, made current, whose sends go to a capture.
#pragma once
#include <cstdint>
#include <vector>

struct FcServer;

FcServer* FcSrvTestAttach();
void      FcSrvTestDetach(FcServer* server);
// A connected record in a data centre whose connect began attemptAgeMs ago;
// ready with that latency unless it is FCSRV_TEST_NOT_READY.
constexpr uint32_t FCSRV_TEST_NOT_READY = 0xFFFFFFFF;
FcServer* FcSrvTestAddServer(uint32_t dc, uint32_t latencyMs, uint32_t attemptAgeMs);
// Runs the server choice; the current server afterwards, or null.
FcServer* FcSrvTestChoose();
// 1 with *consumed set, or 0 after a protocol error (the server is dropped).
uint32_t  FcSrvReceive(FcServer* server, const uint8_t* bytes, uint32_t count, uint32_t* consumed);
// What the client sent to this server since the last call.
std::vector<uint8_t> FcSrvTestTakeSent(FcServer* server);
bool      FcSrvTestIsCurrent(const FcServer* server);
uint32_t  FcSrvTestGetWindow(const FcServer* server, uint32_t transferClass);
