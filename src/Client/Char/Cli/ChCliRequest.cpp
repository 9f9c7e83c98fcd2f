// The interface's requests for the player's character: the guard each needs,
// then its send function. The send functions drop a request without a game
// connection, so a window may ask between the server's close and the reset.
#include <bit>
#include <cmath>
#include <cstdlib>

#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Composite/CpsSummary.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Engine/Map/Map.h"

namespace {

// The controlled record when it may act; else null, with the refusal.
CharCliAgent* Alive(uint32_t* refusal = nullptr) {
    CharCliAgent* r = CharCliGetControlledChar();
    uint32_t      code = 0;
    if (!r)
        code = CHAR_REFUSED_NO_CHARACTER;
    else if (r->m_status & CHAR_STATUS_DEAD)
        code = CharCliRefusalOfStatus(r->m_status);
    if (refusal)
        *refusal = code;
    // The code alone decides: CharCliRefusalOfStatus must give a non-zero code for a dead
    // character, or it would count as able to act. A caller that gets a record also gets refusal
    // 0.
    return code ? nullptr : r;
}

// A deliberate fault for the road's tests, KV_FAULT_STEP=<units>: the stop
// request reports a point that many units ahead of where the character
// halts (along its facing), as a client whose step went astray between its
// own record and the server. The server stops its agent at the reported
// point, where the client's record never had it. A value that is no number
// of units from -1000 to 1000 (a step that could leave the world) is refused
// with a line.
int32_t StepFault() {
    // The lambda runs at the first call only, so a later change of the environment variable has no
    // effect in this process.
    static const int32_t s_units = [] {
        char value[16];
        if (!OsGetEnvA("KV_FAULT_STEP", value, sizeof(value)))
            return 0;
        char*      end   = nullptr;
        const long units = std::strtol(value, &end, 10);
        // end == value means no digits were read, and a character left at end means trailing text:
        // "-50" gives -50, while "12a" is refused.
        if (end == value || *end || units < -1000 || units > 1000) {
            LogMsg(LOG_ERROR, "KV_FAULT_STEP=%s is no step of -1000 to 1000 units: ignored", value);
            return 0;
        }
        return int32_t(units);
    }();
    return s_units;
}

bool OnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool OnOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

bool InsideMap(const Vec2& point) {
    MapRect rect;
    MapGetRect(&rect);
    // The low edges are inside and the high edges are not: on a map from 0 to 100, 0 is in and 100
    // is out. A NaN coordinate fails the comparisons and so counts as outside.
    return point.x >= rect.x0 && point.x < rect.x1 && point.y >= rect.y0 && point.y < rect.y1;
}

// Ends the local movement before an action the server starts from a standing
// character: the record's path and the agent's move.
CharCliAgent* StopFirst(CharCliAgent* r) {
    // Null passes straight through, so the result of Alive can be handed in untested.
    if (r) {
        CharCliAgentStop(r);
        CharCliAgentHalt(r);
    }
    return r;
}

// Has a side effect: a character that may act is already standing when this returns. Null means
// nothing was stopped and the caller must not send.
CharCliAgent* AliveStopped() {
    return StopFirst(Alive());
}

// A move the path refused: the character stands, and when it stands off the
// path map every agent takes the server's state again.
void Recover(CharCliAgent* r) {
    // The stop comes first, so the point tested below is the one where the character stands.
    StopFirst(r);
    PathPoint at;
    AgentGetPoint(&at, r->m_agent);
    if (!MapIsPointWalkable(at))
        AgentResyncAll();
}

void AssertHero(uint32_t hero) {
    // HEROES itself is allowed here, while CharCliHeroAdd takes only ids below it.
    ASSERTMSG(hero <= HEROES, "hero <= HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
}

// The hero leaves the party's list in an outpost, then the roster learns
// its choice (0: released).
void SendMercenary(uint32_t hero, uint32_t choice) {
    // Outside an outpost only the roster request goes out.
    if (OnOutpost())
        CharMsgSend31(hero);
    CharMsgSend86(hero, choice);
}

} // namespace

// ---- Movement and facing ----

uint32_t CharCliMoveFacingCode(float a, float b) {
    // The sign of a picks the base and the sign of b the side. A positive a gives 1, 2 or 3 for b
    // zero, negative or positive; a negative a gives 4, 5 or 6 likewise. With a at 0, a negative b
    // gives 7 and a positive one 8, and both at 0 give 1. The result is never 0, the code Stop
    // uses to keep the facing.
    const uint32_t base = a > 0 ? 1 : a < 0 ? 4 : 0;
    const uint32_t side = b < 0 ? 1 : b > 0 ? 2 : 0;
    if (!base)
        return side ? 6 + side : 1;
    return base + side;
}

// Moves the character locally first and then, if asked, tells the server. A refused local move is
// recovered from, but the request still goes out; without send the local move happens all the
// same.
void CharCliMoveDirection(const Vec2& direction, float length, float a, float b, bool send) {
    CharCliAgent* r = Alive();
    if (!r)
        return;
    PathPoint from;
    AgentGetPoint(&from, r->m_agent);
    const Vec2     offset = {direction.x * length, direction.y * length};
    const uint32_t type   = CharCliMoveFacingCode(a, b);
    if (!CharCliAgentMoveDirection(r, from, direction, offset, type))
        Recover(r);
    if (!send)
        return;
    // Read again, because the move or its recovery may have changed the place since `from` was
    // taken.
    PathPoint at;
    AgentGetPoint(&at, r->m_agent);
    CharMsgSend61(at.position.x, at.position.y, at.plane, offset.x, offset.y, type);
}

void CharCliMoveToPoint(const PathPoint& point) {
    if (!InsideMap(point.position))
        return;
    CharCliAgent* r = Alive();
    if (!r)
        return;
    // A refusal by the local path does not hold back the request: the character is halted here and
    // the server is still asked for the point.
    if (!CharCliAgentMoveToPoint(r, point))
        Recover(r);
    CharMsgSend62(point.position.x, point.position.y, point.plane);
}

void CharCliTurn(float rotation) {
    // Checked before the character is looked up, so a bad rotation asserts even when nobody is
    // controlled. NaN fails it too.
    ASSERTMSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (CharCliAgent* r = Alive())
        CharCliAgentTurn(r, rotation);
}

namespace {

// The stop request for a stop at `at`, unless the last one reported the
// same place; `halt` ends the character's move there first.
void ReportStop(CharCliAgent* r, const PathPoint& at, bool halt) {
    CharCliContext*  context = CharCliGetContext();
    CharCliPosition& last    = context->moveTarget;
    // Compared with the last place reported, not the last one asked about, so small steps add up
    // until one is sent. After a report at 100, 200, a stop at 100.5, 200.9 on the same plane
    // returns here, before the halt as well, while one at 101, 200 is sent.
    if (std::fabs(at.position.x - std::bit_cast<float>(last.x)) < 1.0f &&
        std::fabs(at.position.y - std::bit_cast<float>(last.y)) < 1.0f && at.plane == last.plane)
        return;
    ASSERTMSG(r == context->playerControlledChar, "character == context->playerControlledChar");
    // The character's real place is remembered before any test fault is added, so the next
    // comparison is against where it truly stopped.
    last = {std::bit_cast<uint32_t>(at.position.x), std::bit_cast<uint32_t>(at.position.y), at.plane, 0};
    if (halt)
        CharCliAgentHalt(r);
    PathPoint reported = at;
    if (const int32_t fault = StepFault()) {
        // The facing vector is not kept at unit length.
        Vec2 facing;
        AgentGetFacing(&facing, r->m_agent);
        const float length = std::hypot(facing.x, facing.y);
        // The facing is scaled to unit length before use: facing 3, 4 has length 5, so a fault of
        // 10 shifts the point by 6, 8. A zero facing gives no direction and leaves the point as it
        // is.
        if (length > 0) {
            reported.position.x += facing.x / length * float(fault);
            reported.position.y += facing.y / length * float(fault);
        }
    }
    CharMsgSend71(reported.position.x, reported.position.y, reported.plane);
}

// The stop at the character's place, or at `point` on its way (see the header).
uint32_t Stop(const Vec2* point) {
    // Gives the refusal's code, or 0 once the stop is dealt with, even when ReportStop found the
    // place already reported.
    uint32_t      refusal;
    CharCliAgent* r = Alive(&refusal);
    if (!r)
        return refusal;
    PathPoint at;
    AgentGetPoint(&at, r->m_agent);
    const Vec2  offset = point ? Vec2{point->x - at.position.x, point->y - at.position.y} : Vec2{0, 0};
    const float length = std::hypot(offset.x, offset.y);
    // A null point makes the length 0, so the first test ends the condition before *point is read.
    // Written as a negation, the test also catches a NaN length. Less than one unit away, or off
    // the map, the character stops where it is.
    if (!(length >= 1.0f) || !InsideMap(*point)) {
        ReportStop(r, at, true);
        return 0;
    }
    // Facing code 0 keeps the facing the walk had, on or back: the few units
    // to a fixed-point way's end may point any way.
    const Vec2 dir{offset.x / length, offset.y / length};
    PathPoint  end;
    // Starts the last stretch towards `point`, and `end` receives where it finishes. That end is
    // reported at once without a halt, which would cut the stretch short.
    if (!CharCliAgentMoveDirection(r, at, dir, offset, 0, &end, point)) {
        // The path was refused, so the place is read again after the recovery and reported as an
        // ordinary stop.
        Recover(r);
        AgentGetPoint(&at, r->m_agent);
        ReportStop(r, at, true);
        return 0;
    }
    // Where the character's own way ends, which the server then holds too.
    ReportStop(r, end, false);
    return 0;
}

}  // namespace

uint32_t CharCliReportPosition() {
    return Stop(nullptr);
}

uint32_t CharCliReportPositionAt(const Vec2& point) {
    return Stop(&point);
}

void CharCliTurnEndAt(const Vec2& facing) {
    // atan2 takes y first and does not need a unit vector: facing 0, 1 gives about 1.57 radians.
    // This only turns the local character; no request is sent here.
    if (CharCliAgent* r = Alive())
        CharCliAgentTurnEnd(r, std::atan2(facing.y, facing.x));
}

void CharCliLogControlledPlace() {
    // Said on every leave of the interface, the pre-game's too: no character
    // context is made for it.
    if (!PropContextGetSlot(PROP_SLOT_CHAR))
        return;
    CharCliAgent* r = CharCliGetControlledChar();
    PathPoint     client, sync;
    // Each test guards the next: the agent id is read only from a record that exists, and the sync
    // point is asked for only when the agent is valid.
    if (!r || !AgentIsValid(r->m_agent) || !AgentGetSyncPoint(&sync, r->m_agent))
        return;
    AgentGetPoint(&client, r->m_agent);
    // The raw bits are logged beside the decimals because two floats that differ slightly can
    // print alike at three places.
    LogMsg(LOG_DEBUG,
           "Agent %u stands at %.3f %.3f (%08x %08x) plane %u, the server's copy at %.3f %.3f (%08x %08x) plane %u",
           r->m_agent, double(client.position.x), double(client.position.y),
           std::bit_cast<uint32_t>(client.position.x), std::bit_cast<uint32_t>(client.position.y), client.plane,
           double(sync.position.x), double(sync.position.y), std::bit_cast<uint32_t>(sync.position.x),
           std::bit_cast<uint32_t>(sync.position.y), sync.plane);
}

void CharCliWalkToPoint(const Vec2& point, uint32_t value) {
    // Alive serves only as a guard here: no local move is started, and the walk is left to the
    // server.
    if (InsideMap(point) && Alive())
        CharMsgSend72(point.x, point.y, value);
}

// Changes the local facing without a request from here; the caller gets 0 or the reason for the
// refusal.
uint32_t CharCliSetFacing(const Vec2& facing) {
    uint32_t      refusal;
    CharCliAgent* r = Alive(&refusal);
    if (!r)
        return refusal;
    CharCliAgentSetFacing(r, facing);
    return 0;
}

void CharCliSetCameraSteering(bool on) {
    // Asks for the controlled character rather than a living one, so the setting can change while
    // it is dead.
    if (CharCliAgent* r = CharCliGetControlledChar())
        CharCliSetAutoFace(r, on);
}

// ---- Character actions ----

void CharCliSendCoreAction38(AgentId agent, uint32_t value) {
    // Unlike the requests below, this one needs the game map but not a living character: a dead
    // one is stopped and may send too.
    if (OnGameMap() && StopFirst(CharCliGetControlledChar()))
        CharMsgSend38(agent, value);
}

void CharCliSendCoreAction51(AgentId agent) {
    // The movement ends before the request leaves. With no living character nothing is stopped or
    // sent, and the caller is not told; the requests below that use AliveStopped behave alike.
    if (AliveStopped())
        CharMsgSend51(agent);
}

void CharCliSendCoreAction57(AgentId agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend57(agent, value);
}

void CharCliSendCoreAction63(AgentId agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend63(agent, value);
}

void CharCliSendCoreAction81(AgentId agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend81(agent, value);
}

void CharCliSendCoreAction82(AgentId agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend82(agent, value);
}

void CharCliSendViewAction73(AgentId agent) {
    if (AliveStopped())
        CharMsgSend73(agent);
}

void CharCliSendViewAction40() {
    // Needs a living character but does not stop it, so a walk goes on through this request.
    if (Alive())
        CharMsgSend40();
}

// The map kind is returned whether or not the request went out: a caller learns that it was sent
// by comparing with MISSION_MAP_GAME. The second value is fixed at 1 here, and
// CharCliSendViewAction44Value lets the caller choose it.
uint32_t CharCliSendViewAction44(uint32_t value) {
    uint32_t map = MissionCliGetMap();
    if (map == MISSION_MAP_GAME)
        CharMsgSend44(value, 1);
    return map;
}

void CharCliSendViewAction44Value(uint32_t value, uint32_t second) {
    if (OnGameMap())
        CharMsgSend44(value, second);
}

void CharCliSendViewAction47(uint32_t value) {
    // No guard on map or character here: the value is passed on as it comes.
    CharMsgSend47(value);
}

void CharCliSendViewAction66(AgentId agent) {
    CharMsgSend66(agent);
}

void CharCliSendViewAction68(uint32_t value) {
    CharMsgSend68(value);
}

void CharCliSendPing(uint32_t kind, uint32_t id) {
    CharMsgSend35(kind, id);
}

void CharCliSendEffectAction33(AgentId agent, uint32_t value) {
    CharMsgSend33(agent, value);
}

void CharCliSendEffectAction34(AgentId agent, uint32_t value) {
    CharMsgSend34(agent, value);
}

void CharCliSendEffectAction41(uint32_t value) {
    // The character must exist but may be dead.
    if (CharCliGetControlledChar())
        CharMsgSend41(value);
}

void CharCliSendSkillMonitorAction(AgentId agent, uint32_t value) {
    CharMsgSend36(agent, value);
}

void CharCliDropBundle() {
    const CharCliAgent* r = CharCliGetControlledChar();
    // Nothing is sent unless the character holds a bundle, so calling this with empty hands does
    // nothing.
    if (r && r->m_heldType == ITEM_TYPE_BUNDLE)
        CharMsgSend46();
}

void CharCliSendDialogAnswer(uint32_t answer) {
    if (Alive())
        CharMsgSend59(answer);
}

void CharCliSendDialogValue(uint32_t value) {
    if (Alive())
        CharMsgSend83(value);
}

void CharCliSendObserveSelect(uint32_t value) {
    CharMsgSend32(value);
}

void CharCliSendMapAction67(uint32_t value) {
    CharMsgSend67(value);
}

void CharCliSendAttribTipAction(uint32_t a, uint32_t b) {
    CharMsgSend87(a, b);
}

void CharCliSendTitleSelect(uint32_t value) {
    CharMsgSend88(value);
}

void CharCliSendTitleClear() {
    CharMsgSend89();
}

void CharCliSendVote(const char16_t name[], uint32_t vote) {
    // Votes count from 0, so CHAR_VOTES itself is already out of range.
    ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    CharMsgSend192(name, vote);
}

void CharCliSendSelection(AgentId agent, AgentId other) {
    CharMsgSend193(agent, other);
}

void CharCliSendCharCreateChoice(uint32_t chapter, uint32_t profession) {
    CharMsgSend96(chapter, profession);
}

void CharCliSendHairStyle(uint32_t value) {
    CharMsgSend85(value);
}

// ---- Agents under command ----

void CharCliSetAiMode(AgentId agent, uint32_t mode) {
    // No living character is required for the commands in this section; only the ranges of the
    // mode and the hot key are asserted.
    ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    CharMsgSend21(agent, mode);
}

void CharCliCommandTarget(AgentId agent, AgentId target) {
    CharMsgSend22(agent, target);
}

void CharCliCommandClear(AgentId agent) {
    CharMsgSend23(agent);
}

void CharCliCommandHotKey(AgentId agent, uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CharMsgSend25(agent, hotKey);
}

// The returned map kind tells the caller whether the request was sent: only MISSION_MAP_OUTPOST
// sends it.
uint32_t CharCliHeroAdd(uint32_t hero) {
    ASSERTMSG(hero < HEROES, "hero < HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    uint32_t map = MissionCliGetMap();
    if (map == MISSION_MAP_OUTPOST)
        CharMsgSend30(hero);
    return map;
}

uint32_t CharCliHeroKick(uint32_t hero) {
    AssertHero(hero);
    uint32_t map = MissionCliGetMap();
    if (map == MISSION_MAP_OUTPOST)
        CharMsgSend31(hero);
    return map;
}

void CharCliMercenaryRelease(uint32_t hero) {
    AssertHero(hero);
    // The local hero data changes at once, without waiting for the server. Choice 0 in the request
    // is what marks the release.
    HeroDisable(hero);
    CharHeroDataSetAppearance(hero, 0);
    SendMercenary(hero, 0);
}

void CharCliMercenaryChoose(uint32_t hero, uint32_t choice) {
    AssertHero(hero);
    CompositeSummary summary;
    CompositeGetSummary(nullptr, &summary);
    CharHeroDataSetAppearance(hero, summary.appearance);
    // Moved up by one because 0 means released: choice 0 goes out as 1. The largest uint32_t would
    // wrap to 0 and read as a release, so it must not be passed.
    SendMercenary(hero, choice + 1);
}

// ---- Compass and map ----

void CharCliCompassPingAgent(AgentId agent, const PathPoint& point) {
    // Only the map matters for the two pings; a dead character can still send them.
    if (OnGameMap())
        CharMsgSend26(agent, point.position.x, point.position.y, point.plane);
}

void CharCliCompassPingPoint(const PathPoint& point) {
    if (OnGameMap())
        CharMsgSend27(point.position.x, point.position.y, point.plane);
}

void CharCliCompassDraw(uint32_t value, uint32_t knotCount, const CharMsgKnot knots[]) {
    // A count equal to CHAR_COMPASS_KNOTS is allowed. No map is tested here, unlike for the pings.
    ASSERTMSG(knotCount <= CHAR_COMPASS_KNOTS, "knotCount <= arrsize(message.knotData)");
    CharMsgSend43(value, knots, knotCount);
}

// ---- Items, weapons and skills ----

void CharCliSendWeaponAction(AgentId agent, uint32_t a, uint32_t b) {
    CharMsgSend37(agent, a, b);
}

void CharCliSelectWeaponSet(uint32_t slot) {
    CharMsgSend50(slot);
}

void CharCliSendItemAction48(uint32_t value) {
    CharMsgSend48(value);
}

void CharCliSendItemAction49(AgentId agent, uint32_t value) {
    CharMsgSend49(agent, value);
}

void CharCliSendItemAction79(uint32_t a, uint32_t b, uint32_t c) {
    CharMsgSend79(a, b, c);
}

void CharCliSendItemAction80(AgentId agent, uint32_t a, uint32_t b, uint32_t c) {
    CharMsgSend80(agent, a, b, c);
}

void CharCliSkillPlace(SkillId skill) {
    // A dead or missing character drops the request without a word to the caller.
    if (Alive())
        CharMsgSend60(skill);
}

void CharCliSkillCaptureCancel() {
    CharMsgSend90();
}

void CharCliSkillCaptureChoose(SkillId skill) {
    CharMsgSend91(skill);
}

void CharCliLoadSkillTemplate(AgentId agent, uint32_t value) {
    CharMsgSend65(agent, value);
}

int32_t CharCliGetCharDataRow(uint32_t index, uint32_t flag) {
    // A lookup in the local data; nothing is sent to the server.
    return CharDataSkillGetLearnPrice(index, flag);
}

// ---- Merchants ----

uint32_t CharCliTransact(uint32_t kind, uint32_t giveValue, uint32_t giveCount, const ItemId giveItems[],
                         const uint8_t giveQuantities[], uint32_t recvValue, uint32_t recvCount,
                         const ItemId recvItems[], const uint8_t recvQuantities[]) {
    // The counts are asserted before the character is looked at, so too long a list asserts even
    // when the deal would be refused.
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    uint32_t refusal;
    if (!Alive(&refusal))
        return refusal;
    // Whole stacks need no quantities.
    if (giveQuantities) {
        // Stacks of 5 and 3 given as 5 and 3 are whole, and the quantities are dropped; given as 5
        // and 2, the full list is sent. An empty list counts as whole. The received quantities are
        // passed on as they are.
        bool whole = true;
        for (uint32_t i = 0; i < giveCount && whole; ++i)
            whole = ItemCliGetQuantity(giveItems[i]) == giveQuantities[i];
        if (whole)
            giveQuantities = nullptr;
    }
    // The send function wants the items before their count, the reverse of the order in this
    // function's parameters.
    CharMsgSendTransact(kind, giveValue, giveItems, giveCount, giveQuantities, recvValue, recvItems, recvCount,
                        recvQuantities);
    return 0;
}

void CharCliTraderQuote(uint32_t kind) {
    if (Alive())
        CharMsgSend75(kind);
}

void CharCliTraderTransact(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveCount,
                           const ItemId giveItems[], uint32_t recvValue, uint32_t recvCount,
                           const ItemId recvItems[]) {
    // Takes no quantities and, unlike CharCliTransact, returns no refusal: without a living
    // character the deal is dropped silently.
    ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (Alive())
        CharMsgSend76(kind, flag ? 1 : 0, giveValue, giveItems, giveCount, recvValue, recvItems, recvCount);
}

void CharCliSetAccountName(uint32_t value, const char16_t name[]) {
    if (Alive())
        CharMsgSend78(value, name);
}

void CharCliGuildAddService(uint32_t service, uint32_t selection, uint32_t itemCount, const ItemId items[]) {
    // The limit is the size of the message's item array, and a full array is allowed. Here too the
    // send function takes the items before the count.
    ASSERTMSG(itemCount <= CHAR_GUILD_SERVICE_ITEMS, "itemCount <= arrsize(message.items)");
    if (Alive())
        CharMsgSend52(service, selection, items, itemCount);
}

void CharCliGuildAdjustFaction(uint32_t a, uint32_t b, uint32_t c) {
    if (Alive())
        CharMsgSend53(a, b, c);
}

void CharCliGuildRegister(uint32_t value, const char16_t name[], const char16_t tag[]) {
    if (Alive())
        CharMsgSend54(value, name, tag);
}

void CharCliGuildSetTabard(uint32_t value, const CharCliTabard& d) {
    // The five bytes are passed one by one in index order, followed by word and last.
    if (Alive())
        CharMsgSend56(value, d.bytes[0], d.bytes[1], d.bytes[2], d.bytes[3], d.bytes[4], d.word, d.last);
}
