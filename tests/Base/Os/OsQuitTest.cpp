// Quit requests by signal, each case in a child process of its own: the
// second request since the handlers were installed ends the process, and an
// install starts the count afresh (so that a process that installs again,
// such as a test run twice, is asked to quit, not ended).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "Base/Os/OsQuit.h"

TEST(OsQuitSignal, TheSecondRequestSinceTheInstallEndsTheProcess) {
    struct Case {
        const char* name;
        bool        installAgain;  // between the two requests
        int         signo;
    } cases[] = {
        {"SIGTERM twice", false, SIGTERM},
        {"SIGINT twice", false, SIGINT},
        {"installed again between", true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&c] {
            OsQuitSignalInstall();
            std::raise(c.signo);
            if (!OsQuitSignalTake() || OsQuitSignalCount() != 1)
                std::_Exit(2);
            if (c.installAgain)
                OsQuitSignalInstall();
            std::raise(c.signo);
            std::_Exit(OsQuitSignalTake() && OsQuitSignalCount() == 1 ? 0 : 3);
        };
        if (c.installAgain)
            EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
        else
            EXPECT_EXIT(run(), testing::KilledBySignal(c.signo), "");
    }
}
