/*
 * Caches counts by language for each pair of mission and territory. DistrictCountsRequest finds or
 * adds the pair's record and sends a query; the answer comes later as a posted event, fills the
 * record and is broadcast to the frames, which can then read the counts. Everything works on one
 * list, which exists only between DistrictCountsCreate and DistrictCountsDestroy.
 */
#include "Client/Ui/UiDistrictCountsContext.h"

#include <cstring>
#include <list>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"

namespace {

// received stays set once an answer has come, even while pending marks a newer query, so the old
// counts remain readable during a refresh.
struct QueryRecord {
    uint32_t mission;
    uint32_t territory;
    uint32_t districtCounts[DISTRICT_LANGUAGES];
    uint32_t received;
    uint32_t pending;
    uint32_t receivedAt;
};

// The game-server client's result record of kind 27.
struct DistrictResult {
    uint32_t error;
    uint32_t mapValue;
    uint32_t mission;
    uint32_t territory;
    uint32_t total;
    uint32_t counts[DISTRICT_LANGUAGES];
};
// The five fields before the counts take 20 bytes, which leaves 44, or 11 languages of 4 bytes
// each.
static_assert(sizeof(DistrictResult) == 64);

struct DistrictCounts {
    static std::list<QueryRecord>* s_context;
};
std::list<QueryRecord>* DistrictCounts::s_context;

std::list<QueryRecord>& Records() {
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    return *DistrictCounts::s_context;
}

QueryRecord* DistrictCountsFind(uint32_t mission, uint32_t territory) {
    for (QueryRecord& r : Records())
        if (r.mission == mission && r.territory == territory)
            return &r;
    return nullptr;
}

void DistrictCountsOnNetResult(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    if (hdr.code != GC_RECORD_DISTRICT_COUNTS)
        return;
    if (hdr.bytes < sizeof(DistrictResult)) {
        LogMsg(LOG_ERROR, "District counts: a result of %u bytes is dropped", hdr.bytes);
        return;
    }
    DistrictResult result;
    std::memcpy(&result, static_cast<const uint8_t*>(data) + sizeof(hdr), sizeof(result));
    if (result.error)
        return;
    QueryRecord* r = DistrictCountsFind(result.mission, result.territory);
    // The record may have been reset or pruned while the query was under way; such an answer is
    // dropped without a broadcast.
    if (!r)
        return;
    std::memcpy(r->districtCounts, result.counts, sizeof(r->districtCounts));
    r->received   = 1;
    r->pending    = 0;
    r->receivedAt = TimeGetMs();
    // The message is a local, so receivers must copy what they want to keep beyond the call.
    DistrictCountsMsg msg{result.mission, result.territory};
    FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, reinterpret_cast<uintptr_t>(&msg), 0);
}

}  // namespace

void DistrictCountsCreate() {
    ASSERTMSG(!DistrictCounts::s_context, "!DistrictCounts::s_context");
    DistrictCounts::s_context = new std::list<QueryRecord>;
    EvtHandlerRegister(EVENT_POSTED, DistrictCountsOnNetResult, 0);
}

void DistrictCountsDestroy() {
    // The handler goes first, because it needs the list that is deleted next.
    EvtHandlerUnregister(EVENT_POSTED, DistrictCountsOnNetResult);
    ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
    delete DistrictCounts::s_context;
    DistrictCounts::s_context = nullptr;
}

void DistrictCountsReset() {
    Records().clear();
}

void DistrictCountsPrune() {
    const uint32_t now = TimeGetMs();
    // Unsigned subtraction keeps ages right when the millisecond counter wraps: 0x10 - 0xFFFFFFF0
    // is 32 ms.
    Records().remove_if([now](const QueryRecord& r) { return now - r.receivedAt >= DISTRICT_COUNTS_PRUNE_MS; });
}

void DistrictCountsRequest(uint32_t mission, uint32_t territory) {
    QueryRecord* r = DistrictCountsFind(mission, territory);
    if (!r) {
        QueryRecord fresh{};
        fresh.mission    = mission;
        fresh.territory  = territory;
        // Until an answer comes, the age now - 0xFFFFFFFF wraps to now + 1.
        fresh.receivedAt = 0xFFFFFFFF;
        Records().push_back(fresh);
        // List elements do not move, so the pointer holds when other records are added.
        r = &Records().back();
    }
    if (r->pending)
        return;
    if (r->received && TimeGetMs() - r->receivedAt < DISTRICT_COUNTS_FRESH_MS)
        return;
    if (!GcApiIsLoggedIn())
        GcApiLogin(nullptr, nullptr, nullptr);
    // The map value the request carries is the mission's game type.
    GcApiDistrictCounts(MissionCliGetGameType(mission, 0), mission, territory);
    r->pending = 1;
}

uint32_t DistrictCountsGetQueryState(uint32_t mission, uint32_t territory) {
    const QueryRecord* r = DistrictCountsFind(mission, territory);
    if (!r)
        return DISTRICT_QUERY_NONE;
    // Waiting for a first answer counts as fresh; after that the age of the last answer decides,
    // pending or not.
    if (r->pending && !r->received)
        return DISTRICT_QUERY_FRESH;
    return TimeGetMs() - r->receivedAt < DISTRICT_COUNTS_FRESH_MS ? DISTRICT_QUERY_FRESH : DISTRICT_QUERY_STALE;
}

bool DistrictCountsHasReply(uint32_t mission, uint32_t territory) {
    const QueryRecord* r = DistrictCountsFind(mission, territory);
    return r && r->received;
}

// The pair must have been requested before. Until its first answer the counts read 0, and
// DistrictCountsHasReply tells that from a real 0.
uint32_t DistrictCountsGetCount(uint32_t mission, uint32_t territory, uint32_t language) {
    const QueryRecord* queryRecord = DistrictCountsFind(mission, territory);
    ASSERTMSG(queryRecord, "queryRecord");
    ASSERTMSG(language < DISTRICT_LANGUAGES, "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    return queryRecord->districtCounts[language];
}
