// Party search: the server's listings by id, the own listing and the open
// requests between it and the others as two bit sets.
#include <cstring>

#include "Client/Party/Cli/PyCliInt.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Applies the server's search messages, 476 to 482, to the search state in the party context and
// sends the player's own requests, 170 to 174. Listings sit in a table indexed by id, with null
// for unused ids, and the table owns them. Each handler changes that state first and then
// broadcasts, so receivers read the new values. The send functions change nothing locally; the
// result shows only when the server answers with a message.
PartySearchState& Search() {
    return PartyCliContext()->m_search;
}

// Gives null both for an id past the table and for an empty place, so one test covers both.
PartySearchListing* Listing(uint32_t id) {
    const auto& listings = Search().listings;
    return id < listings.size() ? listings[id] : nullptr;
}

void Broadcast1(uint32_t code, uintptr_t word) {
    const uintptr_t payload[1] = {word};
    PartyCliBroadcast(code, payload);
}

void Broadcast2(uint32_t code, uintptr_t a, uintptr_t b) {
    const uintptr_t payload[2] = {a, b};
    PartyCliBroadcast(code, payload);
}

// Message 476 opens a request and 477 closes it. With own listing 4, a 476 from 4 to 9 sets bit 9
// in requestsTo, and one from 9 to 4 sets bit 9 in requestsFrom. Requests between two other
// listings, or naming an unknown one, are ignored.
void OnRequest(uint32_t msgId, uint32_t from, uint32_t to) {
    PartySearchState& s = Search();
    if (!Listing(from) || !Listing(to))
        return;
    const bool open = msgId == 476;
    if (from == s.ownListing) {
        if (open)
            BitArraySetBit(&s.requestsTo, to);
        else
            BitArrayClear(&s.requestsTo, to);
        Broadcast1(open ? PARTY_UI_REQUEST_TO : PARTY_UI_REQUEST_CLOSED, to);
    } else if (to == s.ownListing) {
        if (open)
            BitArraySetBit(&s.requestsFrom, from);
        else
            BitArrayClear(&s.requestsFrom, from);
        Broadcast1(open ? PARTY_UI_REQUEST_FROM : PARTY_UI_REQUEST_CLOSED, from);
    }
}

void OnListing(const MsgFields& m) {
    PartySearchState& s  = Search();
    const uint32_t    id = m.U(1);
    if (s.listings.size() <= id)
        s.listings.resize(id + 1, nullptr);
    PartySearchListing* l     = s.listings[id];
    // A known listing is refilled in place, so pointers to it stay valid across updates. Only a
    // new one is announced as new.
    const bool          fresh = !l;
    if (fresh)
        l = s.listings[id] = new PartySearchListing;
    l->listingId = id;
    l->valueC    = m.U(2);
    l->valueD    = m.U(3);
    l->valueE    = m.U(4);
    l->valueF    = m.U(5);
    l->type      = m.U(6);
    l->valueB    = m.U(7);
    m.Text(8, l->text, 32);
    m.Text(9, l->posterName, PARTY_NAME_CHARS);
    l->valueG = m.U(10);
    l->valueH = m.U(11);
    l->valueI = m.U(12);
    l->valueJ = m.U(13);
    if (fresh)
        Broadcast1(PARTY_UI_LISTING_NEW, reinterpret_cast<uintptr_t>(l));
    else
        Broadcast2(PARTY_UI_LISTING_CHANGED, reinterpret_cast<uintptr_t>(l), 0);
}

void OnRemove(uint32_t id) {
    PartySearchState& s = Search();
    if (!Listing(id)) {
        PartyCliDrop(480, "no listing %u", id);
        return;
    }
    // Open requests are closed before the listing goes, while receivers can still look it up.
    if (BitArrayTest(s.requestsTo, id) || BitArrayTest(s.requestsFrom, id)) {
        BitArrayClear(&s.requestsTo, id);
        BitArrayClear(&s.requestsFrom, id);
        Broadcast1(PARTY_UI_REQUEST_CLOSED, id);
    }
    delete s.listings[id];
    s.listings[id] = nullptr;
    // Sends the id rather than a pointer, as the listing has just been deleted.
    Broadcast1(PARTY_UI_LISTING_REMOVED, id);
}

void Send16(uint32_t msgId, uint32_t value) {
    const uint32_t msg[2] = {msgId, value};
    PartyCliSend(msg, sizeof(msg));
}

} // namespace

// Returns true for each message id it handles, including messages it dropped; false means the id
// is not one of these.
bool PartyCliSearchHandle(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 476:
    case 477:
        OnRequest(msgId, m.U(1), m.U(2));
        return true;
    case 478:
        OnListing(m);
        return true;
    case 479: {
        PartySearchState& s = Search();
        s.ownListing        = m.U(1);
        // Both bit sets are relative to the own listing, so a new one makes the old bits
        // meaningless.
        s.requestsTo.Clear();
        s.requestsFrom.Clear();
        Broadcast1(PARTY_UI_OWN_LISTING, s.ownListing);
        return true;
    }
    case 480:
        OnRemove(m.U(1));
        return true;
    case 481: {
        PartySearchListing* l = Listing(m.U(1));
        if (!l) {
            PartyCliDrop(481, "no listing %u", m.U(1));
            return true;
        }
        l->valueE = m.U(2);
        l->valueF = m.U(3);
        Broadcast2(PARTY_UI_LISTING_CHANGED, reinterpret_cast<uintptr_t>(l), 1);
        return true;
    }
    case 482: {
        PartySearchListing* l = Listing(m.U(1));
        if (!l) {
            PartyCliDrop(482, "no listing %u", m.U(1));
            return true;
        }
        // Compared before the fields are overwritten. A changed type gives 4, a changed valueB
        // gives 2 and both give 6; with 0 nothing is broadcast. Message 481 uses 1 for its two
        // values, and a full refill sends 0.
        uint32_t mask = (l->type != m.U(2) ? 4 : 0) | (l->valueB != m.U(3) ? 2 : 0);
        l->type       = m.U(2);
        l->valueB     = m.U(3);
        if (mask)
            Broadcast2(PARTY_UI_LISTING_CHANGED, reinterpret_cast<uintptr_t>(l), mask);
        return true;
    }
    default:
        return false;
    }
}

// Works on the context it is given and not through Search(), because ContextDestroy calls it on a
// context that is being torn down.
void PartyCliSearchClear(PartyClientContext* c) {
    for (PartySearchListing* l : c->m_search.listings)
        delete l;
    c->m_search.listings.clear();
}

const PartySearchListing* PartyCliGetListing(uint32_t listingId) {
    return Listing(listingId);
}

// Start with a cursor of 0; gaps are skipped, and the cursor ends up one past the listing
// returned.
const PartySearchListing* PartyCliSearchNextListing(uint32_t* cursor) {
    const auto& listings = Search().listings;
    for (; *cursor < listings.size(); ++*cursor)
        if (listings[*cursor])
            return listings[(*cursor)++];
    return nullptr;
}

uint32_t PartyCliSearchGetOwnListing() {
    return Search().ownListing;
}

bool PartyCliSearchHasRequestTo(uint32_t listingId) {
    return BitArrayTest(Search().requestsTo, listingId);
}

bool PartyCliSearchHasRequestFrom(uint32_t listingId) {
    return BitArrayTest(Search().requestsFrom, listingId);
}

void PartyCliSearchPost(uint32_t type, const char16_t text[], uint32_t listingId) {
    if (!(PartyCliContext()->m_flags & PARTY_FLAG_LEADER))
        return;
    // The struct goes out as it lies in memory: 4 + 4 + 64 + 4 = 76 bytes, without padding. An
    // unknown listing id is sent as 0.
    struct {
        uint32_t id, type;
        char16_t text[32];
        uint32_t listing;
    } msg{170, type, {}, Listing(listingId) ? listingId : 0};
    // At most 31 units are copied into the zeroed array, so the last one always terminates the
    // text. A null text is sent as empty.
    for (uint32_t i = 0; text && i < 31 && text[i]; ++i)
        msg.text[i] = text[i];
    PartyCliSend(&msg, sizeof(msg));
}

void PartyCliSearchWithdraw() {
    if (!(PartyCliContext()->m_flags & PARTY_FLAG_LEADER))
        return;
    const uint32_t id = 171;
    PartyCliSend(&id, sizeof(id));
}

void PartyCliSearchSendRequest(uint32_t listingId) {
    if (Listing(listingId))
        Send16(172, listingId);
}

void PartyCliSearchCancelRequest(uint32_t listingId) {
    if (Listing(listingId))
        Send16(173, listingId);
}

// Needs an own listing; while its id is 0 nothing is sent.
void PartyCliSearchSetType(uint32_t type) {
    if (Search().ownListing)
        Send16(174, type);
}
