// The mission's progress bars: created, changed and removed by the server,
// filled locally at their rates between its messages.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Client/Mission/Cli/MsCliInt.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Keeps up to MISSION_PROGRESS_BARS bars, owned by the context's id-indexed bars array, with
// barList holding raw pointers to the same objects for the walk on each tick. Both must change
// together: 416 adds to each, 417 removes from each. Messages 418 and 419 overwrite a bar's values
// or its captions and broadcast the change, while the tick moves fills without a broadcast, so a
// reader has to poll MissionCliProgressGet for them.
constexpr uint32_t CAPTION_CHARS = 122;

// A rate or fill that is not a number would survive the clamp and reach the
// bar's drawing.
float FiniteOf(uint32_t bits) {
    float f = std::bit_cast<float>(bits);
    return std::isfinite(f) ? f : 0.0f;
}

void TakeCaptions(MissionProgressBar* bar, const MsgFields& m, uint32_t first) {
    char16_t text[CAPTION_CHARS];
    m.Text(first, text, CAPTION_CHARS);
    bar->m_text = text;
    m.Text(first + 1, text, CAPTION_CHARS);
    bar->m_text2 = text;
}

// kind, rate, fill, word 1, word 2 from field `first` on.
void TakeValues(MissionProgressBar* bar, const MsgFields& m, uint32_t first) {
    // The low byte is signed: 0xFF becomes -1.
    bar->m_kind  = int32_t(int8_t(m.U(first)));
    bar->m_rate  = FiniteOf(m.U(first + 1));
    bar->m_fill  = std::clamp(FiniteOf(m.U(first + 2)), 0.0f, 1.0f);
    bar->m_word1 = m.U(first + 3);
    bar->m_word2 = m.U(first + 4);
}

// An id out of range and an empty slot are treated alike: the message is dropped and null
// returned, so callers only have to skip their work.
MissionProgressBar* BarOr(uint32_t msgId, uint32_t id) {
    MissionProgressBar* bar = id < MISSION_PROGRESS_BARS ? MissionCliContext()->bars[id].get() : nullptr;
    if (!bar)
        MissionCliDrop(msgId, "progress bar %u does not exist", id);
    return bar;
}

} // namespace

// The caption pointers in out refer to the bar's own strings, so they hold until a caption change
// or the bar's removal. An empty caption is given as null.
bool MissionCliProgressGet(uint32_t id, MissionProgressInfo* out) {
    const MissionProgressBar* bar = id < MISSION_PROGRESS_BARS ? MissionCliContext()->bars[id].get() : nullptr;
    if (!bar) {
        *out = {};
        return false;
    }
    *out = {bar->m_id,
            bar->m_text.empty() ? nullptr : bar->m_text.c_str(),
            bar->m_text2.empty() ? nullptr : bar->m_text2.c_str(),
            bar->m_kind,
            bar->m_rate,
            bar->m_fill,
            bar->m_word1,
            bar->m_word2};
    return true;
}

void MissionCliProgressTick(float elapsed) {
    if (!std::isfinite(elapsed))
        return;
    for (MissionProgressBar* bar : MissionCliContext()->barList) {
        float fill = bar->m_fill + elapsed * bar->m_rate;
        // A rate of 0.25 with 2 elapsed takes a fill of 0.75 to 1.25, clamped to 1. A product that
        // overflows to an infinity ends at the bound of its sign.
        bar->m_fill = std::isfinite(fill) ? std::clamp(fill, 0.0f, 1.0f) : (fill > 0 ? 1.0f : 0.0f);
    }
}

bool MissionCliProgressHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    switch (msgId) {
    case 416: {
        uint32_t id = m.U(1);
        if (id >= MISSION_PROGRESS_BARS) {
            MissionCliDrop(msgId, "progress bar id %u out of range", id);
            return true;
        }
        if (context->bars[id]) {
            MissionCliDrop(msgId, "progress bar %u already exists", id);
            return true;
        }
        auto bar  = std::make_unique<MissionProgressBar>();
        bar->m_id = id;
        TakeCaptions(bar.get(), m, 2);
        TakeValues(bar.get(), m, 4);
        context->barList.push_back(bar.get());
        context->bars[id] = std::move(bar);
        MissionCliBroadcast(MISSION_UI_BAR_ADDED, {id});
        return true;
    }
    case 417: {
        uint32_t id = m.U(1);
        if (!BarOr(msgId, id))
            return true;
        // Sent before the erase, so a listener that runs during the broadcast can still read the
        // bar.
        MissionCliBroadcast(MISSION_UI_BAR_REMOVED, {id});
        // The pointer has to leave barList before the reset, while get() still gives the value to
        // search for.
        std::erase(context->barList, context->bars[id].get());
        context->bars[id].reset();
        return true;
    }
    case 418:
        if (MissionProgressBar* bar = BarOr(msgId, m.U(1))) {
            TakeValues(bar, m, 2);
            MissionCliBroadcast(MISSION_UI_BAR_CHANGED, {bar->m_id});
        }
        return true;
    case 419:
        if (MissionProgressBar* bar = BarOr(msgId, m.U(1))) {
            TakeCaptions(bar, m, 2);
            MissionCliBroadcast(MISSION_UI_BAR_CHANGED, {bar->m_id});
        }
        return true;
    default:
        return false;
    }
}

void MissionCliDisplaysClear(MissionClientContext* context) {
    context->m_clock.reset();
    context->scores.clear();
    context->barList.clear();
    for (auto& bar : context->bars)
        bar.reset();
}
