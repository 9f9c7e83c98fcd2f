/*
 * Keeps lights filed in zones and decides which of them light a given bound, sharing the device's
 * light slots among them. A choice walks up to three zones, tests the lights' reach against the
 * bound and gives those that pass a slot, uploading parameters only when the light does not
 * already own one. A setter that changes the parameters gives up the slot, so the next choice
 * uploads the new values. The slot table, its usage order, the default and current zones and the
 * list of query results are process-wide state, and IGrLightEndFrame takes the slots from their
 * owners.
 */
#include "Engine/Gr/GrLight.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"

namespace {

struct SlotEntry {
    uint32_t   index;
    CIGrLight* owner;
    TLink      link;
};

// Entries without an owner sit ahead of the owned ones in lru: taking a slot moves it to the tail,
// releasing it moves it to the head. AcquireSlot thereby uses free slots before evicting a light,
// and IGrLightEndFrame can stop at the first free entry.
struct LightModule {
    LightModule() : lru(offsetof(SlotEntry, link)) {
        for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i) {
            slots[i].index = i;
            slots[i].owner = nullptr;
            lru.InsertTail(&slots[i]);
        }
    }
    SlotEntry       slots[GR_LIGHT_SLOTS];
    TList<SlotEntry> lru;  // least recently used first
    CIGrLightZone*  defaultZone = nullptr;  // held by its lights, not by the module
    CIGrLightZone*  currentZone = nullptr;
    uint32_t        mostLights  = 0;  // given to one bound this frame
    TArray<GrLightNode*> found{64};
};

LightModule& Module() {
    static LightModule s_module;
    return s_module;
}

// An omni light whose range ends somewhere goes into a partition; one without
// an end (or with a range that is not a number) stays in its zone's list.
bool Attenuated(const CIGrLight* light) {
    return light->IsOmni() && std::isfinite(light->GetFarDist());
}

// Alpha is ignored and nothing clamps the product: 0xFF804020 at intensity 2 has the bytes 0x20,
// 0x40, 0x80 and gives about 0.25, 0.50 and 1.00.
void SetColor(float out[3], const ColorArgb* color, float intensity) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(color);
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = float(bytes[i]) / 255.0f * intensity;
}

void ReleaseSlot(CIGrLight* light) {
    LightModule& m     = Module();
    SlotEntry&   entry = m.slots[light->m_slot];
    // m_slot starts at 0 and is not updated when another light takes the slot, so the entry may
    // belong to someone else and must then be left alone.
    if (entry.owner != light)
        return;
    entry.owner = nullptr;
    m.lru.InsertHead(&entry);
}

uint32_t AcquireSlot(CIGrLight* light, uint32_t deviceId, uint32_t batchMask) {
    LightModule& m   = Module();
    SlotEntry&   own = m.slots[light->m_slot];
    if (own.owner == light) {
        m.lru.InsertTail(&own);
        return own.index;
    }
    // Slots in the batch mask were already handed out for this batch, and overwriting one would
    // change a light that an earlier bound was given. With slots 0 and 2 in the mask and the order
    // 0, 2, 5, slot 5 is taken.
    SlotEntry* entry = m.lru.Head();
    while (entry && (batchMask & (1u << entry->index)))
        entry = m.lru.Next(entry);
    if (!entry)
        return GR_LIGHT_NO_SLOT;
    entry->owner   = light;
    m.lru.InsertTail(entry);
    light->m_slot  = entry->index;
    auto* cmd      = static_cast<DdiCmdSetLight*>(GrDeviceAllocCommand(deviceId, 2, sizeof(DdiCmdSetLight)));
    cmd->hdr.type  = DDI_CMD_SET_LIGHT;
    cmd->slot      = entry->index;
    // Copies all 48 bytes from cmd->type on, so the command's fields after the slot must keep the
    // order of GrLightParams.
    std::memcpy(&cmd->type, &light->m_params, sizeof(GrLightParams));
    return entry->index;
}

// Into the zone's partition or its list, after leaving the list.
void FileLight(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    light->m_node.zoneLink.Unlink();
    if (light->IsOmni() && zone->m_partition) {
        if (Attenuated(light)) {
            const float* p = light->m_params.vector;
            PartitionUpdateCircle(zone->m_partition, &light->m_node, p[0], p[1], light->GetFarDist());
            return;
        }
        // The range has no end now, so the light leaves the grid before it is listed; otherwise a
        // choice would meet it in both places.
        PartitionRemove(zone->m_partition, &light->m_node);
    }
    // Directional lights go to the head so that a walk offers them slots before the listed omni
    // lights when slots run short.
    if (light->IsOmni())
        zone->m_lights.InsertTail(&light->m_node);
    else
        zone->m_lights.InsertHead(&light->m_node);
}

// Out of the list and the partition, without touching the slot.
void UnfileLight(CIGrLight* light) {
    light->m_node.zoneLink.Unlink();
    if (light->IsOmni() && light->m_zone->m_partition)
        PartitionRemove(light->m_zone->m_partition, &light->m_node);
}

// Every light linked in the partition's result cells, once each.
void GatherFound(CPartition* partition) {
    LightModule& m = Module();
    m.found.SetCount(0);
    // A light whose range covers several cells has a tag in each. The new stamp marks it at the
    // first tag, so a light in three cells is added once and skipped twice.
    uint32_t stamp = ++partition->m_queryCounter;
    for (PartitionCell* cell : partition->m_result) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            auto* node = static_cast<GrLightNode*>(tag->object);
            if (node->cells.stamps[0] == stamp)
                continue;
            node->cells.stamps[0] = stamp;
            m.found.Add(node);
        }
    }
}

// The module takes no reference on this zone. Its destructor clears the pointer, and a later call
// then makes a new one.
CIGrLightZone* DefaultZone() {
    LightModule& m = Module();
    if (!m.defaultZone) {
        m.defaultZone = new CIGrLightZone(0);
        if (!m.currentZone)
            m.currentZone = m.defaultZone;
    }
    return m.defaultZone;
}

struct Choice {
    uint32_t       deviceId;
    const GrBound* bound;
    bool           allowOmni;
    uint32_t*      mask;
    uint32_t*      batchMask;
};

bool Touches(const CIGrLight* light, const GrBound& bound) {
    const GrLightParams& p = light->m_params;
    if (p.nearDist == UNATTENUATING_NEAR_DIST)
        return true;
    // The reach is tested as a cube around the sphere, which errs towards taking a light: at the
    // origin with farDist 10, it passes a small bound at (9, 9, 9), about 15.6 away.
    float f = p.farDist;
    return GrBoundOverlapsBox(bound, {p.vector[0] - f, p.vector[1] - f, p.vector[2] - f},
                              {p.vector[0] + f, p.vector[1] + f, p.vector[2] + f});
}

// False means that no slot was left, which ends the whole choice; a skipped light returns true so
// that the walk goes on.
bool Consider(CIGrLight* light, const Choice& c) {
    if (light->IsOmni() && !c.allowOmni)
        return true;
    if (!Touches(light, *c.bound))
        return true;
    uint32_t slot = AcquireSlot(light, c.deviceId, *c.batchMask);
    if (slot == GR_LIGHT_NO_SLOT)
        return false;
    *c.mask |= 1u << slot;
    *c.batchMask |= 1u << slot;
    return true;
}

bool ChooseFromZone(CIGrLightZone* zone, const Choice& c) {
    for (GrLightNode* node = zone->m_lights.Head(); node; node = zone->m_lights.Next(node)) {
        CIGrLight* light = node->light;
        ASSERTMSG(!zone->m_partition || !Attenuated(light),
                  "!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST");
        if (!Consider(light, c))
            return false;
    }
    if (!zone->m_partition || !c.allowOmni)
        return true;
    const GrBound& b = *c.bound;
    float          r = b.m_sphereRadius;
    // The query is flat, in x and y: centre (100, 50) with radius 10 asks for 90, 40 to 110, 60.
    // Height is left to the test in Consider.
    uint32_t       cells[4];
    PartitionGetCellRect(zone->m_partition, cells,
                         {b.m_center.x - r, b.m_center.y - r, b.m_center.x + r, b.m_center.y + r});
    // An empty rectangle would leave the previous query's cells in place.
    if (cells[2] <= cells[0] || cells[3] <= cells[1])
        return true;
    PartitionQuery(zone->m_partition, cells);
    GatherFound(zone->m_partition);
    for (GrLightNode* node : Module().found)
        if (!Consider(node->light, c))
            return false;
    return true;
}

// Order matters when slots run short: zone2 is served first, then the given or current zone, then
// the default zone. A zone met twice adds nothing, since its chosen lights already own their slots
// and set the same bits again.
uint32_t Choose(CIGrLightZone* zone, CIGrLightZone* zone2, const Choice& c) {
    LightModule& m = Module();
    if (zone2 && !ChooseFromZone(zone2, c))
        return 0;
    CIGrLightZone* first = zone ? zone : m.currentZone;
    if (!first)
        return 1;
    if (!ChooseFromZone(first, c))
        return 0;
    if (m.defaultZone && first != m.defaultZone && !(first->m_flags & GR_LIGHT_ZONE_EXCLUSIVE) &&
        !ChooseFromZone(m.defaultZone, c))
        return 0;
    return 1;
}

}  // namespace

// ---- Objects -------------------------------------------------------------------------

CIGrLight::CIGrLight(CIGrLightZone* zone, uint32_t type) : m_zone(zone) {
    // The light keeps its zone alive until the destructor gives this reference back, after its
    // last use of m_zone.
    HandleObjectAddRef(zone);
    m_params.type = type;
    for (uint32_t i = 0; i < 3; ++i)
        m_params.color[i] = m_params.color2[i] = m_params.vector[i] = 0;
    m_params.nearDist = UNATTENUATING_NEAR_DIST;
    m_params.farDist  = UNATTENUATING_NEAR_DIST;
    m_node.light      = this;
}

CIGrLight::~CIGrLight() {
    UnfileLight(this);
    // A light made later at this address must not find the slot naming it.
    ReleaseSlot(this);
    ASSERTMSG(!m_refCount, "!m_refCount");
    HandleObjectReleaseRef(m_zone);
}

CIGrLightZone::CIGrLightZone(uint32_t flags)
    : m_lights(offsetof(GrLightNode, zoneLink)), m_flags(flags) {}

static void FreePartition(CIGrLightZone* zone) {
    if (!zone->m_partition)
        return;
    // Lights filed in the grid are not moved to the list here; a caller that keeps the zone must
    // collect them first, as GrLightZoneSetPartition does.
    PartitionClear(zone->m_partition);
    PartitionDestroy(zone->m_partition);
    delete zone->m_partition;
    zone->m_partition = nullptr;
}

CIGrLightZone::~CIGrLightZone() {
    LightModule& m = Module();
    // The default pointer is cleared first: when this zone is both, the current zone then becomes
    // null instead of pointing at the dying zone.
    if (m.defaultZone == this)
        m.defaultZone = nullptr;
    if (m.currentZone == this)
        m.currentZone = m.defaultZone;
    FreePartition(this);
    m_lights.ListUnlinkAll();
}

CIGrLight* IGrLightFromHandle(HGrLight light) {
    auto* ptr = static_cast<CIGrLight*>(HandleGetObject(HandleRecOf(light), GR_LIGHT_KEY));
    ASSERT(ptr);
    return ptr;
}

CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone) {
    auto* ptr = static_cast<CIGrLightZone*>(HandleGetObject(HandleRecOf(zone), GR_LIGHT_ZONE_KEY));
    ASSERT(ptr);
    return ptr;
}

// ---- Lights ----------------------------------------------------------------------------

static HGrLight CreateIn(CIGrLightZone* zone, uint32_t type, const ColorArgb* color, float intensity) {
    auto* light = new CIGrLight(zone, type);
    SetColor(light->m_params.color, color, intensity);
    ReleaseSlot(light);
    FileLight(light);
    return reinterpret_cast<HGrLight>(HandleCreate(light, "HGrLight", GR_LIGHT_KEY, nullptr, nullptr));
}

HGrLight GrLightCreate(uint32_t type, const ColorArgb* color, float intensity) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    return CreateIn(DefaultZone(), type, color, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const ColorArgb* color, float intensity) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    auto* zonePtr = static_cast<CIGrLightZone*>(HandleGetObject(HandleRecOf(zone), GR_LIGHT_ZONE_KEY));
    ASSERT(zonePtr);
    return CreateIn(zonePtr, type, color, intensity);
}

void GrLightClose(HGrLight light) {
    HandleClose(HandleRecOf(light));
}

void GrLightSetColor(HGrLight light, const ColorArgb* color, float intensity) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    SetColor(ptr->m_params.color, color, intensity);
    // AcquireSlot uploads only for a light that does not own its slot, so without this the device
    // would go on using the old colour.
    ReleaseSlot(ptr);
}

void GrLightSetSecondColor(HGrLight light, const ColorArgb* color, float intensity) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    SetColor(ptr->m_params.color2, color, intensity);
    ReleaseSlot(ptr);
}

void GrLightSetDirection(HGrLight light, const Vec3* direction, bool worldFrame) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    ASSERTMSG(ptr->m_params.type == GR_LIGHT_DIRECTIONAL, "m_type == GR_LIGHT_DIRECTIONAL");
    Vec3 d = *direction;
    if (worldFrame)
        d = GrMatrixTransformDirection(*GrTransGetMatrix(GR_TRANSFORM_WORLD), &direction->x);
    // Measured after the transform, which may scale: (0, 3, 4) has length 5 and is stored as (0,
    // 0.6, 0.8).
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero direction stays zero rather than becoming not-a-number.
    float scale = length > 0 ? 1.0f / length : 0.0f;
    ptr->m_params.vector[0] = d.x * scale;
    ptr->m_params.vector[1] = d.y * scale;
    ptr->m_params.vector[2] = d.z * scale;
    ReleaseSlot(ptr);
}

void GrLightSetPosition(HGrLight light, const Vec3* position, bool worldFrame) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    ASSERTMSG(ptr->m_params.type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    Vec3 p = *position;
    if (worldFrame)
        p = GrMatrixTransformPoint(*GrTransGetMatrix(GR_TRANSFORM_WORLD), &position->x);
    float* v = ptr->m_params.vector;
    if (v[0] == p.x && v[1] == p.y && v[2] == p.z)
        return;
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
    ReleaseSlot(ptr);
    // A disabled light only stores the position, as filing it would make it light again.
    // GrLightEnable files it with the values stored by then.
    if (ptr->m_enabled)
        FileLight(ptr);
}

void GrLightSetRange(HGrLight light, float nearDist, float farDist) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    ASSERTMSG(ptr->m_params.type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    if (ptr->m_params.nearDist == nearDist && ptr->m_params.farDist == farDist)
        return;
    ptr->m_params.nearDist = nearDist;
    ptr->m_params.farDist  = farDist;
    ReleaseSlot(ptr);
    // Filing again updates the covered cells, and moves the light between list and grid when its
    // far distance turns finite or infinite.
    if (ptr->m_enabled)
        FileLight(ptr);
}

void GrLightDisable(HGrLight light) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    if (!ptr->m_enabled)
        return;
    ptr->m_enabled = 0;
    // Choosing does not look at m_enabled: a disabled light is dark because neither the list nor
    // the grid holds it.
    UnfileLight(ptr);
    ReleaseSlot(ptr);
}

void GrLightEnable(HGrLight light) {
    CIGrLight* ptr = IGrLightFromHandle(light);
    if (ptr->m_enabled)
        return;
    ptr->m_enabled = 1;
    FileLight(ptr);
    ReleaseSlot(ptr);
}

// ---- Zones --------------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* zone = new CIGrLightZone(flags);
    return reinterpret_cast<HGrLightZone>(
        HandleCreate(zone, "HGrLightZone", GR_LIGHT_ZONE_KEY, nullptr, nullptr));
}

void GrLightZoneClose(HGrLightZone zone) {
    HandleClose(HandleRecOf(zone));
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    Module().currentZone = IGrLightZoneFromHandle(zone);
}

CIGrLightZone* GrLightZoneResetCurrent() {
    LightModule& m = Module();
    m.currentZone  = m.defaultZone;
    return m.currentZone;
}

void GrLightZoneSetPartition(HGrLightZone zone, const PartitionRect& rect, uint32_t cellSizeTiles) {
    CIGrLightZone* ptr = zone ? IGrLightZoneFromHandle(zone) : DefaultZone();
    LightModule&   m   = Module();
    if (ptr->m_partition) {
        // The lights filed in the old grid go back to the list first; clearing
        // the grid alone would leave them in neither and never lit again.
        CPartition* old = ptr->m_partition;
        // The result list is filled by hand with every occupied cell, so that GatherFound returns
        // each filed light once. That has to happen before FreePartition clears the grid.
        old->m_result.SetCount(0);
        for (uint32_t i = 0; i < old->m_cellCount; ++i)
            if (old->m_cells[i].tags.Head())
                old->m_result.Add(&old->m_cells[i]);
        GatherFound(old);
        FreePartition(ptr);
        for (GrLightNode* node : m.found)
            ptr->m_lights.InsertTail(node);
    }
    auto* partition = new CPartition;
    PartitionInit(partition);
    partition->m_recordOffset = offsetof(GrLightNode, cells);
    if (!PartitionCreate(partition, rect, cellSizeTiles)) {
        // Logged there; the zone lights from its list as without a grid.
        PartitionDestroy(partition);
        delete partition;
        return;
    }
    // Set before the loop, because FileLight looks at the zone's partition to choose between grid
    // and list.
    ptr->m_partition         = partition;
    ptr->m_partitionRect     = rect;
    ptr->m_partitionCellSize = cellSizeTiles;
    for (GrLightNode* node = ptr->m_lights.Head(); node;) {
        // Fetched first, because FileLight unlinks the node. Unattenuated omni lights are not
        // refiled: they would go back to the tail, and the walk could meet them again without end.
        GrLightNode* next = ptr->m_lights.Next(node);
        if (Attenuated(node->light))
            FileLight(node->light);
        node = next;
    }
}

// ---- For the graphics core ----------------------------------------------------------------

CIGrLightZone* IGrLightGetCurrentZone() {
    return Module().currentZone;
}

CIGrLightZone* IGrLightGetDefaultZone() {
    return Module().defaultZone;
}

uint32_t IGrLightChooseForBound(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* zone2,
                                const GrBound& bound, bool allowOmni, uint32_t* mask,
                                uint32_t* batchMask) {
    *mask = 0;
    // *mask starts empty for each bound, while *batchMask keeps the slots given to earlier bounds
    // of the batch.
    Choice   c{deviceId, &bound, allowOmni, mask, batchMask};
    uint32_t result = Choose(zone, zone2, c);
    LightModule& m     = Module();
    uint32_t     given = uint32_t(__builtin_popcount(*mask));
    if (given > m.mostLights)
        m.mostLights = given;
    return result;
}

uint32_t IGrLightGetAmbient() {
    return 0;
}

void IGrLightEndFrame() {
    LightModule& m = Module();
    // Entries ahead of the first one without an owner are free too, so the walk can stop there.
    // The lights keep their old m_slot, which the owner checks allow for.
    for (SlotEntry* entry = m.lru.Tail(); entry && entry->owner; entry = m.lru.Prev(entry))
        entry->owner = nullptr;
}

void IGrLightEndFrameStats() {
    LightModule& m = Module();
    // The peak is reset once reported, so the next frame counts from zero.
    IGrPerfAddCounter(GR_COUNTER_LIGHTS, m.mostLights);
    m.mostLights = 0;
}

const CIGrLight* IGrLightGetSlotOwner(uint32_t slot) {
    ASSERTMSG(slot < GR_LIGHT_SLOTS, "slot < BIT_COUNT");
    return Module().slots[slot].owner;
}

void IGrLightGetSlotOrder(uint32_t order[GR_LIGHT_SLOTS]) {
    LightModule& m = Module();
    uint32_t     i = 0;
    // Entries are moved within the list but do not leave it, so this fills the whole array.
    for (SlotEntry* entry = m.lru.Head(); entry; entry = m.lru.Next(entry))
        order[i++] = entry->index;
}
