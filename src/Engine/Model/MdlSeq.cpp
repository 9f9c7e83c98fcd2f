// Sequences and their play states: finding by id (with the fallback table),
// starting with crossfades, overlays, the advance with loops, holds and the
// loop-seam blend, and the per-bone deformer list.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/ModelExpandInternal.h"

namespace {

// Plays a model's sequences on one timeline per animation set. A ModelAnimState holds the current
// play state, a secondary one that serves as crossfade source, overlay or far side of a loop seam,
// and a list of per-bone deformers. AnimStateStart and AnimStateBlend set these up;
// AnimStateAdvance then moves them all through PlayStateAdvance, which reports the time crossed to
// the event procedure, and returns the secondary's weight. The event procedure and the fallback
// table are shared by all models.
AnimEventProc s_eventProc = ModelSequenceEvents;
std::unique_ptr<std::unordered_map<uint32_t, uint32_t>> s_fallback;

int32_t Start(const ModelSequence* s) {
    return int32_t(s->start);
}

int32_t End(const ModelSequence* s) {
    return int32_t(s->end);
}

// First index whose id is not below id (unsigned order).
uint32_t LowerBound(const ModelSkelRecord* skel, uint32_t id) {
    const ModelSequence* b = skel->m_sequences.begin();
    const ModelSequence* e = skel->m_sequences.end();
    return uint32_t(std::lower_bound(b, e, id, [](const ModelSequence& s, uint32_t v) { return s.id < v; }) - b);
}

// With several sequences of one id this gives the first. The index is checked first because an id
// above all others yields the count itself.
const ModelSequence* Exact(const ModelSkelRecord* skel, uint32_t id) {
    uint32_t i = LowerBound(skel, id);
    return i < skel->m_sequences.Count() && skel->m_sequences[i].id == id ? &skel->m_sequences[i] : nullptr;
}

// Ranges are half-open and an empty or backward one counts as nothing to report. Sound times count
// from the sequence's start, spawn times are on the set's timeline.
void Fire(void* owner, const ModelSequence* seq, int32_t soundFrom, int32_t soundTo, int32_t spawnFrom,
          int32_t spawnTo) {
    if (s_eventProc && (soundFrom < soundTo || spawnFrom < spawnTo))
        s_eventProc(owner, seq, soundFrom, soundTo, spawnFrom, spawnTo);
}

// A loop of no length gives 0 instead of a division by zero, which leaves the time at the loop
// point.
int64_t Mod(int64_t a, int64_t span) {
    return span > 0 ? a % span : 0;
}

}  // namespace

// ---- Finding ------------------------------------------------------------------------

const ModelSkelRecord* AnimSetOf(const ModelSkelRecord* skel, const ModelSequence* seq) {
    if (!seq->animSet)
        return skel;
    // animSet counts from 1, as 0 means the skeleton's own set: 1 is m_lineage[0]. The result is
    // null past the end of the lineage.
    uint32_t index = seq->animSet - 1;
    return index < skel->m_lineage.size() ? skel->m_lineage[index] : nullptr;
}

// The skeleton must have at least one sequence, since the last resort is the first one. A fallback
// is followed one step only, not through a chain.
const ModelSequence* SeqFind(const ModelSkelRecord* skel, uint32_t id) {
    if (const ModelSequence* s = Exact(skel, id))
        return s;
    uint32_t fallback = SeqFallbackOf(id);
    if (fallback != SEQ_NO_FALLBACK) {
        if (const ModelSequence* s = Exact(skel, fallback))
            return s;
    }
    return &skel->m_sequences[0];
}

void SeqFindRange(const ModelSkelRecord* skel, uint32_t id, uint32_t* first, uint32_t* count) {
    uint32_t i = LowerBound(skel, id), n = 0;
    while (i + n < skel->m_sequences.Count() && skel->m_sequences[i + n].id == id)
        ++n;
    *first = i;
    *count = n;
}

// ---- Starting -------------------------------------------------------------------------

void AnimStateInit(ModelAnimState* state, const ModelSkelRecord* skel) {
    *state = ModelAnimState{};
    if (skel && !skel->m_sequences.Empty()) {
        const ModelSequence* s = &skel->m_sequences[0];
        state->current         = {0, Start(s), s};
    }
}

// The weight climbs over rampIn, stays at 1 and falls over rampOut. With a blendTime of 1000,
// rampIn 100 and rampOut 200, it is 0.5 at 50, 1 at 500 and 0.5 again at 900. A ramp of 0 is not
// divided by while the elapsed time lies within the blend.
float BlendRampWeight(const ModelAnimState* st) {
    float e = float(st->blendElapsed), b = float(st->blendTime);
    float in = float(st->rampIn), out = float(st->rampOut);
    if (e < in)
        return 1 - (in - e) / in;
    if (e > b - out)
        return 1 - (e + out - b) / out;
    return 1;
}

bool AnimStateStart(ModelAnimState* st, const ModelSequence* seq, uint32_t flags) {
    // Asking again for the running sequence changes its flags but not its time; false tells the
    // caller that nothing was started.
    if ((flags & SEQ_PLAY_CONTINUE) && seq == st->current.sequence) {
        st->current.flags = flags;
        return false;
    }
    if (flags & SEQ_PLAY_NO_BLEND) {
        st->blendTime    = 0;
        st->blendRatio   = 0;
        st->blendElapsed = 0;
        st->overlay      = false;
    } else if (st->overlay) {
        // The sequence under the overlay changes: an overlay that no longer
        // dominates fades out from the old pose, a strong one runs on.
        float w = st->blendRatio * BlendRampWeight(st);
        if (w < 0.5f) {
            st->secondary  = st->current;
            st->blendRatio = 1 - w;
            st->blendTime  = int32_t(w * 0.2f * 100000);
            st->rampOut    = st->blendTime;
            st->rampIn     = 0;
        }
    } else {
        // w is how much the secondary still shows. From 0.5 up it stays the blend's source and
        // only the current sequence is swapped, as dropping it would make the pose jump; below
        // that the old current sequence becomes the source and fades from full weight to none.
        float w = st->blendElapsed < st->blendTime ? st->blendRatio * BlendRampWeight(st) : 0;
        if (w < 0.5f) {
            st->secondary    = st->current;
            st->blendTime    = ANIM_CROSSFADE_TICKS;
            st->rampIn       = 0;
            st->rampOut      = ANIM_CROSSFADE_TICKS;
            st->blendRatio   = 1;
            st->blendElapsed = 0;
        }
    }
    st->current = {flags, (flags & SEQ_PLAY_FROM_END) ? End(seq) : Start(seq), seq};
    return true;
}

bool AnimStateBlend(ModelAnimState* st, const ModelSequence* seq, int32_t offset, int32_t blendTime,
                    int32_t rampIn, int32_t rampOut, float ratio) {
    if (st->overlay)
        return false;
    // Summed in 64 bits so that a large offset cannot overflow before it is cut to the sequence's
    // end.
    int64_t at       = std::min<int64_t>(int64_t(Start(seq)) + offset, End(seq));
    st->secondary    = {0, int32_t(at), seq};
    st->blendTime    = blendTime;
    st->rampIn       = rampIn;
    st->rampOut      = rampOut;
    st->blendRatio   = ratio;
    st->blendElapsed = 0;
    st->overlay      = true;
    return true;
}

// ---- Advancing ------------------------------------------------------------------------

bool PlayStateAdvance(AnimPlayState* ps, int32_t d, void* owner) {
    const ModelSequence* seq   = ps->sequence;
    int32_t              start = Start(seq), end = End(seq);
    // A paused sequence keeps its time and fires nothing, yet counts as running if it has length,
    // so a paused deformer stays in its list.
    if (ps->flags & SEQ_PLAY_PAUSED)
        return start != end;
    int32_t old   = ps->time;
    int64_t moved = int64_t(old) + d;
    if (moved >= start && moved < end) {
        ps->time = int32_t(moved);
        Fire(owner, seq, old - start, ps->time - start, old, ps->time);
        return true;
    }
    if (start == end) {
        // Kept at its end: beyond it the set's timeline belongs to other sequences.
        ps->time = end;
        return false;
    }
    if (ps->flags & SEQ_PLAY_HOLD) {
        ps->time = end;
        // The step that reaches the end still returns true and fires the last events; the next one
        // returns false, which is when AnimStateAdvance drops a held deformer.
        if (old >= end)
            return false;
        Fire(owner, seq, old - start, end - start, old, end);
        return true;
    }
    // With start 1000, end 2000 and loopStart 200, the loop runs from 1200 over a span of 800.
    // Moving from 1900 by 250 gives 2150, which wraps to 1200 + 950 % 800 = 1350; events fire for
    // 1900 to 2000, then for 1200 to 1350.
    int64_t loop = int64_t(start) + seq->loopStart, span = end - loop;
    if (moved > end)
        ps->time = int32_t(loop + Mod(moved - loop, span));
    else if (moved < loop)
        ps->time = int32_t(end - Mod(end - moved, span));
    else
        ps->time = int32_t(moved);
    Fire(owner, seq, old - start, end - start, old, end);
    // Landing on the end exactly has not come round yet: the loop's events
    // fire when the time passes it.
    if (moved != end)
        Fire(owner, seq, int32_t(seq->loopStart), ps->time - start, int32_t(loop), ps->time);
    return true;
}

// moved is only ever set to true here, so the caller must clear it first.
float AnimStateAdvance(ModelAnimState* st, int32_t d, void* owner, bool* moved) {
    float w = 0;
    if (PlayStateAdvance(&st->current, d, owner))
        *moved = true;
    bool blending = false;
    if (st->overlay) {
        st->blendElapsed += d;
        if (st->blendElapsed > 0 && st->blendElapsed < st->blendTime) {
            w        = BlendRampWeight(st) * st->blendRatio;
            blending = true;
            if (PlayStateAdvance(&st->secondary, d, owner))
                *moved = true;
        } else {
            st->blendElapsed = 0;
            // A zero blendTime also keeps the crossfade branch below from running, so the seam
            // blend can take over in this same step.
            st->blendTime    = 0;
            st->overlay      = false;
        }
    }
    if (!blending && st->blendTime != 0) {
        st->blendElapsed += d;
        if (st->blendElapsed > 0 && st->blendElapsed < st->blendTime) {
            w = BlendRampWeight(st) * st->blendRatio;
            if (PlayStateAdvance(&st->secondary, d, owner))
                *moved = true;
        } else {
            st->blendTime    = 0;
            st->blendElapsed = 0;
        }
    } else if (!blending) {
        // Both sides of a loop's seam weigh half at the wrap, fading out 0.1 s away.
        const AnimPlayState& c   = st->current;
        const ModelSequence* seq = c.sequence;
        // The seam joins end to start, so a sequence that loops to a later point has none. The
        // length test keeps the two windows from overlapping.
        if (seq && !(c.flags & (SEQ_PLAY_NO_BLEND | SEQ_PLAY_HOLD)) && !seq->loopStart &&
            int64_t(End(seq)) - Start(seq) > 2 * ANIM_SEAM_TICKS) {
            int32_t sinceStart = c.time - Start(seq), untilEnd = End(seq) - c.time;
            if (sinceStart < ANIM_SEAM_TICKS) {
                st->secondary      = c;
                // The secondary is the same sequence parked at the opposite end. blendTime stays
                // 0, so AnimStateStart does not mistake the seam for a running blend.
                st->secondary.time = End(seq);
                st->blendRatio     = 0;
                // The weight is 0.5 right at the start, 0.25 half a window later and reaches 0 at
                // ANIM_SEAM_TICKS.
                w                  = 0.5f - float(sinceStart) / (2 * ANIM_SEAM_TICKS);
            } else if (untilEnd < ANIM_SEAM_TICKS) {
                st->secondary      = c;
                st->secondary.time = Start(seq);
                st->blendRatio     = 0;
                w                  = 0.5f - float(untilEnd) / (2 * ANIM_SEAM_TICKS);
            }
        }
    }
    auto& list    = st->deformers;
    size_t before = list.size();
    for (size_t i = 0; i < list.size();) {
        DeformerEntry& e  = list[i];
        AnimPlayState  ps = {e.flags, e.time, e.sequence};
        bool           on = PlayStateAdvance(&ps, d, owner);
        e.time            = ps.time;
        if (!on) {
            // The next entry slides into slot i, so the index stays put; e must not be used after
            // this.
            list.erase(list.begin() + long(i));
            continue;
        }
        *moved = true;
        ++i;
    }
    // A deformer that ended also changes the pose, even if nothing else moved.
    if (list.size() != before)
        *moved = true;
    return w;
}

AnimEventProc AnimSetEventProc(AnimEventProc proc) {
    AnimEventProc old = s_eventProc;
    s_eventProc       = proc;
    return old;
}

// ---- Deformers --------------------------------------------------------------------------

void DeformersSort(std::vector<DeformerEntry>* entries) {
    // The stable sort keeps deformers of the same bone in the order they were added.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const DeformerEntry& a, const DeformerEntry& b) { return a.bone < b.bone; });
}

AnimDeformerResult DeformersAdd(ModelAnimState* st, const ModelSkelRecord* skel, const ModelSequence* seq,
                                uint32_t variant, float weight, uint32_t flags) {
    if (!skel || skel->m_sequences.Empty() || !seq)
        return DEFORMERS_NONE;
    weight          = std::clamp(weight, 0.0f, 1.0f);
    bool restarted  = false;
    for (DeformerEntry& e : st->deformers) {
        // The variant is not compared: a sequence already playing keeps its bones and weight and
        // takes the new flags, with its time reset unless it is to continue.
        if (e.sequence != seq)
            continue;
        e.flags = flags;
        if (!(flags & SEQ_PLAY_CONTINUE))
            e.time = Start(seq);
        restarted = true;
    }
    if (restarted)
        return DEFORMERS_RESTARTED;
    const ModelSkelRecord* set = AnimSetOf(skel, seq);
    if (!set)
        set = skel;
    const ModelDeformer* b = set->m_deformers.begin();
    const ModelDeformer* e = set->m_deformers.end();
    // The search relies on the deformers being sorted by sequence id, then variant.
    const ModelDeformer* g = std::lower_bound(b, e, seq, [variant](const ModelDeformer& d, const ModelSequence* s) {
        return d.sequenceId != s->id ? d.sequenceId < s->id : d.variant < variant;
    });
    // Only the sequence id is checked, so a missing variant takes the next higher one: with
    // variants 0 and 2, asking for 1 gives 2, while asking for 3 finds no group.
    if (g == e || g->sequenceId != seq->id) {
        LogMsgW(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x:%d",
                ModelDisplayName(skel->m_name.c_str()).c_str(), seq->id, variant);
        return DEFORMERS_NO_GROUP;
    }
    for (uint32_t k = 0; k < g->count; ++k)
        st->deformers.push_back({flags, Start(seq), seq, g->bones[k] - 1, weight});
    DeformersSort(&st->deformers);
    return DEFORMERS_ADDED;
}

bool DeformersSetPosition(ModelAnimState* st, const ModelSequence* seq, float fraction) {
    fraction   = std::clamp(fraction, 0.0f, 1.0f);
    bool found = false;
    for (DeformerEntry& e : st->deformers) {
        if (e.sequence == seq) {
            // A fraction of 0.5 in a sequence from 1000 to 3000 gives 2000. The jump fires no
            // events.
            e.time = Start(seq) + int32_t(fraction * float(End(seq) - Start(seq)));
            found  = true;
        }
    }
    return found;
}

bool DeformersStop(ModelAnimState* st, const ModelSequence* seq) {
    auto& list = st->deformers;
    // The entries that stay keep their order, so the list needs no new sort.
    auto  kept = std::remove_if(list.begin(), list.end(), [seq](const DeformerEntry& e) { return e.sequence == seq; });
    bool  any  = kept != list.end();
    list.erase(kept, list.end());
    return any;
}

// ---- Fallbacks ---------------------------------------------------------------------------

void ModelSetSequenceFallbacks(uint32_t count, const ModelSequenceFallback* pairs) {
    ASSERTMSG(!s_fallback, "!s_fallback");
    auto table = std::make_unique<std::unordered_map<uint32_t, uint32_t>>(8);
    // emplace ignores an id it already has, so the first pair of a repeated id counts.
    for (uint32_t i = 0; i < count; ++i)
        table->emplace(pairs[i].id, pairs[i].fallback);
    s_fallback = std::move(table);
}

uint32_t SeqFallbackOf(uint32_t id) {
    if (!s_fallback)
        return SEQ_NO_FALLBACK;
    auto it = s_fallback->find(id);
    return it == s_fallback->end() ? SEQ_NO_FALLBACK : it->second;
}

void SeqFallbacksResetForTest() {
    s_fallback.reset();
}
