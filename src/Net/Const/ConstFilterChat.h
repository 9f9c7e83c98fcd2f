// Censors unwanted words in a chat line, in place, at filter level 1, 2 or 3.
// The text is matched in a normalised copy (width, case and Katakana folded,
// punctuation blanked) so one dictionary entry catches its variants; each
// match is overwritten with '-' in the caller's text.
#pragma once
#include <cstdint>

constexpr int CHAT_FILTER_LEVELS = 3;

// What a word tree node does when a match reaches it, per level.
enum ChatFilterAction : uint8_t {
    CHAT_FILTER_CONTINUE        = 0,  // an inner node
    CHAT_FILTER_MATCH           = 1,  // a word, unless the span holds a blank
    CHAT_FILTER_MATCH_CONTINUE  = 2,  // a word, blanks allowed; a longer word may follow
    CHAT_FILTER_MATCH_START     = 3,  // a word that began at a word start
    CHAT_FILTER_MATCH_WHOLE     = 4,  // a word that began at a word start and ends at a word end
};

struct ChatFilterNode {
    char16_t ch;
    uint16_t firstChild;
    uint16_t childCount;  // children are consecutive and sorted by character
    uint8_t  action[CHAT_FILTER_LEVELS];
};

struct ChatFilterTree {
    const ChatFilterNode* nodes;
    uint16_t              rootCount;  // the root's children are nodes 0 .. rootCount - 1
};

struct ChatFilterWord {
    const char16_t* word;
    uint8_t         action[CHAT_FILTER_LEVELS];
};

// Lays out a word list as a tree; returns the node count, or 0 when the
// nodes do not fit in maxNodes.
unsigned ChatFilterBuildTree(const ChatFilterWord words[], unsigned wordCount, ChatFilterNode nodes[],
                             unsigned maxNodes, uint16_t* rootCount);

char16_t ChatFilterNormalize(char16_t c);

// Level 0, a negative level or a level above 3 leaves the text unchanged.
void ChatFilterCensorTree(const ChatFilterTree& tree, char16_t text[], int level);
void ChatFilterCensor(char16_t text[], int level);
