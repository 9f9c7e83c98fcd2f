// The install folder's own chooser on a private X server, answered by another
// thread with real clicks and keys as a player would: a folder typed and kept
// with "OK", one refused by the check (the dialog stays), and a cancel.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Base/Os/Install/InFolderDlg.h"
#include "support/WaitUntil.h"
#include "support/WndPump.h"
#include "support/WndShot.h"
#include "support/XServer.h"

namespace {

constexpr char kTitle[] = "Select installation folder";

int                  s_checks;
std::u16string       s_refuse;
bool Check(const char16_t folder[]) {
    ++s_checks;
    return folder != s_refuse;
}

// Types into the dialog's entry once it shows, then answers.
std::thread Answer(const std::string& typed, const char* finish) {
    return std::thread([typed, finish] {
        ScreenWindow window;
        ASSERT_TRUE(FindScreenWindow(kTitle, &window));
        EXPECT_TRUE(ClickScreenWindow(window, 200, 47));
        EXPECT_EQ(RunProgram({"xdotool", "key", "--repeat", "40", "--delay", "1", "BackSpace"}), 0);
        if (!typed.empty()) {
            EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "5", typed}), 0);
        }
        if (std::string(finish) == "ok") {
            EXPECT_TRUE(ClickScreenWindow(window, 276, 101));
        } else {
            EXPECT_EQ(RunProgram({"xdotool", "key", finish}), 0);
        }
    });
}

}  // namespace

TEST(InFolderDialogWindow, TypedFolderOkRefusalAndCancel) {
    TestXServer x;
    ASSERT_TRUE(x.Start(96));
    struct Case {
        std::string typed;
        const char* finish;  // "ok" clicks the button, else a key
        bool        chosen;
    } cases[] = {
        {"/opt/games/Kestrovane", "ok", true},
        {"/opt/games/Kv", "Return", true},
        {"/opt/anything", "Escape", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        s_checks = 0;
        s_refuse.clear();
        char16_t folder[IN_FOLDER_DLG_CHARS] = u"/old/folder";
        bool     chosen;
        {
            InFolderDialog dialog(u"Select installation folder", u"&Location", u"OK", u"Cancel", folder);
            std::thread    player = Answer(c.typed, c.finish);
            chosen                = dialog.Run(folder, IN_FOLDER_DLG_CHARS, Check);
            player.join();
        }
        // The next case's player looks the window up by its title: this
        // one must be gone from the server first.
        EXPECT_TRUE(WaitUntil([] {
            return RunProgramOutput({"xdotool", "search", "--name", std::string("^") + kTitle + "$"}).empty();
        }));
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(std::u16string(folder), c.chosen ? std::u16string(c.typed.begin(), c.typed.end()) : u"/old/folder");
        EXPECT_EQ(s_checks, c.chosen ? 1 : 0);
    }

    // A folder the check refuses keeps the dialog open for another answer.
    s_checks = 0;
    s_refuse = u"/bad";
    char16_t folder[IN_FOLDER_DLG_CHARS] = u"";
    InFolderDialog dialog(u"Select installation folder", u"&Location", u"OK", u"Cancel", folder);
    std::thread player([] {
        ScreenWindow window;
        ASSERT_TRUE(FindScreenWindow(kTitle, &window));
        EXPECT_TRUE(ClickScreenWindow(window, 200, 47));
        EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "5", "/bad"}), 0);
        EXPECT_EQ(RunProgram({"xdotool", "key", "Return"}), 0);
        EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "5", "/good"}), 0);
        EXPECT_EQ(RunProgram({"xdotool", "key", "Return"}), 0);
    });
    EXPECT_TRUE(dialog.Run(folder, IN_FOLDER_DLG_CHARS, Check));
    player.join();
    EXPECT_EQ(std::u16string(folder), u"/bad/good");
    EXPECT_EQ(s_checks, 2);
}
