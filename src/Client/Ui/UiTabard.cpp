/*
 * Shows guild tabards in interface frames and lets frames with the same design share one material.
 * A design, its value and two style bits are packed into a description, whose bytes are the key of
 * a reference-counted registry; a frame keeps only the id it gets back. The material is built the
 * first time a frame draws that id, then kept in the entry. Each registration must be matched by
 * one release, which happens when a frame changes its design or is destroyed, and the last release
 * frees the entry and its material.
 */
#include "Client/Ui/UiTabard.h"

#include <cstring>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Mem.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsEmblem.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr float    UI_TABARD_NATURAL_WIDTH = 64;
constexpr uint32_t UI_TABARD_TEX_OP        = 7;
// The tabard's 13 is its sort order. As layer flags it would add the model's
// colour (drawing every design flat white) and lack the transform flag the
// quarter turn needs.
constexpr uint32_t UI_TABARD_SORT          = 13;
constexpr uint32_t UI_TABARD_MAT_FLAGS     = 0x20003E0;
constexpr uint32_t UI_TABARD_OVERLAY_TEXTURE_FLAGS = 16;

struct UiTabardKey {
    const UiTabardDesc* desc;
    uint32_t            GetHash() const { return UiTabardHash(*desc); }
};

struct UiTabardNode : UiTabardEntry {
    // Compares raw bytes, as the hash does, so any byte of the description left unset would make
    // equal designs look different.
    bool operator==(const UiTabardKey& key) const {
        return std::memcmp(&desc, key.desc, sizeof(UiTabardDesc)) == 0;
    }
};

// Two indexes over the same nodes: the hash finds a node by its description, the id manager by its
// id. Adding or removing a node must update both, and the count.
struct UiTabardRegistry {
    THash<UiTabardNode, UiTabardKey> hash{offsetof(UiTabardEntry, link), 1u << 16, 8};
    IdMgr<UiTabardNode>              m_idMgr{false};
    uint32_t                         count = 0;
};

UiTabardRegistry& UiTabardRegistryGet() {
    static UiTabardRegistry s_registry;
    return s_registry;
}

}  // namespace

// Only the low-resolution and overlay styles enter the description, because they change the
// material. Frames that differ in other styles still share an entry. A non-null design must point
// to at least UI_TABARD_DESIGN_BYTES bytes.
UiTabardDesc UiTabardDescribe(uint32_t value, const void* design, uint32_t style) {
    // Value-initialised because the whole struct is hashed and compared; without a design, its
    // design bytes must stay zero.
    UiTabardDesc desc{};
    desc.value = value;
    // The flag keeps a missing design apart from a real one whose bytes are all zero.
    if (!design)
        desc.flags |= UI_TABARD_NO_DESIGN;
    if (style & UI_TABARD_STYLE_LOW_RES)
        desc.flags |= UI_TABARD_LOW_RES;
    if (style & UI_TABARD_STYLE_OVERLAY)
        desc.flags |= UI_TABARD_WITH_OVERLAY;
    if (design)
        std::memcpy(desc.design, design, UI_TABARD_DESIGN_BYTES);
    return desc;
}

uint32_t UiTabardHash(const UiTabardDesc& desc) {
    return HashComputeBytes(&desc, sizeof(desc));
}

// The returned id carries one reference that the caller must release. Two frames with the same
// design get the same id, with a count of 2, and the entry outlives the first release.
uint32_t UiTabardRegister(const UiTabardDesc& desc) {
    UiTabardRegistry& r    = UiTabardRegistryGet();
    const UiTabardKey key{&desc};
    if (UiTabardNode* found = r.hash.HashFind(key)) {
        ++found->refCount;
        return found->tabardId;
    }
    // Built by placement new in MEMALLOC memory, so UiTabardRelease must call the destructor and
    // MemFree, not delete.
    auto* node     = new (MEMALLOC(sizeof(UiTabardNode), MEM_FLAG_ZERO)) UiTabardNode;
    node->desc     = desc;
    node->refCount = 1;
    node->tabardId = IdMgrAdd(&r.m_idMgr, node);
    r.hash.HashAdd(node, key);
    ++r.count;
    return node->tabardId;
}

// Asserts on 0 and on ids the manager does not hold. The pointer is borrowed and dies with the
// entry's last reference.
UiTabardEntry* UiTabardGet(uint32_t tabardId) {
    UiTabardRegistry& r = UiTabardRegistryGet();
    ASSERTMSG(tabardId && IdMgrIsValid(&r.m_idMgr, tabardId), "m_idMgr.Validate(tabardId)");
    return IdMgrGet(&r.m_idMgr, tabardId);
}

void UiTabardRelease(uint32_t tabardId) {
    UiTabardRegistry& r    = UiTabardRegistryGet();
    UiTabardNode*     node = static_cast<UiTabardNode*>(UiTabardGet(tabardId));
    ASSERTMSG(node->refCount, "m_refCount");
    if (--node->refCount)
        return;
    // Both indexes let go of the node before its memory is freed, so no later lookup can reach it.
    IdMgrRemove(&r.m_idMgr, tabardId);
    if (node->material)
        HandleClose(HandleRecOf(node->material));
    r.hash.HashRemove(node);
    node->~UiTabardNode();
    MemFree(node);
    --r.count;
}

namespace {

// The returned material belongs to the caller, which stores it in the entry. Null means the emblem
// texture could not be created.
HGrMaterial UiTabardBuildMaterial(const UiTabardDesc& desc) {
    const uint32_t resolution = (desc.flags & UI_TABARD_LOW_RES) ? 1 : 0;
    HGrTexture     texture    = CompositeCreateEmblemTexture(resolution);
    if (!texture)
        return nullptr;
    // A description without a design passes null rather than its zeroed bytes, which would be
    // taken for a design.
    CompositeBuildEmblemTexture(texture, (desc.flags & UI_TABARD_NO_DESIGN) ? nullptr : desc.design, desc.value, 0);
    GrTextureUnpack(texture, 1);
    HGrMaterial material = nullptr;
    if (desc.flags & UI_TABARD_WITH_OVERLAY) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(UI_TABARD_OVERLAY_FILE, name);
        HGrTexture overlay = GrTextureCreateFromFile(name, UI_TABARD_OVERLAY_TEXTURE_FLAGS);
        material           = UiTabardOverlayMaterialOf(texture, overlay);
        if (overlay)
            HandleClose(HandleRecOf(overlay));
        // A device that cannot sample two textures in one pass shows the tabard alone.
        if (material && !GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(HandleRecOf(material));
            material = nullptr;
        }
    }
    // Reached with no material in three cases: no overlay was asked for, none could be made, or
    // the device refused the two-texture one.
    if (!material)
        material = UiTabardMaterialOf(texture);
    // The local texture handle is closed while the material goes on being used, so the material
    // must hold its own reference.
    HandleClose(HandleRecOf(texture));
    return material;
}

}  // namespace

HGrMaterial UiTabardMaterialOf(HGrTexture texture) {
    // The layer reads texture transform 0, the quarter turn each drawn quad sets.
    const uint32_t op           = UI_TABARD_TEX_OP;
    const uint32_t flags        = GR_TEXFLAG_TRANSFORM;
    const int32_t  transform[1] = {0};
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, transform, UI_TABARD_MAT_FLAGS, UI_TABARD_SORT);
}

HGrMaterial UiTabardOverlayMaterialOf(HGrTexture tabard, HGrTexture overlay) {
    if (!overlay)
        return nullptr;
    // One alpha-blended pass: the tabard's colour and alpha, then the overlay
    // mixed over the colour by its own alpha, the tabard's alpha kept. Both
    // read the quarter turn, so the overlay is drawn in the tabard's own layout.
    const uint32_t   bufferOp = UI_TABARD_TEX_OP, stages = 2;
    const HGrTexture textures[2] = {tabard, overlay};
    const uint32_t   argMask[2] = {0x3, 0x1}, colorOp[2] = {GR_TEXOP_LOAD, UI_TABARD_TEX_OP};
    const uint32_t   alphaOp[2]  = {GR_TEXOP_LOAD, GR_TEXOP_EMPTY};
    const uint32_t   texFlags[2] = {GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_TRANSFORM};
    const int32_t    texArray[2] = {0, 0}, texTransform[2] = {0, 0};
    return GrMaterialCreatePasses(1, &bufferOp, &stages, stages, textures, argMask, colorOp, alphaOp, texFlags,
                                  texArray, texTransform, UI_TABARD_MAT_FLAGS, UI_TABARD_SORT);
}

void UiTabardTurnTexture(HGrModel model) {
    // The tabard art lies on its side: texture coordinates (u, v) read (-v, u).
    const float r0[4] = {0, -1, 0, 0}, r1[4] = {1, 0, 0, 0}, r2[4] = {0, 0, 1, 0};
    // The push and pop leave the caller's texture transform as it was, and the identity keeps it
    // out of the turn. The layer must take the transform before the pop.
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransMultiply(GR_TRANSFORM_TEXTURE, r0, r1, r2);
    GrModelSetLayerTransform(model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Builds on first use and caches in the entry, so later frames with this id skip the texture work.
// The caller gets its own duplicate handle and must close it; the entry keeps the original until
// the last release.
HGrMaterial UiTabardGetMaterial(uint32_t tabardId) {
    ASSERTMSG(tabardId, "m_tabardId");
    UiTabardEntry* entry = UiTabardGet(tabardId);
    if (!entry->material)
        entry->material = UiTabardBuildMaterial(entry->desc);
    ASSERTMSG(entry->material, "material");
    return reinterpret_cast<HGrMaterial>(HandleDuplicate(HandleRecOf(entry->material)));
}

uint32_t UiTabardCount() {
    return UiTabardRegistryGet().count;
}

// The largest picture of 1:2 shape that fits, centred. In 100 x 100 the ratio 1 is above 0.5, so
// height decides: 50 x 100, from x 25 to 75. In 40 x 100 width decides: 40 x 80, from y 10 to 90.
Rect UiTabardPictureRect(float w, float h) {
    float pw = w, ph = 2 * w;
    if (w / h > 0.5f) {
        pw = h / 2;
        ph = h;
    }
    const float x0 = (w - pw) / 2, y0 = (h - ph) / 2;
    return Rect{x0, y0, x0 + pw, y0 + ph};
}

// Asks for at most 64 x 128 and shrinks to fit, keeping the 1:2 shape. With 100 x 96 available, 64
// x 128 is scaled by 0.75 to 48 x 96.
Vec2 UiTabardMeasure(float w, float h) {
    Vec2 size = w < UI_TABARD_NATURAL_WIDTH ? Vec2{w, 2 * w} : Vec2{UI_TABARD_NATURAL_WIDTH, 2 * UI_TABARD_NATURAL_WIDTH};
    if (h < size.y) {
        const float scale = h / size.y;
        size.x *= scale;
        size.y *= scale;
    }
    return size;
}

namespace {

constexpr uint32_t UI_TABARD_LAYER      = 5;
constexpr uint32_t UI_TABARD_LAYER_MASK = 1u << UI_TABARD_LAYER;

// The state of one frame. An id of 0 means no tabard, so there is nothing to draw or release.
struct UiTabardObj {
    uint32_t m_tabardId = 0;
};

void UiTabardSet(FrameId frame, UiTabardObj* o, uint32_t value, const void* design) {
    // Registered before the old one goes: the same design keeps its entry and material.
    const uint32_t id = UiTabardRegister(UiTabardDescribe(value, design, FrameTestStyles(frame, 0xFFFFFFFF)));
    if (o->m_tabardId)
        UiTabardRelease(o->m_tabardId);
    o->m_tabardId = id;
    // The content drawn so far still uses the old design's material, so it is cleared for the new
    // one to be drawn.
    FrameContentClear(frame);
}

void UiTabardShowOwnGuild(FrameId frame, UiTabardObj* o) {
    // The guild's record itself is passed as the design, so its leading bytes must keep the layout
    // the emblem builder expects.
    if (const GuildTabard* tabard = GuildCliGetTabard(0))
        UiTabardSet(frame, o, 0, tabard);
}

void UiTabardDraw(FrameId frame, const UiTabardObj* o, const FrameMsgContentRebuild& r) {
    // A rebuild may ask for other layers only; adding the quad then would put it in a layer that
    // was not being rebuilt.
    if (!o->m_tabardId || !(r.layers & UI_TABARD_LAYER_MASK))
        return;
    HGrMaterial material = UiTabardGetMaterial(o->m_tabardId);
    const Rect  p        = UiTabardPictureRect(r.width, r.height);
    HGrModel    quad     = nullptr;
    FrameContentAddMaterial(frame, {p.x0, p.y0, p.x1, p.y1}, material, {1, 1}, {0, 0}, UI_TABARD_LAYER, &quad);
    // This closes the duplicate from UiTabardGetMaterial; the entry's own handle stays open for
    // the next draw.
    HandleClose(HandleRecOf(material));
    if (quad) {
        UiTabardTurnTexture(quad);
        GrModelClose(quad);
    }
}

}  // namespace

// The control class sees each message first and may settle it. Show, guild, rebuild and measure
// messages end here with 0, while create and destroy go on to FrameDefProc.
int32_t UiTabardProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            UiTabardObj* o = CtlInstanceCreate<UiTabardObj>(hdr);
            // The own-guild style wins over the create parameter and registers for the guild
            // message, on which the tabard is read again. Without either, the frame stays empty
            // until UI_TABARD_MSG_SHOW.
            if (FrameTestStyles(id, UI_TABARD_STYLE_OWN_GUILD)) {
                FrameRegisterMsg(id, GUILD_UI_308);
                UiTabardShowOwnGuild(id, o);
            } else if (const auto* show = reinterpret_cast<const UiTabardShow*>(CtlCreateParam(wparam))) {
                UiTabardSet(id, o, show->value, show->design);
            }
            FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
            break;
        }
        case FRAME_MSG_DESTROY: {
            UiTabardObj* o = CtlInstanceGet<UiTabardObj>(hdr);
            // The reference is dropped before the instance goes, because the id is stored in it.
            if (o->m_tabardId)
                UiTabardRelease(o->m_tabardId);
            CtlInstanceDestroy<UiTabardObj>(hdr);
            break;
        }
        case UI_TABARD_MSG_SHOW: {
            const auto* show = reinterpret_cast<const UiTabardShow*>(wparam);
            ASSERTMSG(show, "show");
            UiTabardSet(id, CtlInstanceGet<UiTabardObj>(hdr), show->value, show->design);
            return 0;
        }
        case GUILD_UI_308:
            UiTabardShowOwnGuild(id, CtlInstanceGet<UiTabardObj>(hdr));
            return 0;
        case FRAME_MSG_CONTENT_REBUILD:
            UiTabardDraw(id, CtlInstanceGet<UiTabardObj>(hdr), *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m    = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const Vec2  size = UiTabardMeasure(m.availWidth, m.availHeight);
            *m.result        = {size.x, size.y};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
