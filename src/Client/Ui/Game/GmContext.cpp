/*
 * Holds the single GmContext record behind s_context and drives the lifetime of five module
 * contexts beside it. GmContextCreate must run before GmContextGet or GmContextReset, which both
 * assert that the record exists. Creating and resetting go through ResetRecord, so a fresh record
 * and a reset one start from the same defaults.
 */
#include "Client/Ui/Game/GmContext.h"

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Game/AutoTourn/AutoTournContext.h"
#include "Client/Ui/Game/GmHelpGuide.h"
#include "Client/Ui/Game/GmPerson.h"
#include "Client/Ui/Game/Guild/GuildContext.h"
#include "Client/Ui/Game/Observe/ObContext.h"

namespace {

GmContext* s_context;

// Leaves one element, the terminator, so the array's pointer can be read as an empty string and
// its count is 1, not 0.
void SetEmptyText(TArray<char16_t>* text) {
    text->SetCount(0);
    text->Add(u'\0');
}

void ResetRecord(GmContext* c) {
    for (int32_t& v : c->deckBuilderValue)
        v = 0;
    for (uint32_t& hero : c->heroCommanderSlot)
        hero = 0;
    c->heroCommanders.SetCount(0);
    c->worldMapZoom = 1.0f;
    c->battleType   = GM_BATTLE_TYPE_DEFAULT;
    SetEmptyText(&c->partyNameCategory15);
    SetEmptyText(&c->partyNameCategory4);
    c->partySearchTab = 0;
}

}  // namespace

void GmContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    auto* c = new GmContext{};
    c->heroCommanders.Reserve(GM_HERO_COMMANDER_SLOTS);
    ResetRecord(c);
    // Published before the module contexts are created, so GmContextGet already works while they
    // start up.
    s_context = c;
    AutoTournContextCreate();
    GuildContextCreate();
    HelpGuideCreate();
    ObContextCreate();
    PersonCreate();
}

void GmContextReset() {
    AutoTournContextClear();
    GuildContextClear();
    HelpGuideClear();
    ObContextClear();
    PersonClear();
    ASSERTMSG(s_context, "s_context");
    ResetRecord(s_context);
}

void GmContextDestroy() {
    AutoTournContextDestroy();
    GuildContextDestroy();
    HelpGuideDestroy();
    ObContextDestroy();
    PersonDestroy();
    delete s_context;
    s_context = nullptr;
}

GmContext* GmContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

bool GmContextExists() {
    return s_context != nullptr;
}
