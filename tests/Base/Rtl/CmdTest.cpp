/*
 * Parses command lines with small definition tables and checks the values, the result and the
 * reported errors. Parse creates a parser, runs one line through it and collects errors in a
 * Parsed object, whose destructor closes the parser. Values are then read by id with CmdGetValue.
 * Later tests cover positionals, the callback for extra arguments, asserts on bad definitions, and
 * response files that the CmdFile fixture writes to a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Base/Rtl/Cmd.h"

namespace {

enum : uint32_t { ID_A, ID_B, ID_PORT, ID_NAME, ID_RATE, ID_DELTA, ID_ON, ID_CASE, ID_P1, ID_P2, ID_OPT };

// The ids follow the table order from 0. Only "on" starts as 1, and only "Case" needs its exact
// spelling.
const CmdArgDef kDefs[] = {
    {CMD_TYPE_FLAG, u"a", ID_A},
    {CMD_TYPE_FLAG, u"b", ID_B},
    {CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_TYPE_STRING, u"name", ID_NAME},
    {CMD_TYPE_FLOAT, u"rate", ID_RATE},
    {CMD_TYPE_INT, u"delta", ID_DELTA},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"on", ID_ON},
    {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Case", ID_CASE},
};

// Both lists grow together, so the same index gives a message and its kind.
struct Errors {
    std::vector<std::u16string> messages;
    std::vector<CmdError> kinds;
};

// The pointer is the last argument of CmdParse. The callback for extra arguments receives that
// same pointer, so the two must agree on its type when used together.
void OnError(const char16_t message[], CmdError kind, const char16_t*, const char16_t*, void* param) {
    auto* errors = static_cast<Errors*>(param);
    errors->messages.push_back(message);
    errors->kinds.push_back(kind);
}

// The destructor closes the parser even when an ASSERT leaves the test early. The handle has no
// initial value, so Parse must run on every Parsed before it goes out of scope.
struct Parsed {
    HCmdParser parser;
    bool ok;
    Errors errors;
    ~Parsed() { CmdParserClose(parser); }
};

void Parse(Parsed* out, const char16_t line[], const CmdArgDef* defs = kDefs,
           unsigned count = sizeof(kDefs) / sizeof(kDefs[0]), CmdExtraProc extra = nullptr) {
    out->parser = CmdParserCreate(defs, count);
    out->ok = CmdParse(out->parser, extra, OnError, line, &out->errors);
}

// A null string becomes visible text, since building a std::u16string from null is undefined. It
// also keeps null distinct from an empty string.
std::u16string Str(const char16_t* s) { return s ? s : u"(null)"; }

}  // namespace

TEST(Cmd, Defaults) {
    Parsed p;
    Parse(&p, u"");
    EXPECT_EQ(HandleRecOf(p.parser)->accessKey, 0x00636D64u);  // 'cmd'
    EXPECT_STREQ(HandleRecOf(p.parser)->typeName, "HCmdParser");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(CmdGetValue(p.parser, ID_A).flag, 0u);
    EXPECT_EQ(CmdGetValue(p.parser, ID_ON).flag, 1u);
    EXPECT_EQ(CmdGetValue(p.parser, ID_PORT).u, 0u);
    // A string option that was not given reads as empty text, not as null.
    EXPECT_EQ(Str(CmdGetValue(p.parser, ID_NAME).str), u"");
    EXPECT_TRUE(p.errors.kinds.empty());
}

// One row per spelling; each checks the one value it sets.
TEST(Cmd, OptionSpellings) {
    // Values are read through the unsigned member whatever their type, so -5 is expected as
    // uint32_t(-5). Numbers follow C prefixes: 0x1F is hexadecimal and 010 is octal 8. In "-a-b"
    // the second dash is the sign of a, which turns it off, and b follows as a further flag.
    struct Row {
        const char16_t* line;
        uint32_t id;
        uint32_t expect;
    } rows[] = {
        {u"-port 6112", ID_PORT, 6112},
        {u"-port=6112", ID_PORT, 6112},
        {u"-port:6112", ID_PORT, 6112},
        {u"-port6112", ID_PORT, 6112},
        {u"/PORT 0x1F", ID_PORT, 0x1F},
        {u"-port 010", ID_PORT, 8},
        {u"-port", ID_PORT, 0},  // a value option at the end keeps its default
        {u"-a", ID_A, 1},
        {u"/a-", ID_A, 0},
        {u"-a:+", ID_A, 1},
        {u"-a=-", ID_A, 0},
        {u"-a+", ID_A, 1},
        {u"-A", ID_A, 1},
        {u"-on", ID_ON, 0},  // present without a sign: the opposite of its default
        {u"-on+", ID_ON, 1},
        {u"-Case", ID_CASE, 1},
        {u"-ab", ID_A, 1},
        {u"-ab", ID_B, 1},
        {u"-a-b", ID_A, 0},
        {u"-a-b", ID_B, 1},
        {u"-delta -5", ID_DELTA, uint32_t(-5)},
        {u"-delta=0x10", ID_DELTA, 16},
    };
    for (const Row& row : rows) {
        Parsed p;
        Parse(&p, row.line);
        // Narrowing each character is enough for the trace because the lines are plain ASCII.
        SCOPED_TRACE(std::string(row.line, row.line + std::char_traits<char16_t>::length(row.line)));
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(CmdGetValue(p.parser, row.id).u, row.expect);
        EXPECT_TRUE(p.errors.kinds.empty());
    }
}

TEST(Cmd, StringsFloatsAndQuotes) {
    Parsed p;
    // The name is given twice and the later one replaces the first, so the quoted form gets its
    // own parse below.
    Parse(&p, u"-name \"two words\" -rate=2.5 -port 1 -name=last");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(Str(CmdGetValue(p.parser, ID_NAME).str), u"last");
    EXPECT_EQ(CmdGetValue(p.parser, ID_RATE).f, 2.5f);

    Parsed q;
    Parse(&q, u"-name \"two words\"");
    EXPECT_EQ(Str(CmdGetValue(q.parser, ID_NAME).str), u"two words");

    // A value after "=" runs to the end of the token, separators and all.
    Parsed r;
    Parse(&r, u"-name=host-1.example:80/x");
    EXPECT_EQ(Str(CmdGetValue(r.parser, ID_NAME).str), u"host-1.example:80/x");
}

TEST(Cmd, LongestNameWinsAndFurtherFlagsShareAPrefix) {
    const CmdArgDef defs[] = {
        {CMD_TYPE_FLAG, u"snd", 0},
        {CMD_TYPE_FLAG, u"sndasio", 1},
        {CMD_TYPE_FLAG, u"sndwinmm", 2},
        {CMD_TYPE_FLAG, u"log", 3},
    };
    Parsed p;
    // "sndasio" is preferred to its prefix "snd". The rest, "winmm", is no name by itself but
    // matches once "snd" is put before it. In the second word "log" follows "snd" and matches as a
    // full name.
    Parse(&p, u"-sndasiowinmm -sndlog", defs, 4);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(CmdGetValue(p.parser, 0).flag, 1u);  // from "-sndlog"
    EXPECT_EQ(CmdGetValue(p.parser, 1).flag, 1u);
    EXPECT_EQ(CmdGetValue(p.parser, 2).flag, 1u);  // "winmm" after "sndasio"
    EXPECT_EQ(CmdGetValue(p.parser, 3).flag, 1u);
}

TEST(Cmd, Positionals) {
    // The optional entry is listed first on purpose, to show that table order does not decide its
    // turn. The named flag between the positionals uses up no place.
    const CmdArgDef defs[] = {
        {CMD_POS_OPTIONAL | CMD_TYPE_STRING, nullptr, ID_OPT},
        {CMD_POS_REQUIRED | CMD_TYPE_STRING, nullptr, ID_P1},
        {CMD_TYPE_FLAG, u"a", ID_A},
        {CMD_POS_REQUIRED | CMD_TYPE_UNSIGNED, nullptr, ID_P2},
    };
    Parsed p;
    Parse(&p, u"\"first one\" -a 7 third", defs, 4);
    EXPECT_TRUE(p.ok);
    // Required positionals come first, in definition order, then the optional.
    EXPECT_EQ(Str(CmdGetValue(p.parser, ID_P1).str), u"first one");
    EXPECT_EQ(CmdGetValue(p.parser, ID_P2).u, 7u);
    EXPECT_EQ(Str(CmdGetValue(p.parser, ID_OPT).str), u"third");

    Parsed few;
    // The one word fills the first required place and leaves the second empty.
    Parse(&few, u"only", defs, 4);
    EXPECT_FALSE(few.ok);
    ASSERT_EQ(few.errors.messages.size(), 1u);
    EXPECT_EQ(few.errors.messages[0], u"Too few arguments");

    Parsed many;
    // x, 1 and y fill the three places, so z is the one refused.
    Parse(&many, u"x 1 y z", defs, 4);
    EXPECT_FALSE(many.ok);
    EXPECT_EQ(many.errors.messages.back(), u"Too many arguments: z");
}

TEST(Cmd, ExtraArgumentsAndErrors) {
    std::vector<std::u16string> extras;
    auto take = [](const char16_t text[], void* param) {
        auto* list = static_cast<std::vector<std::u16string>*>(param);
        list->push_back(text);
        // False stops the parse: the first argument leaves one entry and returns true, the second
        // leaves two and returns false.
        return list->size() < 2;
    };
    // The parser is made by hand because the callback needs the vector as its pointer where Parse
    // would pass Errors. With no error callback the failure shows only in the result.
    HCmdParser parser = CmdParserCreate(kDefs, 8);
    EXPECT_FALSE(CmdParse(parser, take, nullptr, u"one -a two -b", &extras));
    EXPECT_EQ(extras, (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(CmdGetValue(parser, ID_A).flag, 1u);
    EXPECT_EQ(CmdGetValue(parser, ID_B).flag, 0u);  // after the refused argument
    CmdParserClose(parser);

    // An unknown option is reported, then taken as a positional (and refused).
    Parsed p;
    // The unknown option alone does not stop the parse; its refusal as a positional does, so b is
    // never reached.
    Parse(&p, u"-a -zzz -b");
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.errors.kinds.size(), 2u);
    EXPECT_EQ(p.errors.messages[0], u"Invalid argument: zzz");
    EXPECT_EQ(p.errors.messages[1], u"Too many arguments: -zzz");
    EXPECT_EQ(CmdGetValue(p.parser, ID_B).flag, 0u);

    // Bad values are reported and parsing goes on; numbers keep what was read.
    Parsed v;
    Parse(&v, u"-port=12x -a=maybe -rate 1.5q -b");
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.errors.messages,
              (std::vector<std::u16string>{u"Argument port invalid value: 12x", u"Argument a invalid value: maybe",
                                           u"Argument rate invalid value: 1.5q"}));
    EXPECT_EQ(CmdGetValue(v.parser, ID_PORT).u, 12u);
    EXPECT_EQ(CmdGetValue(v.parser, ID_RATE).f, 1.5f);
    EXPECT_EQ(CmdGetValue(v.parser, ID_B).flag, 1u);

    // A lone prefix is ignored.
    Parsed lone;
    Parse(&lone, u"- / -a");
    EXPECT_TRUE(lone.ok);
    EXPECT_EQ(CmdGetValue(lone.parser, ID_A).flag, 1u);
}

TEST(CmdDeathTest, IdsBeyondTheTableAreSearched) {
    // The table has two entries, so neither id matches its position: y has id 0 but stands second.
    // Both must still be found.
    const CmdArgDef defs[] = {{CMD_TYPE_FLAG, u"x", 1000000}, {CMD_TYPE_FLAG, u"y", 0}};
    Parsed p;
    Parse(&p, u"-x", defs, 2);
    EXPECT_EQ(CmdGetValue(p.parser, 1000000).flag, 1u);
    EXPECT_EQ(CmdGetValue(p.parser, 0).flag, 0u);
    // An id that is in no definition asserts instead of returning a default.
    EXPECT_DEATH(CmdGetValue(p.parser, 5), "arg");
}

TEST(CmdDeathTest, DefinitionErrorsAreAssertions) {
    // A positional entry must have no name.
    const CmdArgDef named[] = {{CMD_POS_REQUIRED, u"x", 0}};
    EXPECT_DEATH(CmdParserCreate(named, 1), "flagged \\|\\| !defs\\[loop\\].name");
    const CmdArgDef badType[] = {{0x0900, u"x", 0}};
    EXPECT_DEATH(CmdParserCreate(badType, 1), "No valid case for switch variable 'argType'");
}

// Each test gets its own directory. Write records every path, so that the files can be removed
// before rmdir, which works only on an empty directory.
class CmdFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char dir[] = "/tmp/kvcmdXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override {
        for (const std::string& f : m_files)
            unlink(f.c_str());
        rmdir(m_dir.c_str());
    }
    // Writes text as UTF-16LE, with or without the byte-order mark.
    std::u16string Write(const char* name, const std::u16string& text, bool bom = true) {
        std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::u16string all = bom ? u"\xFEFF" + text : text;
        // Writing the low byte first gives UTF-16LE on any machine; the mark 0xFEFF becomes FF FE.
        for (char16_t ch : all) {
            std::fputc(ch & 0xFF, f);
            std::fputc(ch >> 8, f);
        }
        std::fclose(f);
        m_files.push_back(path);
        // Each char is widened to one char16_t, which holds for ASCII paths.
        return std::u16string(path.begin(), path.end());
    }
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(CmdFile, ResponseFiles) {
    // The inner file comes first because the outer one needs its path. Line breaks separate
    // arguments just as spaces do.
    std::u16string inner = Write("inner.rsp", u"-b\r\n-name \"from file\"");
    std::u16string outer = Write("outer.rsp", u"-port 80\n@" + inner + u" -rate");
    Parsed p;
    // The text is read in this order: -a, then -port 80 from the outer file, then the inner file,
    // then -rate, and last 0.25 from the line itself.
    std::u16string line = u"-a @" + outer + u" 0.25";
    Parse(&p, line.c_str());
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(CmdGetValue(p.parser, ID_A).flag, 1u);
    EXPECT_EQ(CmdGetValue(p.parser, ID_B).flag, 1u);
    EXPECT_EQ(CmdGetValue(p.parser, ID_PORT).u, 80u);
    EXPECT_EQ(Str(CmdGetValue(p.parser, ID_NAME).str), u"from file");
    // A value pending at the end of a file is taken from the text after it.
    EXPECT_EQ(CmdGetValue(p.parser, ID_RATE).f, 0.25f);
}

TEST_F(CmdFile, BadResponseFilesFail) {
    std::u16string noBom = Write("nobom.rsp", u"-a", false);
    std::u16string empty = Write("empty.rsp", u"", false);
    // The first write only obtains the path; the second replaces the contents with text that names
    // it.
    std::u16string self = Write("self.rsp", u"-b");
    // A file that names itself recurses until the depth limit refuses it.
    self = Write("self.rsp", u"-b @" + self);
    std::u16string missing = u"/nonexistent/kv.rsp";

    for (const std::u16string& name : {noBom, empty, missing, self}) {
        Parsed p;
        // The -a after the file shows that a bad file ends the parse, since its flag must stay 0.
        std::u16string line = u"@" + name + u" -a";
        Parse(&p, line.c_str());
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.errors.kinds.back(), CMD_ERROR_INVALID_FILE);
        EXPECT_EQ(p.errors.messages.back(), u"Invalid file: " + name);
        EXPECT_EQ(CmdGetValue(p.parser, ID_A).flag, 0u);
    }
}
