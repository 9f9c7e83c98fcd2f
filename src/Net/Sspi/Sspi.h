// The security context of single sign-on: an exchange of tokens with a named
// security package, for the portal's sign-in with the user's system logon.
// This system has no such package: single sign-on is unavailable, and the
// portal signs in with the typed password instead.
#pragma once
#include <cstdint>

struct SspiContext;

// A context for the package on the client (or server) side; null when the
// system offers no such package, which is always the case here.
SspiContext* SspiCreate(const char package[], uint32_t client);
