/*
 * Keeps a dressed, animated player character for the character screens and draws it into a
 * portrait texture. Setting an appearance makes a composite, which holds the items, and the model
 * that plays the sequences; equipping, linking and playing need these, so the appearance comes
 * first. Each update fades and advances the model and keeps handles to the geometry it queued,
 * which the height measurement and the portrait then read. When no composite can be made both stay
 * null and the character is simply empty. One shared pointer remembers the active character, so
 * that a rebuilt composite can take the active player's place.
 */
#include "Client/Ui/Char/UiChModel.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/CharData.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/UiCharModel.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

// Holds no reference of its own; the destructor clears it when the active character goes.
UiChModel* s_active = nullptr;

// A 0 leaves its slot empty, and playing an empty slot falls back to the idle.
constexpr uint32_t kDefaultSequences[UI_CH_MODEL_SEQUENCE_SLOTS] = {
    0, UI_CH_MODEL_IDLE, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83,
};
constexpr uint32_t kStarterTypes  = 4;
constexpr uint32_t kStarterColors = 8;
constexpr uint32_t kSequenceGrowth = 64;

// The handles are duplicates made by UiChModelUpdate, so each has to be closed before the list is
// cleared.
void ReleaseRendered(UiChModel* m) {
    for (HGrModel h : m->renderedModels)
        HandleClose(HandleRecOf(h));
    m->renderedModels.Clear();
}

void Place(UiChModel* m) {
    ModelSetPositionFacing(m->m_model, m->position, m->facing);
}

// Replaces only the height field of the packed appearance and leaves the other bits alone. With a
// field of 4 bits at shift 20, the mask would be 0x00F00000 and a scale of 15 would fill it; bits
// beyond the field are cut off.
uint32_t WithBodyScale(uint32_t appearance, int32_t scale) {
    uint32_t bits  = CharDataAppearanceBits(CHAR_APPEARANCE_HEIGHT);
    uint32_t shift = CharDataAppearanceShift(CHAR_APPEARANCE_HEIGHT);
    uint32_t mask  = ((1u << bits) - 1) << shift;
    return (appearance & ~mask) | ((uint32_t(scale) << shift) & mask);
}

} // namespace

UiChModel::UiChModel() {
    for (uint32_t slot = 0; slot < UI_CH_MODEL_SEQUENCE_SLOTS; ++slot) {
        m_sequence[slot].SetGrowthStep(kSequenceGrowth);
        if (kDefaultSequences[slot])
            m_sequence[slot].Add(kDefaultSequences[slot]);
    }
}

// Runs once no references are left. The active player is reset before its composite closes, and
// the linked model is unlinked while both models still exist.
UiChModel::~UiChModel() {
    ASSERTMSG(!m_refCount, "!m_refCount");
    if (s_active == this) {
        CompositeSetActivePlayer(nullptr);
        s_active = nullptr;
    }
    ReleaseRendered(this);
    if (m_linked && m_model)
        ModelUnlink(m_model, ModelGetLinkKey(m_linked), m_linked);
    if (m_composite)
        CompositeClose(m_composite);
    if (m_model)
        ModelClose(m_model);
    if (m_linked)
        ModelClose(m_linked);
}

UiChModel* UiChModelCreate() {
    UiChModel* m = new UiChModel;
    // The object is handed out with one reference, which the creator gives back through
    // UiChModelRelease.
    HandleObjectAddRef(m);
    return m;
}

void UiChModelAddRef(UiChModel* m) {
    HandleObjectAddRef(m);
}

void UiChModelRelease(UiChModel* m) {
    HandleObjectReleaseRef(m);
}

// Tries the existing composite first: if it accepts the new appearance, the model, its animation
// and its items are left as they are. Otherwise composite and model are made anew, and the items
// have to be equipped again by the caller.
void UiChModelSetAppearance(UiChModel* m, uint32_t appearance) {
    m->appearance = appearance;
    if (m->m_composite && CompositeSetAppearance(m->m_composite, appearance, nullptr))
        return;
    if (m->m_composite)
        CompositeClose(m->m_composite);
    HModel model     = nullptr;
    m->m_composite   = CompositeCreatePlayer(UI_CH_MODEL_COMPOSITE_KIND, 0, appearance, m->position, &model, nullptr);
    // Without composite data (a damaged file) no composite can be made: the
    // character stands empty rather than ending the program.
    if (!m->m_composite || !model) {
        LogMsg(LOG_ERROR, "UiChModel: no composite for appearance 0x%08X", appearance);
        // One of the two may have been made without the other, so each is closed on its own. The
        // old model goes as well, so that m_composite and m_model are null together.
        if (m->m_composite)
            CompositeClose(m->m_composite);
        if (model)
            ModelClose(model);
        if (m->m_model)
            ModelClose(m->m_model);
        m->m_composite = nullptr;
        m->m_model     = nullptr;
        ReleaseRendered(m);
        return;
    }
    // The composite that was active has just been closed, so the new one is registered in its
    // place.
    if (s_active == m)
        CompositeSetActivePlayer(m->m_composite);
    if (m->m_model) {
        // The linked model moves over to the new model.
        if (m->m_linked) {
            ModelUnlink(m->m_model, ModelGetLinkKey(m->m_linked), m->m_linked);
            ModelLink(model, ModelGetLinkKey(m->m_linked), m->m_linked, 0);
        }
        ModelClose(m->m_model);
        m->m_model = model;
        // The idle goes on where it was.
        float at = m->animTime;
        // The call plays on m_model, which is why the new model is stored first, and it resets
        // animTime. The saved time is put back and the model advanced by it in one step: 3.5
        // seconds into the idle, ModelUpdate gets 3.5.
        UiChModelPlaySequence(m, UI_CH_MODEL_IDLE_SLOT, 2);
        m->animTime = at;
        ModelUpdate(model, at, nullptr, 0);
    } else {
        m->m_model = model;
        UiChModelPlaySequence(m, UI_CH_MODEL_IDLE_SLOT, 0);
    }
    Place(m);
    // The kept geometry came from the model before the change; the next update collects the new
    // one's.
    ReleaseRendered(m);
}

void UiChModelEquipItem(UiChModel* m, uint32_t compositeId, uint32_t color, uint32_t value) {
    ASSERTMSG(m->m_composite, "m_composite");
    // Ids come from summaries the server keeps.
    if (!CompositeDataIsValidId(compositeId)) {
        LogMsg(LOG_ERROR, "UiChModel: composite id %u names no composite item", compositeId);
        return;
    }
    CompositeSetItem(m->m_composite, compositeId, color, value);
}

void UiChModelClearItems(UiChModel* m) {
    ASSERTMSG(m->m_composite, "m_composite");
    CompositeClearItems(m->m_composite);
}

// Dresses the character in the starter items of its profession, read from the current appearance,
// after taking off whatever it wore.
void UiChModelEquipStarter(UiChModel* m, uint32_t chapter, uint32_t color) {
    UiChModelClearItems(m);
    // Counts the colour choices up to the first 0, at most 8, and notes whether the wanted colour
    // is among them. If not, one is drawn at random, so with 5 choices the index is 0 to 4. With
    // no choices the colour stays as given, which also avoids dividing by zero.
    uint32_t choices = 0;
    bool     kept    = false;
    for (; choices < kStarterColors && ConstItemColorGetChoice(choices); ++choices)
        kept |= ConstItemColorGetChoice(choices) == color;
    if (!kept && choices)
        color = ConstItemColorGetChoice(RandomU32() % choices);
    // Chapter and profession come from summaries: the tables assert their ranges.
    if (chapter < 1 || chapter > MISSION_CHAPTER_COUNT)
        chapter = 1;
    uint32_t profession = CharDataAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, m->appearance);
    // A bad chapter is replaced by 1, but a bad profession ends the call, and the character is
    // left without items because they were cleared above.
    if (profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "UiChModel: profession %u has no starter items", profession);
        return;
    }
    for (uint32_t type = 0; type < kStarterTypes; ++type) {
        uint32_t value = 0;
        // An item of 0 means there is no starter of this type, and the type is skipped.
        uint32_t item  = ConstItemGetStarter(chapter, profession, type, &value);
        if (item)
            UiChModelEquipItem(m, item, color, value);
    }
}

void UiChModelSetSlot(UiChModel* m, ItemId item, uint32_t slot) {
    ASSERTMSG(slot < DOLL_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    // Recorded before the check below, so slotItems holds the item even when there is no model to
    // dress.
    m->slotItems[slot] = item;
    // A character without a composite (no composite data for its word) has
    // nothing to dress.
    if (!m->m_composite || !m->m_model)
        return;
    UiCharEquipSlot(m->slotItems, nullptr, slot, m->m_composite, m->m_model, 0);
}

// Without a model the position is only remembered; UiChModelSetAppearance applies it once it has
// made one.
void UiChModelSetPosition(UiChModel* m, const Vec3& position, const Vec3& facing) {
    m->position = position;
    m->facing   = facing;
    if (m->m_model)
        Place(m);
}

// Chooses twice at random: an id from the slot, then one of the model's sequences for that id. An
// empty slot uses the first idle id, and an empty idle slot uses the built-in one.
void UiChModelPlaySequence(UiChModel* m, uint32_t slot, uint32_t sequenceFlags) {
    ASSERTMSG(m->m_model, "m_model");
    ASSERTMSG(slot < UI_CH_MODEL_SEQUENCE_SLOTS, "sequence < arrsize(m_sequence)");
    const TArray<uint32_t>& ids = m->m_sequence[slot];
    uint32_t id;
    if (ids.Count())
        id = ids[RandomU32() % ids.Count()];
    else
        id = m->m_sequence[UI_CH_MODEL_IDLE_SLOT].Count() ? m->m_sequence[UI_CH_MODEL_IDLE_SLOT][0]
                                                          : UI_CH_MODEL_IDLE;
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(m->m_model, id, &count, &first);
    // With a first of 10 and a count of 3 this gives 10, 11 or 12. With a count of 0 it uses first
    // unchanged and avoids the division by zero.
    uint32_t sequence = count ? first + RandomU32() % count : first;
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(m->m_model, sequence, &info);
    m->sequenceIndex  = int32_t(sequence);
    m->sequenceLength = info.duration;
    m->animTime       = 0;
    ModelPlaySequence(m->m_model, sequence, sequenceFlags);
}

// Replaces the slot's ids without touching what is playing; they count from the next
// UiChModelPlaySequence. A count of 0 empties the slot, which then plays the idle.
void UiChModelSetSequences(UiChModel* m, uint32_t slot, uint32_t count, const uint32_t ids[]) {
    ASSERTMSG(slot < UI_CH_MODEL_SEQUENCE_SLOTS, "sequence < arrsize(m_sequence)");
    m->m_sequence[slot].Clear();
    if (count)
        m->m_sequence[slot].Add(ids, count);
}

// Only leaves a request, which UiChModelUpdate carries out the next time it runs with the
// character not fully transparent.
void UiChModelRestartIdle(UiChModel* m) {
    m->flags |= UI_CH_MODEL_FLAG_RESTART;
}

void UiChModelSetHighlight(UiChModel* m, int32_t on) {
    m->highlight = on;
    if (!m->m_model)
        return;
    if (on)
        ModelAddEffect(m->m_model, UI_CH_MODEL_HIGHLIGHT);
    else
        ModelRemoveEffect(m->m_model, UI_CH_MODEL_HIGHLIGHT);
}

void UiChModelLink(UiChModel* m, uint32_t fileId) {
    // A summary can name two profession parts; the first one stays.
    if (m->m_linked) {
        LogMsg(LOG_ERROR, "UiChModel: file %u not linked, a model is linked already", fileId);
        return;
    }
    ASSERTMSG(m->m_model, "m_model");
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    HModel linked = ModelCreate(name, m->position, 0, nullptr);
    if (!linked)
        return;
    // The model must be loaded at once: one that is not is closed and not tried again. On success
    // m_linked keeps the handle until the destructor closes it.
    if (!ModelIsLoaded(linked)) {
        ModelClose(linked);
        return;
    }
    ModelLink(m->m_model, ModelGetLinkKey(linked), linked, 0);
    m->m_linked = linked;
}

void UiChModelMakeActive(UiChModel* m) {
    CompositeSetActivePlayer(m->m_composite);
    s_active = m;
}

UiChModel* UiChModelGetActive() {
    return s_active;
}

// The order matters: last update's handles are released, the opacity moves, and only a visible
// character is advanced and collected. The list is added to, not cleared.
void UiChModelUpdate(UiChModel* m, float dt, TArray<HGrModel>* list) {
    ReleaseRendered(m);
    if (!m->m_model)
        return;
    if (m->opacity != m->targetOpacity) {
        // A full fade takes a quarter of a second: a dt of 0.1 moves the opacity by 0.4. The
        // clamping makes it land exactly on the target, so the comparison above ends the fade.
        float step = 4.0f * dt;
        if (m->opacity < m->targetOpacity)
            m->opacity = std::min(m->opacity + step, m->targetOpacity);
        else
            m->opacity = std::max(m->opacity - step, m->targetOpacity);
        ModelSetOpacity(m->m_model, uint32_t(std::lround(m->opacity * 255.0f)));
    }
    // Time runs on while the character is fully transparent, but the model is not advanced and
    // nothing is queued for drawing.
    m->animTime += dt;
    if (m->opacity == 0.0f)
        return;
    float step = dt;
    if (m->flags & UI_CH_MODEL_FLAG_RESTART) {
        m->flags &= ~UI_CH_MODEL_FLAG_RESTART;
        // Starts at a random point in the first half of the sequence, so that characters side by
        // side need not move in step. A draw of 20 with a length of 10 seconds gives 2 seconds,
        // and the model is advanced by that instead of dt.
        m->animTime = float(RandomU32() % 50) * 0.01f * m->sequenceLength;
        step        = m->animTime;
    }
    TArray<HGrModel> queued;
    ModelUpdate(m->m_model, step, &queued, 0);
    // Duplicates keep the geometry valid after the local queue is gone. The caller's list gets the
    // same handles without references of its own: it must not close them, and they hold only until
    // the next release.
    for (HGrModel h : queued)
        m->renderedModels.Add(reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(h))));
    if (list)
        list->Add(m->renderedModels.Ptr(), m->renderedModels.Count());
}

void UiChModelGetModels(const UiChModel* m, TArray<HGrModel>* models) {
    ASSERTMSG(models, "models");
    models->Add(m->renderedModels.Ptr(), m->renderedModels.Count());
}

void UiChModelFindAttachments(UiChModel* m, uint32_t key, TArray<Vec3>* positions, TArray<Vec3>* orientations) {
    if (m->m_model && ModelIsLoaded(m->m_model))
        ModelFindAttachments(m->m_model, key, positions, orientations);
}

// Gives 1 without a model, so callers can divide by it.
float UiChModelGetScale(const UiChModel* m) {
    return m->m_model ? ModelGetScale(m->m_model) : 1.0f;
}

// Works out how tall this character would be at the lowest and highest body scale, from its height
// now. It needs geometry from an earlier update; without any, all results stay 0.
void UiChModelGetHeightRange(UiChModel* m, float range[2], float* height) {
    range[0] = range[1] = 0;
    *height             = 0;
    if (!m->m_composite || !m->m_model || !ModelIsLoaded(m->m_model) || !m->renderedModels.Count())
        return;
    float low = 1, high = 1;
    // The two calls are made for the scales they return. The third puts the character's own
    // appearance back, so it must stay last.
    CompositeSetAppearance(m->m_composite, WithBodyScale(m->appearance, UI_CH_MODEL_SCALE_LOW), &low);
    CompositeSetAppearance(m->m_composite, WithBodyScale(m->appearance, UI_CH_MODEL_SCALE_HIGH), &high);
    CompositeSetAppearance(m->m_composite, m->appearance, nullptr);
    // The posed vertices: the bounding spheres stand out past the body by
    // their radii and would frame the camera too far off.
    float bottom = INFINITY, top = -INFINITY;
    for (HGrModel h : m->renderedModels) {
        Vec3 min{}, max{};
        if (!GrModelGetWorldBox(h, &min, &max))
            continue;
        bottom = std::min(bottom, min.z);
        top    = std::max(top, max.z);
    }
    // If no model gave a box, top is still minus infinity and bottom plus infinity, so the test
    // fails and the zeros stand.
    if (!(top >= bottom))
        return;
    *height     = top - bottom;
    float scale = UiChModelGetScale(m);
    // Dividing by the current scale gives the height at scale 1. A height of 100 at scale 1.25,
    // with low 0.9 and high 1.1, gives 72 and 88.
    range[0]    = low * *height / scale;
    range[1]    = high * *height / scale;
}

// The appearance goes first, since it may replace the composite the items are put on. Clearing
// matters when the composite was kept, as it would still wear the previous summary's items.
void UiChModelSetSummary(UiChModel* m, const UiChSummary& summary) {
    UiChModelSetAppearance(m, summary.appearance);
    if (!m->m_composite)
        return;
    UiChModelClearItems(m);
    for (const UiChSummaryItem& item : summary.items)
        UiChModelEquipItem(m, item.compositeId, item.color, item.value);
}

// Draws the background and then the character into the target. With advance set the character is
// moved on by dt; otherwise the geometry of its last update is drawn again.
void UiChModelRenderPortrait(UiChModel* m, HGrTexture target, HGrModel background, const UiChPortraitView& view,
                             float dt, bool advance, bool lit, TArray<HGrModel>* list) {
    HGrDevice device = nullptr;  // the default device
    if (!GrDeviceIsCreated())
        return;
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    // The background spans -1 to 1 on both axes, so this flat projection makes it fill the target.
    // Its transform and frustum are set here, before the camera's projection replaces this one.
    const Rect unit{-1, -1, 1, 1};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &unit, 1);
    GrModelSetTransform(background, 0);
    GrModelSetFrustum(background);

    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const Vec3 up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &view.eye, &view.look, &up);
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &view.window, view.far);
    ModelPushView();
    // Takes the eye and a direction, hence look minus eye. It is set before the update below, so
    // the models are queued under this view.
    ModelSetView(view.eye.x, view.eye.y, view.eye.z, view.look.x - view.eye.x, view.look.y - view.eye.y,
                 view.look.z - view.eye.z);
    // Both calls below append, so without this the previous portrait's models would be drawn too.
    list->Clear();
    // A character not loaded yet has nothing to advance.
    if (m && advance && m->m_model)
        UiChModelUpdate(m, dt, list);
    else if (m)
        UiChModelGetModels(m, list);
    if (list->Count()) {
        GrModelsSetFrustum(list->Count(), list->Ptr());
        if (lit)
            CharLightApply(list->Count(), list->Ptr());
    }

    constexpr uint32_t kClearDepth = 2;
    const uint32_t     black       = 0;
    GrDeviceFlush(device);
    GrDeviceSetRenderTarget(device, target, true, nullptr);
    GrDeviceClear(device, kClearDepth, &black);
    // The background first: it writes no depth, so the character stands over it.
    GrDeviceDrawModels(device, 1, &background, 0);
    // The depth cleared again once a draw has set the target's depth up: the
    // first target of a frame gets its depth only with its first draw, and a
    // character drawn against the old depth was hidden.
    GrDeviceClear(device, kClearDepth, &black);
    if (list->Count())
        GrDeviceDrawModels(device, list->Count(), list->Ptr(), 0);
    GrDeviceSetRenderTarget(device, nullptr, true, nullptr);
    GrDeviceFlush(device);
    // Each push above has its pop here; the early return stands before the first push, so the
    // stacks stay balanced.
    ModelPopView();
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
}

// Tries the target out before handing it over: it is bound and flushed once, and if that flush
// fails the texture is closed and null returned. The first flush keeps earlier drawing out of the
// trial.
HGrTexture UiChPortraitTarget(uint32_t width, uint32_t height) {
    HGrDevice  device = nullptr;  // the default device
    HGrTexture target = GrTextureCreateRenderTarget(Coord2u{width, height}, true);
    if (!target)
        return nullptr;
    GrDeviceFlush(device);
    GrDeviceSetRenderTarget(device, target, true, nullptr);
    const bool proven = GrDeviceFlush(device);
    GrDeviceSetRenderTarget(device, nullptr, true, nullptr);
    if (!proven) {
        HandleClose(HandleRecOf(target));
        return nullptr;
    }
    return target;
}

HGrModel UiChPortraitBackground(FileId art, uint32_t textureFlags) {
    constexpr uint32_t kMaterialFlags = 0x1C0, kSort = 1;
    struct BackVertex {
        float x, y, z, u, v;
    };
    // A quad over the whole -1 to 1 square, with texture v running downward: y = 1 has v = 0.
    const BackVertex      v[4]       = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    static const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
    char16_t              name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    HGrTexture        texture  = GrTextureCreateFromFile(name, textureFlags);
    const uint32_t    op       = 0;
    HGrMaterial       material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, kMaterialFlags, kSort);
    HGrGeoset         geoset   = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
    const HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // These three were needed only to build the model, so their handles are closed here and the
    // caller has just the returned one to close.
    HandleClose(HandleRecOf(geoset));
    HandleClose(HandleRecOf(material));
    HandleClose(HandleRecOf(texture));
    return model;
}
