/*
 * Writes a chat filter profile from a list of word and value pairs, in the order given. The
 * ordinary writer draws that list from a random stream and passes it to the shared file function;
 * the server versions do the same from the default seed. Most malformed files reuse that function
 * with odd keys or cut its result short.
 */
#include "content/ContentChatFilter.h"

#include <iterator>

#include "content/Content.h"

void ContentChatFilterFile(const ContentChatFilterKeys& keys, ContentBytes* out) {
    // Stored low byte first, the mark becomes the bytes FF FE.
    ContentPut16(out, 0xFEFF);
    ContentPutUtf16Line(out, "; Chat filter");
    ContentPutUtf16Line(out, "[ChatFilter]");
    for (const auto& key : keys)
        ContentPutUtf16Line(out, key.first + "=" + key.second);
}

void ContentChatFilterKeysOf(ContentRng& rng, ContentChatFilterKeys* keys) {
    static const char* const kWords[] = {"grobnak", "sklerv", "voldrim", "tharquen", "mizzle",
                                         "brakkus", "quorvel", "snibbet", "dravok", "plurn"};
    static const char* const kValues[] = {"Censor,Word", "Censor", "Suppress,Word", "Suppress",
                                          "", "censor,anywhere"};
    constexpr uint32_t kWordCount = uint32_t(std::size(kWords));
    // One draw picks the starting word and the rest follow, wrapping at ten: a start of 8 uses
    // words 8, 9, 0, 1, 2, 3. Six values over ten words never repeat a key.
    uint32_t first = rng.Below(kWordCount);
    for (uint32_t i = 0; i < std::size(kValues); ++i)
        keys->push_back({kWords[(first + i) % kWordCount], kValues[i]});
}

void ContentWriteChatFilter(ContentRng& rng, uint32_t, ContentBytes* out) {
    ContentChatFilterKeys keys;
    ContentChatFilterKeysOf(rng, &keys);
    ContentChatFilterFile(keys, out);
}

// Matches the server file only while both start a fresh stream on the same seed and draw nothing
// before the keys.
void ContentChatFilterServerKeys(ContentChatFilterKeys* keys) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentChatFilterKeysOf(rng, keys);
}

void ContentChatFilterServerFile(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWriteChatFilter(rng, 0, out);
}

void ContentWriteChatFilterMalformed(ContentChatFilterFault fault, ContentBytes* out) {
    switch (fault) {
        case CONTENT_CHAT_FILTER_EMPTY_KEY:
            ContentChatFilterFile({{"", "Suppress"}, {"plurn", "Censor"}}, out);
            break;
        case CONTENT_CHAT_FILTER_ODD_ACTIONS:
            ContentChatFilterFile({{"plurn", "Hide"}, {"dravok", "Censor,Word,Extra"}, {"mizzle", ",Word"}}, out);
            break;
        case CONTENT_CHAT_FILTER_CUT: {
            ContentBytes whole;
            ContentChatFilterFile({{"grobnak", "Censor"}, {"sklerv", "Suppress,Word"}}, &whole);
            // Nine bytes remove the line end (4), "d" and "r" (4) and the high byte of "o",
            // leaving half a code unit.
            out->assign(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() - 9));
            break;
        }
        case CONTENT_CHAT_FILTER_EIGHT_BIT: {
            static const char kText[] = "[ChatFilter]\r\nvoldrim=Suppress\r\nsnibbet=Censor,Word\r\n";
            // The size less one leaves out the string's terminating zero.
            ContentPutBytes(out, kText, sizeof(kText) - 1);
            break;
        }
        case CONTENT_CHAT_FILTER_FAULTS:
            break;
    }
}
