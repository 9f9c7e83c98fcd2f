/*
 * Builds the step lists of four scenarios, chosen by the connection's opening value: a cinematic
 * followed by gadget messages, a camera scene, and items on the ground in a continuous and a
 * parted form. Nothing is sent here; the functions append send and wait steps to the caller's
 * vector, and the order of appending is the order of play. Gadgets and ground items share one
 * agent layout, which differs only in its definition kind and class. Definitions and item records
 * are put ahead of the agents that refer to them.
 */
#include "peer/PeerCinematic.h"

#include "content/Content.h"
#include "content/ContentCineScript.h"
#include "content/ContentGroundModels.h"
#include "content/ContentPath.h"
#include "peer/PeerAgentWorld.h"
#include "peer/PeerChar.h"
#include "peer/PeerGameView.h"

namespace {

PeerStep CineSend(uint32_t id, std::vector<PeerArg> args = {}) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
PeerStep CineWait(std::vector<uint32_t> ids) {
    // A wait carries its ids in the last member and leaves the message id at 0 and the arguments
    // empty, the reverse of a send.
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
PeerArg CineN(uint32_t v) { return PeerArg::N(v); }
PeerArg CineF(float v) { return PeerArg::F(v); }
PeerArg CineT(std::u16string v) { return PeerArg::T(std::move(v)); }

constexpr uint32_t MSG_CREATE  = 0x20;
constexpr uint32_t MSG_DESTROY = 0x21;
constexpr uint32_t MSG_VALUE   = 0x22;

// A standing gadget or a lying item: the agent message's layout with the
// agent's definition (2 a gadget, 4 an item) and its class (the gadget's
// definition, the item's id).
PeerStep CreateStill(uint32_t id, uint32_t klass, uint32_t definition, float x, float y) {
    return CineSend(MSG_CREATE, {CineN(id), CineN(klass), CineN(definition), CineN(0), CineF(x), CineF(y), CineN(0),
                                 CineF(1), CineF(0), CineN(1), CineF(200), CineF(1), CineF(20), CineN(0), CineF(10),
                                 CineN(0), CineN(0), CineN(0), CineN(0), CineF(0), CineF(0), CineF(0), CineF(0),
                                 CineN(0), CineN(0), CineF(0), CineF(0), CineN(0)});
}

void Cinematic(std::vector<PeerStep>* steps) {
    const ContentBytes script = ContentCineScript(0, ContentCineSampleStatements(1));
    for (const ContentBytes& chunk : ContentCineChunks(script))
        steps->push_back(CineSend(260, {PeerArg::B(chunk)}));
    steps->push_back(CineSend(260, {PeerArg::B({})}));
    steps->push_back(CineSend(258, {CineN(1), CineN(PEER_CINE_AGENT_A), CineT(u"Ardo")}));
    steps->push_back(CineSend(258, {CineN(2), CineN(PEER_CINE_AGENT_B), CineT(u"Bren")}));
    steps->push_back(CineSend(259));
    steps->push_back(CineSend(256, {CineN(1)}));
    steps->push_back(CineSend(256, {CineN(2)}));
    steps->push_back(CineSend(255, {CineN(3), CineN(4)}));
    // The steps after this one, the gadget messages included, are held back until the client sends
    // its skip; CameraScene has no such wait and queues its 261 straight after the start.
    steps->push_back(CineWait({99}));
    steps->push_back(CineSend(261));
    steps->push_back(CineSend(257, {CineN(1)}));
}

void Gadgets(std::vector<PeerStep>* steps) {
    // The order matters: both definitions come before the agents made from them, and agent A is
    // removed by its own message while B is left for the closing MSG_VALUE. The two 267 texts
    // together spell PEER_GADGET_TEXT, which tests that pieces are joined.
    const std::vector<PeerStep> gadgets = {
        CineSend(263, {CineN(PEER_GADGET_DEF), CineN(0x2071), CineN(0), CineN(1), CineT(PEER_GADGET_NAME)}),
        CineSend(263, {CineN(PEER_GADGET_DEF), CineN(0x2072), CineN(0), CineN(1), CineT(u"")}),
        CineSend(264, {CineN(PEER_GADGET_HIDDEN)}),
        PeerGadgetCreateStep(PEER_GADGET_AGENT_A, PEER_GADGET_DEF, 1000, 1000),
        PeerGadgetCreateStep(PEER_GADGET_AGENT_B, PEER_GADGET_HIDDEN, 1100, 1000),
        CineSend(265, {CineN(5), CineT(u"The lever creaks.")}),
        CineSend(266, {CineN(2), CineT(u"A notice"), CineN(3), CineN(4)}),
        CineSend(267, {CineT(u"Pull the ")}),
        CineSend(267, {CineT(u"lever.")}),
        CineSend(268, {CineN(6)}),
        CineSend(275, {CineN(PEER_GADGET_AGENT_B), CineT(u"Hidden")}),
        CineSend(277, {CineN(PEER_GADGET_AGENT_A), CineN(0x21)}),
        CineSend(274, {CineN(PEER_GADGET_AGENT_A), CineN(9)}),
        CineSend(269, {CineN(PEER_GADGET_AGENT_A)}),
        CineSend(276, {CineN(PEER_GADGET_AGENT_A), CineN(0xAA)}),  // a team the client does not know
        CineSend(270, {CineN(PEER_GADGET_PROP), CineN(3), CineN(3)}),
        CineSend(271, {CineN(PEER_GADGET_PROP), CineN(0)}),
        CineSend(271, {CineN(PEER_GADGET_PROP), CineN(4)}),
        CineSend(272, {CineN(PEER_GADGET_PROP), CineN(1)}),
        CineSend(273, {CineN(PEER_GADGET_PROP), CineN(1), CineN(5)}),
        CineSend(MSG_DESTROY, {CineN(PEER_GADGET_AGENT_A)}),
        CineSend(MSG_VALUE, {CineN(0), CineN(0)}),  // every agent goes
    };
    steps->insert(steps->end(), gadgets.begin(), gadgets.end());
}

// Narrows to 16 bits before widening, so that a negative angle fills only its own field: -20
// becomes 0xFFEC, not 0xFFFFFFEC. The value has to fit an int16_t.
uint32_t CineDeg16(int v) { return uint32_t(uint16_t(int16_t(v))); }
// The same for an 8-bit field: -20 becomes 0xEC (236) and -30 becomes 0xE2 (226). Values outside
// -128 to 127 would wrap to another angle.
uint32_t CineDeg8(int v) { return uint32_t(uint8_t(int8_t(v))); }

void CameraScene(std::vector<PeerStep>* steps) {
    // The third number is the time in milliseconds, and the entries of one kind are listed in
    // rising time. The 23 at 2000 repeats the values of the one at 0, so the angles stay at 30 and
    // -20 while the look-at moves from point 1 to point 2; they turn to 90 and -30 only between
    // 2000 and 3000.
    const std::vector<ContentCineStatement> statements = {
        {8, 0, 0, {1u, 1000u, 2000u, uint32_t(-100)}},
        {8, 0, 0, {2u, 1300u, 2200u, uint32_t(-150)}},
        {23, 1, 0, {400u, CineDeg16(30), CineDeg8(-20), 0u}},
        {25, 1, 0, {60u, 0u}},
        {30, 1, 0, {1u, 0u}},
        {30, 1, 2000, {2u, 0x01u}},  // the look-at glides: a smooth shot
        {23, 1, 2000, {400u, CineDeg16(30), CineDeg8(-20), 0x01u}},
        {23, 1, 3000, {600u, CineDeg16(90), CineDeg8(-30), 0x01u}},  // the look-at holds: cuts
        {25, 1, 3000, {45u, 0x01u}},
        {10, 1, 3000, {1u}},  // a fade at the end: the timeline lasts the scene
    };
    const ContentBytes script = ContentCineScript(0, statements);
    for (const ContentBytes& chunk : ContentCineChunks(script))
        steps->push_back(CineSend(260, {PeerArg::B(chunk)}));
    steps->push_back(CineSend(260, {PeerArg::B({})}));
    steps->push_back(CineSend(259));
    steps->push_back(CineSend(256, {CineN(1)}));
    steps->push_back(CineSend(261));
}

} // namespace

PeerStep PeerGadgetCreateStep(uint32_t id, uint32_t definition, float x, float y) {
    return CreateStill(id, definition, 2, x, y);
}

PeerStep PeerGroundItemCreateStep(uint32_t agent, uint32_t item, float x, float y) {
    return CreateStill(agent, item, 4, x, y);
}

void PeerGroundPartsCentre(float* x, float* y) {
    // Before the own player, the chest and the creature to its left.
    *x = PEER_AW_OWN_X - 60;
    *y = PEER_AW_OWN_Y + 150;
}

// Generates the path map afresh from CONTENT_DEFAULT_SEED on each call instead of reading a stored
// one, so the point is the middle of that seed's map bounds, whatever content is loaded elsewhere.
void PeerGroundCentre(float* x, float* y) {
    ContentRng     rng(CONTENT_DEFAULT_SEED);
    ContentPathMap map;
    ContentPathSetMap(rng, &map);
    *x = (map.x0 + map.x1) / 2;
    *y = (map.y0 + map.y1) / 2;
}

namespace {

PeerStep CreateGroundItem(uint32_t agent, float x, float y) {
    // Agent 60 gets item 0x700 and agent 64 gets 0x704, the same ids the 353 records in
    // GroundItems define. An agent below PEER_GROUND_HELD would give an id without a record there.
    return PeerGroundItemCreateStep(agent, PEER_GROUND_ITEM_BASE + agent - PEER_GROUND_HELD, x, y);
}

// The scenario round (x, y); parted, each part waits for the client's ready.
void GroundItems(float x, float y, bool parted, std::vector<PeerStep>* steps) {
    // Part 0 has to come first, as the later parts name its definitions, item records, chest and
    // creature. PEER_GROUND_PARTS must stay in step with the indices filled below, 0 to 4.
    std::vector<std::vector<PeerStep>> parts(PEER_GROUND_PARTS);
    // The chest's model is the set's, by the file id a download stores it under.
    parts[0].push_back(CineSend(263, {CineN(PEER_GROUND_CHEST_DEF), CineN(ContentFileIdOf(CONTENT_CHEST_MODEL_FILE)),
                                      CineN(0x2), CineN(100), CineT(PEER_GROUND_CHEST_NAME)}));
    // Five records for the five agents from PEER_GROUND_HELD to PEER_GROUND_GRAB_FAST; adding an
    // agent needs another record and another entry in PEER_GROUND_ITEM_TYPES.
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t id = PEER_GROUND_ITEM_BASE + i;
        // 353: id, a model file the set does not hold, type, the rest
        // plain; a coded name (string 5).
        parts[0].push_back(CineSend(353, {CineN(id), CineN(0x1000), CineN(PEER_GROUND_ITEM_TYPES[i]), CineN(0),
                                          CineN(0), CineN(0), CineN(0), CineN(0), CineN(0), CineN(id), CineN(1),
                                          CineT(u"\u0105"), CineN(0)}));
    }
    parts[0].push_back(PeerGadgetCreateStep(PEER_GROUND_CHEST, PEER_GROUND_CHEST_DEF, x, y));
    parts[0].push_back(PeerCharCreateStep(PEER_GROUND_CREATURE, PEER_GROUND_CREATURE_CLASS, x - PEER_GROUND_STEP, y));
    // The + 1 keeps the first item off the chest at x: agent 60 lies at x + 40 and agent 64 at x +
    // 200, while the creature stands on the other side at x - 40.
    for (uint32_t agent = PEER_GROUND_HELD; agent <= PEER_GROUND_GRAB_FAST; ++agent)
        parts[1].push_back(CreateGroundItem(agent, x + float(agent - PEER_GROUND_HELD + 1) * PEER_GROUND_STEP, y));
    parts[2].push_back(CineSend(277, {CineN(PEER_GROUND_CHEST), CineN(1)}));  // the chest opens
    parts[3].push_back(CineSend(240, {CineN(PEER_GROUND_CREATURE), CineN(0x10)}));  // the creature dies
    parts[4].push_back(CineSend(MSG_DESTROY, {CineN(PEER_GROUND_GRAB_FAST)}));
    // Without parting, the same steps are appended in the same order with no waits between them.
    // The parts are local, so moving them out is fine.
    for (std::vector<PeerStep>& part : parts) {
        if (parted)
            PeerGatherOnRequest(PEER_VIEW_REQUEST_READY, std::move(part), steps);
        else
            steps->insert(steps->end(), part.begin(), part.end());
    }
}

} // namespace

// On true, the steps the vector held before are replaced; on false it is left untouched, so a
// caller can try other scenario sources with the same vector.
bool PeerCinematicSteps(uint32_t openingValue, std::vector<PeerStep>* steps) {
    if (openingValue == PEER_SCENARIO_CINE_CAMERA) {
        steps->clear();
        CameraScene(steps);
        return true;
    }
    if (openingValue == PEER_SCENARIO_GROUND_ITEMS || openingValue == PEER_SCENARIO_GROUND_PARTS) {
        steps->clear();
        float x, y;
        if (openingValue == PEER_SCENARIO_GROUND_ITEMS)
            PeerGroundCentre(&x, &y);
        else
            PeerGroundPartsCentre(&x, &y);
        GroundItems(x, y, openingValue == PEER_SCENARIO_GROUND_PARTS, steps);
        return true;
    }
    if (openingValue != PEER_SCENARIO_CINEMATIC)
        return false;
    steps->clear();
    Cinematic(steps);
    // Appended to the same list, so the gadgets play only after the cinematic's wait for message
    // 99 has been met.
    Gadgets(steps);
    return true;
}
