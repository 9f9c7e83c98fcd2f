// The game server's side of items in bags, as the loopback peer's game role
// plays it (PeerScenario.h): the player's and another agent's inventories,
// bags of every kind with their forming items, items described with their
// detail (one with a file the content set serves), put into every kind of
// bag, moved, swapped, compacted, resized, equipped in weapon sets, gold,
// timers, market lists and books; then it answers the client's requests: the
// equipment spec (133), a move (114/117) by moving and a destruction (105)
// by destroying. The model below is what the client must hold afterwards.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_ITEMS = 0x63;

constexpr uint32_t PEER_ITEMS_PLAYER      = 1;  // the player's inventory
constexpr uint32_t PEER_ITEMS_OTHER       = 2;  // another agent's
constexpr uint32_t PEER_ITEMS_GOLD        = 999;
constexpr uint32_t PEER_ITEMS_STORAGE     = 501;
constexpr uint32_t PEER_ITEMS_CURRENT_SET = 1;
constexpr uint32_t PEER_ITEMS_BUNDLE      = 104;
// The client's requests the scenario answers.
constexpr uint32_t PEER_ITEMS_MOVED       = 103;  // asked to move to bag slot 3, slot 3
constexpr uint32_t PEER_ITEMS_DESTROYED   = 102;
constexpr uint32_t PEER_ITEMS_END_MARKER  = 0x7777;  // 310, the last message
// The content set's named items (ContentItems.h) from this id on, in no bag.
constexpr uint32_t PEER_ITEMS_NAMED       = 120;

struct PeerItemsBag {
    uint32_t              bagId;
    uint32_t              bagSlot;  // 21: none; 22: the equipment bag
    bool                  attached;
    std::vector<uint32_t> items;    // per slot, 0 when empty
};
struct PeerItemsItem {
    uint32_t itemId;
    bool     placed;     // in an inventory
    uint32_t setMask;
    bool     assigned;   // a timer runs
    uint32_t quantity;
};

std::vector<PeerItemsBag>  PeerItemsBags();
std::vector<PeerItemsItem> PeerItemsItems();
// Items the scenario destroyed.
std::vector<uint32_t>      PeerItemsGone();

std::vector<PeerStep> PeerItemsSteps();
