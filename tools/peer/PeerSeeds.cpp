#include "peer/PeerSeeds.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "peer/PeerCinematic.h"
#include "peer/PeerItems.h"
#include "peer/PeerParty.h"
#include "peer/PeerScenario.h"

namespace {

void Put(std::vector<uint8_t>* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

// {16-bit type, 16-bit length, body}: the record form both targets read.
void PutRecord(std::vector<uint8_t>* out, uint32_t type, const std::vector<uint8_t>& body) {
    Put(out, type, 2);
    Put(out, uint32_t(body.size()), 2);
    out->insert(out->end(), body.begin(), body.end());
}

// Each message the steps send, the id taken off the front of its wire form.
void PutMessages(std::vector<uint8_t>* out, const std::vector<PeerStep>& steps) {
    for (const PeerStep& step : steps) {
        if (step.kind != PeerStep::SEND)
            continue;
        std::vector<uint8_t> wire = PeerScenarioWire(step.id, step.args);
        if (wire.size() < 2) {
            std::fprintf(stderr, "kv_peer: message %u of a scenario does not fit its format\n", step.id);
            continue;
        }
        PutRecord(out, step.id, std::vector<uint8_t>(wire.begin() + 2, wire.end()));
    }
}

void PartySeed(std::vector<uint8_t>* out) {
    PutMessages(out, PeerPartySteps());
}

void CinematicSeed(std::vector<uint8_t>* out) {
    std::vector<PeerStep> steps;
    PeerCinematicSteps(PEER_SCENARIO_CINEMATIC, &steps);
    PutMessages(out, steps);
}

uint32_t Number(const PeerStep& step, size_t at) {
    return at < step.args.size() && step.args[at].kind == PeerArg::NUMBER ? step.args[at].number : 0;
}

// The name builder's input for each item the scenario details, in that
// order: type, flags and count from its description (350, 351, 353, 354),
// quantity and modifier words from its detail (352, 353, 354), its name
// parameter (313), built with every request flag.
void ItemsSeed(std::vector<uint8_t>* out) {
    struct Item {
        uint32_t              type = 0, flags = 0, param32 = 0, nameParam = 0, quantity = 0;
        std::vector<uint32_t> words;
    };
    std::map<uint32_t, Item> items;
    std::vector<uint32_t>    order;
    // The detail's fields from `first` on: {definition, quantity, name, count, words...}.
    auto detail = [&](const PeerStep& step, size_t first) {
        Item& item    = items[Number(step, 0)];
        item.quantity = Number(step, first + 1);
        item.words.clear();
        for (uint32_t i = 0; i < Number(step, first + 3); ++i)
            item.words.push_back(Number(step, first + 4 + i));
        if (std::find(order.begin(), order.end(), Number(step, 0)) == order.end())
            order.push_back(Number(step, 0));
    };
    for (const PeerStep& step : PeerItemsSteps()) {
        if (step.kind != PeerStep::SEND)
            continue;
        Item& item = items[Number(step, 0)];
        // The description's fields: {item, file, type, param8, param16,
        // formula, formula parameter, flags, param32}, its detail after them.
        if (step.id == 350 || step.id == 351 || step.id == 353 || step.id == 354) {
            item.type    = Number(step, 2);
            item.flags   = Number(step, 7);
            item.param32 = Number(step, 8);
        }
        if (step.id == 352)
            detail(step, 1);
        else if (step.id == 353 || step.id == 354)
            detail(step, 9);
        else if (step.id == 313)
            item.nameParam = Number(step, 1);
    }
    for (uint32_t id : order) {
        const Item&          item = items[id];
        std::vector<uint8_t> body;
        Put(&body, 0x7ff, 2);
        Put(&body, item.flags, 4);
        Put(&body, item.quantity, 2);
        Put(&body, item.param32, 4);
        Put(&body, item.nameParam, 4);
        for (uint32_t word : item.words)
            Put(&body, word, 4);
        PutRecord(out, item.type, body);
    }
}

const ContentSeed s_seeds[] = {
    {"GameStateMessages", "peer-party", PartySeed},
    {"GameStateMessages", "peer-cinematic-gadgets", CinematicSeed},
    {"ItemName", "peer-items", ItemsSeed},
};

} // namespace

const ContentSeed* PeerGetSeeds(uint32_t* count) {
    *count = uint32_t(std::size(s_seeds));
    return s_seeds;
}
