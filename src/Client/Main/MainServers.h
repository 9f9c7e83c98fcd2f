// Running against a server set on this machine (tools/run and the loopback
// peer) instead of the game's servers. The option table has no room for it,
// so the environment asks for it, read once at start-up:
//   KV_SERVER_ADDRESS=a.b.c.d   every host name of the game's domain (the
//                               file servers "File<n>", the auth servers)
//                               resolves to this IPv4 address
//   KV_FILE_PORT=n              the file servers' port, in place of 6112 and 80
//   KV_GAME_PORT=n              the game servers' port, in place of the one the
//                               file client settled on
// The auth server's address and port come with "-authsrv a.b.c.d:port", the
// portal gateway with "-portal host:port", and the game server's address with
// the auth server's reply.
#pragma once
#include <cstdint>

constexpr char MAIN_ENV_SERVER_ADDRESS[] = "KV_SERVER_ADDRESS";
constexpr char MAIN_ENV_FILE_PORT[]      = "KV_FILE_PORT";
constexpr char MAIN_ENV_GAME_PORT[]      = "KV_GAME_PORT";

// A value that is not usable is logged and left out.
void MainServersFromEnvironment();
// The port the game client starts with: the file client's unless the
// environment gave another.
uint32_t MainServersGamePort(uint32_t fileClientPort);
