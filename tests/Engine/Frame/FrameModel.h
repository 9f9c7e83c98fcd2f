// A randomized check of the frame system against a plain model: a std::map
// tree with vectors of children (child order and depth order), a popup order
// and subscription lists. Random steps create, destroy, close, subscribe,
// unsubscribe, broadcast (with handlers that destroy other frames), set
// layers and child orders, activate popups, show, enable and tick; after
// every step the frame system must agree with the model.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FrameRig.h"

namespace frame_model {

// The model's record of one frame. children and depth hold the same ids in two orders, and a
// change of layer touches only depth. hidden and disabled are the frame's own state; what it takes
// from its ancestors is worked out when checked.
struct Node {
    // Stays 0 for the root alone, which is where the climbing loops stop. Top-level frames store
    // the root's real id.
    FrameId              parent = 0;
    std::vector<FrameId> children;  // child order
    std::vector<FrameId> depth;     // depth order
    int32_t              layer    = 0;
    bool                 popup    = false;
    bool                 hidden   = false;
    bool                 disabled = false;
    int                  veto     = 0;  // 1 at the close query, 2 at the close notification
};

// What the frames' proc sees and does, set by the model before each step.
struct World {
    std::map<FrameId, int>                       veto;
    std::map<FrameId, FrameId>                   victim;  // destroyed by the frame's broadcast handler
    std::vector<std::pair<FrameId, uint32_t>>    calls;   // broadcast deliveries {frame, msg}
    std::vector<std::pair<FrameId, uintptr_t>>   popupMsgs;
};

// Null outside a run. The pointer is how ModelProc, a plain function, reaches the state of the run
// under way.
inline World*& TheWorld() {
    static World* s = nullptr;
    return s;
}

inline int32_t ModelProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (!TheWorld())  // class-term after the run
        return FrameDefProc(hdr, w, l);
    World& world = *TheWorld();
    switch (hdr->msgId) {
        case FRAME_MSG_POPUP_ACTIVE:
            world.popupMsgs.push_back({hdr->frameId, w});
            break;
        case FRAME_MSG_CLOSE_QUERY:
            if (world.veto[hdr->frameId] == 1)
                *reinterpret_cast<uint32_t*>(l) = 1;
            break;
        case FRAME_MSG_NOTIFY: {
            auto* rec = reinterpret_cast<const FrameNotifyRecord*>(w);
            // The veto is written through the address in the record's lparam, not through l as for
            // the close query.
            if (rec->notifyId == FRAME_NOTIFY_CLOSE && world.veto[hdr->frameId] == 2)
                *reinterpret_cast<uint32_t*>(rec->lparam) = 1;
            break;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_EX) {
                // Recorded before the victim dies, since the victim may be this very frame or one
                // of its ancestors. An earlier handler may already have destroyed it, hence the
                // validity check.
                world.calls.push_back({hdr->frameId, hdr->msgId});
                auto it = world.victim.find(hdr->frameId);
                if (it != world.victim.end() && FrameIsValid(it->second))
                    FrameDestroy(it->second);
            }
    }
    return FrameDefProc(hdr, w, l);
}

// Applies each random operation to the frame system and to its own maps, then compares the two.
class Model {
public:
    // The root must exist already and be the only live frame, because Check compares the live
    // count with m_nodes, which starts with this one entry.
    explicit Model(FrameId root) : m_root(root) { m_nodes[root]; }

    // Runs `steps` random steps; stops at the first disagreement.
    void Run(uint32_t seed, int steps) {
        World world;
        TheWorld() = &world;
        m_world    = &world;
        // The generator's sequence is fixed by the C++ standard, so a seed named in a failure
        // trace draws the same numbers again.
        m_rng.seed(seed);
        // HasFailure covers the whole current test, so a failure from before this call also keeps
        // the loop from starting.
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            Step();
            Check();
        }
        // Everything goes, newest first; the model agrees to the end.
        while (!m_nodes[m_root].children.empty()) {
            // Copied out, because Destroy erases the entry from the vector it was read from.
            FrameId f = m_nodes[m_root].children.back();
            FrameDestroy(f);
            Destroy(f);
            Check();
        }
        // The World is local to this function, so the pointer must be cleared before returning:
        // messages that arrive later go straight to the default proc.
        TheWorld() = nullptr;
    }

private:
    uint32_t Rand(uint32_t n) { return n ? m_rng() % n : 0; }

    // The root is left out, so no step destroys, closes or moves it.
    std::vector<FrameId> Live() const {
        std::vector<FrameId> out;
        for (const auto& [id, node] : m_nodes)
            if (id != m_root)
                out.push_back(id);
        return out;
    }
    FrameId AnyLive() {
        std::vector<FrameId> live = Live();
        return live.empty() ? 0 : live[Rand(uint32_t(live.size()))];
    }

    // Inserts before the first sibling of a strictly higher layer, so equals keep their order of
    // arrival: layer 0 into layers {-1, 0, 0, 2} goes in at index 3. The frame must be in nodes
    // already and not in depth.
    static void InsertByLayer(std::vector<FrameId>& depth, const std::map<FrameId, Node>& nodes, FrameId id) {
        int32_t layer = nodes.at(id).layer;
        auto    at    = std::find_if(depth.begin(), depth.end(),
                                     [&](FrameId s) { return nodes.at(s).layer > layer; });
        depth.insert(at, id);
    }

    static void Erase(std::vector<FrameId>& v, FrameId id) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); }

    void ExpectPopup(FrameId id, uintptr_t w) { m_expectPopup.push_back({id, w}); }

    // The model's destruction: children newest first by child order, then the
    // popup hand-over, then the frame leaves every list.
    void Destroy(FrameId id) {
        // The entry is looked up afresh on each pass because the recursive call shortens this
        // list. id must be live, or the lookup would create an empty node.
        while (!m_nodes[id].children.empty())
            Destroy(m_nodes[id].children.back());
        Node& node = m_nodes[id];
        if (node.popup) {
            // Runs while id is still in the list, so the heir is the second from the end. With a
            // popup p holding a popup q and the list {p, q}, destroying p expects q:0, p:1, then
            // p:0, as the child goes first.
            if (m_popups.back() == id) {
                ExpectPopup(id, 0);
                if (m_popups.size() > 1)
                    ExpectPopup(m_popups[m_popups.size() - 2], 1);
            }
            Erase(m_popups, id);
        }
        for (auto& [msg, subs] : m_subs)
            Erase(subs, id);
        Node& parent = m_nodes[node.parent];
        Erase(parent.children, id);
        Erase(parent.depth, id);
        m_nodes.erase(id);
        m_diedThisTick.insert(id);
    }

    // The last popup hears 0 even if no popup is found above id, or if it is itself activated
    // again, when it hears 0 and then 1.
    void Activate(FrameId id) {
        if (!m_popups.empty())
            ExpectPopup(m_popups.back(), 0);
        FrameId popup = 0;
        for (FrameId f = id; f && !popup; f = m_nodes[f].parent)
            if (m_nodes[f].popup)
                popup = f;
        if (!popup)
            return;
        Erase(m_popups, popup);
        m_popups.push_back(popup);
        ExpectPopup(popup, 1);
    }

    // The gaps between the thresholds are the weights: 22 in 100 steps create, 12 broadcast (52 to
    // 63) and 4 tick. With no frame but the root, every draw creates.
    void Step() {
        uint32_t op = Rand(100);
        FrameId  f  = AnyLive();
        if (op < 22 || !f) {  // create
            FrameId parent = Rand(4) == 0 || !f ? m_root : f;
            bool    popup  = Rand(5) == 0;
            FrameId id = FrameCreate(parent == m_root ? 0 : parent, popup ? uint32_t(FRAME_STYLE_POPUP) : 0u, Rand(4),
                                     ModelProc, 0, nullptr);
            ASSERT_NE(id, 0u);
            // Must come before m_nodes[id] below, which would add the id and hide a duplicate.
            ASSERT_EQ(m_nodes.count(id), 0u) << "id " << id << " names two frames";
            ASSERT_EQ(m_diedThisTick.count(id), 0u) << "id " << id << " reused in the tick of its death";
            // A new popup becomes the last without hearing a 1; only the one it displaces gets a
            // message.
            if (popup && !m_popups.empty())
                ExpectPopup(m_popups.back(), 0);
            Node& node  = m_nodes[id];
            node.parent = parent;
            node.popup  = popup;
            node.veto   = Rand(3) == 0 ? 1 + int(Rand(2)) : 0;
            // Overwrites whatever an earlier frame with the same id left here, as ids can come
            // back after a tick.
            m_world->veto[id] = node.veto;
            m_nodes[parent].children.push_back(id);
            InsertByLayer(m_nodes[parent].depth, m_nodes, id);
            if (popup)
                m_popups.push_back(id);
        } else if (op < 30) {
            FrameDestroy(f);
            Destroy(f);
        } else if (op < 36) {
            FrameClose(f);
            // A veto at either stage keeps the frame alive, so the model need not know which one
            // it was.
            if (!m_nodes[f].veto)
                Destroy(f);
        } else if (op < 46) {
            uint32_t msg = FRAME_MSG_EX + Rand(3);
            FrameRegisterMsg(f, msg);
            // A second registration adds nothing and keeps the frame's first place in the delivery
            // order.
            auto& subs = m_subs[msg];
            if (std::find(subs.begin(), subs.end(), f) == subs.end())
                subs.push_back(f);
        } else if (op < 52) {
            uint32_t msg = FRAME_MSG_EX + Rand(3);
            FrameUnregisterMsg(f, msg);
            Erase(m_subs[msg], f);
        } else if (op < 64) {
            // Draws from four messages while frames register for three, so the fourth checks a
            // broadcast without subscribers.
            Broadcast(FRAME_MSG_EX + Rand(4));
        } else if (op < 70) {
            int32_t layer = int32_t(Rand(5)) - 2;
            FrameSetLayer(f, layer);
            Node& node = m_nodes[f];
            // Setting the layer a frame already has must not move it: with {a, b} both in layer 0,
            // inserting a again would give {b, a}.
            if (node.layer != layer) {
                node.layer = layer;
                auto& depth = m_nodes[node.parent].depth;
                Erase(depth, f);
                InsertByLayer(depth, m_nodes, f);
            }
        } else if (op < 76) {
            auto&    siblings = m_nodes[m_nodes[f].parent].children;
            FrameId  sibling  = Rand(3) == 0 ? 0 : siblings[Rand(uint32_t(siblings.size()))];
            // Modes 0 and 1 move the frame; mode 2 is there to check that another value leaves the
            // order alone.
            uint32_t mode     = Rand(3);
            if (sibling == f)
                sibling = 0;
            FrameSetChildOrder(f, mode, sibling);
            if (mode < 2) {
                // The frame is taken out before the sibling is looked up, as erasing shifts
                // positions: in {a, b, c}, b after c gives {a, c}, then index 1 + 1, so {a, c, b}.
                Erase(siblings, f);
                auto at = sibling ? std::find(siblings.begin(), siblings.end(), sibling) : siblings.end();
                if (mode == FRAME_ORDER_AFTER)
                    at = sibling ? at + 1 : siblings.begin();
                siblings.insert(at, f);
            }
        } else if (op < 84) {
            FrameActivatePopup(f);
            Activate(f);
        } else if (op < 90) {
            bool show = Rand(2);
            FrameShow(f, show);
            m_nodes[f].hidden = !show;
        } else if (op < 96) {
            bool enable = Rand(2);
            FrameEnable(f, enable ? 3 : 0);
            m_nodes[f].disabled = !enable;
        } else {
            // Freed ids may be given out again from here on, so the record of the dead is cleared
            // in the same step.
            FrameReleaseFreedIds();
            m_diedThisTick.clear();
        }
    }

    void Broadcast(uint32_t msg) {
        // A copy, because the destructions below edit the subscription list during the loop.
        std::vector<FrameId> pending = m_subs[msg];
        m_world->victim.clear();
        for (FrameId s : pending)
            if (Rand(6) == 0)
                m_world->victim[s] = AnyLive();
        std::vector<std::pair<FrameId, uint32_t>> expected;
        // Plays the broadcast in the model first, as the victims are already fixed. With
        // subscribers {a, b, c} and b the victim of a, the expected calls are a and c.
        for (FrameId s : pending) {
            auto& subs = m_subs[msg];
            if (std::find(subs.begin(), subs.end(), s) == subs.end())
                continue;  // unsubscribed or destroyed before its turn
            expected.push_back({s, msg});
            auto it = m_world->victim.find(s);
            if (it != m_world->victim.end() && m_nodes.count(it->second))
                Destroy(it->second);
        }
        m_world->calls.clear();
        FrameBroadcastMsg(msg, 0, 0);
        EXPECT_EQ(m_world->calls, expected) << "broadcast " << msg;
        m_world->victim.clear();
    }

    std::vector<FrameId> Walk(FrameId parent, uint32_t first, uint32_t next) {
        std::vector<FrameId> out;
        for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
            out.push_back(f);
        return out;
    }

    bool ModelVisible(FrameId id) {
        for (FrameId f = id; f; f = m_nodes[f].parent)
            if (m_nodes[f].hidden)
                return false;
        return true;
    }
    // A popup shuts out its ancestors' disabled state, but not its own, which is tested first.
    // Visibility has no such stop: a hidden parent hides a popup too.
    bool ModelInputEnabled(FrameId id) {
        for (FrameId f = id; f; f = m_nodes[f].parent) {
            if (m_nodes[f].disabled)
                return false;
            if (m_nodes[f].popup)
                return true;
        }
        return true;
    }

    void Check() {
        frame_rig::Log().clear();  // the root's own record of its children's notifications
        // Catches frames the system still holds but the model has dropped; the loop below catches
        // the reverse.
        ASSERT_EQ(FrameLiveCount(), uint32_t(m_nodes.size()));
        for (const auto& [id, node] : m_nodes) {
            ASSERT_TRUE(FrameIsValid(id)) << id;
            EXPECT_EQ(Walk(id, FRAME_REL_FIRST_CHILD, FRAME_REL_NEXT_CHILD), node.children) << "children of " << id;
            EXPECT_EQ(Walk(id, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH), node.depth) << "depth of " << id;
            if (id == m_root)
                continue;
            EXPECT_EQ(FrameGetParent(id), node.parent) << id;
            EXPECT_EQ(FrameIsVisible(id), ModelVisible(id)) << id;
            EXPECT_EQ(FrameIsInputEnabled(id), ModelInputEnabled(id)) << id;
        }
        // An id must stay invalid until the next tick, which is what lets stale ids be told from
        // live ones.
        for (FrameId dead : m_diedThisTick)
            EXPECT_FALSE(FrameIsValid(dead)) << dead;
        TArray<Frame*> popups;
        FrameEnumPopups(&popups);
        std::vector<FrameId> order;
        for (Frame* p : popups)
            order.push_back(p->msg.frameId);
        EXPECT_EQ(order, m_popups);
        // Compares order as well as content, then both lists are emptied so that the next step is
        // judged by its own messages.
        EXPECT_EQ(m_world->popupMsgs, m_expectPopup);
        m_world->popupMsgs.clear();
        m_expectPopup.clear();
    }

    FrameId                                         m_root;
    World*                                          m_world = nullptr;
    std::mt19937                                    m_rng;
    std::map<FrameId, Node>                         m_nodes;
    // The last entry is the active popup.
    std::vector<FrameId>                            m_popups;
    // Subscribers for each message in order of registration, which is also the expected order of
    // delivery.
    std::map<uint32_t, std::vector<FrameId>>        m_subs;
    std::set<FrameId>                               m_diedThisTick;
    std::vector<std::pair<FrameId, uintptr_t>>      m_expectPopup;
};

}  // namespace frame_model
