#include "Base/Os/OsCmd.h"

#include "Base/Os/Linux/LxCmdLine.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

void AppendQuoted(TArray<char>* out, const char* arg) {
    bool quote = !*arg || StrChrA(arg, ' ') || StrChrA(arg, '\t');
    if (quote)
        out->Add('"');
    unsigned backslashes = 0;
    for (const char* p = arg; *p; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        unsigned copies = *p == '"' ? 2 * backslashes + 1 : backslashes;
        for (unsigned i = 0; i < copies; ++i)
            out->Add('\\');
        backslashes = 0;
        out->Add(*p);
    }
    for (unsigned i = 0; i < (quote ? 2 * backslashes : backslashes); ++i)
        out->Add('\\');
    if (quote)
        out->Add('"');
}

}  // namespace

char16_t* OsJoinCommandLine(const char* const argv[], unsigned argc) {
    TArray<char> utf8;
    for (unsigned i = 0; i < argc; ++i) {
        if (i)
            utf8.Add(' ');
        AppendQuoted(&utf8, argv[i]);
    }
    utf8.Add(0);
    // UTF-8 never takes fewer bytes than the UTF-16 units it decodes to, and
    // a byte that is not UTF-8 becomes one U+FFFD: nothing is deleted.
    char16_t* line = static_cast<char16_t*>(MEMALLOC(utf8.Count() * sizeof(char16_t), 0));
    StrToWide(line, utf8.Ptr(), utf8.Count());
    return line;
}

const char16_t* OsGetCommandLine() {
    // Taken once; the program's arguments never change while it runs.
    static const char16_t* s_line = [] {
        unsigned argc = 0;
        char** argv = LxCmdLineArgs(&argc);
        ASSERTMSG(argv, "ansi");
        char16_t* line = OsJoinCommandLine(argv, argc);
        LxCmdLineFree(argv);
        return line;
    }();
    return s_line;
}
