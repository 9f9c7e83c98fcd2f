// The server's explored map and map progress, and its minimap drawings,
// pending move, file requests and the small lists the map windows read.
#include <algorithm>
#include <cstring>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMapBits.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "Client/Download/DnApi.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Keeps the server's map state in the client context and tells the interface about it by
// broadcasts. An explored map is opened by message 139, filled by the chunks of 138 and applied
// when its last byte arrives; message 140 then marks single visits on it. Another list is gathered
// entry by entry with 152 and is handed over and emptied by 151. Both sequences keep their
// progress in the context between messages, so they depend on arrival order. Ids and sizes from
// the server are checked before they index or size anything.
constexpr uint32_t LONG_CHARS        = 128;  // string(127)
constexpr uint32_t MAP_FILE_FLAGS    = 20;
constexpr uint32_t MINIMAP_KNOTS_MAX = 16;
constexpr uint32_t IMAGE_FIRST_ROOM  = 64 << 10;

// The payload is passed as an address and usually lives on the caller's stack, so receivers must
// copy whatever they need after the call.
template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

void ReplaceBits(const MsgFields& m, uint32_t field, BitArray* bits) {
    uint32_t       count = 0;
    const uint8_t* words = m.Array(field, &count);
    // The array is counted in 32-bit words and the bit set in bytes: 3 words give 12 bytes.
    BitArraySetBytes(bits, words, 4 * count);
}

// Map ids travel in 16 bits; a record that says otherwise was not decoded
// from the wire, and its id must not size a bit set.
bool MapIdFits(uint32_t msgId, uint32_t mapId) {
    // The largest id accepted, 65535, keeps a bit set within 65536 bits, or 8 KB.
    if (mapId <= 0xFFFF)
        return true;
    CharCliDrop(msgId, "map id %u is past 16 bits", mapId);
    return false;
}

void SetBit(BitArray* bits, uint32_t bit, bool on) {
    if (on)
        BitArraySetBit(bits, bit);
    else
        BitArrayClear(bits, bit);
}

// ---- Explored map ----

void ApplyImage(CharCliContext* c) {
    CharCliMapSetImage();
    // Equal offset and size mean that no image is open, so later chunks are dropped until the next
    // start message.
    c->accumMapInitOffset = c->accumMapInitSize = 0;
}

void OnImageStart(const MsgFields& m) {
    const uint32_t width = m.U(1), height = m.U(2), size = m.U(3);
    CharCliContext* c = CharCliGetContext();
    // A refused image leaves no image open: its chunks are dropped.
    if (width % 32) {
        c->accumMapInitData.Clear();
        c->accumMapInitOffset = c->accumMapInitSize = 0;
        CharCliDrop(139, "explored map %u cells wide is no multiple of 32", width);
        return;
    }
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 and pass the
    // limit.
    if (uint64_t(width) * height > CHAR_MAP_CELLS_MAX || size > CHAR_MAP_IMAGE_BYTES_MAX) {
        c->accumMapInitData.Clear();
        c->accumMapInitOffset = c->accumMapInitSize = 0;
        CharCliDrop(139, "explored map of %u x %u cells in %u bytes is past the limits", width, height, size);
        return;
    }
    c->accumMapInitDims[0] = width;
    c->accumMapInitDims[1] = height;
    // The bytes are kept as they come: a server that announces a large image
    // and sends little of it costs only what it sent.
    c->accumMapInitData.SetCount(0);
    c->accumMapInitSize   = size;
    c->accumMapInitOffset = 0;
    // An empty image has no chunk to complete it, so it is applied at once.
    if (!size)
        ApplyImage(c);
}

void OnImageChunk(const MsgFields& m) {
    CharCliContext* c = CharCliGetContext();
    if (c->accumMapInitOffset >= c->accumMapInitSize) {
        CharCliDrop(138, "an explored-map chunk with no image open");
        return;
    }
    uint32_t       count = 0;
    const uint8_t* bytes = m.Array(1, &count);
    // Chunks come in whole words, so the last may carry padding: with 10 bytes announced, a chunk
    // of 3 words offers 12 and only 10 are taken.
    const uint32_t n     = std::min(4 * count, c->accumMapInitSize - c->accumMapInitOffset);
    // Room for a usual image at its first chunk, so that it is not moved
    // chunk by chunk; a large one grows as its bytes come.
    if (!c->accumMapInitOffset)
        c->accumMapInitData.Reserve(std::min(c->accumMapInitSize, IMAGE_FIRST_ROOM));
    c->accumMapInitData.Add(bytes, n);
    c->accumMapInitOffset += n;
    // The clamp above means the offset can only meet the size, never pass it, so testing for
    // equality is enough.
    if (c->accumMapInitOffset == c->accumMapInitSize)
        ApplyImage(c);
}

void OnExplored(const MsgFields& m) {
    // Without an explored map there is nothing to mark, and this is not logged as a drop.
    if (!CharCliGetMapBits().Count())
        return;
    const uint32_t* dims = CharCliGetMapDims();
    const uint32_t  x = m.U(1), y = m.U(2), width = dims[0], height = dims[1];
    if (x >= width || y >= height) {
        CharCliDrop(140, "cell (%u, %u) is outside the %u x %u map", x, y, width, height);
        return;
    }
    // The span covers the cell and its neighbours, cut at the map's edges. On a map 10 wide, x = 5
    // gives cells 4 to 6, x = 0 gives 0 and 1, and x = 9 gives 8 and 9.
    const uint32_t x0 = x - std::min(x, 1u), count = std::min(x + 2, width) - x0;
    // At the top or bottom edge the missing row is replaced by the cell's own row, which is then
    // marked twice with the same span.
    for (uint32_t row : {y - std::min(y, 1u), y, std::min(y + 1, height - 1)})
        CharCliMapMarkSpan(x0, row, count);
    FrameBroadcastMsg(CHAR_UI_MAP_EXPLORED, 0, 0);
}

// ---- Progress ----

void OnProgressBits(const MsgFields& m) {
    CharCliContext* c = CharCliGetContext();
    // Sets 0 to 3 come from fields 1, 3, 5 and 7, and the extra set from field 9. One broadcast
    // follows after all five are in place.
    for (uint32_t i = 0; i < 4; ++i)
        ReplaceBits(m, 1 + 2 * i, &c->mapProgressBits[i]);
    ReplaceBits(m, 9, &c->mapExtraBits);
    FrameBroadcastMsg(CHAR_UI_MAP_PROGRESS, 0, 0);
}

void OnProgress(const MsgFields& m) {
    CharCliContext* c     = CharCliGetContext();
    const uint32_t  mapId = m.U(1), flags = m.U(2);
    if (!MapIdFits(149, mapId))
        return;
    // Bit 4 picks the pair of sets, and bits 1 and 2 give the new state of each set in it. Flags
    // of 5 set the map's bit in set 2 and clear it in set 3; the other pair is untouched.
    BitArray*       sets  = &c->mapProgressBits[flags & 4 ? 2 : 0];
    SetBit(&sets[0], mapId, flags & 1);
    SetBit(&sets[1], mapId, flags & 2);
    FrameBroadcastMsg(CHAR_UI_MAP_PROGRESS, 0, 0);
}

void OnExtra(const MsgFields& m) {
    if (!MapIdFits(153, m.U(1)))
        return;
    BitArraySetBit(&CharCliGetContext()->mapExtraBits, m.U(1));
    Broadcast(CHAR_UI_MAP_EXTRA, CharUiAgentValue{m.U(1), m.U(2)});
}

void OnUnlock(const MsgFields& m) {
    if (!MapIdFits(251, m.U(1)))
        return;
    BitArraySetBit(&CharCliGetContext()->mapUnlockBits, m.U(1));
    CharUiEntryList list{0, 1, 0, {4, m.U(2), 0, m.U(3)}};
    // The entry points into the list itself, so it is filled in once the list exists, and a copy
    // of the list would still point at this one.
    list.entry = reinterpret_cast<uintptr_t>(list.words);
    Broadcast(CHAR_UI_MAP_UNLOCKED, list);
}

void OnMapList(const MsgFields& m) {
    const uint32_t a = m.U(1), b = m.U(2), c = m.U(3), d = m.U(4), e = m.U(5);
    CharUiMapList list{0, 0, 0, b & 3, a & 3, {4, c, e, d}};
    // Fields 3 and 5 decide whether there is an entry: with both 0 the list goes out with a count
    // of 0, even if field 4 is set.
    if (c || e) {
        list.count = 1;
        list.entry = reinterpret_cast<uintptr_t>(list.words);
    }
    Broadcast(CHAR_UI_MAP_LIST, list);
}

// ---- Drawings, pending move, files, agent values and lists ----

// A knot word: x the low half, y the high half, each sign-extended.
void Unpack(uint32_t word, uintptr_t* x, uintptr_t* y) {
    *x = uintptr_t(intptr_t(int16_t(word & 0xFFFF)));
    *y = uintptr_t(intptr_t(int16_t(word >> 16)));
}

void OnDrawing(const MsgFields& m) {
    uint32_t       count = 0;
    const uint8_t* words = m.Array(3, &count);
    // The count must be cut before the loop, as the array below has room for 16 knots only; the
    // broadcast reports the cut count.
    count                = std::min(count, MINIMAP_KNOTS_MAX);
    // The compass canvas reads the knots as pairs of 32-bit words.
    int32_t knots[2 * MINIMAP_KNOTS_MAX];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, words + 4 * i, 4);
        // The cast to 16 bits keeps the sign: the word 0xFFFE0003 gives x = 3 and y = -2.
        knots[2 * i]     = int16_t(word & 0xFFFF);
        knots[2 * i + 1] = int16_t(word >> 16);
    }
    Broadcast(CHAR_UI_MINIMAP_DRAWING,
              CharUiDrawing{m.U(1), m.U(2), count, reinterpret_cast<uintptr_t>(knots)});
}

void OnPing(const MsgFields& m) {
    CharUiPing ping{0, 0, m.U(2)};
    Unpack(m.U(1), &ping.x, &ping.y);
    Broadcast(CHAR_UI_MINIMAP_PING, ping);
}

void OnPendingMove(const MsgFields& m) {
    float x, y;
    m.Point(1, &x, &y);
    CharCliContext* c = CharCliGetContext();
    uint32_t        xb, yb;
    // The float's bits are copied, not its value converted: 1.0 becomes 0x3F800000.
    std::memcpy(&xb, &x, 4);
    std::memcpy(&yb, &y, 4);
    c->pendingMove = {xb, yb, m.U(2), 0};
    Broadcast(CHAR_UI_PENDING_MOVE, CharUiPoint{xb, yb, m.U(2), 0});
}

void OnFileRequest(const MsgFields& m) {
    TArray<uint32_t>& ids = CharCliGetContext()->requestedFileIds;
    const uint32_t    id  = m.U(1);
    // The ids are kept sorted, which this search relies on. It finds either the id itself, which
    // was requested before and is not requested again, or the place where inserting it keeps the
    // order.
    auto*             at  = std::lower_bound(ids.begin(), ids.end(), id);
    if (at != ids.end() && *at == id)
        return;
    ids.Insert(uint32_t(at - ids.begin()), id);
    DnRequestFiles(1, &id, MAP_FILE_FLAGS);
}

void OnAgentValue(const MsgFields& m) {
    TArray<CharCliAgentValue>& pairs = CharCliGetContext()->agentValueList;
    const AgentId              agent = m.U(1);
    bool                       found = false;
    for (CharCliAgentValue& pair : pairs) {
        if (pair.agent == agent) {
            pair.value = m.U(2);
            found      = true;
        }
    }
    // Every pair of an agent holds the latest value, so one pair answers as
    // many would.
    if (!found)
        pairs.Add({agent, m.U(2)});
    // Sent for every message, even when the stored value did not change.
    Broadcast(CHAR_UI_AGENT_VALUE, CharUiAgentValue{agent, m.U(2)});
}

void OnAccumEntry(const MsgFields& m) {
    TArray<CharCliAccumEntry>& entries = CharCliGetContext()->accumData;
    // The list grows until message 151 closes it, so the limit bounds what it can hold if that
    // message does not come.
    if (entries.Count() >= CHAR_LIST_ENTRIES_MAX) {
        CharCliDrop(152, "more than %u entries before the list closes", CHAR_LIST_ENTRIES_MAX);
        return;
    }
    entries.Add(CharCliAccumEntry{{m.U(1), m.U(2), m.U(3), m.U(4), 0, 0, 0, 0}});
}

void OnAccumClose(const MsgFields& m) {
    TArray<CharCliAccumEntry>& entries = CharCliGetContext()->accumData;
    char16_t                   buffer[LONG_CHARS];
    const char16_t*            text    = m.TextAt(2, buffer, LONG_CHARS);
    // The payload points at the live entries and possibly at the local text buffer, so the list
    // may be cleared only after the broadcast.
    Broadcast(CHAR_UI_ACCUM_LIST, CharUiAccumList{reinterpret_cast<uintptr_t>(text), entries.Count(),
                                                  reinterpret_cast<uintptr_t>(entries.Ptr()), m.U(1)});
    entries.Clear();
}

[[gnu::always_inline]] inline bool HandMap(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 139: OnImageStart(m); return true;
    case 138: OnImageChunk(m); return true;
    case 140: OnExplored(m); return true;
    case 148: OnProgressBits(m); return true;
    case 149: OnProgress(m); return true;
    case 153: OnExtra(m); return true;
    // Replaces the unlock bits without a broadcast, unlike 251, which sets one bit and announces
    // it.
    case 250: ReplaceBits(m, 1, &CharCliGetContext()->mapUnlockBits); return true;
    case 251: OnUnlock(m); return true;
    case 150: OnMapList(m); return true;
    case 145: OnDrawing(m); return true;
    case 146: OnPing(m); return true;
    case 103: OnPendingMove(m); return true;
    case 106: OnFileRequest(m); return true;
    case 147: OnAgentValue(m); return true;
    case 152: OnAccumEntry(m); return true;
    case 151: OnAccumClose(m); return true;
    default: return false;
    }
}

} // namespace

bool CharMsgHandMap(uint32_t msgId, const MsgFields& m) {
    return HandMap(msgId, m);
}

// The handler's id is a template argument here, while CharMsgHandMap takes it at run time; a case
// added to HandMap reaches both.
const CharMsgHandler* CharMsgMapById() {
    return CharMsgByIdTable<HandMap>(std::make_index_sequence<CHAR_MSG_IDS>());
}
