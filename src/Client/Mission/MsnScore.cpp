// The mission's score entries: texts and values the server sets by index,
// some of them with a timer the client runs between messages.
#include "Base/Rtl/Time.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t SCORE_TEXT_CHARS = 122;

// An index past the end and a slot whose entry was removed both give null, so callers need one
// test for either case.
MissionScore* ScoreAt(uint32_t index) {
    auto& scores = MissionCliContext()->scores;
    return index < scores.size() ? scores[index].get() : nullptr;
}

void SetScore(const MsgFields& m) {
    auto&    scores = MissionCliContext()->scores;
    uint32_t index  = m.U(1);
    // Indices may arrive in any order. Index 5 into an empty list makes six slots, with 0 to 4
    // null until their own messages come.
    if (scores.size() <= index)
        scores.resize(index + 1);
    auto     score = std::make_unique<MissionScore>();
    // One buffer serves both texts, so the first must be stored in m_text before the second read
    // overwrites it.
    char16_t text[SCORE_TEXT_CHARS];
    score->m_flags = m.U(2);
    score->m_limit = m.U(3);
    m.Text(4, text, SCORE_TEXT_CHARS);
    score->m_text  = text;
    score->m_value = m.U(5);
    m.Text(6, text, SCORE_TEXT_CHARS);
    score->m_text2  = text;
    score->m_value2 = m.U(7);
    score->m_value3 = m.U(8);
    score->m_value4 = m.U(9);
    // A timed entry starts running on arrival. While it runs, m_time is a start time; while it is
    // stopped, m_time is the elapsed time.
    if (score->m_flags & MISSION_SCORE_TIMED) {
        score->m_flags |= MISSION_SCORE_RUNNING;
        score->m_time = TimeGetMs();
    }
    // Moving the unique_ptr leaves the object where it is on the heap, so this reference stays
    // valid after the next line.
    const MissionScore& s         = *score;
    scores[index]                 = std::move(score);
    // The array lives on this stack frame and its text pointers lead into the stored entry, so a
    // receiver must not keep its address.
    const uintptr_t     record[8] = {s.m_flags,
                                     s.m_limit,
                                     reinterpret_cast<uintptr_t>(s.m_text.c_str()),
                                     s.m_value,
                                     reinterpret_cast<uintptr_t>(s.m_text2.c_str()),
                                     s.m_value2,
                                     s.m_value3,
                                     s.m_value4};
    MissionCliBroadcast(MISSION_UI_SCORE, {index, reinterpret_cast<uintptr_t>(record)});
}

} // namespace

uint32_t MissionCliGetScoreTime(uint32_t index) {
    const MissionScore* score = ScoreAt(index);
    if (!score || !(score->m_flags & MISSION_SCORE_TIMED))
        return 0;
    return MissionCliTimerRead(score->m_limit, score->m_flags & MISSION_SCORE_RUNNING, score->m_time);
}

bool MissionCliScoreHandle(uint32_t msgId, const MsgFields& m) {
    constexpr uint32_t both = MISSION_SCORE_TIMED | MISSION_SCORE_RUNNING;
    switch (msgId) {
    case 422:
        SetScore(m);
        return true;
    case 423:
        // The slot is emptied, not erased, because erasing would shift the indices the server uses
        // for later entries.
        if (ScoreAt(m.U(1)))
            MissionCliContext()->scores[m.U(1)].reset();
        MissionCliBroadcast(MISSION_UI_SCORE_REMOVED, {m.U(1)});
        return true;
    case 424:
        // Turns elapsed time back into a start time: stopped at 3000 and resumed at 10000 gives
        // 7000. Only a stopped timer qualifies, since a repeated message would convert the start
        // time again.
        if (MissionScore* score = ScoreAt(m.U(1)); score && (score->m_flags & both) == MISSION_SCORE_TIMED) {
            score->m_time = TimeGetMs() - score->m_time;
            score->m_flags |= MISSION_SCORE_RUNNING;
        }
        return true;
    case 425:
        if (MissionScore* score = ScoreAt(m.U(1)); score && (score->m_flags & both) == both) {
            // The server's elapsed value replaces the client's own count, so any drift ends here.
            score->m_time = m.U(2);
            score->m_flags &= ~MISSION_SCORE_RUNNING;
        }
        return true;
    default:
        return false;
    }
}
