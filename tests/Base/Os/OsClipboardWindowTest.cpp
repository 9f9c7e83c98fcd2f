// Copy and paste against a real X server, with xclip as the other program.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsClipboard.h"
#include "support/XServer.h"

namespace {

std::u16string Paste(uint32_t maxChars) {
    TArray<char16_t> text;
    OsClipboardGetText(maxChars, &text);
    EXPECT_GE(text.Count(), 1u);
    EXPECT_EQ(text.Ptr()[text.Count() - 1], u'\0');
    return std::u16string(text.Ptr(), text.Count() - 1);
}

bool Copy(const std::string& utf8) {
    if (RunProgram({"sh", "-c", "printf '%s' \"$1\" | xclip -selection clipboard -i", "sh",
                    utf8}) != 0)
        return false;
    // xclip takes the selection in a child it leaves behind; wait until it has.
    for (int tries = 0; tries < 200; ++tries) {
        if (RunProgramOutput({"xclip", "-selection", "clipboard", "-o"}) == utf8)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(OsClipboardWindow, PastesWithinTheLimitAndNeverHalfAPair) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    ASSERT_TRUE(LxVideoAcquire());
    EXPECT_EQ(Paste(16), u"");  // nothing on the clipboard

    ASSERT_TRUE(Copy("0123456789"));
    EXPECT_EQ(Paste(5), u"0123");
    EXPECT_EQ(Paste(1), u"");
    EXPECT_EQ(Paste(100), u"0123456789");

    ASSERT_TRUE(Copy("abc\xF0\x9F\x98\x80x"));  // a character beyond the BMP
    EXPECT_EQ(Paste(5), u"abc");
    EXPECT_EQ(Paste(6), u"abc\U0001F600");
    LxVideoRelease();
}

TEST(OsClipboardWindow, CopiedTextReachesAnotherProgram) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    ASSERT_TRUE(LxVideoAcquire());
    OsClipboardSetText(u"Kv \u2713 \U0001F600");
    // The other program asks while this thread serves the selection.
    auto other = std::async(std::launch::async, [] {
        return RunProgramOutput({"xclip", "-selection", "clipboard", "-o"});
    });
    bool quit = false;
    while (other.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        while (LxPumpMessage(&quit)) {
        }
    EXPECT_EQ(other.get(), "Kv \xE2\x9C\x93 \xF0\x9F\x98\x80");
    EXPECT_EQ(Paste(64), u"Kv \u2713 \U0001F600");
    LxVideoRelease();
}

// Programs that ask for another text target, as older ones and those in a
// locale that is not UTF-8 do: STRING is Latin-1, a character beyond it '?'.
TEST(OsClipboardWindow, EveryTextTargetIsServed) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    ASSERT_TRUE(LxVideoAcquire());
    OsClipboardSetText(u"d\u00E9j\u00E0 \u2713");
    struct Case {
        const char* target;
        std::string bytes;
    } cases[] = {
        {"UTF8_STRING", "d\xC3\xA9j\xC3\xA0 \xE2\x9C\x93"},
        {"STRING", "d\xE9j\xE0 ?"},
        {"TEXT", "d\xC3\xA9j\xC3\xA0 \xE2\x9C\x93"},
        {"text/plain;charset=utf-8", "d\xC3\xA9j\xC3\xA0 \xE2\x9C\x93"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunProgramOutput({"xclip", "-selection", "clipboard", "-o", "-t", c.target}), c.bytes) << c.target;
    std::string targets = RunProgramOutput({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
    EXPECT_NE(targets.find("STRING\n"), std::string::npos) << targets;
    LxVideoRelease();
}
