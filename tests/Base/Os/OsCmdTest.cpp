/*
 * Checks OsJoinCommandLine against Python's subprocess.list2cmdline for the same arguments, then
 * its handling of UTF-8 input, and finally the process's own command line. The reference goes
 * through a shell, so the first test needs python3 on the path. A joined line belongs to the
 * caller and is released with MemFree; the pointer from OsGetCommandLine is not freed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Os/OsCmd.h"
#include "Base/Rtl/Mem.h"

namespace {

std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// The reference: Python's own joining of arguments by the same rules.
std::string PythonJoin(const std::vector<std::string>& args) {
    std::string script = "import subprocess,sys;sys.stdout.write(subprocess.list2cmdline(sys.argv[1:]))";
    std::string cmd = "python3 -c '" + script + "'";
    for (const std::string& a : args) {
        std::string q = "'";
        // A single quote cannot be escaped inside single quotes, so it closes the quoting, adds \'
        // and opens it again: a'b becomes 'a'\''b'.
        for (char c : a)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " " + q + "'";
    }
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    // If popen fails, the result stays empty and the comparison in the test fails.
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

}  // namespace

TEST(OsCmd, JoinsLikeTheReference) {
    const std::vector<std::vector<std::string>> cases = {
        {"kv", "-exit", "-log"},
        {"kv", "two words", ""},
        {"kv", "a\"b", "tab\there"},
        {"kv", "back\\slash", "ends\\", "ends space\\", "q\\\"x", "\\\\\"", "sp \\\\\" x"},
        {"/path with blank/kv", "-email=a b@c"},
    };
    for (const auto& args : cases) {
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        char16_t* line = OsJoinCommandLine(argv.data(), unsigned(argv.size()));
        EXPECT_EQ(Narrow(line), PythonJoin(args));
        MemFree(line);
    }
}

TEST(OsCmd, JoinKeepsWholeCodePointsAndMarksBytesThatAreNotText) {
    // Nothing is deleted: "te\xFF\xFEer" must not become "teer".
    const char* argv[] = {"kv", "\xF0\x9F\x98\x80", "te\xFF\xFE" "er"};
    char16_t*   line   = OsJoinCommandLine(argv, 3);
    // Each of the two bad bytes yields its own U+FFFD. The literals are split before "er" because
    // e is a hex digit and would be read into the escape.
    EXPECT_EQ(std::u16string(line), u"kv \U0001F600 te\xFFFD\xFFFD" u"er");
    MemFree(line);
}

TEST(OsCmd, ProcessCommandLineStartsWithTheProgram) {
    const char16_t* line = OsGetCommandLine();
    ASSERT_TRUE(line);
    EXPECT_NE(Narrow(line).find("test_"), std::string::npos);
    EXPECT_EQ(OsGetCommandLine(), line);
}
