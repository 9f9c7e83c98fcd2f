/*
 * Builds the message-of-the-day profile as UTF-16 text, in a sound form and in several malformed
 * ones. ContentMotdFile does the formatting; the server file feeds it the fixed announcements and
 * the chat filter's keys, while the malformed writer feeds it changed input, cuts its result or
 * bypasses it.
 */
#include "content/ContentMotd.h"

#include "content/Content.h"

void ContentMotdFile(const std::vector<ContentMotdSection>& sections, const ContentChatFilterKeys& filter,
                     ContentBytes* out) {
    ContentPut16(out, 0xFEFF);
    ContentPutUtf16Line(out, "; Message of the day");
    for (const ContentMotdSection& s : sections) {
        ContentPutUtf16Line(out, "[" + s.name + "]");
        // Empty values are written too, so a section has all four keys even when it names no
        // flags.
        ContentPutUtf16Line(out, "exact=" + s.exact);
        ContentPutUtf16Line(out, "partial=" + s.partial);
        ContentPutUtf16Line(out, "header=" + s.header);
        ContentPutUtf16Line(out, "text=" + s.text);
    }
    ContentPutUtf16Line(out, "[ChatFilter]");
    for (const auto& key : filter)
        ContentPutUtf16Line(out, key.first + "=" + key.second);
}

const std::vector<ContentMotdSection>& ContentMotdSections() {
    // Built on the first call and shared from then on; a caller that wants other sections changes
    // a copy.
    static const std::vector<ContentMotdSection> s_sections = {
        {"AmericaEnglish", "LangEnglish LocAmerica", "", "Welcome back", "The servers are open."},
        {"FrenchOrGerman", "", "LangFrench\tLangGerman", "Willkommen", "Neue Gebiete sind offen."},
        {"GermanNetwork", "LangGerman LocCHS", "", "Netzwerk", "Das zweite Netzwerk ist offen."},
        {"Everyone", "", "", "Maintenance", "Short maintenance on <b>Tuesday</b>."},
    };
    return s_sections;
}

void ContentMotdServerFile(ContentBytes* out) {
    ContentChatFilterKeys keys;
    ContentChatFilterServerKeys(&keys);
    ContentMotdFile(ContentMotdSections(), keys, out);
}

void ContentWriteMotdMalformed(ContentMotdFault fault, ContentBytes* out) {
    switch (fault) {
        case CONTENT_MOTD_CUT: {
            ContentBytes whole;
            // The filter is empty, which leaves only its heading at the end, so the middle of the
            // file falls among the announcements.
            ContentMotdFile(ContentMotdSections(), {}, &whole);
            out->assign(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2 + 1));
            break;
        }
        case CONTENT_MOTD_UNKNOWN_TOKEN: {
            std::vector<ContentMotdSection> sections = ContentMotdSections();
            // LangEnglish also occurs in the served sections, so LocMoon alone makes this one
            // unknown.
            sections.push_back({"FutureFlag", "LangEnglish LocMoon", "", "Never shown",
                                "An unknown token skips this section."});
            ContentMotdFile(sections, {}, out);
            break;
        }
        case CONTENT_MOTD_NO_SECTIONS:
            ContentPut16(out, 0xFEFF);
            ContentPutUtf16Line(out, "exact=LangEnglish");
            ContentPutUtf16Line(out, "header=Orphan");
            break;
        // The end marker of the enum is no fault of its own and writes nothing.
        case CONTENT_MOTD_FAULTS:
            break;
    }
}
