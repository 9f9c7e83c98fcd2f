/*
 * Keeps one heap-allocated record per agent in an array indexed by agent id, and does the
 * arithmetic for its stats and for the bar over a character. AvCharDataGet grows the array and
 * makes a missing record, while AvCharDataFind only looks. Stats are fractions of a maximum, so
 * CharStatSetMax rescales them when the maximum changes and the frame step moves them by their
 * rates. The bar and model functions keep no state: the caller holds the fill and the bob clock
 * between frames.
 */
#include "Client/AgentView/AvCharData.h"

#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"

// ---- Stats ------------------------------------------------------------------------------

float CharStatApproach(float start, float delta, float* applied) {
    float r = start + delta;
    if (r > 1)
        r = 1;
    // A positive start stops at 0, any other start stops where it is: 0.3 with -0.5 ends at 0 and
    // applies -0.3, while -0.2 with -0.1 stays at -0.2 and applies 0.
    const float bound = start > 0 ? 0.0f : start;
    if (r < bound)
        r = bound;
    if (applied)
        *applied = r - start;
    return r;
}

void CharStatStep(CharStat* stat, float seconds) {
    if (stat->valueRate != 0)
        stat->value = CharStatApproach(stat->value, stat->valueRate * seconds);
    if (stat->limitRate != 0)
        stat->limit = CharStatApproach(stat->limit, stat->limitRate * seconds);
}

namespace {

// A fraction of old max m as a fraction of new max n: what a raised maximum
// adds is added to the points, up to the new maximum.
float Rescale(float fraction, uint32_t m, uint32_t n) {
    const float points = float(m) * fraction;
    // Raising 100 to 150 at fraction 0.5 gives 50 + 50 of 150, or 0.667. Lowering 100 to 80 at 0.9
    // keeps 90 points and gives 1.125, which CharStatFraction cuts to 1 on reading.
    const float gain   = float(n) - float(m);
    if (gain > 0)
        return (points + std::fmin(gain, float(n) - points)) / float(n);
    return points / float(n);
}

} // namespace

void CharStatSetMax(CharStat* stat, uint32_t newMax) {
    // A maximum of 0 would be the divisor in Rescale and in the rates.
    if (!newMax) {
        *stat = CharStat{};
        return;
    }
    const uint32_t m = stat->max;
    // With no old maximum there are no points to carry over, so the fractions and rates stay as
    // they are.
    if (m) {
        stat->value     = Rescale(stat->value, m, newMax);
        stat->limit     = Rescale(stat->limit, m, newMax);
        // The points per second stay the same: 0.03 of 100 and 0.02 of 150 are both 3.
        stat->valueRate = stat->valueRate * float(m) / float(newMax);
        stat->limitRate = stat->limitRate * float(m) / float(newMax);
    }
    stat->max = newMax;
}

float CharStatFraction(const CharStat& stat) {
    const float f = std::fmin(stat.limit, stat.value);
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

// ---- The store --------------------------------------------------------------------------

namespace {

// The character client resets records with or without the agent views
// started, so the store frees what is left when the program ends too.
struct CharDataStore {
    TArray<CCharData*> records;
    ~CharDataStore() {
        for (CCharData* data : records)
            delete data;
    }
};
CharDataStore s_store;
TArray<CCharData*>& s_charDataStore = s_store.records;
CCharData           s_scratch;

} // namespace

CCharData* AvCharDataGet(uint32_t agent) {
    if (agent > AGENT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "AgentView: character record of agent %u refused: id out of range", agent);
        // The scratch record is shared, so it is reset on each refusal to drop what an earlier
        // caller wrote into it.
        s_scratch = CCharData{};
        return &s_scratch;
    }
    const uint32_t old = s_charDataStore.Count();
    if (agent >= old) {
        s_charDataStore.SetCount(agent + 1);
        for (uint32_t i = old; i <= agent; ++i)
            s_charDataStore[i] = nullptr;
    }
    CCharData*& slot = s_charDataStore[agent];
    // Each record is its own allocation, so a pointer handed out earlier still holds after the
    // array grows.
    if (!slot)
        slot = new CCharData;
    return slot;
}

const CCharData* AvCharDataFind(uint32_t agent) {
    return agent < s_charDataStore.Count() ? s_charDataStore[agent] : nullptr;
}

bool AvIsCharacter(uint32_t agent) {
    const CCharData* data = AvCharDataFind(agent);
    // A new record has status 0, so an agent counts as a character as soon as its record is made.
    return data && data->status != 0xFFFFFFFF;
}

void AvCharDataReset(CCharData* data) {
    const uint8_t pose = data->pose;
    *data              = CCharData{};
    data->pose         = pose;
}

CCharData* AvCharDataOnViewCreated(uint32_t agent, uint8_t classDefaultLevel) {
    CCharData* data = AvCharDataGet(agent);
    if (data->level == CHAR_LEVEL_UNKNOWN)
        data->level = classDefaultLevel;
    return data;
}

void AvCharDataOnViewDestroyed(uint32_t agent, bool partyMember) {
    if (!partyMember)
        AvCharDataReset(AvCharDataGet(agent));
}

void AvCharStepAllBars(float seconds) {
    for (CCharData* data : s_charDataStore) {
        if (!data)
            continue;
        for (CharStat& stat : data->stat)
            CharStatStep(&stat, seconds);
    }
}

void AvCharDataShutdown() {
    for (CCharData* data : s_charDataStore)
        delete data;
    // The store's destructor walks the same array at program end and would delete the records
    // again if they stayed in it.
    s_charDataStore.Clear();
}

uint32_t AvCharDataCount() {
    uint32_t count = 0;
    for (const CCharData* data : s_charDataStore)
        count += data != nullptr;
    return count;
}

// ---- The status bar ---------------------------------------------------------------------

bool CharBarUpdateFill(float* fill, float f, uint32_t baseFlags) {
    if (!(baseFlags & AV_BAR_HIGHLIGHT_FLAGS) && f >= 1)
        return false;
    // *fill moves only on a rebuild, so small steps add up until they reach 0.005. The second test
    // catches the last bit, such as 0.003 to 0, which would otherwise leave a sliver.
    if (std::fabs(f - *fill) >= 0.005f || (f == 0 && *fill != 0)) {
        *fill = f;
        return true;
    }
    return false;
}

bool CharBarShown(const CharBarQuery& q) {
    if (q.own || q.dead || q.mapKind == 0)
        return false;
    if (q.distance < 100 || q.distance > 3000)
        return false;
    if (!(q.baseFlags & AV_BAR_HIGHLIGHT_FLAGS) && !(q.health < 1))
        return false;
    return q.selectionEnabled;
}

// Two triangles to a quad, 0 1 2 and 2 1 3, with 4 added for each further quad.
const uint16_t s_charBarIndices[CHAR_BAR_INDICES] = {0, 1, 2,  2,  1,  3,  4,  5,  6,  6,  5,  7,
                                                      8, 9, 10, 10, 9, 11, 12, 13, 14, 14, 13, 15};

namespace {

constexpr float BAR_HALF_LENGTH = 13.5f;
constexpr float BAR_HALF_HEIGHT = 1.5f;
constexpr float BAR_CAP         = 0.015873017f;  // of the texture's width
constexpr float BAR_ROW_HEIGHT  = 0.21875f;

float RowV(uint32_t row) {
    // Row 2 starts at 66/128 and, with BAR_ROW_HEIGHT of 28/128, ends at 94/128, 2 short of the
    // next row.
    return (2.0f + 32.0f * float(row)) / 128.0f;
}

// A quad over x fractions a..b of the bar with texture u0..u1 of a row.
void Quad(CharBarVertex* v, float a, float b, float u0, float u1, uint32_t row) {
    const float x0 = -BAR_HALF_LENGTH + 2 * BAR_HALF_LENGTH * a;
    const float x1 = -BAR_HALF_LENGTH + 2 * BAR_HALF_LENGTH * b;
    const float v0 = RowV(row), v1 = v0 + BAR_ROW_HEIGHT;
    v[0] = {x0, 0, -BAR_HALF_HEIGHT, u0, v0};
    v[1] = {x1, 0, -BAR_HALF_HEIGHT, u1, v0};
    v[2] = {x0, 0, BAR_HALF_HEIGHT, u0, v1};
    v[3] = {x1, 0, BAR_HALF_HEIGHT, u1, v1};
}

} // namespace

void CharBarBuildVertices(float fill, bool highlighted, CharBarVertex out[CHAR_BAR_VERTICES]) {
    const float    f   = fill < 0 ? 0 : fill > 1 ? 1 : fill;
    // A fill shorter than two caps is split between them: 0.02 gives two caps of 0.01 and a middle
    // of no width.
    const float    e   = f >= 2 * BAR_CAP ? BAR_CAP : f / 2;
    const uint32_t row = highlighted ? 3 : 2;
    Quad(out + 0, 0, e, 0, e, row);               // left cap
    Quad(out + 4, e, f - e, e, 1 - e, row);       // the filled middle, stretched
    Quad(out + 8, f - e, f, 1 - e, 1, row);       // right cap
    Quad(out + 12, f, 1, f, 1, 1);                // the empty part
}

namespace {

// A billboard's rows, up from point by `up` (z up is negative), at scale s.
void BillboardRows(const Vec3& point, float dx, float dy, float up, float s, float out[12]) {
    const float rows[12] = {-dx * s, dy * s, 0, point.x, -dy * s, -dx * s, 0, point.y, 0, 0, -s, point.z - up};
    for (uint32_t i = 0; i < 12; ++i)
        out[i] = rows[i];
}

} // namespace

void CharBarTransform(const Vec3& point, float dx, float dy, bool highlighted, float out[12]) {
    BillboardRows(point, dx, dy, 16, highlighted ? 2.25f : 1.0f, out);
}

void CharPointerTransform(const Vec3& point, float dx, float dy, float bobClock, float out[12]) {
    BillboardRows(point, dx, dy, 29 - 2.5f * std::sin(bobClock), 1.5f, out);
}

float CharPointerBobAdvance(float bobClock, float seconds) {
    // Wrapping keeps the clock small, so that adding a frame's short time does not get lost in
    // float rounding.
    return float(std::fmod(double(bobClock) + double(seconds) * 8, 2 * M_PI));
}

// ---- The model step guard ---------------------------------------------------------------

float CharModelStep(float seconds, float rate) {
    const float s    = rate == 0 ? 1.0f : rate;
    const float step = seconds * s;
    // A NaN step fails this test and the one in the return below, so it is logged and becomes 0,
    // as a negative step does.
    if (step >= 0 && step <= 10000)
        return step;
    LogMsg(LOG_ERROR, "scale=%g elapsed=%g", double(s), double(seconds));
    return step > 10000 ? 10000.0f : 0.0f;
}
