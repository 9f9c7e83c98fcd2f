#include "Client/Net/Cli/GcPortalXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The document in a heap block of exactly its length, unterminated, so that
// any read past the end is caught.
struct Doc {
    explicit Doc(const std::string& text) : bytes(new char[text.size() ? text.size() : 1]), chars(uint32_t(text.size())) {
        std::memcpy(bytes.get(), text.data(), text.size());
    }
    std::unique_ptr<char[]> bytes;
    uint32_t                chars;
};

// "name=value;" for each param found, "!" for a document that is not a reply.
std::string Params(const std::string& text) {
    Doc doc(text);
    GcPortalXmlParam params[] = {{"Session", nullptr, 0}, {"A", nullptr, 0}, {"B", nullptr, 0}};
    if (!GcPortalXmlGetParams(doc.bytes.get(), doc.chars, 3, params))
        return "!";
    std::string out;
    for (const GcPortalXmlParam& p : params) {
        if (p.value)
            out += std::string(p.name) + "=" + std::string(p.value, p.chars) + ";";
    }
    return out;
}

}  // namespace

TEST(GcPortalXml, ReplyParams) {
    const struct {
        const char* doc;
        const char* params;
    } cases[] = {
        {"<Reply>\n\t<Session>S1</Session>\n</Reply>\n", "Session=S1;"},
        {"<REPLY><A>1</A><B>2</B></REPLY>", "A=1;B=2;"},
        {"<?xml version=\"1.0\"?>\n<!-- a note --><Reply><A>1</A></Reply>", "A=1;"},
        // Child names match exactly; the root's name in any case, but whole.
        {"<Reply><session>S1</session><AB>3</AB></Reply>", ""},
        {"<Replyx><A>1</A></Replyx>", "!"},
        {"<Error code=\"1\"/>", "!"},
        {"", "!"},
        {"no markup at all", "!"},
        // The first of twice the same child.
        {"<Reply><A>1</A><A>2</A></Reply>", "A=1;"},
        // Empty elements, attributes, whitespace in the end tag.
        {"<Reply><A/><B x=\"1\">2</B ></Reply>", "A=;B=2;"},
        // A quoted '>' does not end the start tag.
        {"<Reply><A note=\"a>b\">1</A></Reply>", "A=1;"},
        // Nested elements of the same name are counted to the matching end tag.
        {"<Reply><A><A>x</A><A/></A><B>y</B></Reply>", "A=<A>x</A><A/>;B=y;"},
        // Broken documents: no end tag for the root, or for a child.
        {"<Reply><A>1</A>", "!"},
        {"<Reply><A>1</Reply>", ""},
        {"<Reply><A>1</A></Reply", "!"},
        {"<Reply><A x=\"1>1</A></Reply>", ""},
        {"<", "!"},
        {"<Reply", "!"},
        {"<Reply/>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Params(c.doc), c.params) << c.doc;
}

TEST(GcPortalXml, ScanStopsAtTheGivenLength) {
    std::string text = "<Reply><A>1</A></Reply>";
    // Every cut short of the whole document loses the root's end tag.
    for (size_t n = 0; n < text.size(); ++n)
        EXPECT_EQ(Params(text.substr(0, n)), "!") << n;
    EXPECT_EQ(Params(text), "A=1;");
}

TEST(GcPortalXml, Attributes) {
    Doc          doc("<Error code=\"42\" server=3\tmodule=\"\" line=-7 =x empty= />");
    const char*  cursor = doc.bytes.get();
    GcXmlElement e;
    ASSERT_TRUE(GcPortalXmlNextElement(&cursor, doc.bytes.get() + doc.chars, &e));
    EXPECT_EQ(std::string(e.name, e.nameChars), "Error");
    EXPECT_EQ(e.contentChars, 0u);
    const struct {
        const char* name;
        const char* value;  // null: absent
    } cases[] = {
        {"code", "42"}, {"server", "3"}, {"module", ""}, {"line", "-7"},
        {"Code", nullptr}, {"cod", nullptr}, {"missing", nullptr},
    };
    for (const auto& c : cases) {
        const char* value;
        uint32_t    chars;
        bool        found = GcPortalXmlGetAttribute(e, c.name, &value, &chars);
        EXPECT_EQ(found, c.value != nullptr) << c.name;
        if (found && c.value) {
            EXPECT_EQ(std::string(value, chars), c.value) << c.name;
        }
    }
}

TEST(GcPortalXml, ElementsInSequence) {
    Doc          doc("<Row><Alias>a</Alias></Row> text <Row/><Row><Alias>b</Alias><Alias>c</Alias></Row>");
    const char*  cursor = doc.bytes.get();
    const char*  end    = doc.bytes.get() + doc.chars;
    std::string  seen;
    GcXmlElement row;
    while (GcPortalXmlNextElement(&cursor, end, &row)) {
        seen += "[";
        const char*  inner = row.content;
        GcXmlElement alias;
        while (GcPortalXmlNextElement(&inner, row.content + row.contentChars, &alias))
            seen += std::string(alias.content, alias.contentChars);
        seen += "]";
    }
    EXPECT_EQ(seen, "[a][][bc]");
}

TEST(GcPortalXmlDeathTest, ParamWithoutNameAsserts) {
    GcPortalXmlParam params[] = {{nullptr, nullptr, 0}};
    EXPECT_DEATH(GcPortalXmlGetParams("<Reply/>", 8, 1, params), "params\\[i\\].name");
}
