/*
 * Weighs hostile characters against the party into one threat number and turns it, together with
 * the alert and the time since the last combat hit, into a combat flag that picks the music event.
 * AvMusicUpdate drives this: it samples the threat, moves the flag, sends the event and the
 * parameters, and finally ages the dance records. Everything works on the one s_mus, so
 * AvMusicInit has to run before the first update, while AvMusicCombatHit and the dance calls leave
 * data there for later updates.
 */
#include "Client/AgentView/AvMusic.h"

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMap.h"
#include "Client/Const/ConstStreak.h"
#include "Engine/Sound/Sound.h"

namespace {

constexpr float    MUS_SAMPLE_SECONDS   = 1.0f;
constexpr float    MUS_COMBAT_SECONDS   = 30.0f;
constexpr float    MUS_CALM_SECONDS     = 5.0f;
// Entering combat takes more threat than staying in it, so AvMusicUpdate does not flip the flag
// back and forth while the threat wavers between these two values.
constexpr float    MUS_ENTER_THREAT     = 0.5f;
constexpr float    MUS_LEAVE_THREAT     = 0.1f;
constexpr float    MUS_NOTIFY_THREAT    = 0.2f;
constexpr float    MUS_DANGER_THREAT    = 1.5f;
constexpr float    MUS_HOSTILE_RANGE    = 2400.0f;
constexpr float    MUS_HOSTILE_NEAR     = 1200.0f;
constexpr float    MUS_DANCE_RANGE      = 1800.0f;
constexpr uint32_t MUS_BOSS_FLAG        = 0x800;
constexpr uint32_t MUS_BOSS_FACTOR      = 4;
constexpr uint32_t MUS_FAR_DIVISOR      = 3;
constexpr int32_t  MUS_EVENT_EXPLORE    = 0;
constexpr int32_t  MUS_EVENT_COMBAT     = 2;
constexpr uint32_t MUS_THEME_LAST       = 22;

struct MusDance {
    AgentId  agent;
    uint32_t category;
    float    expiry;
};

struct MusState {
    float              sampleTimer = 0;
    float              threat      = 0;
    // Starts at the full window, so no fight counts as recent until AvMusicCombatHit sets it to 0.
    float              combatTime  = MUS_COMBAT_SECONDS;
    bool               inCombat    = false;
    bool               bossNear    = false;
    float              eventClock  = 0;
    // Per category, oldest first; at most AV_MUSIC_DANCES records in all.
    TArray<MusDance>   dances[AV_MUSIC_DANCE_KINDS];
    // This and the counts of all the lists add up to AV_MUSIC_DANCES, so an add or a remove must
    // change both sides.
    uint32_t           free = AV_MUSIC_DANCES;
    TArray<AvMusicChar> scratch;
    AvMusicCharsProc   chars = nullptr;
};

MusState s_mus;

void MusViewChars(uint32_t mask, TArray<AvMusicChar>* out) {
    TArray<AgentId> ids;
    AvFindAgents(mask, &ids);
    for (AgentId id : ids) {
        // The masks also match item and gadget views (their own bits share
        // the mask): only characters weigh in.
        const CAvChar* v = AvCharFind(id);
        if (!v)
            continue;
        out->Add({v->m_data ? v->m_data->level : 0u, v->m_charFlags, AvDistanceToCamera(v->m_position)});
    }
}

void MusChars(uint32_t mask, TArray<AvMusicChar>* out) {
    out->SetCount(0);
    (s_mus.chars ? s_mus.chars : MusViewChars)(mask, out);
}

// Sums the levels on both sides and stores hostile / party. With a party of two at level 20 (40)
// and one flagged hostile of level 20 at 1500 units, the hostile side is 20 * 4 = 80, then 80 / 3
// = 26, and the threat is 0.65.
void MusSampleThreat() {
    uint32_t strength = 0;
    MusChars(AV_MUSIC_MASK_PARTY, &s_mus.scratch);
    for (const AvMusicChar& c : s_mus.scratch)
        if (c.charFlags & CHAR_VIEW_PARTY)
            strength += c.level;
    // Keeps the divisor above 0 when no party member was found.
    if (strength < 2)
        strength = 1;
    uint32_t hostile = 0;
    MusChars(AV_MUSIC_MASK_HOSTILE, &s_mus.scratch);
    for (const AvMusicChar& c : s_mus.scratch) {
        // Written as a negation so that a distance that is not a number is skipped too.
        if (!(c.distance < MUS_HOSTILE_RANGE))
            continue;
        uint32_t level = c.level;
        if (c.charFlags & MUS_BOSS_FLAG) {
            level *= MUS_BOSS_FACTOR;
            s_mus.bossNear = true;
        }
        // Integer division after the boss factor: a far hostile of level 1 or 2 without the flag
        // adds nothing.
        if (c.distance > MUS_HOSTILE_NEAR)
            level /= MUS_FAR_DIVISOR;
        hostile += level;
    }
    s_mus.scratch.SetCount(0);
    s_mus.threat = float(hostile) / float(strength);
}

// Shifts the later records down instead of swapping in the last one, because the expiry loop and
// the eviction both rely on the oldest being at index 0.
void MusRemoveAt(uint32_t category, uint32_t index) {
    TArray<MusDance>& list = s_mus.dances[category];
    for (uint32_t i = index; i + 1 < list.Count(); ++i)
        list[i] = list[i + 1];
    list.SetCount(list.Count() - 1);
    ++s_mus.free;
}

void MusRemoveAllDances() {
    for (TArray<MusDance>& list : s_mus.dances) {
        s_mus.free += list.Count();
        list.SetCount(0);
    }
}

void MusNotify(uintptr_t) {
    if (s_mus.inCombat && SoundGetEventId() == MUS_EVENT_COMBAT && s_mus.threat <= MUS_NOTIFY_THREAT) {
        s_mus.inCombat = false;
        SoundSetMusicState(MUS_EVENT_EXPLORE, 0);
    }
}

// The result is an index into s_mus.dances, so it must stay below AV_MUSIC_DANCE_KINDS; -1 means
// the sequence is not recorded.
int32_t MusDanceCategory(uint32_t sequenceId) {
    switch (sequenceId) {
    case 0x363540B9: return 0;
    case 0x303BDCAA: return 1;
    case 0x31939CBB:
    case 0x43394F1D: return 2;
    case 0x36B83630: return 3;
    case 0x31D95054: return 4;
    case 0xBD7C136B: return 5;
    case 0x9D210D0E: return 6;
    default: return -1;
    }
}

bool MusDanceMusic() {
    const int32_t e = SoundGetEventId();
    return e == 1 || e == 3;
}

}  // namespace

void AvMusicInit() {
    // Clearing comes first: it removes an earlier registration under the same key, and it adds the
    // dropped records to the free count, which is then set to its full value below.
    AvMusicClear();
    s_mus.sampleTimer = 0;
    s_mus.threat      = 0;
    s_mus.combatTime  = MUS_COMBAT_SECONDS;
    s_mus.inCombat    = false;
    s_mus.bossNear    = false;
    s_mus.eventClock  = 0;
    s_mus.free        = AV_MUSIC_DANCES;
    SoundRegisterNotify(MusNotify, AV_MUSIC_NOTIFY_KEY, 0);
}

void AvMusicClear() {
    SoundUnregisterNotify(AV_MUSIC_NOTIFY_KEY);
    s_mus.scratch.Clear();
    MusRemoveAllDances();
}

void AvMusicUpdate(float seconds) {
    s_mus.sampleTimer += seconds;
    // The timer keeps running on a map of kind 0, so the first update on another kind samples at
    // once if over a second has gathered.
    if (AvMapGetKind() == 0) {
        s_mus.threat = 0;
    } else if (s_mus.sampleTimer > MUS_SAMPLE_SECONDS) {
        s_mus.sampleTimer = 0;
        MusSampleThreat();
    }
    s_mus.combatTime += seconds;
    // Combat starts when the alert is on, a hit came within 30 seconds and the threat is at least
    // 0.5. It ends when the alert is off and 30 seconds have passed, or sooner when the threat is
    // down to 0.1 and the last hit is 5 seconds old.
    if (!s_mus.inCombat) {
        if (AvAlertActive() && s_mus.combatTime < MUS_COMBAT_SECONDS && s_mus.threat >= MUS_ENTER_THREAT)
            s_mus.inCombat = true;
    } else if ((!AvAlertActive() && s_mus.combatTime >= MUS_COMBAT_SECONDS) ||
               (s_mus.threat <= MUS_LEAVE_THREAT && s_mus.combatTime >= MUS_CALM_SECONDS)) {
        s_mus.inCombat = false;
    }
    // Only events 0 and 2 are switched, so a theme or dance event plays on while the combat flag
    // keeps following the fight underneath.
    const int32_t event = SoundGetEventId();
    if (s_mus.inCombat && event == MUS_EVENT_EXPLORE) {
        SoundSetParam(AV_MUSIC_PARAM_BOSS, 0);
        SoundSetParam(AV_MUSIC_PARAM_DANGER, 0);
        SoundSetMusicState(MUS_EVENT_COMBAT, 0);
    } else if (!s_mus.inCombat && event == MUS_EVENT_COMBAT) {
        SoundSetParam(AV_MUSIC_PARAM_BOSS, s_mus.bossNear ? 1 : 0);
        SoundSetParam(AV_MUSIC_PARAM_DANGER, s_mus.threat > MUS_DANGER_THREAT ? 1 : 0);
        SoundSetMusicState(MUS_EVENT_EXPLORE, 0);
    }
    SoundSetParam(AV_MUSIC_PARAM_COMBAT, s_mus.inCombat ? 1 : 0);

    if (!MusDanceMusic()) {
        MusRemoveAllDances();
        return;
    }
    // This clock stands still while no dance event plays. Each record gets the same lifetime, so
    // the expiry times in a list rise and checking its head is enough.
    s_mus.eventClock += seconds;
    for (uint32_t k = 0; k < AV_MUSIC_DANCE_KINDS; ++k)
        while (s_mus.dances[k].Count() && s_mus.dances[k][0].expiry <= s_mus.eventClock)
            MusRemoveAt(k, 0);
}

void AvMusicCombatHit() {
    s_mus.combatTime = 0;
}

void AvMusicSetTheme(uint32_t theme) {
    if (theme > MUS_THEME_LAST)
        return;
    // The music table may hold fewer rows than there are themes: reading
    // past it would send a word of another table as the music state.
    if (theme >= ConstStreakGetMusicCount()) {
        LogMsg(LOG_ERROR, "AgentView: music theme %u has no row in the music table (%u rows); ignored", theme,
               ConstStreakGetMusicCount());
        return;
    }
    uint32_t kind = 0, id = 0;
    ConstStreakGetMusic(theme, &kind, &id);
    SoundSetMusicState(int32_t(kind), int32_t(id));
}

void AvMusicAddDance(AgentId agent, const Vec3& position, uint32_t sequenceId) {
    if (!MusDanceMusic())
        return;
    const int32_t category = MusDanceCategory(sequenceId);
    if (category < 0 || AvDistanceToCamera(position) > MUS_DANCE_RANGE)
        return;
    // Evicting the oldest keeps each list within the fixed array that AvMusicDanceAgents fills.
    if (s_mus.dances[category].Count() >= AV_MUSIC_DANCES_PER_KIND)
        MusRemoveAt(uint32_t(category), 0);
    // An agent has one record over all categories, which is why AvMusicRemoveDance may stop at its
    // first match.
    AvMusicRemoveDance(agent);
    if (!s_mus.free)
        return;
    --s_mus.free;
    s_mus.dances[category].Add({agent, uint32_t(category), s_mus.eventClock + AV_MUSIC_DANCE_SECONDS});
}

void AvMusicRemoveDance(AgentId agent) {
    for (uint32_t k = 0; k < AV_MUSIC_DANCE_KINDS; ++k)
        for (uint32_t i = 0; i < s_mus.dances[k].Count(); ++i)
            if (s_mus.dances[k][i].agent == agent) {
                MusRemoveAt(k, i);
                return;
            }
}

void AvMusicSetCharsForTest(AvMusicCharsProc proc) {
    s_mus.chars = proc;
}

float AvMusicGetThreat() {
    return s_mus.threat;
}

bool AvMusicInCombat() {
    return s_mus.inCombat;
}

// The category must be below AV_MUSIC_DANCE_KINDS; entries of the array past the returned count
// are left untouched.
uint32_t AvMusicDanceAgents(uint32_t category, AgentId agents[AV_MUSIC_DANCES_PER_KIND]) {
    const TArray<MusDance>& list = s_mus.dances[category];
    for (uint32_t i = 0; i < list.Count(); ++i)
        agents[i] = list[i].agent;
    return list.Count();
}
