// Feat boards: listings the server sends entry by entry on request, kept
// and answered from for a minute once complete.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Time.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Message 402 adds one entry to a board's listing, and 403 marks the listing complete and
// announces it to the UI. MissionCliFeatRequest repeats that announcement while a complete listing
// is fresh enough, and otherwise asks the server with message 141. Entries are then read by index
// through MissionCliFeatGet, whose pointers last only until the listing is cleared or the entry
// replaced.
constexpr uint32_t TITLE_CHARS  = 64;  // with the terminator, as decoded
constexpr uint32_t STRING_CHARS = 20;

// The part takes the low 16 bits, so board 2 with part 3 gives 0x20003. A part of 0x10000 or more
// would run into the board's bits.
uint32_t KeyOf(uint32_t board, uint32_t part) {
    return (board << 16) | part;
}

MissionFeatBoard* BoardFind(uint32_t board, uint32_t part) {
    auto& feats = MissionCliContext()->feats;
    auto  found = feats.find(KeyOf(board, part));
    return found == feats.end() ? nullptr : found->second.get();
}

// Appends a decoded string of at most `chars` slots with its terminator.
void AppendString(std::vector<char16_t>* buffer, const uint8_t* at, uint32_t chars) {
    for (uint32_t i = 0; i < chars; ++i) {
        char16_t c;
        // Copied as bytes because a string inside a message need not be aligned for char16_t.
        std::memcpy(&c, at + 2 * i, 2);
        if (!c)
            break;
        buffer->push_back(c);
    }
    // A string that fills all its slots carries no terminator of its own, so one is added here in
    // either case.
    buffer->push_back(0);
}

void AddEntry(const MsgFields& m) {
    uint32_t board = m.U(1), part = m.U(3), index = m.U(4);
    auto&    feats = MissionCliContext()->feats;
    auto&    slot  = feats[KeyOf(board, part)];
    if (!slot) {
        slot          = std::make_unique<MissionFeatBoard>();
        slot->m_key   = KeyOf(board, part);
        slot->m_board = board;
        slot->m_part  = part;
        slot->m_entries.reserve(64);
    } else if (slot->m_complete) {
        // An entry for a complete listing begins a new transmission. Without the clear, old
        // entries at indices not sent again would remain among the new ones.
        slot->m_entries.clear();
        slot->m_complete = 0;
    }
    uint32_t       count;
    const uint8_t* group = m.Group(&count);
    // The entry has MISSION_FEAT_STRINGS string pointers, so further strings in the group are
    // ignored.
    count                = std::min(count, MISSION_FEAT_STRINGS);

    auto entry           = std::make_unique<MissionFeatEntry>();
    entry->m_board       = board;
    entry->m_value       = m.U(2);
    entry->m_part        = part;
    entry->m_index       = index;
    entry->m_value2      = m.U(5);
    entry->m_stringCount = count;
    char16_t title[TITLE_CHARS];
    uint32_t titleLength = m.Text(6, title, TITLE_CHARS);
    entry->m_buffer.assign(title, title + titleLength + 1);
    size_t starts[MISSION_FEAT_STRINGS];
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets are kept because growth can move the buffer. A title of three characters takes
        // four slots with its terminator, so the first string starts at 4.
        starts[i] = entry->m_buffer.size();
        AppendString(&entry->m_buffer, group + 2 * STRING_CHARS * i, STRING_CHARS);
    }
    // Pointers into the buffer only once it no longer grows.
    entry->m_title = entry->m_buffer.data();
    for (uint32_t i = 0; i < MISSION_FEAT_STRINGS; ++i)
        entry->m_strings[i] = i < count ? entry->m_buffer.data() + starts[i] : nullptr;
    // Entries are placed by index, not by arrival. Index 3 in an empty listing makes four slots,
    // and the three unfilled ones stay null, which MissionCliFeatGet returns as null.
    if (slot->m_entries.size() <= index)
        slot->m_entries.resize(index + 1);
    slot->m_entries[index] = std::move(entry);
}

} // namespace

const MissionFeatEntry* MissionCliFeatGet(uint32_t board, uint32_t part, uint32_t index) {
    const MissionFeatBoard* b = BoardFind(board, part);
    return b && index < b->m_entries.size() ? b->m_entries[index].get() : nullptr;
}

void MissionCliFeatRequest(uint32_t board, uint32_t part) {
    const MissionFeatBoard* b = BoardFind(board, part);
    if (b && b->m_complete && TimeGetMs() - b->m_completeTime < MISSION_FEAT_CACHE_MS) {
        MissionCliBroadcast(MISSION_UI_FEAT_BOARD, {board, part});
        return;
    }
    const uint32_t msg[3] = {141, board & 0xffff, part & 0xff};
    MissionCliSend(msg, sizeof(msg));
}

bool MissionCliFeatHandle(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 402:
        AddEntry(m);
        return true;
    case 403: {
        MissionFeatBoard* b = BoardFind(m.U(1), m.U(2));
        if (!b)
            return true;
        // A listing still complete here has had no 402 since the last 403, so the new listing is
        // empty and the old entries must go.
        if (b->m_complete)
            b->m_entries.clear();
        b->m_complete     = 1;
        b->m_completeTime = TimeGetMs();
        MissionCliBroadcast(MISSION_UI_FEAT_BOARD, {b->m_board, b->m_part});
        return true;
    }
    default:
        return false;
    }
}

void MissionCliFeatsClear(MissionClientContext* context) {
    context->feats.clear();
}
