// The map's line of sight: whether a straight segment between two points is
// blocked by solid scenery, and at what fraction of its length. The solids
// are convex sets of planes from the placed models' side data; each prop and
// ground-cover instance puts its model's solids into the world through its
// transform. A bloat files the placements in a 2-D binary space partition
// over the map rectangle; the loaded element holds the partition, the
// placements and the solid models as three flat blocks read in place.
// Interactive thread only: the query stamps make a query non-reentrant.
#pragma once
#include <cstdint>
#include <memory>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

struct CProps;
namespace IZones {
struct CZones;
}

constexpr uint32_t SIGHT_MAGIC          = 0x53474854;  // "THGS"
constexpr uint32_t SIGHT_VERSION        = 2;
constexpr uint8_t  SIGHT_TAG_TREE       = 0;
constexpr uint8_t  SIGHT_TAG_PLACEMENTS = 1;
constexpr uint8_t  SIGHT_TAG_MODELS     = 2;
constexpr uint8_t  SIGHT_TAG_END        = 255;
constexpr uint32_t SIGHT_NODE_BYTES     = 16;  // before its placement indices
constexpr uint32_t SIGHT_NO_KEY         = 0xFFFFFFFF;
// Deeper trees come only from damaged data (the build stops at 32).
constexpr uint32_t SIGHT_MAX_DEPTH      = 64;

// Solid flags.
constexpr uint32_t SIGHT_SOLID_STATE_1 = 0x01;  // blocks only while its placement's state is 1
constexpr uint32_t SIGHT_SOLID_STATE_2 = 0x02;  // blocks only while its placement's state is 2
constexpr uint32_t SIGHT_SOLID_KIND_A  = 0x04;
constexpr uint32_t SIGHT_SOLID_KIND_B  = 0x08;  // the default mask
constexpr uint32_t SIGHT_SOLID_KINDS   = 0x0C;

// 56 bytes in the placement block.
struct StPlacement {
    uint32_t model;         // byte offset in the model block
    float    transform[12]; // world to model: rows (m0, m1, m2, t)
    uint32_t key;           // the prop's id, or SIGHT_NO_KEY
};
static_assert(sizeof(StPlacement) == 56);

struct SightKeyEntry {
    uint32_t  key;
    uint32_t  index;
    THashLink link;
    bool operator==(const THashKeyU32& k) const { return key == k.m_key; }
};

// Bounds around a placement's solids.
struct SightBox {
    float lo[4], hi[4];  // x, y, z, and -infinity and +infinity for the query's four lanes
};

// The boxes of up to four of a node's placements, lane by lane, for a thin
// query's slab test of all four at once; an unused lane holds a point at
// +infinity, which no segment meets.
struct SightPacket {
    float    lo[3][4], hi[3][4];
    uint32_t index[4];
};

// A node of the partition as the queries walk it: the reached nodes of the
// tree block in offset order, children by index (0: none, as the root is
// nobody's child). Half a cache line; the box round the placements it lists
// (empty, lo above hi, when nothing is) lies beside, in `nodeBoxes`.
struct SightNode {
    uint32_t child[2];
    float    split;
    uint32_t count;    // placement indices
    uint32_t packet;   // the first of their (count + 3) / 4 packets
    uint32_t entries;  // their offset in the tree block
    uint32_t parent;
    uint32_t depth;
};
static_assert(sizeof(SightNode) == 32);

// Where a thin query starts its walk: a grid over the map rectangle gives
// per cell the deepest node whose cell holds it with nothing listed above;
// a segment starts at the deepest node above both its ends' cells.
constexpr uint32_t SIGHT_GRID = 64;

struct CSightData : HandleObject {
    ~CSightData() override;
    TArray<uint8_t>     tree{1024};
    TArray<StPlacement> placements{64};
    TArray<uint8_t>     models{1024};
    TArray<SightBox>    boxes{64};  // one a placement, in world space
    TArray<SightNode>   nodes{64};
    TArray<SightBox>    nodeBoxes{64};
    TArray<SightPacket> packets{64};
    TArray<uint32_t>    grid{64};  // empty: every walk starts at the root
    float               gridX = 0, gridY = 0, gridScaleX = 0, gridScaleY = 0;
    Rect                rectA{}, rectB{};
    THash<SightKeyEntry, THashKeyU32>   keys{offsetof(SightKeyEntry, link), 1u << 16, 8};
    std::unique_ptr<SightKeyEntry[]>    keyEntries;
};

struct CSight {
    CSightData*      data = nullptr;
    TArray<uint32_t> stamps{64};
    TArray<uint32_t> states{64};
    uint32_t         queryStamp = 0;
    // Placements the last query tested, each once: for a thin query those of
    // the packets whose boxes it met.
    uint32_t         placementTests = 0;
};

// An empty element: its queries are never blocked.
CSight* SightCreate(const Rect& rectA, const Rect& rectB);
// The element of a Bloated chunk, or null, after one log line, when the chunk
// is malformed or any offset of its blocks points outside them.
CSight* SightImport(const Rect& rectA, const Rect& rectB, uint32_t bytes, const uint8_t* data);
void    SightDestroy(CSight* sight);
// Blocked when a solid cuts the segment before its end; *fraction is then the
// nearest hit. mask 0 tests the default kind (0x08). radius > 0 grows the
// solids by it and blocks a start inside the grown solid at 0.
bool    SightQuery(CSight* sight, const Vec3& from, const Vec3& to, uint32_t mask, float* fraction, float radius);
// An unknown key does nothing.
void    SightSetPlacementState(CSight* sight, uint32_t key, uint32_t state);

// The three blocks built from the props and ground-cover placements (either
// element may be null) over the map rectangle.
void SightBuild(const CProps* props, IZones::CZones* zones, const Rect& mapRect, TArray<uint8_t>* tree,
                TArray<uint8_t>* placements, TArray<uint8_t>* models);
// Appends the Bloated chunk built from a Stripped one (its header and end
// record); false, after one log line, when those are malformed.
bool SightBloat(const CProps* props, IZones::CZones* zones, const Rect& mapRect, uint32_t bytes,
                const uint8_t* data, TArray<uint8_t>* out);
