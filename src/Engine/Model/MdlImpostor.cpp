// The impostor manager: records (one per model), target sets (one per file,
// facing octant and render flag) with their eight angle slots, the texture
// sheets their render targets come from, the capture of a model into a slot,
// the fade between model and quad, and the rebalance of regions between slots.
#include "Engine/Model/MdlImpostor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"

namespace {

constexpr float    COS_15          = 0.9659258f;
constexpr uint32_t CAPS_PIXEL_PROGRAMS = 0x8000;
constexpr uint32_t CAPS_RENDER_TARGETS = 0x200000;
constexpr uint32_t REBALANCE_TICKS = 50000;  // 0.5 s
constexpr uint32_t CAPTURE_SEQUENCE = 0x8985FC36;
constexpr uint32_t CAPTURE_EFFECT   = 2;
constexpr uint32_t CAPTURE_FLAGS    = MODEL_CREATE_NO_IMPOSTOR | MODEL_CREATE_NO_SOUNDS | MODEL_CREATE_FULL_LOD |
                                   MODEL_CREATE_READY;
constexpr uint32_t QUAD_RENDER_GROUP = 3;
// A fraction of the whole sheet, not of a slot's region. SetQuadMaterial applies it to the texture
// rectangle and BuildQuad to the quad's size; the two must agree or the picture changes scale.
constexpr float    TEXEL_INSET       = 0.006f;
// The camera of a capture: above the model's middle, looking down at it.
constexpr float EYE_HEIGHT    = -205.4f;
constexpr float TARGET_HEIGHT = -76.0f;

// (cos, sin) of -22.5 - 45 k degrees, times cos 15.
const float kAngles[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.8923990f, -0.3696440f}, {0.3696440f, -0.8923990f}, {-0.3696440f, -0.8923990f}, {-0.8923990f, -0.3696440f},
    {-0.8923990f, 0.3696440f}, {-0.3696440f, 0.8923990f}, {0.3696440f, 0.8923990f},   {0.8923990f, 0.3696440f},
};

// One captured view of a set. Status is IMP_STATUS_RENDERED exactly while target holds a region;
// width and height outlive the region, so a slot that lost it can be given another. The material
// belongs to the slot and is made by RenderTarget.
struct Slot {
    Vec3        eye{0, 0, 0};
    uint32_t    lastUse  = 0;
    // Counts the impostors that wanted this slot at the clock in lastUse, and means nothing for
    // any other clock.
    uint32_t    useCount = 0;
    uint32_t    width = 0, height = 0;
    HGrMaterial mtl    = nullptr;
    HGrTexture  target = nullptr;
    uint32_t    status = IMP_STATUS_NOT_AVAILABLE;
    // Left, top, right and bottom of the region as fractions of the sheet.
    float       rect[4]{};
    int32_t     highest = 0;
};

// The hash takes in the two pointers alone, so sets of one file that differ in octant or render
// flag share a hash value; TargetSet::operator== tells them apart by comparing all four fields.
struct SetKey {
    const ModelGeomRecord* geom;
    const ModelSkelRecord* skel;
    uint32_t               octant, renderFlag;
    uint32_t GetHash() const {
        const void* pair[2] = {geom, skel};
        return HashComputeBytes(pair, sizeof(pair));
    }
};

// Shared by the impostors with an equal key; count is the number of records that refer to it. A
// set whose count reaches 0 leaves the hash but stays allocated in Manager::sets, with live false,
// until Attach fills it again under the same index.
struct TargetSet {
    THashLink        hashLink;
    ModelGeomRecord* geom = nullptr;
    ModelSkelRecord* skel = nullptr;
    uint32_t         octant = 0, renderFlag = 0, noMtlTable = 0;
    uint32_t         count = 0, index = 0, numAngles = 0;
    bool             live  = false;
    // Taken from the impostor that created the set; captures are made at this place, whichever
    // record asks for them.
    Vec3             position{0, 0, 0}, facing{0, 1, 0};
    Rect             window{0, 0, 0, 0};
    float            depth = 0;
    Slot             targets[MODEL_IMPOSTOR_ANGLES];

    bool operator==(const SetKey& k) const {
        return geom == k.geom && skel == k.skel && octant == k.octant && renderFlag == k.renderFlag;
    }
};

// State of one model's impostor. The object stays at its index for the life of the manager and is
// reused after release, so index must survive every reset.
struct Record {
    HGrModel    quad = nullptr;
    HGrMaterial mtl  = nullptr;  // the material last set on the quad (not owned)
    uint32_t    numAngles = 0;
    uint8_t     alpha     = 255;
    uint32_t    targetId  = 0;
    Vec3        position{0, 0, 0};
    uint32_t    fadeTime  = 0;
    // -1 until the first Choose, then 0 (model alone) to IMP_FADE_TICKS (quad alone).
    int32_t     fadeLevel = -1;
    float       q0[4]{}, q1[4]{};
    uint32_t    index = 0;
    bool        live  = false;
};

// Owns records and sets through pointers, so growth of the vectors leaves Record* and TargetSet*
// valid. Id 0 means none in both tables: entry 0 holds a record that is never live and a null set,
// and loops over the tables must allow for both.
struct Manager {
    Manager() {
        impostors.push_back(new Record);  // ids start at 1
        sets.push_back(nullptr);
    }
    // Frees the bookkeeping only. Graphics handles are closed by ImpostorReleaseGpu, which has to
    // run before this.
    ~Manager() {
        for (Record* r : impostors)
            delete r;
        for (TargetSet* s : sets)
            delete s;
    }
    uint32_t                     width = IMP_SHEET_SIZE, height = IMP_SHEET_SIZE;
    // A set dirty flag asks ImpostorTick to look at the distribution of regions at its next
    // half-second check.
    uint32_t                     enabled = 0, dirty = 0;
    std::vector<HGrTextureSheet> freeSheets, fullSheets;
    std::vector<Record*>         impostors;
    std::vector<uint32_t>        freeImpostors;
    std::vector<TargetSet*>      sets;
    std::vector<uint32_t>        freeSets;
    THash<TargetSet, SetKey>     hash{offsetof(TargetSet, hashLink), 1u << 12, 8};
    HGrMaterial                  dummyMtl = nullptr;
    uint32_t                     counts[IMP_COUNTERS]{};
    uint32_t                     rendersThisPeriod = 0, renderTotal = 0;
    uint32_t                     lastRebalance = 0, generation = 0;
};

Manager& Mgr() {
    static Manager s_manager;
    return s_manager;
}

// The three overloads close a handle if there is one and clear the variable, so a second call does
// nothing.
void Close(HGrMaterial& m) {
    if (m)
        HandleClose(HandleRecOf(m));
    m = nullptr;
}
void Close(HGrTexture& t) {
    if (t)
        HandleClose(HandleRecOf(t));
    t = nullptr;
}
void Close(HGrModel& q) {
    if (q)
        GrModelClose(q);
    q = nullptr;
}

// The device is tested first, so the metric is not asked for without one.
bool RenderTargetsSupported() {
    return GrDeviceIsCreated() && (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & CAPS_RENDER_TARGETS);
}

bool PixelPrograms() {
    return GrDeviceIsCreated() && (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & CAPS_PIXEL_PROGRAMS);
}

// Id 0, an id out of range and a released id trip the asserts. A released id that ImpostorCreate
// has handed out again passes them and reaches the new owner's record.
Record* RecordOf(uint32_t id) {
    Manager& m = Mgr();
    ASSERTMSG(id, "impostorId");
    ASSERTMSG(id < m.impostors.size(), "impostorId < m_impostors.Count()");
    Record* r = m.impostors[id];
    ASSERTMSG(r->live, "impostorId");
    return r;
}

TargetSet* SetOf(uint32_t id) {
    Manager& m = Mgr();
    ASSERTMSG(id, "targetId");
    ASSERTMSG(id < m.sets.size(), "targetId < m_targetSetRef.Count()");
    TargetSet* s = m.sets[id];
    ASSERTMSG(s && s->live, "targetId");
    return s;
}

Slot& SlotOf(TargetSet* set, uint32_t angle) {
    ASSERTMSG(angle < set->numAngles, "angle < m_targetSetRef[targetId]->numAngles");
    return set->targets[angle];
}

// A horizontal direction of unit length; (0, 1) for none.
void Horizontal(float x, float y, float* outX, float* outY) {
    const float l2 = x * x + y * y;
    // The negated test also catches NaN, and the second one an overflowed square. Callers thus get
    // a usable direction for a model straight above or below the viewer.
    if (!(l2 > 0) || !std::isfinite(l2)) {
        *outX = 0;
        *outY = 1;
        return;
    }
    const float k = 1.0f / std::sqrt(l2);
    *outX         = x * k;
    *outY         = y * k;
}

// ---- Sheets ------------------------------------------------------------------------------

bool SomeSheetFits(uint32_t width, uint32_t height) {
    // Asks the free list only, so a sheet that regained room counts after MoveFreedSheets has
    // moved it back.
    for (HGrTextureSheet s : Mgr().freeSheets) {
        if (GrTextureSheetFits(s, Coord2u{width, height}))
            return true;
    }
    return false;
}

void MoveFullSheets() {
    Manager& m = Mgr();
    for (size_t i = 0; i < m.freeSheets.size();) {
        ASSERTMSG(m.freeSheets[i], "(*curr).sheet");
        if (GrTextureSheetIsFull(m.freeSheets[i])) {
            m.fullSheets.push_back(m.freeSheets[i]);
            // After the erase the next sheet stands at i, so i must not advance here.
            m.freeSheets.erase(m.freeSheets.begin() + long(i));
        } else {
            ++i;
        }
    }
}

// The counterpart of MoveFullSheets. It has to run after regions are released, because
// AllocateTarget and SomeSheetFits do not look at fullSheets.
void MoveFreedSheets() {
    Manager& m = Mgr();
    for (size_t i = 0; i < m.fullSheets.size();) {
        ASSERTMSG(m.fullSheets[i], "(*curr).sheet");
        if (!GrTextureSheetIsFull(m.fullSheets[i])) {
            m.freeSheets.push_back(m.fullSheets[i]);
            m.fullSheets.erase(m.fullSheets.begin() + long(i));
        } else {
            ++i;
        }
    }
}

void RefreshSheets() {
    MoveFullSheets();
    MoveFreedSheets();
}

void MakeSheets() {
    Manager& m = Mgr();
    m.enabled  = 1;
    m.dirty    = 1;
    std::vector<HGrTexture> textures;
    for (uint32_t i = 0; i < IMP_SHEET_COUNT; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(Coord2u{m.width, m.height});
        m.freeSheets.push_back(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    GrDevicePreloadTextures(nullptr, uint32_t(textures.size()), textures.data());
    for (HGrTexture& t : textures)
        Close(t);
    // An existing plain material is kept, since quads may still show it.
    if (!m.dummyMtl) {
        HGrTexture     white = GrBuildColorTexture(0xFFFFFFFF);
        const uint32_t op    = 7;  // blended, so the quad's alpha fades it
        m.dummyMtl = GrMaterialCreate(1, &white, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
        Close(white);
    }
}

// Only exact squares have a counter of their own; 64 by 32 counts as another size. The size must
// not change while the slot holds a region, or the decrement in ReleaseTarget would hit a
// different counter than the increment in AllocateTarget.
uint32_t SizeCounter(const Slot& slot) {
    if (slot.width == 32 && slot.height == 32)
        return IMP_COUNTER_SMALL;
    if (slot.width == 64 && slot.height == 64)
        return IMP_COUNTER_LARGE;
    return IMP_COUNTER_OTHER_SIZE;
}

uint32_t TableCounter(const TargetSet* set) {
    return set->noMtlTable ? IMP_COUNTER_NO_MTL_TABLE : IMP_COUNTER_MTL_TABLE;
}

// ---- Render targets ------------------------------------------------------------------------

bool AllocateTarget(TargetSet* set, uint32_t angle) {
    // First fit over the free sheets; false when none has room. The status says rendered before
    // anything is drawn, so the caller must go on to RenderTarget at once, and then to
    // MoveFullSheets, as this function leaves the sheet lists alone.
    Manager& m    = Mgr();
    Slot&    slot = SlotOf(set, angle);
    ASSERTMSG(slot.status == IMP_STATUS_NOT_AVAILABLE, "status");
    for (HGrTextureSheet sheet : m.freeSheets) {
        ImgRect    r;
        HGrTexture region = GrTextureSheetAlloc(sheet, Coord2u{slot.width, slot.height}, &r);
        if (!region)
            continue;
        ASSERTMSG(!slot.target, "!impostor->renderTarget");
        slot.target  = region;
        // Texels become sheet fractions: on a sheet 512 wide, a region from 32 to 64 gives 0.0625
        // to 0.125.
        slot.rect[0] = float(r.x0) / float(m.width);
        slot.rect[1] = float(r.y0) / float(m.height);
        slot.rect[2] = float(r.x1) / float(m.width);
        slot.rect[3] = float(r.y1) / float(m.height);
        slot.status  = IMP_STATUS_RENDERED;
        ++m.counts[SizeCounter(slot)];
        ++m.counts[TableCounter(set)];
        ++m.counts[IMP_COUNTER_TARGETS];
        m.dirty = 1;
        return true;
    }
    return false;
}

// Gives the slot's region back and leaves its size and eye for a later capture. Callers run
// RefreshSheets afterwards, or the room in a full sheet stays unseen.
void ReleaseTarget(TargetSet* set, uint32_t angle) {
    Manager& m    = Mgr();
    Slot&    slot = SlotOf(set, angle);
    ASSERTMSG(slot.target, "tex");
    ASSERTMSG(m.counts[IMP_COUNTER_TARGETS], "s_perfCounts[IMP_COUNTER_TARGETS]");
    ASSERTMSG(m.dummyMtl, "s_dummyMtl");
    // Quads still showing the region fall back to the plain material.
    for (Record* r : m.impostors) {
        // Matches by set, not by angle, so quads showing another angle of the set change too;
        // their next Choose finds a different material and puts the right one back. This must
        // precede closing slot.mtl.
        if (r->live && r->targetId == set->index && r->quad && r->mtl != m.dummyMtl) {
            GrModelSetMaterial(r->quad, m.dummyMtl);
            r->mtl = m.dummyMtl;
        }
    }
    Close(slot.mtl);
    Close(slot.target);
    slot.status   = IMP_STATUS_NOT_AVAILABLE;
    slot.useCount = 0;
    --m.counts[SizeCounter(slot)];
    --m.counts[TableCounter(set)];
    --m.counts[IMP_COUNTER_TARGETS];
}

// Draws the model into the slot's region of its sheet.
void Render(HModel model, TargetSet* set, uint32_t angle) {
    Manager&          m    = Mgr();
    Slot&             slot = SlotOf(set, angle);
    TArray<HGrModel>  list;
    // Expects the projection, view and model view of the capture to be in place, as RenderTarget
    // sets them up.
    ModelUpdate(model, 0, &list, 0);
    ASSERTMSG(slot.target, "tex");
    if (!list.Count()) {
        // Nothing of the file draws: the region stays clear.
        ++m.rendersThisPeriod;
        ++m.renderTotal;
        return;
    }
    GrModelsSetFrustum(list.Count(), list.Ptr());
    // A texture becomes the target only between sub-frames.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, slot.target, true, nullptr);
    GrDevicePushFog(nullptr);
    const uint32_t black = 0;
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    // Mode 1 stays in force during the capture, other modes are switched to 0; the old mode
    // returns at the end.
    const uint32_t debug = GrDeviceGetDebugMode(nullptr);
    if (debug != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // Set before the clear, so that the clear and the draws go to this slot's rectangle while
    // other slots keep their pictures in the same sheet.
    GrDeviceSetViewport(nullptr, Rect{slot.rect[0], slot.rect[1], slot.rect[2], slot.rect[3]});
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
    // The model's own materials give the picture; the capture set (effect 2)
    // then writes its alpha. Drawn alone, as for files without binary
    // materials before, it wrote alpha only and left the picture black.
    GrDeviceDrawModels(nullptr, list.Count(), list.Ptr(), 0);
    // The plain pass must be out before ModelAddEffect changes the copy it draws.
    GrDeviceFlush(nullptr);
    if (PixelPrograms()) {
        ModelAddEffect(model, CAPTURE_EFFECT);
        GrDeviceDrawModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceFlush(nullptr);
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetViewport(nullptr, Rect{0, 0, 1, 1});
    GrDevicePopFog(nullptr);
    GrDeviceSetDebugMode(nullptr, debug);
    ++m.rendersThisPeriod;
    ++m.renderTotal;
}

// Captures the file with a throwaway model, not the one on screen, so the picture shows none of
// that model's own state. The slot must hold a region and no material. On return it has both, even
// when the copy had nothing to draw, which is what Choose asserts.
void RenderTarget(TargetSet* set, uint32_t angle) {
    Slot& slot = SlotOf(set, angle);
    ASSERTMSG(slot.status != IMP_STATUS_NOT_AVAILABLE, "status");
    uint32_t flags = CAPTURE_FLAGS | (set->renderFlag ? MODEL_CREATE_IMPOSTOR_40 : 0);
    auto*    copy  = new CModel(set->skel, set->geom, flags, set->position);
    ModelBuild(copy);
    HModel model = reinterpret_cast<HModel>(HandleCreate(copy, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr));
    ModelSetPosition(model, set->position, set->facing, Vec3{0, 0, -1});
    ModelPlayAnim(model, CAPTURE_SEQUENCE, SEQ_PLAY_NO_BLEND);

    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    // The window and depth come from ImpostorFitView, and BuildQuad sizes the quad from the same
    // pair, so picture and quad match.
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &set->window, set->depth);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    // Negative z is up in this space: the eye at z - 205.4 looks down at a point at z - 76.
    const Vec3 target{set->position.x, set->position.y, set->position.z + TARGET_HEIGHT};
    const Vec3 up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &slot.eye, &target, &up);
    // Billboards and the level of detail of the copy see the capture's eye.
    ModelPushView();
    ModelSetView(slot.eye.x, slot.eye.y, slot.eye.z, target.x - slot.eye.x, target.y - slot.eye.y,
                 target.z - slot.eye.z);
    Render(model, set, angle);
    // The view and both matrix stacks are restored before anything else runs, because a capture
    // can happen in the middle of a model update.
    ModelPopView();
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    ModelClose(model);

    ASSERTMSG(!slot.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");
    const uint32_t transform = 0;
    const uint8_t* file      = nullptr;
    uint32_t       bytes     = 0;
    MdlMtlGetImpostorFile(&file, &bytes);
    slot.mtl = GrMaterialCreateFromData(bytes, file, 1, &slot.target, 1, &transform, 0);
}

// ---- Target sets ---------------------------------------------------------------------------

void ReleaseTargetSet(uint32_t setId) {
    // Drops one reference; the last one returns the regions and retires the set. The caller's
    // targetId still names the set afterwards and must be cleared or replaced.
    Manager&   m   = Mgr();
    TargetSet* set = SetOf(setId);
    ASSERTMSG(set->count, "existing->count");
    if (--set->count)
        return;
    for (uint32_t a = 0; a < set->numAngles; ++a) {
        if (set->targets[a].target)
            ReleaseTarget(set, a);
    }
    // Brings sheets that just regained room back to the free list before anyone looks for space.
    RefreshSheets();
    m.hash.HashRemove(set);
    set->live = false;
    m.freeSets.push_back(set->index);
}

// Points the record at the set for its file, octant and flag, creating the set if there is none.
// No region is taken here; Choose does that when a view first needs one. False means the file
// gives no view, and the record then has no set.
bool Attach(uint32_t id, ModelGeomRecord* geom, ModelSkelRecord* skel, const Vec3& position, const Vec3& forward,
            uint32_t renderFlag) {
    Manager& m = Mgr();
    Record*  r = RecordOf(id);
    float    dx, dy;
    Horizontal(forward.x, forward.y, &dx, &dy);
    const SetKey key{geom, skel, ImpostorOctant(dx, dy), renderFlag};
    if (TargetSet* existing = m.hash.HashFind(key)) {
        ASSERTMSG(existing->count, "existing->count");
        ASSERTMSG(existing->skel == skel, "existing->skel == skel");
        ++existing->count;
        r->targetId = existing->index;
        return true;
    }
    const ModelCylinder& c = skel->m_cylinders[0];
    const float          s = skel->m_impostorDistance;
    Rect                 window;
    float                depth;
    // Runs before a set is taken from the free list, so a failure has nothing to undo.
    if (!ImpostorFitView(c.radius, c.top, c.bottom, s, &window, &depth))
        return false;
    ASSERTMSG(r->numAngles, "m_impostors[impostorId]->numAngles");
    TargetSet* set;
    if (!m.freeSets.empty()) {
        set = m.sets[m.freeSets.back()];
        m.freeSets.pop_back();
        // The handles in these slots were closed when the set was retired, so overwriting them
        // loses nothing.
        for (Slot& slot : set->targets)
            slot = Slot{};
    } else {
        set        = new TargetSet;
        set->index = uint32_t(m.sets.size());
        m.sets.push_back(set);
    }
    set->live       = true;
    set->geom       = geom;
    set->skel       = skel;
    set->octant     = key.octant;
    set->renderFlag = renderFlag;
    set->count      = 1;
    set->numAngles  = std::min(r->numAngles, MODEL_IMPOSTOR_ANGLES);
    set->noMtlTable = geom->m_binaryMtls.empty() ? 1 : 0;
    set->position   = position;
    set->facing     = Vec3{dx, dy, 0};
    set->window     = window;
    set->depth      = depth;
    uint32_t w, h;
    ImpostorTargetSize(c.radius, c.top, c.bottom, &w, &h);
    for (uint32_t k = 0; k < set->numAngles; ++k) {
        Slot& slot  = set->targets[k];
        slot.width  = w;
        slot.height = h;
        // Slot k is seen from this eye, and ImpostorOctant of the direction from the eye to the
        // model is k again, which is how Choose finds it. With s = 3000, slot 0 has its eye at x +
        // 2677.2, y - 1108.9; the direction (-0.89, 0.37) gives octant 0.
        slot.eye    = Vec3{position.x + s * kAngles[k][0], position.y + s * kAngles[k][1],
                           position.z + EYE_HEIGHT};
    }
    m.hash.HashAdd(set, key);
    r->targetId = set->index;
    return true;
}

// Stores two turns about the y axis, from the sideways part of up (q0) and its part along forward
// (q1); Orient blends them by view direction. Forward must be horizontal and of unit length. An
// upright model, up (0, 0, -1), gets (0, 0, 0, -1) for both.
void SetFacing(Record* r, const Vec3& up, const Vec3& forward) {
    float       c = up.x * forward.y - forward.x * up.y;
    float       d = forward.x * up.x + up.y * forward.y;
    // Squares the value but keeps its sign: 0.6 becomes 0.36 and -0.6 becomes -0.36.
    c             = c * std::fabs(c);
    d             = d * std::fabs(d);
    const float nc = 1.0f / std::sqrt(c * c + 1);
    const float nd = 1.0f / std::sqrt(d * d + 1);
    // With up pointing below the horizon the second and fourth parts swap roles: up (0, 0, 1)
    // gives (0, -1, 0, 0), a half turn.
    if (up.z <= 0) {
        const float a[4] = {0, c * nc, 0, -nc}, b[4] = {0, d * nd, 0, -nd};
        std::copy(a, a + 4, r->q0);
        std::copy(b, b + 4, r->q1);
    } else {
        const float a[4] = {0, -nc, 0, c * nc}, b[4] = {0, -nd, 0, d * nd};
        std::copy(a, a + 4, r->q0);
        std::copy(b, b + 4, r->q1);
    }
}

// A quad spanning the captured window, standing in the x-z plane at the
// height of the cylinder's middle.
void BuildQuad(Record* r) {
    // The record must have its set and no quad yet, since r->quad is overwritten.
    Manager&             m   = Mgr();
    const TargetSet*     set = SetOf(r->targetId);
    const ModelCylinder& c   = set->skel->m_cylinders[0];
    // The window is measured at distance depth from the eye, while the model's axis stands s *
    // COS_15 away horizontally. The ratio scales the window to the model: distance 3000 and depth
    // 3000 turn a width of 100 into 96.6.
    const float          k   = set->skel->m_impostorDistance * COS_15 / set->depth;
    // The quad shows the region inset by TEXEL_INSET on each side: it spans
    // the same inset part of the window, so the picture keeps the model's size.
    const float insetX = TEXEL_INSET * float(m.width) / float(set->targets[0].width);
    // Sheet fractions become region fractions; slot 0 stands for the set because Attach gives its
    // slots one size.
    const float insetY = TEXEL_INSET * float(m.height) / float(set->targets[0].height);
    const float span   = k * (set->window.x1 - set->window.x0);
    const float x0     = k * set->window.x0 + span * insetX, x1 = k * set->window.x1 - span * insetX;
    // The cylinder's heights are negated, as up is -z: bottom 0 and top 80 put the middle at -40.
    const float e      = (-c.bottom - c.top) / 2;
    const float f      = k * (set->window.y1 - set->window.y0) / 2 * (1 - 2 * insetY);
    const float vertices[4][5] = {
        {x0, 0, e - f, 1, 1}, {x1, 0, e - f, 0, 1}, {x0, 0, e + f, 1, 0}, {x1, 0, e + f, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset      geoset     = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrMaterial    mtl        = m.dummyMtl;
    HGrTexture     white      = nullptr;
    HGrMaterial    temporary  = nullptr;
    // Without sheets there is no plain material, so a temporary one serves for creating the quad.
    // r->mtl then stays null, and the first slot material counts as a change.
    if (!mtl) {
        white              = GrBuildColorTexture(0xFFFFFFFF);
        const uint32_t op  = 7;
        temporary          = GrMaterialCreate(1, &white, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
        mtl                = temporary;
    }
    const HGrGeometry geometry = GrGeometryOf(geoset);
    r->quad                    = GrModelCreate(1, &geometry, &mtl, nullptr, nullptr);
    ASSERTMSG(r->quad, "grImpostor");
    r->mtl   = m.dummyMtl;
    r->alpha = 255;
    GrModelSetRenderGroup(r->quad, QUAD_RENDER_GROUP);
    GrModelSetTag(r->quad, FileNameToId(set->skel->m_name.c_str()) | 0xC0000000u);
    HandleClose(HandleRecOf(geoset));
    Close(temporary);
    Close(white);
}

// Maps the quad's 0..1 coordinates to the inset region: u runs from a to c, v from 1 - b down to 1
// - d. For a region from 0.0625 to 0.125 across, u runs from 0.0685 to 0.119. The texture stack is
// only a workspace here and is restored.
void SetQuadMaterial(Record* r, const Slot& slot) {
    GrModelSetMaterial(r->quad, slot.mtl);
    r->mtl        = slot.mtl;
    const float a = slot.rect[0] + TEXEL_INSET, b = slot.rect[1] + TEXEL_INSET;
    const float c = slot.rect[2] - TEXEL_INSET, d = slot.rect[3] - TEXEL_INSET;
    const Vec3  move{a, 1 - b, 0}, scale{c - a, -(d - b), 1};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, &move);
    GrTransScale(GR_TRANSFORM_TEXTURE, &scale);
    GrModelSetLayerTransform(r->quad, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Whether the impostor may stand in for the model from the view; advances
// the fade and the slot's use.
bool Choose(uint32_t id, const ModelView& view, float distance2, uint32_t clock, uint32_t flags, bool* considered) {
    // Compares squared distances, so distance2 must be squared already. When it returns true, the
    // quad exists and shows the slot for this view. *considered is set only once the view has got
    // past the far-only test; the caller uses it to decide whether the fade level may set the
    // model's opacity.
    Manager&   m   = Mgr();
    Record*    r   = RecordOf(id);
    TargetSet* set = SetOf(r->targetId);
    const Vec3 d{r->position.x - view.position[0], r->position.y - view.position[1],
                 r->position.z - view.position[2]};
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float       hx, hy;
    Horizontal(d.x, d.y, &hx, &hy);
    const uint32_t angle = ImpostorOctant(hx, hy);
    if (angle >= set->numAngles)
        return false;
    Slot&      slot   = set->targets[angle];
    const bool far    = d2 >= distance2;
    const bool space  = SomeSheetFits(slot.width, slot.height);
    // Without a picture or room for one the fade runs back towards the model, however far it is.
    const bool want   = far && (space || slot.status == IMP_STATUS_RENDERED);
    // The first view starts at the end state, so a model that appears far away does not fade in.
    if (r->fadeLevel < 0) {
        r->fadeLevel = want ? IMP_FADE_TICKS : 0;
        r->fadeTime  = clock;
    }
    if (!(flags & IMP_UPDATE_NO_FADE)) {
        // The signed difference survives a wrap of the clock. At 100000 ticks a second, 16 ms move
        // the level by 1600.
        const int64_t step  = int32_t(clock - r->fadeTime);
        const int64_t level = int64_t(r->fadeLevel) + (want ? step : -step);
        r->fadeLevel        = int32_t(std::clamp<int64_t>(level, 0, IMP_FADE_TICKS));
        r->fadeTime         = clock;
    }
    if ((flags & IMP_UPDATE_FAR_ONLY) && !far)
        return false;
    // Models near but still fading count as users too, so their picture keeps its priority until
    // the fade is over. The first user at a new clock starts the count afresh.
    if (!(flags & IMP_UPDATE_NO_FADE) && (far || r->fadeLevel != 0)) {
        if (slot.lastUse != clock) {
            slot.useCount = 0;
            slot.highest  = 0;
            slot.lastUse  = clock;
        }
        ++slot.useCount;
        slot.highest = std::max(slot.highest, r->fadeLevel);
    }
    *considered = true;
    if (slot.status == IMP_STATUS_NOT_AVAILABLE && !space) {
        // Unmet demand asks for a rebalance: without it a slot first seen
        // after the sheets ran out would wait for some set to go.
        if (far)
            m.dirty = 1;
        return false;
    }
    if (!r->quad)
        BuildQuad(r);
    // A missing region implies that a sheet had room above, so the capture happens right here,
    // during the update. The sheet lists are brought up to date afterwards.
    if (!slot.target && AllocateTarget(set, angle)) {
        RenderTarget(set, angle);
        MoveFullSheets();
    }
    ASSERTMSG(slot.mtl, "mtl");
    // Compared per record, so the material and texture transform are set only when the angle or
    // the picture changed.
    if (slot.mtl != r->mtl)
        SetQuadMaterial(r, slot);
    return true;
}

void Orient(Record* r, const float basis[3][4], float dirY, float scale) {
    float rows[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rows[i][j] = basis[i][j];
    }
    // The basis supplies the rotation and the record the translation, in the fourth column.
    rows[0][3] = r->position.x;
    rows[1][3] = r->position.y;
    rows[2][3] = r->position.z;
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    // A local copy, as the sign depends on the side the viewer is on while the record's turn does
    // not.
    float q0[4] = {r->q0[0], r->q0[1], r->q0[2], r->q0[3]};
    if (dirY > 0)
        q0[1] = -q0[1];
    float turn[3][4];
    // The weight is 0 for a view along x and 1 along y; dirY = 0.6 gives 0.36.
    QuatBlendToMatrix(r->q1, q0, dirY * dirY, turn);
    GrTransMultiply(GR_TRANSFORM_WORLD, turn[0], turn[1], turn[2]);
    if (scale != 1.0f)
        GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
    if (!r->quad)
        BuildQuad(r);
    GrModelSetTransform(r->quad, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void DeviceChanged() {
    // Runs when the device generation changed. Regions stay assigned, but each picture is drawn
    // again.
    Manager& m = Mgr();
    if (!RenderTargetsSupported()) {
        ImpostorReleaseGpu();
        return;
    }
    if (m.freeSheets.empty() && m.fullSheets.empty() && m.enabled)
        MakeSheets();
    for (TargetSet* set : m.sets) {
        if (!set || !set->live)
            continue;
        for (uint32_t a = 0; a < set->numAngles; ++a) {
            Slot& slot = set->targets[a];
            if (!slot.target)
                continue;
            ASSERTMSG(slot.mtl, "m_targetSetRef[id]->targets[angle].mtl");
            // RenderTarget asserts that the slot has no material, so the old one goes first.
            Close(slot.mtl);
            RenderTarget(set, a);
        }
    }
}

struct Entry {
    TargetSet* set;
    uint32_t   angle;
    uint32_t   priority;
};

void Rebalance(uint32_t clock) {
    // Moves regions from unwanted slots to the most wanted ones. Of n regions in use, the n - 1
    // top-ranked slots are to get one; rank n - 1 keeps what it has, and lower ranks give theirs
    // up as needed. With 5 regions, ranks 0 to 3 are served, rank 4 is left alone, and ranks 5 and
    // up may lose theirs.
    Manager&           m = Mgr();
    std::vector<Entry> entries;
    for (TargetSet* set : m.sets) {
        if (!set || !set->live)
            continue;
        ASSERTMSG(set->numAngles == MODEL_IMPOSTOR_ANGLES, "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (uint32_t a = 0; a < set->numAngles; ++a) {
            const Slot& slot = set->targets[a];
            // Only use at exactly this clock counts. The caller must therefore pass the clock that
            // Choose stamped in the same round of updates, or every priority is 0.
            entries.push_back({set, a, slot.lastUse == clock && set->count ? slot.useCount : 0});
        }
    }
    // A stable sort keeps equal priorities in set and angle order, so ties do not shuffle regions
    // about.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.priority > b.priority; });
    // Signed: with no targets there is nothing to keep and no loop.
    const int64_t keep = int64_t(m.counts[IMP_COUNTER_TARGETS]) - 1;
    int64_t       last = int64_t(entries.size()) - 1;
    // First the slots nobody uses are emptied, from the lowest rank up to the first one in use.
    for (int64_t i = last; i > keep && entries[size_t(i)].priority == 0; --i) {
        if (entries[size_t(i)].set->targets[entries[size_t(i)].angle].target)
            ReleaseTarget(entries[size_t(i)].set, entries[size_t(i)].angle);
    }
    RefreshSheets();
    // Every region belongs to a listed slot, so keep is below the number of entries and j stays in
    // range.
    for (int64_t j = 0; j < keep; ++j) {
        Entry& e = entries[size_t(j)];
        if (!e.set->live || e.set->targets[e.angle].target)
            continue;
        // One release may not be enough: a 64 by 64 slot may not fit where a 32 by 32 region was.
        // Each round takes the lowest-ranked region left, and the refresh makes its sheet visible
        // to the next attempt. It gives up before touching a rank at or above keep or j.
        while (!AllocateTarget(e.set, e.angle)) {
            while (last > keep && last > j && !entries[size_t(last)].set->targets[entries[size_t(last)].angle].target)
                --last;
            if (last <= keep || last <= j)
                return;
            ReleaseTarget(entries[size_t(last)].set, entries[size_t(last)].angle);
            --last;
            RefreshSheets();
        }
        RenderTarget(e.set, e.angle);
        MoveFullSheets();
    }
}

}  // namespace

// ---- Geometry --------------------------------------------------------------------------------

uint32_t ImpostorOctant(float x, float y) {
    // Octants run from 0 beside the negative x axis through positive y, positive x and negative y
    // to 7: (-0.9, 0.4) is 0, (0, 1) is 2, (1, 0) is 4 and (0, -1) is 5. Diagonals go to the
    // branch where y dominates. The numbering has to match kAngles.
    if (std::fabs(x) <= std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 2 : 1;
        return x >= 0 ? 5 : 6;
    }
    if (y > 0)
        return x >= 0 ? 3 : 0;
    return x >= 0 ? 4 : 7;
}

// Finds the projection window around the box that encloses the cylinder. One eye on the x axis
// stands for all angles and facings, so the result depends on the file alone and sets can be
// shared. On false, neither output is written.
bool ImpostorFitView(float radius, float top, float bottom, float size, Rect* window, float* depth) {
    if (!std::isfinite(radius) || !std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(size))
        return false;
    Vec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: i = 5 is (radius, -radius, -top).
        corners[i] = Vec3{(i & 1) ? radius : -radius, (i & 2) ? radius : -radius, (i & 4) ? -top : -bottom};
    }
    const Vec3 eye{size * COS_15, 0, EYE_HEIGHT}, target{0, 0, TARGET_HEIGHT}, up{0, 0, -1};
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransTransformPoints(GR_TRANSFORM_VIEW, 0, 8, corners);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    float d = corners[0].z;
    for (const Vec3& c : corners) {
        // A corner at or behind the eye has no projection.
        if (!(c.z > 0))
            return false;
        d = std::max(d, c.z);
    }
    if (!(d > 0) || !std::isfinite(d))
        return false;
    Rect w{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& c : corners) {
        // Projects the corner onto the plane of the farthest one: x = 50 at depth 2000 with d =
        // 2500 gives 62.5.
        const float x = c.x * d / c.z, y = c.y * d / c.z;
        w.x0 = std::min(w.x0, x);
        w.y0 = std::min(w.y0, y);
        w.x1 = std::max(w.x1, x);
        w.y1 = std::max(w.y1, y);
    }
    // A window of no width or height would divide by zero in the projection.
    if (!(w.x1 > w.x0) || !(w.y1 > w.y0) || !std::isfinite(w.x1 - w.x0) || !std::isfinite(w.y1 - w.y0))
        return false;
    *window = w;
    *depth  = d;
    return true;
}

void ImpostorTargetSize(float radius, float top, float bottom, uint32_t* width, uint32_t* height) {
    // Small models get 32 by 32, others 64 by 64 with one side halved for flat or tall shapes.
    // Radius 150 and height 50 give 64 by 32; radius 40 and height 200 give 32 by 64.
    const float h = std::fabs(top - bottom);
    if (radius <= 45 && h <= 90) {
        *width = *height = 32;
        return;
    }
    *width = *height = 64;
    if (radius > 2 * h)
        *height = 32;
    else if (h > 4 * radius)
        *width = 32;
}

// ---- Device start-up and shutdown ------------------------------------------------------------

void ImpostorCreateSheets() {
    // Expects that no sheets exist. Without render targets it makes none, and enabled stays 0.
    Manager& m = Mgr();
    ASSERTMSG(m.freeSheets.empty(), "!m_freeSheetCount");
    ASSERTMSG(m.fullSheets.empty(), "m_fullSheetCount");
    if (!RenderTargetsSupported())
        return;
    MakeSheets();
}

// Closes the graphics objects but keeps records, sets and ids, so models need not be registered
// again; Choose rebuilds a missing quad.
void ImpostorReleaseGpu() {
    Manager& m = Mgr();
    for (TargetSet* set : m.sets) {
        if (!set)
            continue;
        for (Slot& slot : set->targets) {
            Close(slot.mtl);
            Close(slot.target);
            slot.status = IMP_STATUS_NOT_AVAILABLE;
        }
    }
    for (Record* r : m.impostors) {
        Close(r->quad);
        // Makes the next slot material count as new for the rebuilt quad.
        r->mtl = nullptr;
    }
    for (HGrTextureSheet s : m.freeSheets)
        HandleClose(HandleRecOf(s));
    for (HGrTextureSheet s : m.fullSheets)
        HandleClose(HandleRecOf(s));
    m.freeSheets.clear();
    m.fullSheets.clear();
    // No region is left, so the counters must restart at 0 to match later releases.
    for (uint32_t& c : m.counts)
        c = 0;
    m.enabled = 0;
    Close(m.dummyMtl);
}

uint32_t ImpostorsEnabled() {
    return Mgr().enabled;
}

// ---- Records ---------------------------------------------------------------------------------

uint32_t ImpostorCreate(ModelGeomRecord* geom, ModelSkelRecord* skel, const Vec3& position, const Vec3& forward,
                        const Vec3& up, uint32_t angleCount, uint32_t renderFlag) {
    // Returns the new id, or 0 when the file gives no view; the caller then has a model without an
    // impostor.
    Manager& m = Mgr();
    float    fx, fy;
    Horizontal(forward.x, forward.y, &fx, &fy);
    const Vec3 flat{fx, fy, 0};
    Record*    r;
    if (!m.freeImpostors.empty()) {
        r = m.impostors[m.freeImpostors.back()];
        m.freeImpostors.pop_back();
        // The reset would wipe the record's place in the table, so the index is carried across.
        const uint32_t index = r->index;
        *r                   = Record{};
        r->index             = index;
    } else {
        r        = new Record;
        r->index = uint32_t(m.impostors.size());
        m.impostors.push_back(r);
    }
    const uint32_t id = r->index;
    ASSERTMSG(id, "newIndex");
    r->live      = true;
    r->position  = position;
    r->numAngles = angleCount;
    r->fadeLevel = -1;
    r->fadeTime  = 0;
    r->targetId  = 0;
    SetFacing(r, up, flat);
    if (!Attach(id, geom, skel, position, flat, renderFlag)) {
        char16_t name[FILE_DISPLAY_CHARS];
        FileNameForDisplay(skel->m_name.c_str(), name);
        LogMsg(LOG_ERROR, "Model %S: impostor size %f gives no view, drawn as a model", name,
               double(skel->m_impostorDistance));
        r->live = false;
        // Attach took no set, so returning the id is all there is to undo.
        m.freeImpostors.push_back(id);
        return 0;
    }
    // Needs the set, whose window gives the quad its size, and so comes after Attach.
    BuildQuad(r);
    return id;
}

void ImpostorRelease(uint32_t id) {
    if (!id)
        return;
    Manager& m = Mgr();
    Record*  r = RecordOf(id);
    // Goes before the quad is closed: if this was the set's last user, ReleaseTarget still finds a
    // live record and takes the slot's material off its quad.
    if (r->targetId)
        ReleaseTargetSet(r->targetId);
    r->targetId = 0;
    Close(r->quad);
    ASSERTMSG(r->index == id, "m_impostors[impostorId]->index == impostorId");
    r->live = false;
    r->mtl  = nullptr;
    m.freeImpostors.push_back(id);
}

void ImpostorPlace(uint32_t id, const Vec3& position, const Vec3& forward, const Vec3& up) {
    Record* r   = RecordOf(id);
    r->position = position;
    ASSERTMSG(r->targetId, "targetId");
    TargetSet* set = SetOf(r->targetId);
    float      fx, fy;
    Horizontal(forward.x, forward.y, &fx, &fy);
    // Within one octant the set still fits, and moving needs only the new position.
    if (ImpostorOctant(fx, fy) == set->octant)
        return;
    // Copied out first: the release may retire this set, and Attach may then refill the same
    // object.
    ModelGeomRecord* geom = set->geom;
    ModelSkelRecord* skel = set->skel;
    const uint32_t   flag = set->renderFlag;
    ReleaseTargetSet(r->targetId);
    r->targetId = 0;
    // The view of a file does not depend on its facing, so this finds a set.
    const bool attached = Attach(id, geom, skel, position, Vec3{fx, fy, 0}, flag);
    ASSERTMSG(attached, "targetId");
    SetFacing(r, up, Vec3{fx, fy, 0});
}

int32_t ImpostorGetFadeLevel(uint32_t id) {
    return RecordOf(id)->fadeLevel;
}

HGrModel ImpostorGetQuad(uint32_t id) {
    return RecordOf(id)->quad;
}

// ---- The model update's steps ----------------------------------------------------------------

void ImpostorPlace(CModel* model) {
    if (model->m_impostor)
        ImpostorPlace(model->m_impostor, model->m_position, model->m_forward, model->m_up);
}

uint32_t ImpostorUpdateModel(CModel* model, TArray<HGrModel>* list, uint32_t flags) {
    // Returns 1 when the quad replaces the model and 0 when the model is to be drawn. During a
    // fade it returns 0 although the quad was added to the list, as both are shown.
    if (!model->m_impostor)
        return 0;
    Record*          r    = RecordOf(model->m_impostor);
    // A copy: the capture below pushes a view of its own.
    const ModelView  view = ModelViewTop();
    float            dx, dy;
    Horizontal(r->position.x - view.position[0], r->position.y - view.position[1], &dx, &dy);
    bool       considered = false;
    const bool chosen = Choose(model->m_impostor, view, model->m_impostorDistance, ModelClockNow(), flags, &considered);
    // The fade is back at the model, so it gets its full opacity again after having shared it with
    // the quad.
    if (considered && r->fadeLevel == 0) {
        ModelApplyOpacity(model, model->m_targetOpacity, false);
        return 0;
    }
    if (!chosen || !(model->m_flags2 & MODEL_READY))
        return 0;
    // Without a list the caller wants only the decision, and the quad is left as it is.
    if (!list)
        return 1;
    ASSERTMSG(r->quad, "impostor");
    list->Add(r->quad);
    Orient(r, view.facing, dy, model->m_scale);
    if (flags & IMP_UPDATE_FAR_ONLY)
        return 1;
    // Quad and model split the target opacity: at 200 with the fade halfway, the quad gets 100 and
    // the model the other 100. The 64-bit product cannot overflow.
    const uint8_t alpha = uint8_t(int64_t(model->m_targetOpacity) * r->fadeLevel / IMP_FADE_TICKS);
    if (alpha != r->alpha) {
        r->alpha                = alpha;
        const ColorArgb color   = (uint32_t(alpha) << 24) | 0xFFFFFF;
        GrModelSetColor(r->quad, &color);
    }
    if (r->fadeLevel >= IMP_FADE_TICKS)
        return 1;
    ModelApplyOpacity(model, uint8_t(model->m_targetOpacity - alpha), false);
    return 0;
}

void ImpostorTick(uint32_t clock) {
    Manager&       m          = Mgr();
    const uint32_t generation = GrDeviceGetGeneration();
    // Checked on every call, ahead of the half-second limit, so lost pictures are redrawn at once.
    if (generation != m.generation) {
        m.generation = generation;
        DeviceChanged();
    }
    // By signed difference: the clock wraps.
    if (int32_t(clock - (m.lastRebalance + REBALANCE_TICKS)) <= 0)
        return;
    m.lastRebalance     = clock;
    m.rendersThisPeriod = 0;
    if (!m.dirty)
        return;
    RefreshSheets();
    // While even the smallest region fits, Choose can still allocate for itself and nothing needs
    // to move.
    if (!SomeSheetFits(32, 32))
        Rebalance(clock);
    // Cleared last, because AllocateTarget sets it during the rebalance; cleared earlier, each
    // rebalance that allocates would call for another.
    m.dirty = 0;
}

// ---- Inspection ----------------------------------------------------------------------------

uint32_t ImpostorGetTargetSet(uint32_t id) {
    return RecordOf(id)->targetId;
}

bool ImpostorGetSetInfo(uint32_t setId, ImpostorSetInfo* info) {
    Manager& m = Mgr();
    // A wrong or retired id is answered with false here, not with an assert as in SetOf; testing
    // for 0 first also keeps clear of the null entry.
    if (!setId || setId >= m.sets.size() || !m.sets[setId]->live)
        return false;
    const TargetSet* s = m.sets[setId];
    *info = ImpostorSetInfo{s->octant, s->renderFlag, s->noMtlTable, s->count, s->window, s->depth};
    return true;
}

bool ImpostorGetSlotInfo(uint32_t setId, uint32_t angle, ImpostorSlotInfo* info) {
    Manager& m = Mgr();
    if (!setId || setId >= m.sets.size() || !m.sets[setId]->live || angle >= m.sets[setId]->numAngles)
        return false;
    // The handles passed out are the slot's own and no reference is taken, so they go stale when
    // the slot gives up its region.
    const Slot& s = m.sets[setId]->targets[angle];
    *info         = ImpostorSlotInfo{s.eye, s.width, s.height, s.status, s.useCount, s.target, s.mtl,
                                     {s.rect[0], s.rect[1], s.rect[2], s.rect[3]}};
    return true;
}

uint32_t ImpostorGetCounter(ImpostorCounter counter) {
    return Mgr().counts[counter];
}

void ImpostorGetSheetCounts(uint32_t* freeSheets, uint32_t* fullSheets) {
    *freeSheets = uint32_t(Mgr().freeSheets.size());
    *fullSheets = uint32_t(Mgr().fullSheets.size());
}

// Counts captures since the start, including those where the model had nothing to draw.
uint32_t ImpostorGetRenderTotal() {
    return Mgr().renderTotal;
}

// The time of the last half-second check, which also moves on when that check found nothing to
// rebalance.
uint32_t ImpostorGetRebalanceTime() {
    return Mgr().lastRebalance;
}
