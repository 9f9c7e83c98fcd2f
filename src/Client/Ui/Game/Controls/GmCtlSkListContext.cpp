// SkillListContext: which skill-list groups each list user (the controlled
// character and each hero) keeps open, for as long as the program runs, and
// the attributes in which each user has points, so that attribute groups
// open by themselves when the first point goes in.
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliAttrib.h"
#include "Client/Char/Cli/ChCliHero.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"

namespace {

// Slot 0 plus one for each hero index from 0 to 37, since hero h takes slot h + 1.
constexpr uint32_t SKILL_LIST_USERS = 39;
// One past the last slot, so it must be tested for before it is used to index the users.
constexpr uint32_t CTX_NO_USER      = SKILL_LIST_USERS;
constexpr uint32_t CTX_PREF_NONE    = GM_CTL_SKILL_LIST_PREF_TYPES;

struct CtxKey {
    uint32_t prefType, sortMethod, groupCode;
    // Hashes the raw bytes, which works because three uint32_t leave no padding; a field that
    // brought padding in could make equal keys hash differently.
    uint32_t GetHash() const { return HashComputeBytes(this, sizeof(*this)); }
};

struct CtxEntry {
    THashLink link;
    CtxKey    key;
    // Exactly 0 or 1: CtxSetFlag compares it as a number to tell whether anything changed.
    uint32_t  expanded;
    bool      operator==(const CtxKey& k) const {
        return key.prefType == k.prefType && key.sortMethod == k.sortMethod && key.groupCode == k.groupCode;
    }
};

struct CtxUser {
    THash<CtxEntry, CtxKey> entries{offsetof(CtxEntry, link), 1u << 12, 8};
    std::vector<uint32_t>   attributeBits;  // no trailing zero word

    ~CtxUser() { Clear(); }
    void Clear() {
        // The link lies inside the entry, so each entry leaves the table before it is deleted.
        while (CtxEntry* e = entries.Head()) {
            entries.HashRemove(e);
            delete e;
        }
        attributeBits.clear();
    }
    // Attribute 37 is bit 5 of word 1; a vector too short to hold that word means no points.
    bool HasAttribute(uint32_t a) const {
        const uint32_t w = a / 32;
        return w < attributeBits.size() && (attributeBits[w] >> (a % 32) & 1);
    }
    void SetAttribute(uint32_t a, bool has) {
        const uint32_t w = a / 32;
        if (has) {
            if (attributeBits.size() <= w)
                attributeBits.resize(w + 1, 0);
            attributeBits[w] |= 1u << (a % 32);
        } else if (w < attributeBits.size()) {
            attributeBits[w] &= ~(1u << (a % 32));
            // Keeps the last word nonzero: with only attribute 37 set, clearing it empties word 1,
            // then drops word 0 as well if that is zero.
            while (!attributeBits.empty() && !attributeBits.back())
                attributeBits.pop_back();
        }
    }
};

// Built by its static initialiser, freed at exit with every user's table.
struct SkillListContext {
    CtxUser users[SKILL_LIST_USERS];
};
SkillListContext s_skillListContext;

// The user of an agent: 0 for the controlled character, h + 1 for hero h;
// CTX_NO_USER for anyone else (a list of another player's skills), whose
// groups take the defaults and leave nothing behind.
uint32_t CtxUserOf(AgentId agent) {
    // The zero test keeps a null agent from matching when no character is controlled.
    if (agent && agent == CharCliAgentGetControlled())
        return 0;
    if (const CharCliHero* hero = CharCliHeroFind(agent); hero && hero->hero + 1 < SKILL_LIST_USERS)
        return hero->hero + 1;
    return CTX_NO_USER;
}

// Only groups 0 to 50 of pref type 1 under sort method 0 start closed: {1, 0, 12} is closed, {1,
// 0, 51} and {0, 0, 12} are open.
bool CtxDefault(const CtxKey& key) {
    return !(key.prefType == 1 && key.sortMethod == 0 && key.groupCode <= 50);
}

void CtxCheckKey(const CtxKey& key) {
    ASSERT(key.prefType < GM_CTL_SKILL_LIST_PREF_TYPES);
    ASSERTMSG(key.sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
}

// A new entry starts with the default that lists were already given for the missing key, so a
// later CtxSetFlag broadcasts only a real change.
CtxEntry* CtxEnsure(CtxUser& user, const CtxKey& key) {
    if (CtxEntry* e = user.entries.HashFind(key))
        return e;
    auto* e     = new CtxEntry;
    e->key      = key;
    e->expanded = CtxDefault(key) ? 1 : 0;
    user.entries.HashAdd(e, key);
    return e;
}

void CtxSetFlag(AgentId agent, CtxEntry* e, uint32_t expanded) {
    if (e->expanded == expanded)
        return;
    // Stored before the broadcast, so a receiver that asks the context again reads the new state.
    // The message is a local, so its pointer is good only during the call.
    e->expanded = expanded;
    GmCtlSkListExpandedMsg msg{agent, e->key.prefType, e->key.sortMethod, e->key.groupCode, expanded};
    FrameBroadcastMsg(GM_UI_SKILL_LIST_EXPANDED, reinterpret_cast<uintptr_t>(&msg), 0);
}

void CtxNote(AgentId agent, uint32_t u, uint32_t attribute) {
    ASSERT(attribute < CHAR_ATTRIBS);
    CtxUser&                  user  = s_skillListContext.users[u];
    const CharCliAttribEntry* entry = CharCliAttribGet(agent, attribute);
    const bool                has   = entry && entry->baseValue != 0;
    // Only a change between no points and some points goes further: a rise from 3 to 4 leaves a
    // group that was closed by hand closed.
    if (user.HasAttribute(attribute) == has)
        return;
    user.SetAttribute(attribute, has);
    const CtxKey key{1, 0, attribute};
    if (!has && !user.entries.HashFind(key))
        return;
    CtxSetFlag(agent, CtxEnsure(user, key), has ? 1 : 0);
}

void CtxNoteAll(AgentId agent) {
    const uint32_t u = CtxUserOf(agent);
    if (u == CTX_NO_USER)
        return;
    // The test comes before the decrement, so the unsigned counter runs from CHAR_ATTRIBS - 1 down
    // to 0 and stops there.
    for (uint32_t a = CHAR_ATTRIBS; a-- > 0;)
        CtxNote(agent, u, a);
}

}  // namespace

bool SkillListContextIsExpanded(AgentId agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode) {
    // Has to come before the key check, which asserts on CTX_PREF_NONE.
    if (!agent || prefType == CTX_PREF_NONE)
        return true;
    const CtxKey key{prefType, sortMethod, groupCode};
    CtxCheckKey(key);
    const uint32_t u = CtxUserOf(agent);
    if (u == CTX_NO_USER)
        return CtxDefault(key);
    // A lookup only: asking never makes an entry, so untouched groups go on following CtxDefault.
    const CtxEntry* e = s_skillListContext.users[u].entries.HashFind(key);
    return e ? e->expanded != 0 : CtxDefault(key);
}

void SkillListContextToggle(AgentId agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode) {
    const CtxKey key{prefType, sortMethod, groupCode};
    CtxCheckKey(key);
    const uint32_t u = CtxUserOf(agent);
    if (u == CTX_NO_USER)
        return;
    // The first toggle of attribute group 12 makes its entry closed, then flips it to open; lists
    // follow through the broadcast, not through a return value.
    CtxEntry* e = CtxEnsure(s_skillListContext.users[u], key);
    CtxSetFlag(agent, e, e->expanded ? 0 : 1);
}

// Lets a list ask first whether a toggle would be kept; where it would not, the list has to open
// or close the group itself.
bool SkillListContextKeeps(AgentId agent, uint32_t prefType) {
    return agent && prefType < GM_CTL_SKILL_LIST_PREF_TYPES && CtxUserOf(agent) != CTX_NO_USER;
}

void SkillListContextNoteAttribute(AgentId agent, uint32_t attribute) {
    const uint32_t u = CtxUserOf(agent);
    // Hero index 38 has no user of its own.
    if (u == CTX_NO_USER)
        return;
    CtxNote(agent, u, attribute);
}

void SkillListContextRefreshAll() {
    CtxNoteAll(CharCliAgentGetControlled());
    // The enumeration's cursor, carried from one call to the next, so it is set to zero only here.
    uint32_t index = 0;
    while (const CharCliHero* hero = CharCliHeroEnum(&index))
        CtxNoteAll(hero->agent);
}

void SkillListContextOnAgentChanged(const uintptr_t* record) {
    const auto* info = reinterpret_cast<const uintptr_t*>(record[1]);
    // Agents of other players are passed over; info holds the agent first and its player second.
    if (info[1] == MissionCliGetPlayerId())
        CtxNoteAll(AgentId(info[0]));
}

// Nothing is broadcast, so lists on screen keep their look until told otherwise. The attribute
// bits go too, so the next note of an attribute with points counts as its first and opens the
// group again.
void SkillListContextClear() {
    for (CtxUser& user : s_skillListContext.users)
        user.Clear();
}

bool SkillListContextHasAttribute(AgentId agent, uint32_t attribute) {
    const uint32_t u = CtxUserOf(agent);
    return u != CTX_NO_USER && s_skillListContext.users[u].HasAttribute(attribute);
}
