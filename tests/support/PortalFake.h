// The game portal as the client's sign-in sees it against the loopback peer:
// the sign-in accepted, one game account ("tester"), then the auth peer's
// user id and token. Each answer comes on a later pass of the interactive
// context, through the queue the test gives.
//
//   GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_actions.push_back(std::move(a)); }));
#pragma once
#include <cstring>
#include <functional>
#include <utility>

#include "Client/Net/Cli/GcApi.h"
#include "peer/PeerAuth.h"

inline std::function<void(std::function<void()>)>& PortalFakeLater() {
    static std::function<void(std::function<void()>)> s_later;
    return s_later;
}

inline const GcPortalOps& PortalFakeOps(std::function<void(std::function<void()>)> later) {
    PortalFakeLater()           = std::move(later);
    static const GcPortalOps ops = {
        [](const char16_t*, const char16_t*) {
            PortalFakeLater()([] {
                GcPortalError ok{};
                GcApiPortalNotify(GC_PORTAL_SIGN_IN, 0, &ok);
            });
        },
        [] {
            PortalFakeLater()([] {
                GcPortalAccounts accounts{};
                accounts.count = 1;
                std::memcpy(accounts.alias, u"tester", sizeof(u"tester"));
                GcApiPortalNotify(GC_PORTAL_GAME_ACCOUNTS, 0, &accounts);
            });
        },
        [](const char16_t*) {
            PortalFakeLater()([] {
                GcPortalToken token{};
                PeerAuthUserId(token.userId);
                PeerAuthToken(token.token);
                GcApiPortalNotify(GC_PORTAL_GAME_TOKEN, 0, &token);
            });
        },
        [] {},
        nullptr,
    };
    return ops;
}
