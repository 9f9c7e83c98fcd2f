// The score history from the server: words collected over several messages
// (191), then laid out as the whole history (193) or as one more time slice
// (194).
#include <cstring>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliScore.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

// The most words a whole history can use: more can only be a hostile stream.
constexpr uint64_t COLLECTED_WORDS_MAX = uint64_t(CHAR_SCORE_SLICE_LIMIT) * CHAR_SCORE_TYPES * CHAR_SCORE_COLUMNS;

void OnWords(const MsgFields& m) {
    uint32_t       count = 0;
    const uint8_t* bytes = m.Array(1, &count);
    TArray<uint32_t>& words = CharCliGetContext()->accumWordList;
    if (words.Count() + uint64_t(count) > COLLECTED_WORDS_MAX) {
        CharCliDrop(191, "more score words than any history holds");
        return;
    }
    if (!count)
        return;  // no words: New(0) may give no place to copy to
    std::memcpy(words.New(count), bytes, count * sizeof(uint32_t));
}

void OnLoad(const MsgFields& m) {
    TArray<uint32_t>& words = CharCliGetContext()->accumWordList;
    const bool loaded = CharCliScoreLoad(m.U(1), m.U(2), words.Count(), words.Ptr());
    words.Clear();
    if (!loaded) {
        CharCliDrop(193, "the collected words do not fit the history");
        return;
    }
    FrameBroadcastMsg(CHAR_UI_SCORES_LOADED, 0, 0);
}

void OnSlice(const MsgFields& m) {
    TArray<uint32_t>& words = CharCliGetContext()->accumWordList;
    const bool added = CharCliScoreAddSlice(m.U(1), m.U(2), words.Count(), words.Ptr());
    words.SetCount(0);
    if (!added) {
        CharCliDrop(194, "the slice does not fit the history");
        return;
    }
    const CharUiValue payload{CharCliScoreGetSliceCount()};
    FrameBroadcastMsg(CHAR_UI_SCORE_SLICE, reinterpret_cast<uintptr_t>(&payload), 0);
}

[[gnu::always_inline]] inline bool HandScore(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 191: OnWords(m); return true;
    case 193: OnLoad(m); return true;
    case 194: OnSlice(m); return true;
    default: return false;
    }
}

} // namespace

bool CharMsgHandScore(uint32_t msgId, const MsgFields& m) {
    return HandScore(msgId, m);
}

const CharMsgHandler* CharMsgScoreById() {
    return CharMsgByIdTable<HandScore>(std::make_index_sequence<CHAR_MSG_IDS>());
}
