/*
 * Turns an opening value into a list of steps and plays it on a thread of its own against one
 * client connection. The thread builds each server message from its values and the generated
 * format, and hands the packed record to the caller's send function. Client requests come in
 * through PeerScenarioClientMessage, which records them under a process-wide lock and wakes the
 * thread, whose waits look through them in order of arrival. Progress, wait limit and releases
 * live in that one shared state and not in the run, so runs must not overlap. A run that was
 * started has to be ended with PeerScenarioStop, which joins the thread and frees it.
 */
#include "peer/PeerScenario.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "peer/PeerAccount.h"
#include "peer/PeerConn.h"
#include "peer/PeerAgentWorld.h"
#include "peer/PeerChar.h"
#include "peer/PeerCharScript.h"
#include "peer/PeerComm.h"
#include "peer/PeerCreate.h"
#include "peer/PeerGuild.h"
#include "peer/PeerEnterMap.h"
#include "peer/PeerGameView.h"
#include "peer/PeerParty.h"
#include "peer/PeerSkill.h"
#include "peer/PeerCinematic.h"
#include "peer/PeerItems.h"
#include "peer/PeerMissionDisplay.h"
#include "peer/PeerPlayers.h"
#include "peer/PeerAction.h"
#include "peer/PeerObserver.h"
#include "peer/PeerQuest.h"
#include "peer/PeerRequests.h"
#include "peer/PeerState.h"
#include "peer/PeerTrade.h"
#include "peer/PeerTravel.h"
#include "peer/PeerWholeGame.h"

namespace {

using Steps = std::vector<PeerStep>;

PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
PeerStep Wait(std::vector<uint32_t> ids) {
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg F(float v) { return PeerArg::F(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

std::vector<uint8_t> FileTime() {
    std::vector<uint8_t> t(8);
    const uint64_t value = 0x01DB000000000000ull;  // a time in 2024
    std::memcpy(t.data(), &value, 8);
    return t;
}

// The server's side of entering a game map, in the order a server sends it.
Steps MapEntry() {
    std::vector<uint8_t> block(16), bytes(1024);
    for (uint32_t i = 0; i < 16; ++i)
        block[i] = uint8_t(0x10 + i);
    // The product is cut to its low eight bits: index 36 gives 252, index 37 gives 259 and so the
    // byte 3. The pattern repeats every 256 bytes.
    for (uint32_t i = 0; i < 1024; ++i)
        bytes[i] = uint8_t(i * 7);
    const uint32_t map = 1;  // a game map
    // Sends follow one another without a pause; only the Wait steps tie the order to the client. A
    // matched request is used up, so the two waits for 140 or 144 need two separate requests, one
    // for each load.
    return {
        Send(366, {N(3)}),
        Send(381, {T(PEER_MAP_ENTRY_NAME)}),
        Send(409, {N(PEER_MAP_ENTRY_PLAYER), N(PEER_MAP_ENTRY_MISSION), N(map), N(PEER_MAP_ENTRY_DISTRICT),
                   N(PEER_MAP_ENTRY_LANGUAGE), N(0)}),
        // Twice: the client's interface accepts the first load and refuses the second.
        Send(405, {N(PEER_MAP_ENTRY_FILE), F(100.5f), F(-20.25f), N(0), N(64), N(9), PeerArg::B(FileTime())}),
        Wait({140, 144}),
        Send(405, {N(PEER_MAP_ENTRY_FILE), F(1), F(2), N(0), N(0), N(0), PeerArg::B(FileTime())}),
        Wait({140, 144}),
        Send(427, {N(PEER_MAP_ENTRY_SUMMARY)}),
        Send(432, {N(PEER_MAP_ENTRY_DISTRICT_LATER)}),
        Send(429, {N(3), N(0xAA), N(1), N(2), N(1), T(u"Red")}),
        Send(429, {N(9), N(0xBB), N(6), N(1), N(4), T(u"Blue")}),
        Send(428, {N(3), N(111), N(222), T(u"Account")}),
        Send(430, {N(9), N(1), N(2), N(3), N(4), N(5), N(600), N(7), N(333), N(444), T(u"The Guild"), T(u"ABCDE")}),
        Send(391, {N(42)}),
        Send(400, {N(2), N(0xAA)}),
        Send(431, {T(u"Capture ")}),
        Send(431, {T(u"the ")}),
        Send(431, {T(u"flag")}),
        Send(378, {N(1)}),
        Send(392, {PeerArg::B(block), T(u"Creator"), N(0xBEEF), PeerArg::B(bytes)}),
        Send(395, {N(0xDEADBEEF)}),
        Send(399, {N(1), N(2), N(1500)}),
        Send(404, {N(2)}),
        Send(410, {F(0.75f), N(12)}),
        Send(411, {N(5)}),
        Send(412, {T(u"Server says hello")}),
        Send(426, {N(0)}),
        Send(433, {N(0x1234), N(0x56), N(0x789ABCDE)}),
        Send(387, {T(u"Flag"), N(1)}),
        Send(388, {T(u"Text"), T(u"Value")}),
        Send(389, {T(u"Gamepad"), N(0)}),
        Send(389, {T(u"MsgQueueFlushMs"), N(15)}),
        // The client is ready once its map connection answered too.
        Wait({145, 137}),
    };
}

// The format of a message of either side: the server's are the client's
// receive formats.
const MsgSendRow* FormatOf(uint32_t id, bool server) {
    for (uint32_t m = 0; m < g_msgGameModuleCount; ++m) {
        const MsgSchemaModule& module = g_msgGameModules[m];
        const MsgSendRow*      rows   = server ? module.recv : module.send;
        uint32_t               count  = server ? module.recvCount : module.sendCount;
        // Entry 0 of a format is the message's id, and its fields start at entry 1.
        for (uint32_t i = 0; i < count; ++i)
            if (rows[i].format[0] == id)
                return &rows[i];
    }
    return nullptr;
}

// Appends the value's four bytes in the machine's own order, the layout a packed record has in
// memory.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->insert(out->end(), b, b + 4);
}

// One lock guards all the fields, and changed is signalled after a request, a release or a stop.
// The releases are not cleared when a run starts, so one given early ends the first hold of the
// next run.
struct Shared {
    std::mutex              lock;
    std::condition_variable changed;
    PeerScenarioProgress    progress;
    uint32_t                waitLimitMs = 20000;
    uint32_t                releases    = 0;  // PeerScenarioRelease calls, each ending one hold
};

Shared& State() {
    static Shared s_state;
    return s_state;
}

} // namespace

// Walks the format and the values side by side, with f on the format's entries and a on the next
// unused value; some fields take several values and some take two entries. An empty result can
// only mean failure, since a good record holds at least the four bytes of its id.
std::vector<uint8_t> PeerScenarioBuild(uint32_t id, const std::vector<PeerArg>& args) {
    const MsgSendRow* row = FormatOf(id, true);
    if (!row)
        return {};
    std::vector<uint8_t> out;
    Put32(&out, id);
    size_t a = 0;
    for (uint32_t f = 1; f < row->count; ++f) {
        uint32_t code = row->format[f];
        uint32_t max  = MSG_FIELD_COUNT_GET(code);
        if (a >= args.size())
            return {};
        const PeerArg& arg = args[a++];
        switch (MSG_FIELD_TYPE_GET(code)) {
        // A point takes two values. The first is already in arg and a stands on the second, so its
        // presence is checked before it is read.
        case MSG_FIELD_POINT2: {
            if (arg.kind != PeerArg::FLOAT || a >= args.size() || args[a].kind != PeerArg::FLOAT)
                return {};
            uint32_t x, y;
            std::memcpy(&x, &arg.real, 4);
            std::memcpy(&y, &args[a++].real, 4);
            Put32(&out, x);
            Put32(&out, y);
            break;
        }
        case MSG_FIELD_POINT3: {
            // Two more values are needed, at a and a + 1. With three values and a at 1, the last
            // index is 2 and the point fits; with a at 2 it does not.
            if (a + 1 >= args.size())
                return {};
            for (const PeerArg* c : {&arg, &args[a], &args[a + 1]}) {
                if (c->kind != PeerArg::FLOAT)
                    return {};
                uint32_t w;
                std::memcpy(&w, &c->real, 4);
                Put32(&out, w);
            }
            a += 2;
            break;
        }
        case MSG_FIELD_STRING: {
            // The text must be shorter than the maximum, so that a terminating zero always
            // remains. With a maximum of 20, up to 19 units fit, and the field takes 40 bytes
            // whatever the length of the text.
            if (arg.kind != PeerArg::TEXT || arg.text.size() >= max)
                return {};
            std::vector<uint8_t> text(2 * max);
            std::memcpy(text.data(), arg.text.data(), 2 * arg.text.size());
            out.insert(out.end(), text.begin(), text.end());
            break;
        }
        case MSG_FIELD_BYTES:
            // A byte field has no count in the record, so the value must have exactly the format's
            // size.
            if (arg.kind != PeerArg::BYTES || arg.bytes.size() != max)
                return {};
            out.insert(out.end(), arg.bytes.begin(), arg.bytes.end());
            break;
        case MSG_FIELD_DATA_COUNT: {
            // The index is the power of two of an element's size. With index 2 and a maximum of 8,
            // a value of 12 bytes is written as the count 3, then 12 bytes of data and 20 zeros.
            // One value thus fills two format entries, and the second must exist.
            uint32_t elementBytes = 1u << MSG_FIELD_INDEX_GET(code);
            if (arg.kind != PeerArg::BYTES || arg.bytes.size() > max * elementBytes || f + 1 >= row->count)
                return {};
            Put32(&out, uint32_t(arg.bytes.size() / elementBytes));
            std::vector<uint8_t> data(max * elementBytes);
            // An empty vector may give a null data pointer, which memcpy must not get even for
            // zero bytes.
            if (!arg.bytes.empty())
                std::memcpy(data.data(), arg.bytes.data(), arg.bytes.size());
            out.insert(out.end(), data.begin(), data.end());
            ++f;  // the data field itself
            break;
        }
        case MSG_FIELD_STRUCT: {
            // A repeat group of numbers and strings: its count, then count
            // times the fields that follow, which end the format.
            uint32_t fields = row->count - f - 1, entryBytes = 0;
            for (uint32_t g = f + 1; g < row->count; ++g)
                entryBytes += MSG_FIELD_TYPE_GET(row->format[g]) == MSG_FIELD_STRING
                                  ? 2 * MSG_FIELD_COUNT_GET(row->format[g]) : 4;
            // The values left must fill the entries exactly: a count of 4 with 2 fields needs 8
            // more. The product is taken as size_t so that a large count cannot wrap in 32 bits
            // where size_t is wider.
            if (arg.kind != PeerArg::NUMBER || arg.number > max || args.size() - a != size_t(arg.number) * fields)
                return {};
            Put32(&out, arg.number);
            // g goes round the group's fields while a runs through the remaining values. A group
            // without fields leaves no values here, so the remainder by zero is not reached.
            for (uint32_t g = 0; a < args.size(); ++a, g = (g + 1) % fields) {
                uint32_t fieldCode = row->format[f + 1 + g];
                if (MSG_FIELD_TYPE_GET(fieldCode) == MSG_FIELD_STRING) {
                    uint32_t chars = MSG_FIELD_COUNT_GET(fieldCode);
                    if (args[a].kind != PeerArg::TEXT || args[a].text.size() >= chars)
                        return {};
                    std::vector<uint8_t> text(2 * chars);
                    std::memcpy(text.data(), args[a].text.data(), 2 * args[a].text.size());
                    out.insert(out.end(), text.begin(), text.end());
                    continue;
                }
                if (args[a].kind != PeerArg::NUMBER)
                    return {};
                Put32(&out, args[a].number);
            }
            // The record reserves the group's whole area.
            out.resize(out.size() + size_t(max - arg.number) * entryBytes);
            // Returning here skips the leftover check at the end, which the count test above has
            // already made.
            return out;
        }
        default: {
            // Every other field type takes one 32-bit word in the record. A float goes in by its
            // bits, not converted: 1.0f becomes 0x3F800000.
            uint32_t v = arg.number;
            if (arg.kind == PeerArg::FLOAT)
                std::memcpy(&v, &arg.real, 4);
            else if (arg.kind != PeerArg::NUMBER)
                return {};
            Put32(&out, v);
            break;
        }
        }
    }
    // Values left over mean that the caller's list does not match the format, which counts as
    // failure just like too few.
    return a == args.size() ? out : std::vector<uint8_t>{};
}

// Owned by the caller of PeerScenarioStart until PeerScenarioStop frees it. The flag is atomic
// because the thread also reads it between steps, without the lock.
struct PeerScenarioRun {
    std::thread       thread;
    std::atomic<bool> stop{false};
};

void PeerScenarioSetWaitLimitMs(uint32_t ms) {
    std::lock_guard<std::mutex> held(State().lock);
    State().waitLimitMs = ms;
}

// Chooses the steps first, then clears the shared progress, then starts the thread. The thread
// keeps conn as a plain pointer, so the connection must live until PeerScenarioStop has returned.
PeerScenarioRun* PeerScenarioStart(PeerConn* conn, uint32_t openingValue,
                                   void (*send)(PeerConn* conn, const void* msg, uint32_t bytes),
                                   void (*hold)(PeerConn* conn, bool hold)) {
    Steps chosen;
    if (openingValue == PEER_SCENARIO_MAP_ENTRY)
        chosen = MapEntry();
    else if (openingValue == PEER_SCENARIO_CHAR_CHAT)
        chosen = PeerCharNoticesAndChat();
    else if (openingValue == PEER_SCENARIO_CHAR_MENDS)
        chosen = PeerCharMends();
    else if (openingValue == PEER_SCENARIO_CHAR_SCRIPT)
        chosen = PeerCharScriptSteps();
    else if (openingValue == PEER_SCENARIO_CHAR_AGENTS)
        chosen = PeerCharAgents();
    else if (openingValue == PEER_SCENARIO_PARTY)
        chosen = PeerPartySteps();
    else if (openingValue == PEER_SCENARIO_CHAR_SKILLS)
        chosen = PeerSkillRequests();
    else if (openingValue == PEER_SCENARIO_ITEMS)
        chosen = PeerItemsSteps();
    else if (openingValue == PEER_SCENARIO_TRADE)
        chosen = PeerTradeSteps();
    else if (openingValue == PEER_SCENARIO_GUILD)
        chosen = PeerGuildSteps();
    else if (openingValue == PEER_SCENARIO_ACCOUNT)
        chosen = PeerAccountSteps();
    else if (openingValue == PEER_SCENARIO_ENTER_MAP)
        chosen = PeerEnterMapSteps();
    else if (openingValue == PEER_SCENARIO_MISSION_DISPLAY)
        chosen = PeerMissionDisplaySteps();
    else if (openingValue == PEER_SCENARIO_COMM)
        chosen = PeerCommSteps();
    else if (openingValue == PEER_SCENARIO_PLAYERS)
        chosen = PeerPlayersSteps();
    else if (openingValue == PEER_SCENARIO_AGENTS_IN_ACTION)
        chosen = PeerActionSteps();
    else if (openingValue == PEER_SCENARIO_OBSERVER)
        chosen = PeerObserverSteps();
    else if (openingValue == PEER_SCENARIO_OBSERVER_CAMERAS)
        chosen = PeerObserverCameraSteps();
    else if (openingValue == PEER_SCENARIO_AGENT_WORLD)
        chosen = PeerAgentWorldSteps();
    else if (openingValue == PEER_SCENARIO_QUESTS)
        chosen = PeerQuestSteps();
    else if (openingValue == PEER_SCENARIO_STATS)
        chosen = PeerStateSteps();
    else if (openingValue == PEER_SCENARIO_CHAR_REQUESTS)
        chosen = PeerRequestsSteps();
    else if (openingValue == PEER_SCENARIO_WHOLE_GAME)
        chosen = PeerWholeGameSteps();
    else if (openingValue == PEER_SCENARIO_WHOLE_GAME_SOAK)
        chosen = PeerWholeGameSoakSteps(PeerWholeGameSoakMs());
    else if (openingValue == PEER_SCENARIO_WHOLE_GAME_ROUNDS)
        chosen = PeerWholeGameRoundsSteps();
    else if (openingValue == PEER_SCENARIO_WORLD_ROAD)
        chosen = PeerWorldRoadSteps();
    else if (openingValue == PEER_SCENARIO_GAME_VIEW)
        chosen = PeerGameViewSteps(PeerGameViewGetSetUp());
    else if (openingValue == PEER_SCENARIO_VIEW_CUTSCENE) {
        chosen.push_back(PeerWaitUnhurried({PEER_VIEW_REQUEST_READY}));  // a map load takes its time
        chosen.push_back(PeerGatherBegin());
        for (PeerStep& step : PeerGameViewCutsceneSteps(PeerGameViewGetCutsceneAgent()))
            chosen.push_back(std::move(step));
        chosen.push_back(PeerGatherEnd());
    }
    else if (openingValue == PEER_SCENARIO_CHAR_CREATE)
        chosen = PeerCreateSteps();
    else if (openingValue == PEER_SCENARIO_CREATE_GAME)
        chosen = PeerCreateGameSteps();
    else if (!PeerTravelSteps(openingValue, &chosen) && !PeerCinematicSteps(openingValue, &chosen))
        return nullptr;
    // A value that names no scenario has returned above, leaving the progress of the run before it
    // untouched.
    uint32_t waitLimitMs;
    {
        std::lock_guard<std::mutex> held(State().lock);
        // Cleared before the thread exists, so that requests recorded earlier cannot satisfy this
        // run's waits, which count from index 0.
        State().progress = {};
        // Copied once, so a limit set later leaves a run under way as it is.
        waitLimitMs      = State().waitLimitMs;
    }
    // A run against the program itself ends with a line of the peer's, for
    // which the end-to-end test waits before it stops the program.
    const bool announce = openingValue == PEER_SCENARIO_WHOLE_GAME_ROUNDS;
    auto* run   = new PeerScenarioRun;
    // The step list moves into the thread's function, which then owns it.
    run->thread = std::thread([run, conn, send, hold, waitLimitMs, announce, steps = std::move(chosen)] {
        Shared& s    = State();
        // A group cut short by a failed step still leaves, so that the
        // connection's later sends are not held for ever; not at the stop.
        bool gathering = false;
        // The destructor covers every return below. It sees the current value through the
        // reference, and needs no null test on hold because gathering turns true only where hold
        // is given.
        struct Release {
            bool&            gathering;
            PeerScenarioRun* run;
            PeerConn*        conn;
            void (*hold)(PeerConn*, bool);
            ~Release() {
                if (gathering && !run->stop)
                    hold(conn, false);
            }
        } release{gathering, run, conn, hold};
        size_t  seen = 0;  // requests already matched by a wait
        std::vector<uint8_t> matched;  // the request the last wait matched
        // False ends the run, with failed set when the values do not fit the format. The send
        // itself runs without the shared lock, so client requests can be recorded meanwhile.
        auto sendStep = [&](const PeerStep& step) {
            std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            if (record.empty()) {
                std::lock_guard<std::mutex> held(s.lock);
                s.progress.failed = 1;
                return false;
            }
            send(conn, record.data(), uint32_t(record.size()));
            return true;
        };
        uint32_t matchedId = 0;
        // False when the run stops or no such request comes in time.
        auto waitFor = [&](const std::vector<uint32_t>& ids, bool unhurried) {
            std::unique_lock<std::mutex> held(s.lock);
            auto match = [&] {
                // Starts where the last wait ended, so a request that came during the sends is
                // still found. Requests passed over are gone for later waits: with 137 and 140
                // recorded, a wait for 140 leaves seen at 2, and a later wait for 137 needs a new
                // one.
                for (; seen < s.progress.requests.size(); ++seen)
                    for (uint32_t id : ids)
                        if (s.progress.requests[seen].id == id)
                            return true;
                return false;
            };
            // The wait ends at the stop as well; a stop reads as no failure.
            if (unhurried)
                s.changed.wait(held, [&] { return run->stop || match(); });
            else if (!s.changed.wait_for(held, std::chrono::milliseconds(waitLimitMs),
                                         [&] { return run->stop || match(); })) {
                // Reached only if the condition is still false at the limit; a request that
                // arrives just at the deadline still counts.
                s.progress.failed = 1;
                return false;
            }
            // Must come before the reads below: when the stop ended the wait, seen may equal the
            // number of requests and index nothing.
            if (run->stop)
                return false;
            // A copy, because the list may grow and move its elements once the lock is released,
            // while a reply still needs the record.
            matched   = s.progress.requests[seen].record;
            matchedId = s.progress.requests[seen].id;
            ++seen;
            return true;
        };
        for (const PeerStep& step : steps) {
            if (run->stop)
                return;
            if (step.kind == PeerStep::SEND) {
                if (!sendStep(step))
                    return;
            } else if (step.kind == PeerStep::GATHER) {
                // Acts on a change only, so a second begin or a lone end does nothing. Without a
                // hold function the step is ignored.
                if (hold && gathering != (step.id != 0)) {
                    gathering = step.id != 0;
                    hold(conn, gathering);
                }
            } else if (step.kind == PeerStep::REPLY) {
                // Only the SEND steps of an answer are played; other kinds in it are skipped.
                // Before the first successful wait the record passed is empty.
                for (const PeerStep& answer : step.reply(matched))
                    if (answer.kind == PeerStep::SEND && !sendStep(answer))
                        return;
            } else if (step.kind == PeerStep::WAIT_MS) {
                // A stop does not cut this sleep short, so PeerScenarioStop returns only after it
                // has run out.
                std::this_thread::sleep_for(std::chrono::milliseconds(step.id));
            } else if (step.kind == PeerStep::HOLD) {
                std::unique_lock<std::mutex> held(s.lock);
                // A release that came earlier ends the hold at once, and each hold uses up one.
                // Running out of time is no failure here: the script goes on, and no release is
                // taken.
                if (s.changed.wait_for(held, std::chrono::milliseconds(step.id),
                                       [&] { return run->stop || s.releases > 0; }) &&
                    !run->stop)
                    --s.releases;
            } else if (step.kind == PeerStep::SERVE) {
                // Answers the requests of waitIds, however many come, until step.id.
                std::vector<uint32_t> ids = step.waitIds;
                // The ending request joins the same list, so a single wait watches for both and
                // the order of arrival decides which is handled first.
                ids.push_back(step.id);
                for (;;) {
                    // The wait limit starts afresh for each request, so it bounds the gap between
                    // two requests and not the whole exchange.
                    if (!waitFor(ids, step.unhurried))
                        return;
                    if (matchedId == step.id)
                        break;
                    for (const PeerStep& answer : step.reply(matched))
                        if (answer.kind == PeerStep::SEND && !sendStep(answer))
                            return;
                }
            } else if (!waitFor(step.waitIds, step.unhurried)) {
                return;
            }
            // Failed steps have returned before this point, so steps counts the completed ones: 3
            // together with failed means that the fourth step failed.
            std::lock_guard<std::mutex> held(s.lock);
            s.progress.written = PeerConnGetWritten(conn);
            s.progress.steps++;
        }
        if (announce)
            std::fprintf(stderr, "kv_peer: scenario done\n");
        std::lock_guard<std::mutex> held(s.lock);
        // Every failure returns earlier, so a run never reports both done and failed.
        s.progress.done = 1;
    });
    return run;
}

// Counts rather than sets a flag, so two calls end two holds even when both come before the first.
void PeerScenarioRelease() {
    {
        std::lock_guard<std::mutex> held(State().lock);
        ++State().releases;
    }
    State().changed.notify_all();
}

void PeerScenarioStop(PeerScenarioRun* run) {
    if (!run)
        return;
    {
        std::lock_guard<std::mutex> held(State().lock);
        // Set under the lock although it is atomic: otherwise the thread could test its condition,
        // miss the notification that follows and sleep on, without end in an unhurried wait.
        run->stop = true;
    }
    State().changed.notify_all();
    // The thread uses run until its last step, so it has to be joined before the delete.
    run->thread.join();
    delete run;
}

// Returns a copy taken under the lock, records included, so the caller can read it while the run
// goes on.
PeerScenarioProgress PeerScenarioGetProgress() {
    std::lock_guard<std::mutex> held(State().lock);
    return State().progress;
}

void PeerScenarioClientMessage(const void* msg) {
    uint32_t id;
    std::memcpy(&id, msg, 4);
    const MsgSendRow* row   = FormatOf(id, false);
    // The size is the format's maximum and not the length of this message, so msg must be readable
    // that far. For an id without a send format only the id's four bytes are kept.
    uint32_t          bytes = row ? MsgFormatMaxBytes(row->format, row->count, MSG_FIELD_MAX_BYTES_SEND) : 4;
    auto*             p     = static_cast<const uint8_t*>(msg);
    // Both get the message before the run can see it, so the request log already holds a request
    // when a wait matches it.
    PeerTravelClientMessage(msg);
    PeerRequestsLog(msg, bytes);
    {
        std::lock_guard<std::mutex> held(State().lock);
        State().progress.requests.push_back({id, std::vector<uint8_t>(p, p + bytes)});
    }
    State().changed.notify_all();
}

const MsgSendRow* PeerScenarioServerFormat(uint32_t id) {
    return FormatOf(id, true);
}

std::vector<uint8_t> PeerScenarioWire(uint32_t id, const std::vector<PeerArg>& args) {
    const std::vector<uint8_t> record = PeerScenarioBuild(id, args);
    std::vector<uint8_t>       wire;
    if (record.empty())
        return wire;
    // Captures nothing, so that it can be passed as a plain function pointer; the output vector
    // comes in through param.
    auto append = [](void* param, const void* bytes, uint32_t count) {
        auto* out = static_cast<std::vector<uint8_t>*>(param);
        out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
    };
    // The format needs no null test here: a record that is not empty proves that the id was found.
    MsgEncode(*FormatOf(id, true), record.data(), uint32_t(record.size()), false, {append, &wire});
    return wire;
}
