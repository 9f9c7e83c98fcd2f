// The skill image: the icon of one skill inside the frame cell of its kind,
// and the overlay children of its live state. Interactive thread only.
#include "Client/Ui/Game/Controls/GmCtlSkImage.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {
#include "Client/Ui/Game/Controls/SkImageMaterials.inc"
}  // namespace

namespace {

// The mask is 1 << SK_IMAGE_LAYER, so the two must change together: SkDraw tests the mask and adds
// the model by index, while the clearing calls use the mask.
constexpr uint32_t SK_IMAGE_LAYER_MASK   = 0x20;  // the icon's content layer 5
constexpr uint32_t SK_IMAGE_LAYER        = 5;
constexpr uint32_t SK_IMAGE_PREF_HD_UI   = 97;
constexpr uint32_t SK_IMAGE_FRAMES_FLAGS = 16;
constexpr uint32_t SK_IMAGE_MATERIAL     = 0x020003E2;
constexpr uint32_t SK_IMAGE_RENDER_GROUP = 6;
constexpr float    SK_IMAGE_INSET        = 0.0625f;  // the icon's outer sixteenth is not shown
constexpr uint32_t SK_IMAGE_MSG_TARGET_AGENT = 0x10000009;
constexpr uint32_t SK_IMAGE_MSG_AGENT        = 0x1000000A;
constexpr uint32_t SK_IMAGE_MSG_TARGET       = 0x10000020;
constexpr uint32_t SK_IMAGE_MSG_INVENTORY1   = 0x100000EF;
constexpr uint32_t SK_IMAGE_MSG_INVENTORY2   = 0x100000F2;
// GmCtlSkImageProc registers these at creation, for frames with the warn style, and walks the same
// list to dispatch them. An id added here needs no other registration, and SkRequirementBroadcast
// recomputes on it unless given a narrower case.
constexpr uint32_t kRequirementMsgs[] = {SK_IMAGE_MSG_TARGET_AGENT, SK_IMAGE_MSG_AGENT, SK_IMAGE_MSG_TARGET,
                                         SK_IMAGE_MSG_INVENTORY1, SK_IMAGE_MSG_INVENTORY2};

// Shared by all skill images and counted by hand: the first reference creates the cache and the
// last one deletes it. SkClassInit holds one reference until SkClassTerm.
GmCtlTextureCache*       s_iconTextureCache;
uint32_t                 s_iconTextureCacheReferenceCount;
// Null selects SkGameRequirementSource.
GmCtlSkRequirementSource s_requirementSource;

// The handles from here to the geosets belong to the class, not to an instance: SkClassInit fills
// them and SkClassTerm closes them.
HGrTexture sm_desaturationFallbackTexture;
HGrTexture sm_framesTexture;
HGrTexture sm_emptySkillTexture;  // held for the empty skill's materials
HGrMaterial sm_emptySkillMaterial;
HGrMaterial sm_emptySkillDesaturatedMaterial;
HGrGeoset   sm_iconGeosets[GM_CTL_SKILL_IMAGE_FRAME_KINDS];

// State of one frame. The material and the model are built on demand from skill, desaturated and
// the icon file, so a change to one of those has to drop both through SkDropModel.
struct SkImageObj {
    FrameId     m_frameId   = 0;
    bool        desaturated = false;
    HGrMaterial material    = nullptr;
    HGrModel    model       = nullptr;
    SkillId     skill       = 0;
    // While non-zero, this instance holds one Acquire on the cache for that file. Change it
    // through SkSetIconFile only, or the count goes out of step.
    FileId      m_skillIconFileId = 0;
    bool        extraMarker = false;
    AgentId     agent       = 0;
};

struct SkChild {
    int32_t   layer;
    FrameProc proc;
};
// The row number is the child code, so the rows must stay in the order of the GM_CTL_SKILL_IMAGE_
// child codes. Each layer from 0 to 14 is used once; code 0, for example, sits on layer 8.
const SkChild kChildren[GM_CTL_SKILL_IMAGE_CHILDREN] = {
    {8, GmCtlSkEffectMark0Proc},   {3, GmCtlSkEffectChargeProc}, {14, GmCtlSkCaptureProc},
    {2, GmCtlSkEffectBarProc},     {11, GmCtlSkEffectShadeProc}, {12, GmCtlSkEffectMark5Proc},
    {10, GmCtlSkEffectKeyProc},    {0, GmCtlSkEffectPendingProc}, {13, GmCtlSkEffectMark8Proc},
    {6, GmCtlSkEffectGlowProc},    {9, GmCtlSkEffectMark10Proc}, {7, GmCtlSkEffectMark11Proc},
    {4, GmCtlSkEffectClockProc},   {1, GmCtlSkEffectRequirementsProc}, {5, GmCtlSkEffectMark14Proc},
};

FrameId SkChildOf(const SkImageObj* o, uint32_t code) {
    return FrameGetChild(o->m_frameId, code);
}

FrameId SkCreateChild(SkImageObj* o, uint32_t code, uintptr_t createParam = 0) {
    // The key child does not fill the parent because it is measured and placed in the top corner
    // by the FRAME_MSG_RECT_APPLY case.
    const uint32_t style = code == GM_CTL_SKILL_IMAGE_KEY ? FRAME_STYLE_PARENT_QUEUE : FRAME_STYLE_FILL_PARENT;
    const FrameId  child = FrameCreate(o->m_frameId, style, code, kChildren[code].proc, createParam, nullptr);
    FrameSetLayer(child, kChildren[code].layer);
    FrameSetMouseFlags(child, 0, ~0u);
    return child;
}

// Creates or destroys the child; answers whether it exists afterwards.
bool SkToggleChild(SkImageObj* o, uint32_t code, bool on) {
    // Overlay priority is not refreshed here. A caller toggling a child that SkOverlayUpdate looks
    // at has to call that afterwards; SkOverlayUpdate itself uses this function for MARK11, so a
    // call from here would recurse.
    const FrameId child = SkChildOf(o, code);
    if (on && !child)
        SkCreateChild(o, code);
    else if (!on && child)
        FrameDestroy(child);
    return on;
}

void SkDestroyChild(SkImageObj* o, uint32_t code) {
    if (const FrameId child = SkChildOf(o, code))
        FrameDestroy(child);
}

HGrTexture SkLoad(FileId fileId, uint32_t flags) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

void SkClose(HGrTexture* texture) {
    if (*texture)
        HandleClose(HandleRecOf(*texture));
    *texture = nullptr;
}

// The icon, the frame atlas and, greyed, the fallback colour: the stored
// materials draw the atlas cell's ring over the icon.
HGrMaterial SkIconMaterial(HGrTexture icon, bool desaturated) {
    // The order is what the stored material data expects. The plain material is created with a
    // count of 2, so it takes only the icon and the atlas and leaves the fallback colour out.
    const HGrTexture textures[3] = {icon, sm_framesTexture, sm_desaturationFallbackTexture};
    return desaturated ? GrMaterialCreateFromData(sizeof(kSkImageDesaturatedMaterial), kSkImageDesaturatedMaterial,
                                                  3, textures, 0, nullptr, SK_IMAGE_MATERIAL)
                       : GrMaterialCreateFromData(sizeof(kSkImageMaterial), kSkImageMaterial, 2, textures, 0,
                                                  nullptr, SK_IMAGE_MATERIAL);
}

template <class H>
void SkCloseHandle(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

// Both go together because the model was created with this material. The null handles are what
// make SkBuildModel build a fresh pair.
void SkDropModel(SkImageObj* o) {
    SkCloseHandle(&o->model);
    SkCloseHandle(&o->material);
}

void SkBuildMaterial(SkImageObj* o) {
    if (o->material)
        return;
    // A real skill gets a material of its own. The empty skill gets a duplicate handle to one of
    // the two shared class materials, so SkDropModel can close whatever is stored here without
    // asking which kind it is.
    if (o->skill) {
        ASSERTMSG(o->m_skillIconFileId, "m_skillIconFileId");
        HGrTexture icon = nullptr;
        // Relies on the Acquire made by SkSetIconFile. The handle received here is only needed
        // while the material is created and is closed right after.
        s_iconTextureCache->Get(o->m_skillIconFileId, &icon);
        o->material = SkIconMaterial(icon, o->desaturated);
        HandleClose(HandleRecOf(icon));
    } else
        o->material = reinterpret_cast<HGrMaterial>(HandleDuplicate(
            HandleRecOf(o->desaturated ? sm_emptySkillDesaturatedMaterial : sm_emptySkillMaterial)));
}

// A unit quad: the icon without its outer sixteenth on set 0, the kind's
// atlas cell (half a texel in) on set 1.
HGrGeoset SkIconGeoset(uint32_t kind) {
    const uint32_t cell = GmCtlSkImageFrameCell(kind);
    const float    col = float(cell % 4), row = float(cell / 4);
    // The atlas is 256 texels wide with cells of 56, four to a row. Kind 0 lies in cell 4, column
    // 0 and row 1, which gives left 0.00195, right 0.2168, top 0.2207 and bottom 0.4355. The half
    // texel keeps filtering from picking up the neighbouring cell.
    const float    left = 56 * col / 256 + 1.0f / 512, right = (56 * col + 56) / 256 - 1.0f / 512;
    const float    top = 56 * row / 256 + 1.0f / 512, bottom = (56 * row + 56) / 256 - 1.0f / 512;
    // Set 0 runs from 0.0625 to 0.9375, so a 64 pixel icon loses 4 pixels on each side.
    const float    lo = SK_IMAGE_INSET, hi = 1 - SK_IMAGE_INSET;
    // Seven floats a vertex: the position, then two texture pairs. The vertices at y 0 take the
    // bottom texture edge and those at y 1 the top, since y grows upwards here while texture rows
    // grow downwards.
    const float    v[4][7] = {
        {0, 0, 0, lo, hi, left, bottom},
        {1, 0, 0, hi, hi, right, bottom},
        {0, 1, 0, lo, lo, left, top},
        {1, 1, 0, hi, lo, right, top},
    };
    // Both triangles are wound the same way, clockwise with y pointing up; a new order must keep
    // that for the two to face alike.
    static const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(2), v, 6, indices, 0);
}

// The material comes first because the model is created from it. An existing model is kept, so
// repeated calls from SkDraw and the GET_MODEL message cost little.
void SkBuildModel(SkImageObj* o) {
    SkBuildMaterial(o);
    if (o->model)
        return;
    const bool        typeFrames = FrameTestStyles(o->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES) != 0;
    // The geoset carries the frame cell, so the ring is fixed when the model is created. A new
    // skill shows its own ring only because SkSetSkill drops the model through SkIconChanged.
    const HGrGeometry geometry   = GrGeometryOf(sm_iconGeosets[GmCtlSkImageFrameKind(o->skill, typeFrames)]);
    o->model                     = GrModelCreate(1, &geometry, &o->material, nullptr, nullptr);
    GrModelSetRenderGroup(o->model, SK_IMAGE_RENDER_GROUP);
}

void SkSetIconFile(SkImageObj* o, FileId fileId) {
    // Zero stands for no file on both sides: nothing is released for an instance that had none,
    // and passing 0 only gives up the old one, as the destroy case does.
    if (o->m_skillIconFileId)
        s_iconTextureCache->Release(o->m_skillIconFileId);
    o->m_skillIconFileId = fileId;
    if (fileId)
        s_iconTextureCache->Acquire(fileId);
}

// The icon file changed: the model, its layer and the placeholder go.
void SkIconChanged(SkImageObj* o, FileId fileId) {
    // The material goes before the cache entry is released, so this instance no longer holds the
    // old icon through it. The placeholder must go too, because it was created with the old file
    // id.
    SkDropModel(o);
    FrameContentClearLayers(o->m_frameId, SK_IMAGE_LAYER_MASK);
    SkDestroyChild(o, GM_CTL_SKILL_IMAGE_PENDING);
    SkSetIconFile(o, fileId);
}

void SkOverlayUpdate(SkImageObj* o) {
    // The bits record what is showing: 1 charge, 2 shade, 4 glow, 8 clock, 0x10 a failed
    // requirement. The order of the blocks is the priority: shade hides clock, glow and charge,
    // and a clock hides the glow. Hidden children stay alive, so they return when the one above
    // them is destroyed.
    uint32_t f = 0;
    if (const FrameId shade = SkChildOf(o, GM_CTL_SKILL_IMAGE_SHADE)) {
        FrameShow(shade, 1);
        f = 2;
    }
    if (const FrameId clock = SkChildOf(o, GM_CTL_SKILL_IMAGE_CLOCK)) {
        FrameShow(clock, f == 0);
        if (f == 0)
            f = 8;
    }
    if (const FrameId glow = SkChildOf(o, GM_CTL_SKILL_IMAGE_GLOW)) {
        FrameShow(glow, f == 0);
        if (f == 0)
            f = 4;
    }
    // A shown clock sweep does not hide the charge sweep.
    if (const FrameId charge = SkChildOf(o, GM_CTL_SKILL_IMAGE_CHARGE)) {
        // With a clock up, f is 8 and 8 & ~8 is 0, so the charge shows and f becomes 9. With a
        // glow up, f is 4 and the charge is hidden.
        const bool hide = (f & ~8u) != 0;
        FrameShow(charge, !hide);
        if (!hide)
            f |= 1;
    }
    if (const FrameId req = SkChildOf(o, GM_CTL_SKILL_IMAGE_REQUIREMENTS)) {
        uint32_t failed = 0;
        // The child answers by writing through the pointer in wparam, so the result can be read as
        // soon as the send returns.
        FrameSendMsg(req, GM_CTL_SK_EFFECT_MSG_SET, reinterpret_cast<uintptr_t>(&failed), 0);
        if (failed)
            f |= 0x10;
    }
    // The extra marker has the lowest rank: it exists only while nothing above is showing and no
    // requirement has failed. It is created and destroyed rather than hidden.
    SkToggleChild(o, GM_CTL_SKILL_IMAGE_MARK11, o->extraMarker && f == 0);
}

void SkGameRequirementSource(AgentId agent, GmCtlSkRequirementInputs* in) {
    in->ownerSet          = agent != 0;
    in->ownerIsControlled = agent && agent == CharCliAgentGetControlled();
    const AgentId target  = AvSelectGetTarget();
    // Without a valid target the foe flag keeps its initial value, and GmCtlSkImageRequirements
    // then treats no combo as satisfied.
    if (target && AvValidate(target)) {
        const uint32_t allegiance = CharCliAgentGetAllegiance(target);
        in->targetIsFoe           = allegiance == 2 || allegiance == 3;
    }
    // The agent view keeps no combo state or status flags yet: a foe
    // satisfies no combo until it does.
    in->targetComboState = 0;
    in->targetFlags      = 0;
    in->observer         = MissionCliIsObserver() != 0;
    // The weapon is read from the player's own inventory, so it says something only about the
    // controlled agent.
    if (in->ownerIsControlled && !in->observer) {
        uint32_t     active = 0;
        const ItemId item   = ItemCliGetEquippedItem(ItemCliGetPlayerInventoryId(), 0, &active);
        if (item)
            if (const ItemData* data = ItemCliGetData(item))
                in->weaponItemType = data->type;
    }
}

void SkRequirementUpdate(SkImageObj* o) {
    // Without an owner nothing of the game is read.
    GmCtlSkRequirementInputs in{};
    if (o->skill && o->agent)
        (s_requirementSource ? s_requirementSource : SkGameRequirementSource)(o->agent, &in);
    const bool warn = FrameTestStyles(o->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) != 0;
    const GmCtlSkRequirements r = GmCtlSkImageRequirements(o->skill, in, warn);
    // 6, 6 and 9 are the values for no provided link, no required link and no required weapon.
    // With nothing to display the child is removed rather than left empty.
    if (r.providedLink == 6 && r.requiredLink == 6 && r.requiredWeapon == 9) {
        SkDestroyChild(o, GM_CTL_SKILL_IMAGE_REQUIREMENTS);
        return;
    }
    FrameId req = SkChildOf(o, GM_CTL_SKILL_IMAGE_REQUIREMENTS);
    if (!req)
        req = SkCreateChild(o, GM_CTL_SKILL_IMAGE_REQUIREMENTS);
    // The child reports through this local whether its state changed. Only then can the failed bit
    // in SkOverlayUpdate differ, so the overlays are not worked through on every broadcast.
    uint32_t                     changed = 0;
    const GmCtlSkRequirementsMsg msg{r.providedLink, r.requiredLink, r.requiredWeapon, r.failed ? 1u : 0u, &changed};
    FrameSendMsg(req, GM_CTL_SK_EFFECT_MSG_SET2, reinterpret_cast<uintptr_t>(&msg), 0);
    if (changed)
        SkOverlayUpdate(o);
}

void SkClassInit() {
    // Has to come first: the lines below set up the cache and acquire from it.
    GmCtlSkImageAddIconCacheRef();
    ASSERTMSG(!sm_desaturationFallbackTexture, "!sm_desaturationFallbackTexture");
    ASSERTMSG(!sm_framesTexture, "!sm_framesTexture");
    sm_desaturationFallbackTexture = GrBuildColorTexture(&GM_CTL_SKILL_IMAGE_FALLBACK_COLOR);
    sm_framesTexture               = SkLoad(GM_CTL_SKILL_IMAGE_FRAMES_FILE, SK_IMAGE_FRAMES_FLAGS);
    // Devices that take compressed textures well keep the icons' own size;
    // every other one gets them as 64 x 64 compressed copies.
    const HGrDevice device = FrameGetDevice();
    const int32_t   caps   = device ? GrDeviceGetMetric(device, 19) : 0;
    // Resizing is left out only when 0x8000 is set and 0x200 is clear. A value of 0x8000 keeps the
    // icons as they are, while 0x8200 gets the copies, and so does 0, which also stands for a
    // missing device.
    if ((caps & 0x8200) != 0x8000) {
        const GmCtlTextureResize resize{GR_FORMAT_DXT1, 64, 64};
        s_iconTextureCache->SetResizeParam(&resize);
    }
    // This takes two things, a count in the cache and a texture handle. SkClassTerm gives back
    // both.
    s_iconTextureCache->Acquire(GM_CTL_SKILL_IMAGE_EMPTY_SKILL_FILE, &sm_emptySkillTexture);
    sm_emptySkillDesaturatedMaterial = SkIconMaterial(sm_emptySkillTexture, true);
    sm_emptySkillMaterial            = SkIconMaterial(sm_emptySkillTexture, false);
    // The test reads kind before lowering it, so the body runs from the last kind down to 0 and
    // the unsigned counter still ends the loop.
    for (uint32_t kind = GM_CTL_SKILL_IMAGE_FRAME_KINDS; kind-- > 0;)
        sm_iconGeosets[kind] = SkIconGeoset(kind);
}

void SkClassTerm() {
    ASSERTMSG(sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    ASSERTMSG(sm_framesTexture, "sm_framesTexture");
    SkClose(&sm_desaturationFallbackTexture);
    SkClose(&sm_emptySkillTexture);
    // Must precede GmCtlSkImageReleaseIconCache below, which may delete the cache and null the
    // pointer.
    s_iconTextureCache->Release(GM_CTL_SKILL_IMAGE_EMPTY_SKILL_FILE);
    SkCloseHandle(&sm_emptySkillMaterial);
    SkCloseHandle(&sm_emptySkillDesaturatedMaterial);
    SkClose(&sm_framesTexture);
    for (HGrGeoset& geoset : sm_iconGeosets) {
        ASSERTMSG(geoset, "sm_iconGeosets[i]");
        SkCloseHandle(&geoset);
    }
    GmCtlSkImageReleaseIconCache();
}

void SkDraw(SkImageObj* o, const FrameMsgContentRebuild& r) {
    // A rebuild may be for other layers only; then there is nothing to add.
    if (!(r.layers & SK_IMAGE_LAYER_MASK))
        return;
    SkBuildModel(o);
    // The quad spans 0 to 1, so the scale stretches it over the whole frame: at 64 by 64 the
    // corner (1, 1) lands on (64, 64). The geosets can therefore be shared by images of any size.
    const Vec3 scale{r.width, r.height, 1};
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransScale(GR_TRANSFORM_WORLD, &scale);
    GrModelSetTransform(o->model, 0);
    FrameContentAddModels(o->m_frameId, 1, &o->model, SK_IMAGE_LAYER);
    // When the icon file does not exist yet, the pending child is created with the file id as its
    // parameter. The child check keeps a second rebuild from adding another one.
    if (o->m_skillIconFileId && !FileIdExists(nullptr, o->m_skillIconFileId, 0) &&
        !SkChildOf(o, GM_CTL_SKILL_IMAGE_PENDING))
        SkCreateChild(o, GM_CTL_SKILL_IMAGE_PENDING, o->m_skillIconFileId);
}

void SkSetSkill(SkImageObj* o, SkillId skill) {
    // Skill bars are server data: an id past the table is the empty skill.
    if (skill >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "Skill image: skill %u is not in the skill table", skill);
        skill = 0;
    }
    // Compared after the range check, so a bad id sent to an already empty image changes nothing.
    if (skill == o->skill)
        return;
    o->skill = skill;
    // File 0 goes with the empty skill, which draws from the shared materials and holds nothing in
    // the cache.
    SkIconChanged(o, skill ? UiGetSkillIconFileId(skill, true) : 0);
    // The drain bar gets its colour on creation and not with each drain value, so an existing bar
    // must be recoloured when the skill changes.
    if (const FrameId bar = SkChildOf(o, GM_CTL_SKILL_IMAGE_DRAIN)) {
        const ColorArgb color =
            GmCtlSkImageTypeColor(skill, FrameTestStyles(o->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES) != 0);
        FrameSendMsg(bar, GM_CTL_SK_EFFECT_MSG_SET, reinterpret_cast<uintptr_t>(&color), 0);
    }
    SkRequirementUpdate(o);
}

bool SkBool(uintptr_t wparam) {
    // Only the low 32 bits count: 0x100000000 reads as false.
    return uint32_t(wparam) != 0;
}

int32_t SkControlMsg(SkImageObj* o, uint32_t msg, uintptr_t wparam) {
    const FrameId id = o->m_frameId;
    switch (msg) {
        case GM_CTL_SKILL_IMAGE_MSG_CAPTURE:
            SkCreateChild(o, GM_CTL_SKILL_IMAGE_CAPTURE);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_GET_MODEL: {
            auto* out = reinterpret_cast<GmCtlSkImageModel*>(wparam);
            ASSERTMSG(out, "iconModel");
            // The model is built here if no draw has done so yet. The receiver gets a copy, so
            // dropping the model on a later icon change does not touch what it was given.
            SkBuildModel(o);
            *out = {GrModelCopy(o->model), 0, 0, 1, 1};
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_AGENT:
            if (AgentId(wparam) != o->agent) {
                o->agent = AgentId(wparam);
                SkRequirementUpdate(o);
            }
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_CHARGE: {
            const uint32_t* pair    = reinterpret_cast<const uint32_t*>(wparam);
            // A null pair reads as 0 of 0, which fails the test below and removes the charge
            // child.
            const uint32_t  current = pair ? pair[0] : 0, total = pair ? pair[1] : 0;
            if (current < total) {
                FrameId charge = SkChildOf(o, GM_CTL_SKILL_IMAGE_CHARGE);
                if (!charge) {
                    charge = SkCreateChild(o, GM_CTL_SKILL_IMAGE_CHARGE);
                    SkOverlayUpdate(o);
                }
                // 3 of 4 gives 0.75. The total cannot be 0 here, because an unsigned current is
                // below it.
                const float fraction = float(current) / float(total);
                FrameSendMsg(charge, GM_CTL_SK_EFFECT_MSG_SET, reinterpret_cast<uintptr_t>(&fraction), 0);
            } else if (const FrameId charge = SkChildOf(o, GM_CTL_SKILL_IMAGE_CHARGE)) {
                FrameDestroy(charge);
                SkOverlayUpdate(o);
            }
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_ADRENALINE:
            ASSERTMSG(wparam, "timer");
            // The timer is only passed on to an existing charge child; without one the message has
            // no effect.
            if (const FrameId charge = SkChildOf(o, GM_CTL_SKILL_IMAGE_CHARGE))
                FrameSendMsg(charge, GM_CTL_SK_EFFECT_MSG_SET2, wparam, 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_MARK0:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_MARK0, SkBool(wparam));
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_DESATURATE:
            if (SkBool(wparam) != o->desaturated) {
                o->desaturated = SkBool(wparam);
                // Grey and plain use different materials, so the pair is rebuilt on the next draw.
                // The icon file stays the same and its cache count is left alone.
                SkDropModel(o);
                FrameContentClearLayers(id, SK_IMAGE_LAYER_MASK);
            }
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_DRAIN: {
            const float* pair = reinterpret_cast<const float*>(wparam);
            const float  zero[2]{0, 0};
            // Null means a drain of 0, which removes the bar.
            if (!pair)
                pair = zero;
            if (pair[0] > 0) {
                FrameId bar = SkChildOf(o, GM_CTL_SKILL_IMAGE_DRAIN);
                if (!bar) {
                    bar                   = SkCreateChild(o, GM_CTL_SKILL_IMAGE_DRAIN);
                    const ColorArgb color = GmCtlSkImageTypeColor(
                        o->skill, FrameTestStyles(id, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES) != 0);
                    FrameSendMsg(bar, GM_CTL_SK_EFFECT_MSG_SET, reinterpret_cast<uintptr_t>(&color), 0);
                }
                FrameSendMsg(bar, GM_CTL_SK_EFFECT_MSG_SET2, reinterpret_cast<uintptr_t>(pair), 0);
            } else
                SkDestroyChild(o, GM_CTL_SKILL_IMAGE_DRAIN);
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SHADE:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_SHADE, SkBool(wparam));
            // Runs after the toggle because SkOverlayUpdate goes by which children exist. The glow
            // case needs the same order.
            SkOverlayUpdate(o);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_MARK5:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_MARK5, SkBool(wparam));
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_KEY: {
            const uint32_t action = uint32_t(wparam);
            ASSERTMSG((action >= CONST_KEY_FIRST && action < CONST_KEY_TERM) || action == 0,
                      "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
            // Action 0 is no key and removes the child; other values must lie in the range from
            // CONST_KEY_FIRST up to but not including CONST_KEY_TERM.
            if (action) {
                FrameId key = SkChildOf(o, GM_CTL_SKILL_IMAGE_KEY);
                if (!key)
                    key = SkCreateChild(o, GM_CTL_SKILL_IMAGE_KEY);
                FrameSendMsg(key, GM_CTL_SK_EFFECT_MSG_SET, action, 0);
            } else
                SkDestroyChild(o, GM_CTL_SKILL_IMAGE_KEY);
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_MARK8:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_MARK8, SkBool(wparam));
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_GLOW:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_GLOW, SkBool(wparam));
            SkOverlayUpdate(o);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_MARK10:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_MARK10, SkBool(wparam));
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_CLOCK: {
            const float* pair = reinterpret_cast<const float*>(wparam);
            if (pair && pair[0] > 0) {
                FrameId clock = SkChildOf(o, GM_CTL_SKILL_IMAGE_CLOCK);
                if (!clock) {
                    clock = SkCreateChild(o, GM_CTL_SKILL_IMAGE_CLOCK);
                    // The overlays depend on whether a clock exists and not on its values, so
                    // later updates of a running clock skip this.
                    SkOverlayUpdate(o);
                }
                FrameSendMsg(clock, GM_CTL_SK_EFFECT_MSG_SET, reinterpret_cast<uintptr_t>(pair), 0);
            } else {
                SkDestroyChild(o, GM_CTL_SKILL_IMAGE_CLOCK);
                SkOverlayUpdate(o);
            }
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_MARK14:
            SkToggleChild(o, GM_CTL_SKILL_IMAGE_MARK14, SkBool(wparam));
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_EXTRA_MARKER:
            if (SkBool(wparam) != o->extraMarker) {
                // This stores only the wish for the marker. Whether the MARK11 child exists is
                // decided in SkOverlayUpdate, which reads the flag again each time the overlays
                // change.
                o->extraMarker = SkBool(wparam);
                SkOverlayUpdate(o);
            }
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SKILL:
            SkSetSkill(o, SkillId(wparam));
            return 0;
    }
    return 0;
}

void SkRequirementBroadcast(SkImageObj* o, uint32_t msg, uintptr_t wparam) {
    // The messages handled here are registered for frames with this style, so one arriving without
    // it means the style changed after creation or the message was sent directly.
    ASSERTMSG(FrameTestStyles(o->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS),
              "FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)");
    const uintptr_t* record = reinterpret_cast<const uintptr_t*>(wparam);
    switch (msg) {
        case SK_IMAGE_MSG_TARGET_AGENT:
            // The first word names the agent that changed; only the selected target can alter the
            // combo result.
            if (record && AgentId(record[0]) == AvSelectGetTarget())
                SkRequirementUpdate(o);
            return;
        case SK_IMAGE_MSG_INVENTORY1:
        case SK_IMAGE_MSG_INVENTORY2:
            // Counts only for the controlled agent and the player's own inventory, since the
            // weapon is read for no other owner. The third word of the record must also be 0.
            if (o->agent && record && o->agent == CharCliAgentGetControlled() &&
                uint32_t(record[0]) == ItemCliGetPlayerInventoryId() && uint32_t(record[2]) == 0)
                SkRequirementUpdate(o);
            return;
        default:
            SkRequirementUpdate(o);
    }
}

void SkPrefChanged(SkImageObj* o, uintptr_t wparam) {
    const auto* m = reinterpret_cast<const PrefUiMsg*>(wparam);
    if (!m || m->pref != SK_IMAGE_PREF_HD_UI || !o->skill)
        return;
    const FileId fileId = UiGetSkillIconFileId(o->skill, true);
    // The model is thrown away only if the preference really leads to another file for this skill.
    if (fileId != o->m_skillIconFileId)
        SkIconChanged(o, fileId);
}

}  // namespace

int32_t GmCtlSkImageChildLayer(uint32_t childCode) {
    ASSERTMSG(childCode < GM_CTL_SKILL_IMAGE_CHILDREN, "childCode");
    return kChildren[childCode].layer;
}

// Even kinds are plain and the odd one after each is its elite form. Without type frames only 8
// and 9 occur. Skill 0 is always 8; other ids are looked up without a range check here, which
// SkSetSkill has done for the control.
uint32_t GmCtlSkImageFrameKind(SkillId skill, bool typeFrames) {
    if (!skill)
        return 8;
    const SkillData* row   = ConstSkillGet(skill);
    const bool       elite = (row->flags & SKILLFLAG_ELITE) != 0;
    if (!typeFrames)
        return elite ? 9 : 8;
    switch (row->type) {
        case 4:
            return elite ? 5 : 4;
        case 6:
            // An elite skill of type 6 and profession 10 gives 2 + 1 + 8 = 11; the same skill with
            // another profession gives 3.
            return 2 + (elite ? 1 : 0) + (row->profession == 10 ? 8 : 0);
        case 8:
            return elite ? 1 : 0;
        default:
            return elite ? 7 : 6;
    }
}

uint32_t GmCtlSkImageFrameCell(uint32_t frameKind) {
    // Indexed by kind, giving the cell counted row by row: kind 8 is cell 0, the top left one, and
    // kind 6 is cell 2.
    static const uint32_t kCells[GM_CTL_SKILL_IMAGE_FRAME_KINDS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    ASSERTMSG(frameKind < GM_CTL_SKILL_IMAGE_FRAME_KINDS, "imageIndex < (imageCounts.x * imageCounts.y)");
    return kCells[frameKind];
}

void GmCtlSkImageCellCoords(uint32_t cell, float coords[4]) {
    ASSERTMSG(cell < 16, "imageIndex < (imageCounts.x * imageCounts.y)");
    // The result is left, top, right, bottom. Cell 5 gives 0.2207, 0.2207, 0.4355, 0.4355.
    // SkIconGeoset repeats this arithmetic, so a change to the atlas layout has to be made in
    // both.
    const float column = float(cell % 4), row = float(cell / 4);
    coords[0]          = 56 * column / 256 + 1.0f / 512;
    coords[1]          = 56 * row / 256 + 1.0f / 512;
    coords[2]          = (56 * column + 56) / 256 - 1.0f / 512;
    coords[3]          = (56 * row + 56) / 256 - 1.0f / 512;
}

ColorArgb GmCtlSkImageTypeColor(SkillId skill, bool typeFrames) {
    if (!skill)
        return 0xFFFFFFFF;
    if (!typeFrames)
        return 0xFFC3C1BB;
    const SkillData* row = ConstSkillGet(skill);
    // Splits the types as GmCtlSkImageFrameKind does, but elite skills share the colour of plain
    // ones. Keep the two switches in step, or bar and ring will disagree.
    switch (row->type) {
        case 4:
            return 0xFFE93DB5;
        case 6:
            return row->profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
        case 8:
            return 0xFFDFB13E;
        default:
            return 0xFF4E9C49;
    }
}

uint32_t GmCtlSkImageWeaponBit(uint32_t itemType) {
    // The bits are those of a skill's attackCompat. Types 22 and 26 share one bit, and a type not
    // listed gives 0, which meets no weapon requirement.
    switch (itemType) {
        case 2: return 0x01;
        case 5: return 0x02;
        case 15: return 0x10;
        case 22:
        case 26: return 0x04;
        case 27: return 0x80;
        case 32: return 0x08;
        case 35: return 0x20;
        case 36: return 0x40;
        default: return 0;
    }
}

// Works from its arguments and the skill table alone, so a requirement source can feed it made-up
// inputs. The combo is checked only for the controlled owner, the weapon for any owner.
GmCtlSkRequirements GmCtlSkImageRequirements(SkillId skill, const GmCtlSkRequirementInputs& in, bool warnOnFailed) {
    GmCtlSkRequirements out{6, 6, 9, false};
    if (!skill)
        return out;
    const SkillData* row = ConstSkillGet(skill);
    switch (row->comboProvided) {
        case 1: out.providedLink = 1; break;
        case 2: out.providedLink = 2; break;
        case 3: out.providedLink = 0; break;
        default:
            // A skill that provides no combo step may still show a link by its type: 4 for type 4,
            // 3 for type 6, 5 for type 25, otherwise 6 for none.
            out.providedLink = row->type == 4 ? 4 : row->type == 6 ? 3 : row->type == 25 ? 5 : 6;
    }
    bool comboFailed = false;
    if (in.ownerIsControlled) {
        const uint32_t combo = row->comboRequired & 0x1F;
        // One link can be shown, and the first match wins. A combo of 0x12 has bits 2 and 0x10, so
        // it shows link 1.
        static const struct {
            uint32_t bit, link;
        } kOrder[] = {{2, 1}, {4, 2}, {1, 0}, {8, 3}, {0x10, 4}};
        for (const auto& k : kOrder)
            if (combo & k.bit) {
                out.requiredLink = k.link;
                break;
            }
        if (combo) {
            uint32_t satisfied = 0;
            if (in.targetIsFoe) {
                // The state numbers are not the bit numbers: state 3 satisfies bit 1, state 1 bit
                // 2 and state 2 bit 4.
                satisfied |= in.targetComboState == 3 ? 1 : in.targetComboState == 1 ? 2 : in.targetComboState == 2 ? 4 : 0;
                satisfied |= (in.targetFlags & 0x80) ? 8 : 0;
                satisfied |= (in.targetFlags & 0x800) ? 0x10 : 0;
            }
            // Every required bit has to be met, not just the one shown. With a combo of 0x12,
            // state 1 and no 0x800 flag, satisfied is 2 and 0x10 remains, so the combo fails.
            comboFailed = (combo & ~satisfied) != 0;
        }
    }
    bool weaponFailed = false;
    if (in.ownerSet) {
        const uint32_t bits = row->attackCompat;
        // A skill that takes the whole group gets one group value instead of a single weapon. 0xFF
        // fits both groups and gets 4, because this test comes first.
        if ((bits & 0xB9) == 0xB9)
            out.requiredWeapon = 4;
        else if ((bits & 0x46) == 0x46)
            out.requiredWeapon = 5;
        else {
            static const struct {
                uint32_t bit, weapon;
            } kWeapons[] = {{0x01, 0}, {0x02, 1}, {0x08, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
            // The lowest listed bit names the weapon: 0x18 gives 2 for bit 0x08.
            for (const auto& k : kWeapons)
                if (bits & k.bit) {
                    out.requiredWeapon = k.weapon;
                    break;
                }
        }
        if (out.requiredWeapon != 9 && !in.observer)
            weaponFailed = (bits & GmCtlSkImageWeaponBit(in.weaponItemType)) == 0;
    }
    // With the warning on, only what failed is left in the result, so a met requirement shows
    // nothing. Without it the required link stays whether met or not, the weapon is dropped and
    // nothing counts as failed.
    if (warnOnFailed) {
        if (!comboFailed)
            out.requiredLink = 6;
        if (!weaponFailed)
            out.requiredWeapon = 9;
        out.failed = comboFailed || weaponFailed;
    } else {
        out.requiredWeapon = 9;
        out.failed         = false;
    }
    return out;
}

void GmCtlSkImageSetRequirementSourceForTest(GmCtlSkRequirementSource source) {
    // Passing null brings back the game's own source. Images already on screen keep their result
    // until their next requirement update.
    s_requirementSource = source;
}

void GmCtlSkImageAddIconCacheRef() {
    // Code outside the class can take a reference before the first image is registered;
    // SkClassInit then joins the existing cache.
    if (!s_iconTextureCacheReferenceCount) {
        ASSERTMSG(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        s_iconTextureCache = new GmCtlTextureCache;
    }
    ++s_iconTextureCacheReferenceCount;
}

void GmCtlSkImageReleaseIconCache() {
    ASSERTMSG(s_iconTextureCacheReferenceCount, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    // Only the last release deletes the cache. Nulling the pointer lets a later first reference
    // pass its assertion and start anew.
    if (--s_iconTextureCacheReferenceCount)
        return;
    delete s_iconTextureCache;
    s_iconTextureCache = nullptr;
}

void GmCtlSkImagePreloadIcons(uint32_t count, const FileId* iconFileIdFirst) {
    // An empty list returns before the assertions, so it needs neither a cache nor a valid
    // pointer. Zero ids inside a list are skipped.
    if (!count)
        return;
    ASSERTMSG(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    ASSERTMSG(iconFileIdFirst, "iconFileIdFirst");
    for (uint32_t i = 0; i < count; ++i)
        if (iconFileIdFirst[i])
            s_iconTextureCache->Preload(iconFileIdFirst[i]);
}

void GmCtlSkImageTrimIconCache() {
    // Does nothing while no one holds a reference.
    if (s_iconTextureCache)
        s_iconTextureCache->Trim(GM_CTL_SKILL_IMAGE_CACHE_TRIM);
}

GmCtlTextureCache* GmCtlSkImageGetIconCache() {
    // Null while the reference count is 0. The pointer is lent without a reference and dies with
    // the last release.
    return s_iconTextureCache;
}

uint32_t GmCtlSkImageIconCacheRefs() {
    return s_iconTextureCacheReferenceCount;
}

HGrModel GmCtlSkImageCreateQuadModel(const FrameRect& rect, HGrMaterial material, FramePoint texPos,
                                     FramePoint texSize) {
    ASSERTMSG(material, "material");
    // FrameBuildLayerQuad gets two corners rather than a corner and a size: position 0.25 with
    // size 0.5 ends at 0.75.
    HGrModel model = FrameBuildLayerQuad(rect, texPos, {texPos.x + texSize.x, texPos.y + texSize.y}, material);
    GrModelSetRenderGroup(model, 6);
    return model;
}

// Routes class, frame and control messages to the helpers above. Cases that break still reach
// FrameDefProc, while those returning 0 end here.
int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            SkClassInit();
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CLASS_TERM:
            SkClassTerm();
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            SkImageObj* o = CtlInstanceCreate<SkImageObj>(hdr);
            o->m_frameId  = id;
            // Skill and agent are still 0, so this finds no requirement and creates no child.
            SkRequirementUpdate(o);
            // The style is read once, at creation; setting it later does not register these
            // messages.
            if (FrameTestStyles(id, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
                for (uint32_t msg : kRequirementMsgs)
                    FrameRegisterMsg(id, msg);
            FrameRegisterMsg(id, UI_MSG_PREF_FLAG);
            break;
        }
        case FRAME_MSG_DESTROY: {
            SkImageObj* o = CtlInstanceGet<SkImageObj>(hdr);
            // The model and material go first, then the cache count, and the instance last because
            // both steps read it.
            SkDropModel(o);
            SkSetIconFile(o, 0);
            CtlInstanceDestroy<SkImageObj>(hdr);
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            SkDraw(CtlInstanceGet<SkImageObj>(hdr), *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            SkImageObj* o = CtlInstanceGet<SkImageObj>(hdr);
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // A clock that has run out is removed here without a message from the owner, and the
            // overlay update lets a glow it was hiding show again.
            if (n.childCode == GM_CTL_SKILL_IMAGE_CLOCK && n.notifyId == GM_CTL_SK_EFFECT_NOTIFY_CLOCK_DONE) {
                FrameDestroy(n.childId);
                SkOverlayUpdate(o);
                return 0;
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            CtlInstanceGet<SkImageObj>(hdr);
            if (const FrameId key = FrameGetChild(id, GM_CTL_SKILL_IMAGE_KEY)) {
                const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
                const FrameSize size = FrameMeasure(key, {a.contentWidth, a.contentHeight});
                // The key sits against the right edge at y 0: content 64 wide and a key 20 wide
                // put it at x 44.
                FrameSetRect(key, {a.contentWidth - size.width, 0}, size);
            }
            return 0;
        }
        case UI_MSG_PREF_FLAG:
            SkPrefChanged(CtlInstanceGet<SkImageObj>(hdr), wparam);
            return 0;
        default:
            // The control range includes both ends. A new control message numbered above
            // GM_CTL_SKILL_IMAGE_MSG_SKILL would not reach SkControlMsg until this bound is moved.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= GM_CTL_SKILL_IMAGE_MSG_SKILL)
                return SkControlMsg(CtlInstanceGet<SkImageObj>(hdr), hdr->msgId, wparam);
            for (uint32_t msg : kRequirementMsgs)
                if (hdr->msgId == msg) {
                    SkRequirementBroadcast(CtlInstanceGet<SkImageObj>(hdr), msg, wparam);
                    return 0;
                }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
