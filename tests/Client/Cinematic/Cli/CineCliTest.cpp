// The cinematic client on scripts of the content set's writer: the parse
// against the statements written, playback against a scripted camera and a
// clock the test advances, the timed statements' calls in order, and the
// malformed scripts and messages the server could send.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Client/AgentView/AvStandIn.h"
#include "Client/Cinematic/CiCommand.h"
#include "Client/Cinematic/Cli/CiCliInt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentCineScript.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kCineProtocol = 0x3E;
constexpr float    kPi           = std::numbers::pi_v<float>;

// Everything the client did, in order: UI messages and the stand-ins' calls.
std::vector<std::string>& CineCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// The call's name, then each argument after a space: {7, 0.4, 500} for AvCharSetFade gives
// "AvCharSetFade 7 0.4 500".
std::string CineCallText(const char call[], std::initializer_list<double> args) {
    std::string text = call;
    for (double a : args) {
        char buffer[32];
        // %g prints six significant digits and no trailing zeros, so a float 0.4 widened to double
        // still reads 0.4 and 500 reads 500. The expected strings depend on this.
        std::snprintf(buffer, sizeof(buffer), " %g", a);
        text += buffer;
    }
    return text;
}

// The game camera the cinematic starts from; answered is false to leave the
// query unanswered.
struct CineCameraAnswer {
    bool answered = true;
    Vec3 position = {10, 0, 0};
    Vec3 lookAt   = {0, 0, 0};
};
CineCameraAnswer& CineAnswer() {
    // Shared by the tests and reset in SetUp. A test changes it before it sends 259, because the
    // camera is asked for when the cinematic starts.
    static CineCameraAnswer answer;
    return answer;
}

// Plays the part of the UI. The camera query is answered through the structure wparam points to
// and leaves no line in CineCalls; the other cinematic messages leave just their code, and their
// values are checked through m_ui.
int32_t CineFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    if (hdr->msgId == CINE_UI_CAMERA_QUERY) {
        // An unanswered query also returns 0, so the sender can tell the two apart only by whether
        // the structure was written.
        if (CineAnswer().answered) {
            auto* query     = reinterpret_cast<CineCameraQuery*>(wparam);
            query->position = CineAnswer().position;
            query->lookAt   = CineAnswer().lookAt;
        }
        return 0;
    }
    // SetUp registers from 0x1000006f on, so the two codes below this range reach the procedure
    // without leaving a line.
    if (hdr->msgId >= 0x10000071 && hdr->msgId <= 0x1000007d) {
        char buffer[16];
        // The base is taken off and the rest printed in hex: 0x1000007c becomes "ui 7c".
        std::snprintf(buffer, sizeof(buffer), "ui %x", hdr->msgId - 0x10000000);
        CineCalls().push_back(buffer);
    }
    return 0;
}

// Agents 7 and 8 have views: feet at (agent, 2, 3), height 100.
bool CineViews(uint32_t agent, Vec3* position, float* height) {
    // For other agents the outputs stay unwritten and the false result says so.
    if (agent != 7 && agent != 8)
        return false;
    *position = {float(agent), 2, 3};
    *height   = 100;
    return true;
}

float CineF(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Takes a word of a UI message, whose low 32 bits hold the float. The unused int keeps the two
// overloads apart where uintptr_t and uint32_t are the same type.
float CineF(uintptr_t bits, int) {
    return std::bit_cast<float>(uint32_t(bits));
}

// Feeds the client through server messages and watches what comes out: m_ui holds the UI messages
// with their values, CineCalls the order of everything, m_log the log lines. The usual order in a
// test is 260 for the script, 258 to bind agents, 259 to start, 256 to start a track, then frames.
class CineCliTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kCineProtocol, {CineCliRegisterMessages});
        CineCalls().clear();
        CineAnswer() = {};
        AvStandInSetTapForTest([](const char call[], std::initializer_list<double> args) {
            CineCalls().push_back(CineCallText(call, args));
        });
        AvStandInSetViewForTest(CineViews);
        // Sound volumes are global state, so a value set by one test, such as 0.4 on type 2, must
        // not become the volume the next test's cinematic saves and restores.
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
            SoundFadeType(type, 1.0f, 0);
        m_ui    = std::make_unique<UiMsgLog>(std::initializer_list<UiMsgCode>{
            {CINE_UI_FADE_IN, 1, 0}, {CINE_UI_FADE_COLOR, 3, 0}, {CINE_UI_TEXT, 2, 1}, {CINE_UI_TEXTS, 3, 3},
            {CINE_UI_SHAKE, 2, 0}, {CINE_UI_VALUES, 3, 0}, {CINE_UI_ENDED, 0, 0}, {CINE_UI_STARTED, 0, 0},
            {CINE_UI_SKIPPABLE, 0, 0}, {CINE_UI_SERVER_PAIR, 2, 0}});
        // Must exist before a test sends 259, or nobody would answer the camera query and "ui"
        // lines would be missing from CineCalls.
        m_frame = FrameCreate(0, 0, 0, CineFrameProc, 0, nullptr);
        for (uint32_t code = 0x1000006f; code <= 0x1000007d; ++code)
            FrameRegisterMsg(m_frame, code);
    }

    void TearDown() override {
        CineCliStopScript();
        FrameDestroy(m_frame);
        m_ui.reset();
        AvStandInSetTapForTest(nullptr);
        AvStandInSetViewForTest(nullptr);
        CloseProtocol();
    }

    // The script in chunks of 260 and the empty one that ends it.
    void SendScript(const ContentBytes& script) {
        // The first chunk also ends a script that is already there, so a test can call this again
        // without stopping the earlier cinematic.
        for (const ContentBytes& chunk : ContentCineChunks(script))
            Recv({260, chunk.size(), reinterpret_cast<MsgSlot>(chunk.data())});
        // The count of 0 is what marks the end; the pointer just fills the field.
        Recv({260, 0, reinterpret_cast<MsgSlot>(script.data())});
    }

    void Bind(uint32_t token, uint32_t agent, const char16_t* name) { Recv({258, token, agent, Text(name)}); }

    // Null from the first 260 of a transfer until the empty one that ends it, which is why tests
    // assert it before they look inside.
    CineCliScript* Script() { return CineCliContext()->m_script; }

    // Advances the cinematic's clock by the given seconds and returns that frame's camera. It
    // expects a cinematic to be there; the frame that finishes one still counts, the call after it
    // does not, so a test of that case calls CineCliUpdate itself.
    CineCamera Frame(float seconds) {
        CineCamera camera{};
        EXPECT_TRUE(CineCliUpdate(seconds, &camera));
        return camera;
    }

    std::unique_ptr<UiMsgLog> m_ui;
    FrameId                   m_frame = 0;
    LogCapture                m_log;
};

// The values a statement's fields give the decoded event, by the format's
// target table: {slot, kind} per field, kind 'u' the value, 'f' as a float,
// 'r' 16-bit degrees, 'c' 8-bit degrees, 's' a string.
struct CineTarget {
    // Index into the event's value array, which need not be the field's position in the statement.
    int  slot;
    char kind;
};
// Entry i tells where field i of the statement lands. Slots can be skipped: the single field of 24
// goes to slot 3, where 23 puts its fourth, and the one of 26 to slot 1. The default takes up to
// three plain values in order, and a statement with fewer fields uses just the first entries.
std::vector<CineTarget> CineTargetsOf(uint32_t id) {
    switch (id) {
        case 23: return {{0, 'f'}, {1, 'r'}, {2, 'c'}, {3, 'u'}};
        case 24: return {{3, 'u'}};
        case 25: return {{0, 'c'}, {1, 'u'}};
        case 26: return {{1, 'u'}};
        case 29: case 30: return {{0, 'u'}, {1, 'u'}};
        case 31: return {{0, 'u'}, {1, 'u'}, {2, 'u'}};
        case 32: return {{1, 'u'}};
        case 33: return {{0, 'u'}};
        case 34: return {{0, 's'}, {1, 'u'}};
        case 40: return {{0, 'u'}, {1, 's'}};
        case 41: return {{0, 'u'}, {1, 's'}, {2, 's'}};
        case 76: return {{0, 's'}, {1, 's'}, {2, 'u'}};
        default: return {{0, 'u'}, {1, 'u'}, {2, 'u'}};
    }
}

// Brings the angle into -pi to pi. fmod keeps the sign and leaves less than one full turn, so a
// single correction is enough: 270 degrees is 4.712, and less 6.283 that is -1.571.
float CineRadians(double degrees) {
    double r = std::fmod(degrees * std::numbers::pi / 180.0, 2 * std::numbers::pi);
    if (r > std::numbers::pi)
        r -= 2 * std::numbers::pi;
    else if (r < -std::numbers::pi)
        r += 2 * std::numbers::pi;
    return float(r);
}

// Walks the written statements and the decoded events side by side. Statements 8 and 9 become
// entries in m_posTokens and not events, so e moves on only for the others. A failed ASSERT leaves
// this function but not the test that called it.
void CineExpectEvents(const CineCliScript* s, const std::vector<ContentCineStatement>& written, bool extension) {
    size_t e = 0;
    for (const ContentCineStatement& st : written) {
        if (st.id == 8 || st.id == 9) {
            auto it = s->m_posTokens.find(st.fields[0].value);
            ASSERT_NE(it, s->m_posTokens.end()) << int(st.id);
            // Coordinates are signed whole numbers held in unsigned fields: 0xfffffffe has to come
            // back as -2.
            EXPECT_EQ(it->second.x, float(int32_t(st.fields[1].value)));
            EXPECT_EQ(it->second.y, float(int32_t(st.fields[2].value)));
            // 9 carries no third coordinate, so its token is expected at z 0.
            EXPECT_EQ(it->second.z, st.id == 8 ? float(int32_t(st.fields[3].value)) : 0.0f);
            continue;
        }
        ASSERT_LT(e, s->m_events.size());
        const CineEvent& ev = s->m_events[e++];
        SCOPED_TRACE(testing::Message() << "statement " << int(st.id) << " at " << st.timeMs);
        EXPECT_EQ(ev.statement, st.id);
        EXPECT_EQ(ev.track, st.track);
        EXPECT_FLOAT_EQ(ev.time, st.timeMs / 1000.0f);
        // Without the extension flag the extra value is not in the script at all, so the event
        // must show 0 whatever the statement was given.
        EXPECT_EQ(ev.extra, extension ? st.extra : 0u);
        const std::vector<CineTarget> targets = CineTargetsOf(st.id);
        // Stops at the shorter of the two lists, so the default's three entries also suit
        // statements with one or two fields.
        for (size_t i = 0; i < st.fields.size() && i < targets.size(); ++i) {
            const ContentCineField& f = st.fields[i];
            const uint32_t          v = ev.value[targets[i].slot];
            switch (targets[i].kind) {
                case 'u': EXPECT_EQ(v, f.value) << i; break;
                case 'f': EXPECT_EQ(CineF(v), float(f.value)) << i; break;
                // The cast restores the sign of the raw 16 bits: 0xffe2 is -30 degrees, about
                // -0.5236 radians.
                case 'r': EXPECT_NEAR(CineF(v), CineRadians(int16_t(f.value)), 1e-6) << i; break;
                // The same with 8 bits: 0xec is -20 degrees, where an unsigned reading would give
                // 236.
                case 'c': EXPECT_NEAR(CineF(v), CineRadians(int8_t(f.value)), 1e-6) << i; break;
                // The slot does not hold the text itself; CineScriptString finds it through the
                // script the event belongs to.
                case 's': EXPECT_EQ(std::u16string(CineScriptString(s, v)), f.text) << i; break;
            }
        }
    }
    // Catches events decoded beyond the statements that were written.
    EXPECT_EQ(e, s->m_events.size());
}

TEST_F(CineCliTest, EveryWrittenScriptGivesItsStatements) {
    for (uint32_t sample = 0; sample < CONTENT_CINE_SAMPLES; ++sample) {
        SCOPED_TRACE(sample);
        const auto    statements = ContentCineSampleStatements(sample);
        // Sample 2 alone is written with the extension flag, so it is the one whose extra values
        // are compared; the others must decode to 0.
        const uint8_t flag       = sample == 2 ? 1 : 0;
        SendScript(ContentCineScript(flag, statements));
        ASSERT_TRUE(Script());
        CineExpectEvents(Script(), statements, flag != 0);
        // The tracks are the runs of their numbers.
        EXPECT_GE(Script()->m_tracks.size(), sample == 0 ? 1u : 4u);
    }
    // The log is not cleared between samples, so this covers all of them.
    EXPECT_EQ(m_log.Count(u"Invalid cinematic script received"), 0u);
}

TEST_F(CineCliTest, ChunksJoinAndAnEmptyTransferIsInvalid) {
    // An empty 260 with no chunks before it.
    Recv({260, 0, reinterpret_cast<MsgSlot>("")});
    EXPECT_TRUE(m_log.Has(u"Invalid cinematic script received"));
    // The bad transfer still leaves a script object behind, just one without events, so later
    // messages have something to work on.
    ASSERT_TRUE(Script());
    EXPECT_TRUE(Script()->m_events.empty());
    m_log.Clear();

    // Two chunks split inside a statement, then the end.
    const auto   statements = ContentCineSampleStatements(0);
    ContentBytes script     = ContentCineScript(0, statements);
    // The client has to join the chunks before it parses, since neither half is a script of its
    // own.
    const size_t half       = script.size() / 2 + 1;
    Recv({260, half, reinterpret_cast<MsgSlot>(script.data())});
    Recv({260, script.size() - half, reinterpret_cast<MsgSlot>(script.data() + half)});
    EXPECT_FALSE(Script()) << "the first chunk ends the script that was there";
    Recv({260, 0, reinterpret_cast<MsgSlot>(script.data())});
    ASSERT_TRUE(Script());
    CineExpectEvents(Script(), statements, false);

    // The flag byte alone: no statements, nothing logged.
    m_log.Clear();
    // One byte is a complete script, unlike the transfer without any chunk above, so it must not
    // be logged as invalid.
    const uint8_t flagOnly = 1;
    Recv({260, 1, reinterpret_cast<MsgSlot>(&flagOnly)});
    Recv({260, 0, reinterpret_cast<MsgSlot>(&flagOnly)});
    ASSERT_TRUE(Script());
    EXPECT_TRUE(Script()->m_events.empty());
    EXPECT_FALSE(m_log.Has(u"Invalid cinematic script received"));
}

TEST_F(CineCliTest, ExtensionByteOnlyWithTheFlag) {
    // The 0x55 is never written, because statement 8 has no place for it. With the flag the script
    // takes 1 + 9 + 14 = 24 bytes, without it 23: only statement 10 gets shorter.
    const std::vector<ContentCineStatement> statements = {{10, 0, 1500, {250u}, 0x44}, {8, 0, 0, {3u, 1u, 2u, 3u}, 0x55}};
    const ContentBytes with    = ContentCineScript(1, statements);
    const ContentBytes without = ContentCineScript(0, statements);
    // Code, extra, track, time, value / code, token, x, y, z: no extra byte for the tokens.
    EXPECT_EQ(with.size(), 1u + (1 + 1 + 1 + 4 + 2) + (1 + 1 + 12));
    EXPECT_EQ(without.size(), with.size() - 1);
    // Byte 0 is the flag, byte 1 the code 10, byte 2 the extra value.
    EXPECT_EQ(with[2], 0x44);

    SendScript(with);
    ASSERT_EQ(Script()->m_events.size(), 1u);
    EXPECT_EQ(Script()->m_events[0].extra, 0x44u);
    EXPECT_EQ(Script()->m_events[0].value[0], 250u);
    SendScript(without);
    ASSERT_EQ(Script()->m_events.size(), 1u);
    EXPECT_EQ(Script()->m_events[0].extra, 0u);
    EXPECT_EQ(Script()->m_events[0].value[0], 250u);
    // The token of statement 8 is still read correctly after the shorter statement 10, so the
    // parser skipped no byte that is not there.
    EXPECT_EQ(Script()->m_posTokens.count(3), 1u);
}

// Each cut keeps the statements wholly before it, and one inside a
// statement is reported.
TEST_F(CineCliTest, ScriptCutAtEveryByte) {
    const auto         statements = ContentCineSampleStatements(1);
    const ContentBytes script     = ContentCineScript(1, statements);
    std::vector<size_t> ends;  // where each statement ends
    {
        // Starts with the flag byte, so the sizes taken below are offsets into the full script.
        ContentBytes partial = {1};
        for (const ContentCineStatement& st : statements) {
            ContentCineWriteStatement(st, true, &partial);
            ends.push_back(partial.size());
        }
    }
    // Starts at 1, which leaves the flag byte alone, and stops one byte short of the full script.
    for (size_t cut = 1; cut < script.size(); ++cut) {
        m_log.Clear();
        SendScript(ContentBytes(script.begin(), script.begin() + cut));
        ASSERT_TRUE(Script());
        // Statements 8 and 9 are passed over in the event count because they fill position tokens
        // instead.
        size_t whole = 0, events = 0;
        for (size_t i = 0; i < ends.size() && ends[i] <= cut; ++i, ++whole)
            events += statements[i].id != 8 && statements[i].id != 9;
        EXPECT_EQ(Script()->m_events.size(), events) << cut;
        // A cut at 1 is in no statement although it is not in ends, hence the separate test; a cut
        // right after a statement is a shorter but valid script.
        const bool inside = cut > 1 && std::find(ends.begin(), ends.end(), cut) == ends.end();
        EXPECT_EQ(m_log.Has(u"Invalid cinematic script received"), inside) << cut;
    }
}

TEST_F(CineCliTest, UndefinedStatementsEndTheParse) {
    // Without a definition the parser cannot know how long a statement is, so it has nowhere to go
    // on from: the 10 before the bad code stays, the 11 after it is lost.
    for (uint8_t bad : {0, 2, 35, 59, 94, 95, 200, 255}) {
        m_log.Clear();
        ContentBytes script = ContentCineScript(0, {{10, 0, 0, {1u}}, {bad, 0, 0, {}}, {11, 0, 0, {2u}}});
        SendScript(script);
        ASSERT_EQ(Script()->m_events.size(), 1u) << int(bad);
        EXPECT_EQ(Script()->m_events[0].statement, 10u);
        EXPECT_TRUE(m_log.Has(u"Invalid cinematic script received")) << int(bad);
    }
    // A string without its terminator inside the data.
    m_log.Clear();
    ContentBytes script = ContentCineScript(0, {{10, 0, 0, {1u}}, {34, 0, 0, {u"Open", 1u}}});
    script.resize(script.size() - 3);  // the byte after, and the terminator
    SendScript(script);
    // The cut statement is dropped whole, while the one before it stays.
    EXPECT_EQ(Script()->m_events.size(), 1u);
    EXPECT_TRUE(m_log.Has(u"Invalid cinematic script received"));
}

TEST_F(CineCliTest, StatementTableCoversTheDefinedCodes) {
    std::vector<uint32_t> widths;
    // Runs through all byte values in both directions: a code the writer knows must have a
    // definition in the client, and one it does not know must have none.
    for (uint32_t code = 0; code < 256; ++code) {
        const bool defined = ContentCineFieldWidths(code, &widths);
        EXPECT_EQ(CiCmdGetStatementDef(code) != nullptr, defined) << code;
    }
}

// The camera of scripted keys against the same motion computed with glm.
TEST_F(CineCliTest, CameraFollowsTheKeys) {
    // The expected motion uses neither of these points. Track 1 adds opening keys of its own, and
    // if one of them won over the script's key at 0 ms, the camera would be visibly off.
    CineAnswer().position = {4, 3, 2};
    CineAnswer().lookAt   = {1, 1, 1};
    // Negative angles go into the fields as raw bits of the width written: -30 becomes 0xffe2
    // here, and -20 becomes 0xec in the 8-bit form below.
    const auto deg16 = [](int v) { return uint32_t(uint16_t(int16_t(v))); };
    const auto deg8  = [](int v) { return uint32_t(uint8_t(int8_t(v))); };
    // The two 8s place tokens 1 and 2, which the 30s then name as look-at points. A 23 carries
    // distance, yaw, pitch and flags, a 25 the field of view. Only the 23s have a key at 3000 ms,
    // so from 2 s on the look-at point and the field of view rest at their second key.
    SendScript(ContentCineScript(0, {
        {8, 0, 0, {1u, uint32_t(-2), 3u, 1u}},
        {8, 0, 0, {2u, 5u, uint32_t(-4), 2u}},
        {23, 1, 0, {6u, deg16(-30), deg8(-20), 0u}},
        {25, 1, 0, {60u, 0u}},
        {30, 1, 0, {1u, 0u}},
        {23, 1, 2000, {4u, deg16(120), deg8(-35), 0x09u}},  // eased in, the short way round
        {25, 1, 2000, {90u, 0x11u}},                         // eased out
        {30, 1, 2000, {2u, 0x01u}},                          // linear
        {23, 1, 3000, {8u, deg16(60), deg8(10), 0x03u}},     // yaw fixed upwards: the long way
    }));
    Recv({259});
    Recv({256, 1});
    const glm::vec3 look1(-2, 3, 1), look2(5, -4, 2);
    const float yaw0 = CineRadians(-30), yaw1 = CineRadians(120), yaw2 = CineRadians(60);
    for (int frame = 1; frame <= 40; ++frame) {
        const float t = frame * 0.1f;
        SCOPED_TRACE(t);
        const CineCamera cam = Frame(0.1f);
        float dist, yaw, pitch, fov;
        glm::vec3 look;
        // The client's own clock is used instead of t, because summing 0.1 drifts: both sides must
        // agree on whether a frame near 2 s is before or after the key.
        const float tNow = Script()->m_time;
        if (tNow < 2.0f) {
            const float s = tNow / 2.0f;
            // Ease-in is the cube, ease-out the power 0.333. Halfway, s = 0.5 gives 0.125 and
            // about 0.794, so the distance has gone from 6 only to 5.75 while the field of view is
            // most of the way.
            const float in = s * s * s, out = std::pow(s, 0.333f);
            dist  = glm::mix(6.0f, 4.0f, in);
            // The remainder picks the turn of at most half a circle, here 150 degrees from -30 to
            // 120.
            float turn = std::remainder(yaw1 - yaw0, 2 * kPi);
            yaw   = yaw0 + turn * in;
            pitch = glm::mix(CineRadians(-20), CineRadians(-35), in);
            fov   = glm::mix(CineRadians(60), CineRadians(90), out);
            look  = glm::mix(look1, look2, s);
        } else {
            // The loop runs to 4 s but the last key is at 3 s; the clamp expects the camera to
            // stay there.
            const float s = std::min((tNow - 2.0f) / 1.0f, 1.0f);
            // From 120 to 60 the plain difference is -60 degrees. With the direction fixed upwards
            // a full turn is added, making it 300, so halfway the yaw is 270.
            float turn = yaw2 - yaw1;
            if (turn < 0)
                turn += 2 * kPi;
            dist  = glm::mix(4.0f, 8.0f, s);
            yaw   = yaw1 + turn * s;
            pitch = glm::mix(CineRadians(-35), CineRadians(10), s);
            fov   = CineRadians(90);
            look  = look2;
        }
        // Unit vector from the look-at point to the camera. The sign of z is turned round: a pitch
        // of -20 degrees puts the camera at a higher z than the point, by about 0.342 of the
        // distance.
        const glm::vec3 offset(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch));
        const glm::vec3 expected = look + offset * dist;
        EXPECT_NEAR(cam.lookAt.x, look.x, 1e-5);
        EXPECT_NEAR(cam.lookAt.y, look.y, 1e-5);
        EXPECT_NEAR(cam.lookAt.z, look.z, 1e-5);
        EXPECT_NEAR(cam.position.x, expected.x, 1e-5);
        EXPECT_NEAR(cam.position.y, expected.y, 1e-5);
        EXPECT_NEAR(cam.position.z, expected.z, 1e-5);
        EXPECT_NEAR(cam.fov, fov, 1e-5);
        // The flag is expected only while the look-at point travels between its two keys.
        EXPECT_EQ(cam.flags & CINE_CAMERA_LOOKAT_MOVES, tNow < 2.0f ? CINE_CAMERA_LOOKAT_MOVES : 0u);
    }
}

TEST_F(CineCliTest, FovOutsideItsRangesGives75Degrees) {
    // 29 and 136 lie just outside the range and 127 is the largest value a signed byte holds. 136
    // and 170 do not fit one: they are read as -120 and -86.
    for (int degrees : {10, 170, 29, 136, 60, 127}) {
        SendScript(ContentCineScript(0, {{25, 0, 0, {uint32_t(uint8_t(degrees)), 0u}}}));
        Recv({259});
        Recv({256, 0});
        const CineCamera cam = Frame(0.1f);
        const bool inside = degrees > 30 && degrees < 135;
        EXPECT_NEAR(cam.fov, inside ? CineRadians(int8_t(degrees)) : CINE_DEFAULT_FOV, 1e-6) << degrees;
    }
    EXPECT_NEAR(CINE_DEFAULT_FOV, 75 * std::numbers::pi / 180, 1e-6);
}

TEST_F(CineCliTest, TrackZeroKeepsTheTimeTrackOneResetsIt) {
    // The same offset of 500 ms on three tracks, so the times in the timeline show which clock
    // each track was started from.
    SendScript(ContentCineScript(0, {{10, 0, 500, {1u}}, {10, 1, 500, {2u}}, {10, 2, 500, {3u}}}));
    Recv({259});
    Frame(1.0f);
    // Started at 1.0 s, so the statement at 0.5 s on the track is due at 1.5 s.
    Recv({256, 0});
    EXPECT_FLOAT_EQ(Script()->m_time, 1.0f);
    EXPECT_TRUE(Script()->m_angleKeys.empty()) << "track 0 adds no opening keys";
    ASSERT_EQ(Script()->m_timeline.size(), 1u);
    EXPECT_FLOAT_EQ(Script()->m_timeline[0].event.time, 1.5f);
    // The clock goes back to 0 but the entry of track 0 stays in the timeline with its old time of
    // 1.5, behind the new one at 0.5.
    Recv({256, 1});
    EXPECT_FLOAT_EQ(Script()->m_time, 0.0f);
    EXPECT_EQ(Script()->m_flags & CINE_FLAG_TRACK1, CINE_FLAG_TRACK1);
    EXPECT_EQ(Script()->m_angleKeys.size(), 1u);
    EXPECT_EQ(Script()->m_fovKeys.size(), 1u);
    EXPECT_EQ(Script()->m_lookAtKeys.size(), 1u);
    ASSERT_EQ(Script()->m_timeline.size(), 2u);
    EXPECT_FLOAT_EQ(Script()->m_timeline[0].event.time, 0.5f);
    // Track 2 starts from the current time, with its opening keys.
    Frame(0.25f);
    Recv({256, 2});
    EXPECT_FLOAT_EQ(Script()->m_time, 0.25f);
    EXPECT_EQ(Script()->m_angleKeys.size(), 2u);
    // 0.25 + 0.5 gives 0.75, placed between 0.5 and 1.5: the timeline is ordered by time, not by
    // when a track was started.
    ASSERT_EQ(Script()->m_timeline.size(), 3u);
    EXPECT_FLOAT_EQ(Script()->m_timeline[1].event.time, 0.75f);
}

TEST_F(CineCliTest, EndRequestWaitsForTheTimeline) {
    // A volume other than 1 before the start, to see it raised for the cinematic and put back
    // afterwards.
    SoundFadeType(2, 0.4f, 0);
    SendScript(ContentCineScript(0, {{10, 0, 1000, {1u}}, {13, 0, 0, {2u, 30u, 0u}}}));
    Recv({259});
    EXPECT_EQ(SoundGetTypeFade(2), 1.0f) << "volumes are set to 1 while it plays";
    Recv({256, 0});
    Frame(0.125f);
    EXPECT_FLOAT_EQ(SoundGetTypeFade(3), 0.3f) << "category 2 is sound type 3";
    Recv({261});
    // The step of 0.125 is exact in binary. One frame before the request and six here reach 0.875,
    // so the statement at 1.0 s is still waiting and keeps the cinematic alive.
    for (int i = 0; i < 6; ++i) {
        const CineCamera cam = Frame(0.125f);
        EXPECT_EQ(cam.flags & CINE_CAMERA_FINISHED, 0u);
        EXPECT_TRUE(CinematicCliIsRunning());
    }
    EXPECT_TRUE(m_ui->Of(CINE_UI_ENDED).empty());
    // This frame reaches exactly 1.0 s: the last statement runs, the timeline is empty, and the
    // same frame reports the end.
    const CineCamera last = Frame(0.125f);
    EXPECT_EQ(last.flags & CINE_CAMERA_FINISHED, CINE_CAMERA_FINISHED);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(m_ui->Of(CINE_UI_FADE_IN).size(), 1u);
    EXPECT_EQ(m_ui->Of(CINE_UI_ENDED).size(), 1u);
    EXPECT_FLOAT_EQ(SoundGetTypeFade(2), 0.4f);
    // The script's own volume change on type 3 is undone as well, back to the 1.0 from SetUp.
    EXPECT_FLOAT_EQ(SoundGetTypeFade(3), 1.0f);
    CineCamera none;
    EXPECT_FALSE(CineCliUpdate(0.1f, &none));
    // The volume statement leaves no line here. The fade must come before the end calls although
    // both belong to the last frame.
    const std::vector<std::string> mode = {"AvBeginCinematic", "ui 76", "ui 7c", "AvEndCinematic", "ui 7a"};
    EXPECT_EQ(CineCalls(), mode);
}

// The content set's whole statement set on track 0: each statement's call
// or UI message, in the order of their times.
TEST_F(CineCliTest, TimedStatementsRunInOrder) {
    MsProgress progress;
    // Statement 89 writes a value to the map, which is read back below, so one has to be set first
    // and taken away at the end.
    MapTestSetMap(MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress));
    SendScript(ContentCineScript(0, ContentCineSampleStatements(0)));
    Bind(1, 7, u"Ardo");
    Bind(2, 8, u"Bren");
    Recv({259});
    Recv({256, 0});
    // Drops the calls made by the start, so the list below holds the statements' effects alone.
    CineCalls().clear();
    // 40 frames of 0.05 s cover the first two seconds of the track.
    for (int i = 0; i < 40; ++i)
        Frame(0.05f);
    const std::vector<std::string> expected = {
        "ui 7c", "ui 7d", "ui 7d",                         // 10, 11, 12
        "AvCharSetLipSync 7",                              // 19 (14 to 17 play sounds)
        "ui 71", "ui 72",                                  // 21, 22
        "ui 77",                                           // 34
        "AvCharSetFade 7 0.4 500",                         // 37
        "ui 77", "ui 77",                                  // 40, 41
        "AvCharSetEquipment 7 1",                          // 44
        "AvCharPlayAnimation 7 48 0 0", "AvCharPlayAnimation 7 49 1 0",
        "AvCharPlayAnimation 7 50 0 250", "AvCharPlayAnimation 7 51 1 0",
        "AvCharPlayIdle 7", "AvCharSetSequenceLoop 7 7 0", "AvCharStopSequence 7 7",
        "AvCharSetSequencePhase 7 7 0.5", "AvCharSetSequenceLoop 7 8 1",
        "ui 78",                                           // 76
    };
    EXPECT_EQ(CineCalls(), expected);
    EXPECT_TRUE(m_log.Has(u"CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!"));

    const auto color = m_ui->Of(CINE_UI_FADE_COLOR);
    ASSERT_EQ(color.size(), 2u);
    EXPECT_EQ(color[0].words[1], 0xff000000u);
    EXPECT_EQ(color[0].words[2], 7u);
    // UI words carry floats as bit patterns, so they go through CineF before they are compared.
    EXPECT_FLOAT_EQ(CineF(color[1].words[0], 0), 0.75f);
    EXPECT_EQ(color[1].words[1], 0x23288cffu);  // row 3: 40, 140, 255 at 35
    EXPECT_EQ(color[1].words[2], 4u);
    const auto shake = m_ui->Of(CINE_UI_SHAKE);
    ASSERT_EQ(shake.size(), 1u);
    EXPECT_FLOAT_EQ(CineF(shake[0].words[0], 0), 25 * 0.32f);
    EXPECT_FLOAT_EQ(CineF(shake[0].words[1], 0), 0.4f);
    const auto texts = m_ui->Of(CINE_UI_TEXT);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].texts[0], u"The gate opens.");
    EXPECT_EQ(texts[0].words[1], 3000u);
    EXPECT_EQ(texts[1].texts[0], u"Hold the line!");
    EXPECT_EQ(texts[2].words[1], 10000u);
    const auto two = m_ui->Of(CINE_UI_TEXTS);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].texts[0], u"Chapter One");
    EXPECT_EQ(two[0].texts[1], u"The Road North");
    EXPECT_EQ(two[0].words[2], 4000u);

    // 27 then 28 leave no height offset; 89's value reached the map.
    EXPECT_EQ(Script()->m_heightOffset, 0.0f);
    EXPECT_EQ(MapTerrainGetValue(), 2u);
    EXPECT_FLOAT_EQ(SoundGetTypeFade(1), 0.6f);
    EXPECT_EQ(Script()->m_sounds.size(), 5u) << "file id 0 plays nothing";

    // Statement 41's kept text shows when a sound's script says it ended;
    // the agent that carried a sound releases it when the script goes.
    SoundNotify(CINE_SOUND_NOTIFY);
    const auto kept = m_ui->Of(CINE_UI_TEXT);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[3].texts[0], u"Only a traveller.");
    EXPECT_EQ(kept[3].words[1], 10000u);
    CineCalls().clear();
    CineCliStopScript();
    const std::vector<std::string> stopped = CineCalls();
    // Counted instead of comparing the whole list, as the stop makes other calls too; once is what
    // matters, since a second release would be a mistake.
    EXPECT_EQ(std::count(stopped.begin(), stopped.end(), "AvCharReleaseSound 7"), 1) << testing::PrintToString(stopped);
    // The sound system can still report an end after the script is gone, and the notification must
    // then find nothing to show.
    SoundNotify(CINE_SOUND_NOTIFY);
    EXPECT_EQ(m_ui->Of(CINE_UI_TEXT).size(), 4u) << "no script, no text";
    MapTestSetMap(nullptr);
}

TEST_F(CineCliTest, OffsetZeroLogsAndStillAnimates) {
    // Fields are token, animation and offset: token 1 is bound to agent 8, so animation 9 is
    // expected on agent 8. The zero offset is logged but must not stop the call.
    SendScript(ContentCineScript(0, {{52, 0, 0, {1u, 9u, 0u}}}));
    Bind(1, 8, u"Bren");
    Recv({259});
    Recv({256, 0});
    CineCalls().clear();
    Frame(0.01f);
    EXPECT_TRUE(m_log.Has(u"CharacterAnimateOffset will choose a random animation if offset is 0!"));
    EXPECT_EQ(CineCalls(), std::vector<std::string>{"AvCharPlayAnimation 8 9 0 0"});
}

TEST_F(CineCliTest, MessagesWithoutAScriptAreDropped) {
    for (uint32_t id : {256u, 259u, 261u}) {
        m_log.Clear();
        // 256 is split off because it carries a track number, while the other two have no value.
        if (id == 256)
            Recv({256, 0});
        else
            Recv({id});
        EXPECT_TRUE(m_log.Has(u"without a script")) << id;
    }
    Recv({254});
    Recv({255, 1, 2});
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_TRUE(m_ui->entries.empty());

    SendScript(ContentCineScript(0, {{10, 0, 0, {1u}}, {10, 1, 0, {1u}}}));
    m_log.Clear();
    // The script has tracks 0 and 1, so 2 is the first number past the end; it is refused and
    // nothing enters the timeline.
    Recv({256, 2});
    EXPECT_TRUE(m_log.Has(u"track 2 of 2"));
    EXPECT_TRUE(Script()->m_timeline.empty());
    // 255 only while playing.
    Recv({255, 1, 2});
    EXPECT_TRUE(m_ui->Of(CINE_UI_SERVER_PAIR).empty());
    Recv({259});
    Recv({255, 300, 4});
    const auto pair = m_ui->Of(CINE_UI_SERVER_PAIR);
    ASSERT_EQ(pair.size(), 1u);
    // The first value is cut to a byte on its way: 300 becomes 44.
    EXPECT_EQ(pair[0].words[0], 300u & 0xff);
    EXPECT_EQ(pair[0].words[1], 4u);
}

TEST_F(CineCliTest, MalformedStatementsAreContained) {
    SendScript(ContentCineScript(0, {
        {13, 0, 0, {4u, 50u, 0u}},      // category 4 of 4
        {13, 0, 0, {0u, 250u, 0u}},     // volume above 100
        {86, 0, 0, {20u, 90u, 12u}},    // colour row beyond the table
        {12, 0, 0, {100u, 200u}},
    }));
    Recv({259});
    Recv({256, 0});
    // The log is cleared after parsing and starting, so the line expected below comes from running
    // the statement.
    m_log.Clear();
    Frame(0.01f);
    EXPECT_TRUE(m_log.Has(u"sound category 4 skipped"));
    EXPECT_EQ(SoundGetTypeFade(0), 1.0f);
    const auto color = m_ui->Of(CINE_UI_FADE_COLOR);
    ASSERT_EQ(color.size(), 1u);
    EXPECT_EQ(color[0].words[1], 0xff000000u) << "row 200 is row 0";
}

// The post-processing statements carry whole numbers: fade times in
// milliseconds, bloom, amounts and saturation in percent, the tint as a row
// of the colour table (black past row 9). Eased fully in, the outputs are the
// targets in their own units; 500 ms after a fade-out of 500 ms the
// post-processing is back at its bases.
TEST_F(CineCliTest, PostProcessingStatementsTakeMillisecondsPercentAndColourRows) {
    // Rows 5 and 3 are in the colour table; 12 is past it and expects black.
    struct Case {
        uint32_t row;
        float    tint[3];  // the row's red, green and blue over 255
    } cases[] = {{5, {1.0f, 85 / 255.0f, 0.0f}}, {3, {40 / 255.0f, 140 / 255.0f, 1.0f}}, {12, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The post-processing state belongs to no script, so each round has to start from its
        // bases.
        PostProcResetTransitions();
        // Percent become fractions: 40 gives bloom 0.40, 30 and 150 give blur 0.30 and 1.50, 25
        // and 80 give 0.25 and 0.80. The fade-out waits at 1000 ms, so the first frame does not
        // run it.
        SendScript(ContentCineScript(0, {{82, 0, 0, {200u}},
                                         {83, 0, 0, {40u}},
                                         {84, 0, 0, {30u, 150u}},
                                         {86, 0, 0, {25u, 80u, c.row}},
                                         {85, 0, 1000, {500u}}}));
        Recv({259});
        Recv({256, 0});
        Frame(0.01f);
        // 200 ms of fade and one second of easing, then well past both.
        for (int i = 0; i < 100; ++i)
            PostProcUpdate(0.05f);
        // A reference to the live state, so the checks after the fade-out read new values through
        // the same name. PostProcUpdate does not move the cinematic's clock, which is why the
        // fade-out has not started yet.
        const PostProcState& s = PostProcGetState();
        EXPECT_NEAR(s.bloom, 0.40f, 1e-3f);
        EXPECT_NEAR(s.motionBlur[0], 0.30f, 1e-3f);
        EXPECT_NEAR(s.motionBlur[1], 1.50f, 1e-3f);
        EXPECT_NEAR(s.color[0], 0.25f, 1e-3f);
        EXPECT_NEAR(s.color[1], 0.80f, 1e-3f);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s.tintColor[k], c.tint[k], 1e-3f) << k;
        EXPECT_EQ(s.activeMask & (POST_EFFECT_BLOOM | POST_EFFECT_MOTION_BLUR | POST_EFFECT_COLOR),
                  POST_EFFECT_BLOOM | POST_EFFECT_MOTION_BLUR | POST_EFFECT_COLOR);

        // Brings the cinematic to 1.01 s, just past the statement.
        Frame(1.0f);  // the fade-out at one second
        for (int i = 0; i < 100; ++i)
            PostProcUpdate(0.05f);
        // Compared exactly: after the fade the values must be the bases themselves, 0 for the
        // amounts and 1 for the second value of blur and colour, not merely close to them.
        EXPECT_EQ(s.bloom, 0.0f);
        EXPECT_EQ(s.motionBlur[0], 0.0f);
        EXPECT_EQ(s.motionBlur[1], 1.0f);
        EXPECT_EQ(s.color[0], 0.0f);
        EXPECT_EQ(s.color[1], 1.0f);
        EXPECT_EQ(s.activeMask & (POST_EFFECT_BLOOM | POST_EFFECT_MOTION_BLUR | POST_EFFECT_COLOR), 0u);
        CineCliStopScript();
    }
    PostProcResetTransitions();
}

// A track that starts itself at the same time, or sub-tracks nested ever
// deeper, would run one frame for ever.
TEST_F(CineCliTest, SubTracksCannotLoop) {
    // The track field counts from 1, so 2 means track 1. Track 0 starts it, and its own 90 then
    // asks for the same track at the same time; the second start is refused and the fade runs
    // once.
    SendScript(ContentCineScript(0, {{90, 0, 0, {2u}}, {90, 1, 0, {2u}}, {10, 1, 0, {1u}}}));
    Recv({259});
    Recv({256, 0});
    m_log.Clear();
    Frame(0.1f);
    EXPECT_TRUE(m_log.Has(u"started again"));
    EXPECT_EQ(m_ui->Of(CINE_UI_FADE_IN).size(), 1u);

    std::vector<ContentCineStatement> chain;
    // Track t starts track t + 1 after 10 ms, 30 levels in all, so the limit of 16 is reached well
    // before the chain would run out.
    for (uint8_t track = 0; track < 30; ++track)
        chain.push_back({90, track, 10, {uint32_t(track + 2)}});
    SendScript(ContentCineScript(0, chain));
    Recv({259});
    Recv({256, 0});
    m_log.Clear();
    // 0.4 s is more than the 0.3 s all 30 steps would take, so an empty timeline means the chain
    // was really stopped and not still on its way.
    for (int i = 0; i < 40; ++i)
        Frame(0.01f);
    EXPECT_TRUE(m_log.Has(u"nested deeper than 16"));
    EXPECT_TRUE(Script()->m_timeline.empty());
}

TEST_F(CineCliTest, CameraWithoutDistanceKeepsTheLastOne) {
    SendScript(ContentCineScript(0, {{23, 0, 0, {5u, 0u, 0u, 0u}}, {23, 0, 500, {0u, 0u, 0u, 0u}}}));
    Recv({259});
    Recv({256, 0});
    const CineCamera first = Frame(0.1f);
    // Yaw and pitch are 0, so the distance lies along x. It is still the full 5 at 0.1 s: a key
    // with flags 0 is not approached gradually, as a linear move would already give 4.
    EXPECT_NEAR(first.position.x, 5, 1e-6);
    // These frames run past 0.5 s, where the distance becomes 0 and no position can be worked out
    // from it. The old position must hold, and the log line below comes once, not on each such
    // frame.
    for (int i = 0; i < 10; ++i) {
        const CineCamera cam = Frame(0.1f);
        EXPECT_EQ(cam.position.x, first.position.x);
    }
    EXPECT_EQ(m_log.Count(u"Cinematic Camera: mission="), 1u);
}

TEST_F(CineCliTest, CaptureWithoutAGameCamera) {
    // Both rounds give no usable camera: one without an answer, one where only z differs, so no
    // yaw can be taken from it. They end at the same substitute, one unit along x from the origin.
    for (bool answered : {false, true}) {
        CineAnswer().answered = answered;
        CineAnswer().position = {3, 4, 20};  // straight above the point
        CineAnswer().lookAt   = {3, 4, 0};
        SendScript(ContentCineScript(0, {{1, 0, 0, {0u}}}));
        m_log.Clear();
        Recv({259});
        EXPECT_TRUE(m_log.Has(u"no usable game camera")) << answered;
        const CineCamera cam = Frame(0.1f);
        EXPECT_NEAR(cam.position.x, 1, 1e-6);
        EXPECT_NEAR(cam.position.y, 0, 1e-6);
        EXPECT_NEAR(cam.position.z, 0, 1e-6);
    }
    // A camera that answers: its own position back.
    CineAnswer() = {};
    // The offset from the look-at point is (3, 4, 3 - 1 = 2), with both yaw and pitch, so a wrong
    // sign in either would move the camera.
    CineAnswer().position = {4, 6, 5};
    CineAnswer().lookAt   = {1, 2, 3};
    SendScript(ContentCineScript(0, {{1, 0, 0, {0u}}}));
    Recv({259});
    const CineCamera cam = Frame(0.1f);
    EXPECT_NEAR(cam.position.x, 4, 1e-5);
    EXPECT_NEAR(cam.position.y, 6, 1e-5);
    EXPECT_NEAR(cam.position.z, 5, 1e-5);
}

TEST_F(CineCliTest, StartWithoutDataAndReplacement) {
    SendScript(ContentCineScript(0, {{10, 0, 0, {1u}}}));
    Recv({259});
    m_log.Clear();
    CineCalls().clear();
    // Starts a cinematic while one runs and no new script was sent. The old one is ended in full
    // before the new one begins, as the order of calls below shows.
    Recv({257, 1});
    EXPECT_TRUE(m_log.Has(u"Cinematic already running (map #"));
    EXPECT_TRUE(m_log.Has(u"Invalid cinematic script received"));
    const std::vector<std::string> calls = {"AvEndCinematic", "ui 7a", "AvBeginCinematic", "ui 76", "ui 7b"};
    EXPECT_EQ(CineCalls(), calls);
    const auto started = m_ui->Of(CINE_UI_STARTED);
    ASSERT_EQ(started.size(), 2u);
    // The first start had a script and reports 1, the second had none and reports 0.
    EXPECT_EQ(started[0].words[0], 1u);
    EXPECT_EQ(started[1].words[0], 0u);
    // 254 ends it at once; the next frame finishes it.
    Recv({254});
    EXPECT_EQ(Frame(0.1f).flags & CINE_CAMERA_FINISHED, CINE_CAMERA_FINISHED);
    EXPECT_FALSE(CinematicCliIsRunning());
}

TEST_F(CineCliTest, SkipIsSentOnlyWhileAScriptRuns) {
    CineCliSkip();
    EXPECT_TRUE(SentIds().empty());
    // Loaded but not started with 259, and without any statements: having a script is enough for
    // the skip to be sent.
    SendScript(ContentCineScript(0, {}));
    CineCliSkip();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{99});
}

TEST_F(CineCliTest, StopScriptRestoresWithoutBroadcast) {
    // Two cinematics start one after the other below. If the first did not put back 0.5 when it
    // was replaced, the second would save 1.0 and the last volume check would fail.
    SoundFadeType(0, 0.5f, 0);
    SendScript(ContentCineScript(0, {{10, 0, 0, {1u}}}));
    Recv({259});
    // A flag byte of 0 is the shortest valid script, enough to replace the running one.
    const uint8_t chunk = 0;
    Recv({260, 1, reinterpret_cast<MsgSlot>(&chunk)});
    EXPECT_FALSE(CinematicCliIsRunning()) << "a new script's first chunk ends the old";
    Recv({260, 0, reinterpret_cast<MsgSlot>(&chunk)});
    SendScript(ContentCineScript(0, {{10, 0, 0, {1u}}}));
    Recv({259});
    // Drops what the start and the replaced cinematic sent, so the check for an end message
    // concerns this stop alone.
    m_ui->Clear();
    CineCliStopScript();
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_TRUE(m_ui->Of(CINE_UI_ENDED).empty());
    EXPECT_FLOAT_EQ(SoundGetTypeFade(0), 0.5f);
    // The bytes gathered from chunks go too, or a later transfer would be joined to them.
    EXPECT_TRUE(CineCliContext()->m_scriptData.empty());
}

} // namespace
