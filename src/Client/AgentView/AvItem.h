// CAvItem: an item lying on the ground. It stays hidden while its dropper is
// expected to spawn it (a gadget opening, a creature's death shown), appears
// with the spawn effect or at once with its sparkle, freezes while a
// character picks it up and goes when the picker's animation is done.
// Items reserved for another player show their name in grey and are no
// target for masks that ask for the player's own. Interactive thread only.
//
// Names other pieces use: AvItemRefresh = AvItemRebuild.
#pragma once
#include <cstdint>

#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Item/Cli/ItemCli.h"

// Item view flags.
constexpr uint32_t AV_ITEM_FLAG_SHOWN   = 0x8000;
constexpr uint32_t AV_ITEM_FLAG_PICKING = 0x10000;
// The mask bit that asks for items free for the controlled agent.
constexpr uint32_t AV_MASK_OWN_ITEMS    = 0x1000000;
// UI message {item id}: the controlled agent picked an item up.
constexpr uint32_t AV_UI_ITEM_PICKED_UP = 0x100000F6;
// The spawn model's trigger and the attachment that carries the item.
constexpr uint32_t AV_TRIGGER_ITEM_SPAWNED = 20;
constexpr uint32_t AV_ATTACH_SPAWN_ITEM    = 36543;

class CAvItem final : public CAvAgent {
public:
    CAvItem(AgentId agentId, ItemId itemId);
    ~CAvItem() override;

    void     GetSelectionStyle(bool selected, AvSelectionStyle* style) override;
    bool     GetNameColors(AvNameRecord* name, AvNameRecord* extra) override;
    void     Update(float seconds) override;
    bool     PickTest(const Vec3& origin, const Vec3& dir, float* distance) override;
    bool     Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) override;
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override;
    void     OnEvent(IAgentView::CTrigger* trigger) override;

    void BuildModel();
    void ShowItem();
    // Appears through the spawn effect model, which carries it until its end.
    void Spawn();
    void UpdateProximityFlag();
    uint32_t ItemType() const;

    AgentId  m_owner = 0;
    ItemId   m_itemId;
    HModel   m_spawnModel   = nullptr;
    HModel   m_sparkleModel = nullptr;
    uint32_t m_value      = 0;
    uint32_t m_timerValue = 0;
};

// The item view of an agent, or null.
CAvItem* AvItemFind(uint32_t agentId);
// The manager's maker of an item view.
CAvAgent* AvItemMakeView(uint32_t agentId, ItemId itemId);

void    AvItemSetOwner(uint32_t agentId, AgentId owner);
ItemId  AvItemGetItemId(uint32_t agentId);
// The item client's AvItemRefresh: the model built again.
void    AvItemRebuild(uint32_t agentId);
// 0 ends the timer value.
void    AvItemSetTimerValue(uint32_t agentId, uint32_t value);
// The value of message 345.
void    AvItemSetValue(uint32_t agentId, uint32_t value);
// A picker with a character view picks the item up with its animation;
// without one the item goes at once.
void    AvItemPickedUp(uint32_t itemAgent, AgentId picker);
// The picker's pick-up trigger fired: its items go.
void    AvItemPickUpDone(AgentId picker);
// The item will be spawned by its source: a gadget opening or a character's
// death shown.
void    AvAgentDropItem(uint32_t itemAgent, AgentId source);
// The source's items appear with their spawn effect (a gadget's open
// trigger, a character's death).
void    AvItemSpawnDropsOf(AgentId source);
// A destroyed character view that was not shown dead leaves its items for a
// later view of the same agent.
bool    AvItemIsExpected(uint32_t itemAgent);
// The drop and pick-up sounds of the item sound table (file ids, a pair a
// row), which the items play by name.
const uint32_t* AvItemSoundFileIds(uint32_t* count);
// The ids of the sparkle's and the spawn effect's model files (their fixed
// names'): no manifest lists them, the agent view asks for them as it starts.
const uint32_t* AvItemModelFileIds(uint32_t* count);
