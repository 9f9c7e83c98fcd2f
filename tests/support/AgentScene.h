// Character agents in the world scene, as the game shows them: a player's
// character (its composite painted from the set's player parts) and the
// set's monster stand on the set's map, on the lake's near shore,
// made through the agent world and the agent view as the character client
// makes them, and drawn with the map in the game view's order (the camera
// handed to the agent view, its update, then the world scene's frame with
// the agent view's models collected before the map's).
//
//   AgentSceneArchive archive;                  // once: the world's files and the agents'
//   AgentScene scene(archive);                  // the world, the agents, the camera on them
//   std::vector<uint32_t> frame = scene.Draw(); // the frame after the steps
//
// On a caller's device (setup.world.device) the agents live in the caller's
// context, the frame system's, whose game view then draws them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/WorldScene.h"

// The agents' ids and the player's id.
constexpr uint32_t AGENT_SCENE_PLAYER_AGENT  = 3;
constexpr uint32_t AGENT_SCENE_PLAYER_ID     = 7;
constexpr uint32_t AGENT_SCENE_MONSTER_AGENT = 4;
// The first of the crowd's agents (setup.crowd), one id each after it.
constexpr uint32_t AGENT_SCENE_CROWD_AGENT = 10;
// Where the player stands (setup.shift added): on the lake's near shore,
// between its barrels.
constexpr Vec2 AGENT_SCENE_AT{4608, 1700};

// The world scene's archive with the agents' files added: the set's player
// parts (their models expanded as a download leaves them), the composite
// data that names them, the selection markers' art and the status bars'.
// Files the agent view loads by their own id (as the markers' art) are
// added when named: the set's file of that base id, stored under it.
class AgentSceneArchive : public WorldSceneArchive {
public:
    explicit AgentSceneArchive(const std::vector<uint32_t>& ownIds = {});
};

// The set's file of `baseId` (or other bytes) written under `fileId`,
// stream 0, of the archive at `path`: a test's own files beside the scene's,
// or a fault's in their place.
bool AgentSceneStoreFile(const std::string& path, uint32_t fileId, uint32_t baseId);
bool AgentSceneStoreBytes(const std::string& path, uint32_t fileId, const std::vector<uint8_t>& bytes);

// Blob shadows off while it lives (the rig's set lacks their art, so mode 1
// draws none): a test that reads the ground round the agents' feet.
class AgentSceneShadowsOff {
public:
    AgentSceneShadowsOff();
    ~AgentSceneShadowsOff();
    AgentSceneShadowsOff(const AgentSceneShadowsOff&)            = delete;
    AgentSceneShadowsOff& operator=(const AgentSceneShadowsOff&) = delete;

private:
    uint32_t m_mode;
};

// One frame's make-up. The defaults give the stored reference picture
// (tests/data/Client/AgentView/AgentScene.rgb.gz); each deliberate fault of
// the picture test changes one field.
struct AgentSceneSetup {
    // The world's reach is the game view's (48000), so that the view draws
    // the same picture.
    // Its collect step, when set, stands in for the agent view's.
    WorldSceneSetup world = [] {
        WorldSceneSetup w;
        w.depth = 48000;
        return w;
    }();
    // The player's character and the monster made in process; without them
    // the scene holds what a game server's messages make (its own camera
    // stays where it looks at the player's place).
    bool characters = true;
    bool monster = true;  // the monster beside the player
    // More of the set's monsters, at these offsets from the player.
    std::vector<Vec2> crowd;
    // Added to where the agents stand (the camera stays).
    Vec2 shift{};
    // The player's profession (its armour's colour).
    uint32_t profession = 5;
};

class AgentScene {
public:
    explicit AgentScene(const AgentSceneArchive& archive, const AgentSceneSetup& setup = {});
    ~AgentScene();
    AgentScene(const AgentScene&)            = delete;
    AgentScene& operator=(const AgentScene&) = delete;

    bool               Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The world's steps, then one more frame read back (ARGB words, top row first).
    std::vector<uint32_t> Draw();
    // One frame of the world's step, read back when asked.
    std::vector<uint32_t> Frame(bool read);

    // The camera on the agents: behind the player and above it, looking
    // over it at the lake.
    Vec3 Eye() const { return m_eye; }
    Vec3 Target() const { return m_target; }
    // Where the player's character stands (its view's point).
    Vec3        Player() const { return m_player; }
    WorldScene* World() const { return m_world.get(); }
    // The agent view cleared now (AvClear), as leaving the map does; the
    // scene's end then leaves it be. Once only.
    void ClearViews();

private:
    bool Fail(const std::string& why);
    bool MakeAgent(uint32_t agent, uint32_t classId, Vec2 at, uint32_t playerId);

    AgentSceneSetup             m_setup;
    std::unique_ptr<WorldScene> m_world;
    std::string                 m_error;
    bool                        m_composites = false, m_agents = false, m_viewsCleared = false;
    Vec3                        m_eye{}, m_target{}, m_player{};
};
