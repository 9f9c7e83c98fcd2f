/*
 * Folds a chat line into a normalised copy, walks a word tree over that copy and masks the hits in
 * the caller's text. Folding keeps one character for one, so an index found in the copy is also
 * valid in the text. A new partial match starts at each non-blank character, and all live matches
 * advance side by side. A match records the longest end it has reached and writes its dashes only
 * when it can go no further. The built-in tree is laid out on first use and then shared by later
 * calls.
 */
#include "Net/Const/ConstFilterChat.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr char16_t kBlank = u' ';
// A slot is reused after 17 further non-blank characters, and masking waits for the first
// character that fails to match. A word can thus have at most 16 letters; the terminator can serve
// as the failing character.
constexpr unsigned kSlots = 17;

// Half-width Katakana U+FF66..U+FF9F as offsets of their Hiragana from U+3041.
constexpr uint8_t kHalfWidthKana[58] = {
    81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 91, 1,  3,  5,  7,  9,  10, 12, 14, 16,
    18, 20, 22, 24, 26, 28, 30, 32, 34, 37, 39, 41, 42, 43, 44, 45, 46, 49, 52, 55,
    58, 61, 62, 63, 64, 65, 67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91,
};

// The built-in dictionary, lowered and in Hiragana; per level 1, 2, 3.
const ChatFilterWord kDictionary[] = {
    {u"fuck", {2, 2, 2}},
    {u"shit", {2, 2, 2}},
    {u"cunt", {1, 1, 1}},
    {u"bitch", {0, 1, 1}},
    {u"bastard", {0, 1, 1}},
    {u"asshole", {0, 1, 1}},
    {u"dick", {0, 4, 4}},
    {u"ass", {0, 0, 4}},
    {u"crap", {0, 0, 3}},
    {u"damn", {0, 0, 4}},
    {u"\u304f\u305d", {0, 1, 1}},  // kuso
};

struct BuildNode {
    char16_t              ch;
    uint8_t               action[CHAT_FILTER_LEVELS];
    std::vector<unsigned> children;
};

unsigned Child(std::vector<BuildNode>& all, unsigned parent, char16_t ch) {
    for (unsigned c : all[parent].children)
        if (all[c].ch == ch) return c;
    all.push_back({ch, {0, 0, 0}, {}});
    unsigned index = unsigned(all.size() - 1);
    // The parent is looked up again by index because the push_back above may have moved the nodes.
    all[parent].children.push_back(index);
    return index;
}

struct Slot {
    bool     active;
    bool     wordStart;
    bool     spansBlank;
    unsigned start;
    unsigned end;  // 0: no match recorded yet
    uint16_t first;
    uint16_t count;
};

const ChatFilterNode* FindChild(const ChatFilterTree& tree, const Slot& slot, char16_t ch) {
    unsigned lo = slot.first, hi = unsigned(slot.first) + slot.count;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (tree.nodes[mid].ch < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The range check comes first, so a search that ran off the end, or a leaf with no children,
    // never reads a neighbour's node.
    return lo < unsigned(slot.first) + slot.count && tree.nodes[lo].ch == ch ? &tree.nodes[lo] : nullptr;
}

void Advance(const ChatFilterTree& tree, Slot& slot, const char16_t norm[], char16_t text[], unsigned i,
             int level) {
    const ChatFilterNode* node = FindChild(tree, slot, norm[i]);
    if (!node) {
        // The match ends here, so the longest recorded span is masked and its blanks keep their
        // original punctuation. With "f.u.c.k" the end is 7 and the text becomes "-.-.-.-". An end
        // of 0 makes the loop do nothing.
        for (unsigned j = slot.start; j < slot.end; ++j)
            if (norm[j] != kBlank) text[j] = u'-';
        slot.active = false;
        return;
    }
    slot.first = node->firstChild;
    slot.count = node->childCount;
    // Reading i + 1 stays inside the copy: a tree built here has no node for 0, so the terminator
    // has already returned above.
    bool atWordEnd = norm[i + 1] == kBlank || norm[i + 1] == 0;
    // A later, longer word overwrites the end, while an earlier end survives if the longer word
    // fails. At level 3 "class" stays as it is, since the slot at its "a" did not begin at a word
    // start.
    switch (node->action[level - 1]) {
        case CHAT_FILTER_MATCH_CONTINUE: slot.end = i + 1; break;
        case CHAT_FILTER_MATCH:
            if (!slot.spansBlank) slot.end = i + 1;
            break;
        case CHAT_FILTER_MATCH_START:
            if (!slot.spansBlank && slot.wordStart) slot.end = i + 1;
            break;
        case CHAT_FILTER_MATCH_WHOLE:
            if (!slot.spansBlank && slot.wordStart && atWordEnd) slot.end = i + 1;
            break;
        default: break;
    }
}

const ChatFilterTree& BuiltInTree() {
    // Static storage, because the tree keeps a pointer to these nodes for as long as the program
    // runs.
    static ChatFilterNode nodes[256];
    static const ChatFilterTree tree = [] {
        uint16_t rootCount = 0;
        unsigned count = ChatFilterBuildTree(kDictionary, sizeof(kDictionary) / sizeof(kDictionary[0]),
                                             nodes, sizeof(nodes) / sizeof(nodes[0]), &rootCount);
        ASSERT(count);
        return ChatFilterTree{nodes, rootCount};
    }();
    return tree;
}

}  // namespace

char16_t ChatFilterNormalize(char16_t c) {
    // Full-width forms are shifted down first so that the case and punctuation tests below see
    // them: U+FF21 becomes 'A' and then 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if (c < 256) {
        bool punct = (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                     (c >= 123 && c <= 191);
        // Digits and control characters pass through, including 0, so the copy ends where the text
        // does.
        return punct ? kBlank : c;
    }
    if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65))
        return kBlank;
    if (c >= 0x30A1 && c <= 0x30F6) return char16_t(c - 0x60);
    if (c >= 0xFF66 && c <= 0xFF9F) return char16_t(0x3041 + kHalfWidthKana[c - 0xFF66]);
    return c;
}

unsigned ChatFilterBuildTree(const ChatFilterWord words[], unsigned wordCount, ChatFilterNode nodes[],
                             unsigned maxNodes, uint16_t* rootCount) {
    ASSERT(rootCount);
    std::vector<BuildNode> all{{0, {0, 0, 0}, {}}};  // the root, not stored
    for (unsigned w = 0; w < wordCount; ++w) {
        unsigned at = 0;
        for (const char16_t* p = words[w].word; *p; ++p) {
            char16_t ch = ChatFilterNormalize(*p);
            // Blanks are dropped here because matching skips them too. A word made of blanks alone
            // leaves at on the root and sets no action; a repeated word takes the later entry's
            // actions.
            if (ch != kBlank) at = Child(all, at, ch);
        }
        if (at)
            for (int l = 0; l < CHAT_FILTER_LEVELS; ++l) all[at].action[l] = words[w].action[l];
    }
    // Indexes and counts are stored in 16 bits. On this return rootCount is left unwritten.
    if (all.size() - 1 > maxNodes || all.size() - 1 > 0xFFFF) return 0;
    // Breadth first, so that every node's children are laid out together.
    std::vector<unsigned> order{0};
    std::vector<unsigned> slotOf(all.size());
    // The list grows while it is walked, hence the index instead of an iterator.
    for (size_t q = 0; q < order.size(); ++q) {
        BuildNode& n = all[order[q]];
        std::sort(n.children.begin(), n.children.end(),
                  [&](unsigned a, unsigned b) { return all[a].ch < all[b].ch; });
        for (unsigned c : n.children) {
            // The root takes the first place in order but is not stored, so each slot is one less
            // than the place: the first root child gets slot 0.
            slotOf[c] = unsigned(order.size() - 1);
            order.push_back(c);
        }
    }
    for (size_t q = 1; q < order.size(); ++q) {
        const BuildNode& n   = all[order[q]];
        ChatFilterNode&  out = nodes[q - 1];
        out.ch               = n.ch;
        out.childCount       = uint16_t(n.children.size());
        out.firstChild       = n.children.empty() ? 0 : uint16_t(slotOf[n.children[0]]);
        for (int l = 0; l < CHAT_FILTER_LEVELS; ++l) out.action[l] = n.action[l];
    }
    *rootCount = uint16_t(all[0].children.size());
    return unsigned(order.size() - 1);
}

void ChatFilterCensorTree(const ChatFilterTree& tree, char16_t text[], int level) {
    ASSERT(text);
    // The level comes from the server-kept preferences: a negative one is
    // taken as "off" rather than trusted.
    if (level <= 0 || level > CHAT_FILTER_LEVELS) return;

    unsigned length = 0;
    while (text[length]) ++length;
    char16_t  local[256];
    char16_t* norm = length < 256 ? local : (char16_t*)MEMALLOC((length + 1) * sizeof(char16_t), 0);
    for (unsigned i = 0; i <= length; ++i) norm[i] = ChatFilterNormalize(text[i]);

    Slot     slots[kSlots] = {};
    unsigned next          = 0;
    bool     wordStart     = true;
    // The terminator is processed as well; it fails every live match and so masks words at the
    // very end of the line.
    for (unsigned i = 0; i <= length; ++i) {
        if (norm[i] == kBlank) {
            wordStart = true;
            // Live matches survive a blank without advancing, but the mark bars them from ends
            // that allow no blank.
            for (Slot& s : slots) s.spansBlank |= s.active;
            continue;
        }
        slots[next] = {true, wordStart, false, i, 0, 0, tree.rootCount};
        next        = (next + 1) % kSlots;
        wordStart   = false;
        for (Slot& s : slots)
            if (s.active) Advance(tree, s, norm, text, i, level);
    }
    if (norm != local) MemFree(norm);
}

void ChatFilterCensor(char16_t text[], int level) { ChatFilterCensorTree(BuiltInTree(), text, level); }
