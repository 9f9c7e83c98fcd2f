/*
 * Draws item slots for inventory items, PvP items and PvP unlocks, and gives them tooltips.
 * Messages that change the item, flags, key or stack update the slot's ItemObj and clear its
 * content; the next rebuild draws from that state through ItemDraw. If the icon's file has not
 * arrived, ItemDraw adds a loader as child 0, which shows a placeholder and polls for the file.
 * Once the file exists, the loader fades out and notifies the slot, which redraws. Part materials
 * are shared by the class, while each slot holds its own icon material.
 */
#include "Client/Ui/Game/Controls/GmCtlItemImage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/Controls/GmCtlSlot.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t LOADER_TIMER  = 0;
constexpr uint32_t LOADER_FORMAT = 19;  // the placeholder list's, as the skill image's
constexpr uint32_t LOADER_TEX_OP = 7;
constexpr uint32_t LOADER_FLAGS  = 410;

// `arrived` ends the polling: a timer message that comes during the fade goes to the default
// procedure instead of starting a second fade.
struct LoaderObj {
    FileId fileId  = 0;
    bool   arrived = false;
};

HFrameImageList s_loaderList;

}  // namespace

int32_t GmCtlItemIconLoaderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (hdr->msgId == FRAME_MSG_CLASS_INIT) {
        ASSERTMSG(!s_loaderList, "!sm_imageList");
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(GM_CTL_ITEM_LOADER_ART, name);
        s_loaderList = FrameImageListCreateFromArt(EGrFormat(LOADER_FORMAT), LOADER_TEX_OP, LOADER_FLAGS, {56, 56},
                                                   {64, 64}, name, 1);
    } else if (hdr->msgId == FRAME_MSG_CLASS_TERM) {
        ASSERTMSG(s_loaderList, "sm_imageList");
        FrameImageListDestroy(s_loaderList);
        s_loaderList = nullptr;
    }
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            LoaderObj* o = CtlInstanceCreate<LoaderObj>(hdr);
            // The create parameter is the file id itself, not a pointer to a record, and 0 is
            // refused.
            o->fileId    = FileId(CtlCreateParam(wparam));
            ASSERTMSG(o->fileId, "msg.createParam");
            FrameSetTimer(id, LOADER_TIMER, GM_CTL_ITEM_LOADER_POLL);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<LoaderObj>(hdr);
            break;
        case FRAME_MSG_TIMER: {
            LoaderObj* o = CtlInstanceGet<LoaderObj>(hdr);
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != LOADER_TIMER || o->arrived)
                break;
            if (!FileIdExists(nullptr, o->fileId, 0)) {
                // Each miss arms the timer again, so polling goes on as long as the file is
                // absent.
                FrameSetTimer(id, LOADER_TIMER, GM_CTL_ITEM_LOADER_POLL);
                return 0;
            }
            o->arrived = true;
            // The notification goes out as the fade starts, not when it ends, so the slot can
            // redraw its icon under the fading placeholder.
            FrameFadeOpacity(id, 1, 0, GM_CTL_ITEM_LOADER_FADE, FRAME_FADE_DESTROY);
            FrameNotifyParent(id, GM_CTL_ITEM_NOTIFY_ICON, 0, 0);
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            CtlInstanceGet<LoaderObj>(hdr);
            const auto& r = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (r.layers & 1)
                FrameContentAddImage(id, r.content, s_loaderList, 0, 0, nullptr);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The loader's child code is 0, the code ItemDraw checks to avoid adding a second loader and
// ItemSet uses to remove an outdated one.
FrameId GmCtlItemIconLoaderCreate(FrameId slot, FileId iconFileId) {
    const FrameId loader =
        FrameCreate(slot, GM_CTL_ITEM_LOADER_STYLE, 0, GmCtlItemIconLoaderProc, uintptr_t(iconFileId), nullptr);
    FrameSetLayer(loader, GM_CTL_ITEM_LOADER_LAYER);
    FrameSetMouseFlags(loader, 0, 0xFFFFFFFF);
    return loader;
}

// ---- The slot ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t ITEM_PREF_SHOW_RARITY = 88;
constexpr uint32_t ITEM_KEY_ART          = 143031;
constexpr uint32_t ITEM_DIGIT_ART        = 107278;
constexpr uint32_t ITEM_TIP_PLACE        = 12, ITEM_TIP_ANCHOR = 3;
constexpr uint32_t ITEM_TIP_PLACE_LOW    = 10, ITEM_TIP_ANCHOR_LOW = 5;
constexpr uint32_t ITEM_TIP_MARK         = 255;

// Each row holds the art file, its size, the size of one cell, the rectangle to fill and the
// layer. Rectangles are fractions of the drawing scale, not pixels. The row with art 0 is drawn
// with the slot's icon material, treated as a single 1 by 1 cell. The last four rows start at 0,
// 0.1875, 0.375 and 0.5625 and are 0.3125 wide, so neighbouring digits overlap. Row order must
// match the GM_CTL_ITEM_PART values that index the table.
constexpr GmCtlItemSlotPart kParts[ITEM_MODELS] = {
    {108152, 128, 128, 52, 64, 0, 0, 0.734375f, 1, 1},
    {ITEM_KEY_ART, 128, 128, 24, 24, 0.34375f, -0.03125f, 0.84375f, 0.46875f, 5},
    {0, 1, 1, 1, 1, 0, 0, 0.8125f, 1, 2},
    {108154, 128, 128, 52, 64, 0, 0, 0.734375f, 1, 4},
    {ITEM_DIGIT_ART, 128, 64, 20, 20, 0.4375f, 0.0625f, 0.75f, 0.375f, 5},
    {337391, 32, 32, 32, 32, 0.3125f, 0, 0.8125f, 0.5f, 5},
    {ITEM_DIGIT_ART, 128, 64, 20, 20, 0, 0.625f, 0.3125f, 0.9375f, 6},
    {ITEM_DIGIT_ART, 128, 64, 20, 20, 0.1875f, 0.625f, 0.5f, 0.9375f, 6},
    {ITEM_DIGIT_ART, 128, 64, 20, 20, 0.375f, 0.625f, 0.6875f, 0.9375f, 6},
    {ITEM_DIGIT_ART, 128, 64, 20, 20, 0.5625f, 0.625f, 0.875f, 0.9375f, 6},
};

// The parts' art materials (the icon's is the slot's own) and the generic icon's.
HGrMaterial       s_partMaterials[ITEM_MODELS];
// Slots get duplicates of this handle, so closing a slot's icon leaves the shared one open.
HGrMaterial       s_genericMaterial;
// A null entry leaves the slots of that kind without a tip.
GmCtlItemTipProcs s_tipProcs;

// An empty slot is written as item 0 with type GM_CTL_ITEM_TYPES, and HasItem needs both fields to
// be valid. A `stackOverride` of -1 means none; 0 is a real override.
struct ItemObj {
    uint32_t    flags         = 0;
    uint32_t    keyCode       = 0;
    HGrMaterial iconMaterial  = nullptr;
    uint32_t    item          = 0;
    FrameSize   preferred     = {1, 1};
    uint32_t    extra         = 0;
    uint32_t    stackOverride = uint32_t(-1);
    uint32_t    type          = GM_CTL_ITEM_TYPES;
    bool        HasItem() const { return item && type < GM_CTL_ITEM_TYPES; }
};

void ItemClassInit() {
    for (uint32_t part = 0; part < ITEM_MODELS; ++part) {
        ASSERTMSG(!s_partMaterials[part], "!s_partMaterials[part]");
        // The icon row has no art, so its entry stays null, which ItemClassTerm allows for.
        if (!kParts[part].art)
            continue;
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(kParts[part].art, name);
        HGrTexture texture = GrTextureCreateFromFile(name, 0);
        // The background takes the item's rarity colour.
        s_partMaterials[part] = UiArtTextureMaterial(
            texture, part == GM_CTL_ITEM_PART_BACKGROUND ? UI_ART_TINTED : UI_ART_LAYER_FLAGS);
        HandleClose(HandleRecOf(texture));
    }
    s_genericMaterial = UiArtMaterial(UI_ICON_GENERIC_ITEM_FILE, 0);
}

void ItemClassTerm() {
    for (HGrMaterial& material : s_partMaterials)
        if (material) {
            HandleClose(HandleRecOf(material));
            material = nullptr;
        }
    HandleClose(HandleRecOf(s_genericMaterial));
    s_genericMaterial = nullptr;
}

// Resetting the field to null lets this be called again without closing the handle twice; drawing,
// changing the item and destroying the slot all come through here.
void ItemDropIcon(ItemObj* o) {
    if (o->iconMaterial)
        HandleClose(HandleRecOf(o->iconMaterial));
    o->iconMaterial = nullptr;
}

// The item's flags that give its rarity, and its icon's file with the
// composite flag; PvP unlocks have no rarity.
struct ItemRecord {
    uint32_t flags, rarityFlags, iconFile;
};
// The slot must hold an item. In the two PvP tables the row's `item` field serves as the icon
// file, and a type that is neither inventory nor PvP item is looked up as an unlock.
ItemRecord ItemRecordOf(const ItemObj* o) {
    ASSERTMSG(o->item && o->type < GM_CTL_ITEM_TYPES, "itemId && type < GM_CTL_ITEM_TYPES");
    if (o->type == GM_CTL_ITEM_TYPE_INVENTORY) {
        const ItemData* data = ItemCliGetData(o->item);
        return {data->flags, data->flags, data->fileId};
    }
    if (o->type == GM_CTL_ITEM_TYPE_PVP_ITEM) {
        const ConstItemPvpItem* row = ConstItemPvpGetItem(o->item);
        return {row->flags, row->flags, row->item};
    }
    const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(o->item);
    return {row->flags, 0, row->item};
}

// An override wins whatever the type, even on an empty slot. Without one, PvP rows and empty slots
// count 0.
uint32_t ItemShownCount(const ItemObj* o) {
    if (o->stackOverride != uint32_t(-1))
        return o->stackOverride;
    return o->HasItem() && o->type == GM_CTL_ITEM_TYPE_INVENTORY ? ItemCliGetQuantity(o->item) : 0;
}

// The caller must close the returned handle whichever path produced it, which is why the shared
// generic material is duplicated rather than returned directly.
HGrMaterial ItemIconMaterial(const ItemObj* o) {
    if (o->flags & GM_CTL_ITEM_GENERIC_ICON)
        return HGrMaterial(HandleDuplicate(HandleRecOf(s_genericMaterial)));
    HGrTexture icon = o->type == GM_CTL_ITEM_TYPE_INVENTORY  ? UiIconGetItem(o->item)
                      : o->type == GM_CTL_ITEM_TYPE_PVP_ITEM ? UiIconGetPvpItem(o->item, o->extra)
                                                             : UiIconGetPvpUnlock(o->item);
    // An icon the cache cannot make shows the generic one rather than ending the program.
    if (!icon)
        return HGrMaterial(HandleDuplicate(HandleRecOf(s_genericMaterial)));
    HGrMaterial material = UiArtTextureMaterial(icon);
    HandleClose(HandleRecOf(icon));
    return material;
}

// Holds the rebuild message by reference, so it must not outlive the ItemDraw call that made it.
struct ItemDrawing {
    FrameId                       id;
    const FrameMsgContentRebuild& r;
    float                         scale;

    // Adds one cell of a part as its own model. Take digit cell 7 in 128 by 64 art with 20 by 20
    // cells: there are 6 columns and 3 rows, so the cell is in column 1 of row 1 and its UV origin
    // is 20.5 / 128, 20.5 / 64.
    void Add(uint32_t part, uint32_t cell, HGrMaterial material, ColorArgb colour = 0xFFFFFFFF,
             uint8_t alpha = 255) const {
        ASSERTMSG(part < ITEM_MODELS, "modelIndex < ITEM_MODELS");
        const GmCtlItemSlotPart& p = kParts[part];
        // Comes before the material check, because the icon material may be null when the icon's
        // layer is not being rebuilt.
        if (!(r.layers & 1u << p.layer))
            return;
        ASSERTMSG(material, "m_material");
        // The cell, half a texel in on every side, cells numbered row by row.
        const uint32_t columns = p.artWidth / p.cellWidth, rows = p.artHeight / p.cellHeight;
        ASSERTMSG(cell < columns * rows, "imageIndex < (imageCounts.x * imageCounts.y)");
        const float      w = float(p.artWidth), h = float(p.artHeight);
        const FramePoint uvOrigin =
            p.art ? FramePoint{(float(cell % columns * p.cellWidth) + 0.5f) / w,
                               (float(cell / columns * p.cellHeight) + 0.5f) / h}
                  : FramePoint{0, 0};
        // One texel less than the cell, to match the half texel taken off at the origin: that 20
        // texel cell is sampled from 20.5 to 39.5, so filtering does not pull in its neighbours.
        const FramePoint uvSize =
            p.art ? FramePoint{(float(p.cellWidth) - 1) / w, (float(p.cellHeight) - 1) / h} : FramePoint{1, 1};
        // A model of the slot's own: the frame system's shared quads cannot
        // carry a tint of their own.
        HGrGeoset         geoset   = UiArtCreateQuadGeoset({(p.x1 - p.x0) * scale, (p.y1 - p.y0) * scale}, 1,
                                                           &uvSize, &uvOrigin);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        // The position goes in through the world transform, which must be set before
        // GrModelSetTransform, as that call takes no coordinates.
        const Vec3 at{p.x0 * scale, p.y0 * scale, 0};
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, &at);
        GrModelSetTransform(model, 0);
        if (colour != 0xFFFFFFFF)
            GrModelSetColor(model, &colour);
        if (alpha != 255)
            GrModelSetAlpha(model, alpha);
        FrameContentAddModels(id, 1, &model, p.layer);
        GrModelClose(model);
    }
};

// Whether the item's icon file is still to come (0 when it is here or has none).
FileId ItemMissingIconFile(const ItemObj* o) {
    const ItemRecord record = ItemRecordOf(o);
    FileId           file   = record.iconFile;
    // For a composite item the id in the record is only a key, so the existence test uses the file
    // CompositeGetItemGeometry returns for it.
    if (file && (record.flags & ITEM_FLAG_COMPOSITE))
        file = CompositeGetItemGeometry(file);
    return file && !FileIdExists(nullptr, file, 0) ? file : 0;
}

void ItemDraw(FrameId id, ItemObj* o, const FrameMsgContentRebuild& r) {
    // Part rectangles are scaled by 10/9 of the content height: a height of 54 gives 60, so the
    // background is 0.734375 * 60 = 44.0625 wide and a digit 0.3125 * 60 = 18.75.
    const ItemDrawing d{id, r, r.height * 10 / 9};
    const bool        hasItem = o->HasItem();
    const uint32_t    iconLayerBit = 1u << kParts[GM_CTL_ITEM_PART_ICON].layer;
    if (hasItem && (r.layers & iconLayerBit)) {
        // The cache keeps the icon; the slot asks again at every draw.
        ItemDropIcon(o);
        o->iconMaterial = ItemIconMaterial(o);
    }
    const uint32_t background = GmCtlItemBackgroundCell(o->flags);
    if (background != GM_CTL_ITEM_NO_CELL) {
        // ItemRecordOf requires an item, so an empty slot passes 0 for the rarity flags.
        const ColorArgb colour = GmCtlItemBackgroundColor(o->flags, hasItem, PrefGetFlag(ITEM_PREF_SHOW_RARITY) != 0,
                                                          hasItem ? ItemRecordOf(o).rarityFlags : 0);
        d.Add(GM_CTL_ITEM_PART_BACKGROUND, background, s_partMaterials[GM_CTL_ITEM_PART_BACKGROUND], colour);
    }
    // Frame and key are drawn for empty slots too; the icon and overlays need an item.
    d.Add(GM_CTL_ITEM_PART_FRAME, GmCtlItemFrameCell(o->flags), s_partMaterials[GM_CTL_ITEM_PART_FRAME]);
    if (hasItem) {
        d.Add(GM_CTL_ITEM_PART_ICON, 0, o->iconMaterial, 0xFFFFFFFF,
              o->flags & GM_CTL_ITEM_DIMMED ? GM_CTL_ITEM_ALPHA_DIMMED : 255);
        // With both overlay flags set, only B is drawn.
        if (o->flags & GM_CTL_ITEM_OVERLAY_B)
            d.Add(GM_CTL_ITEM_PART_OVERLAY_B, 0, s_partMaterials[GM_CTL_ITEM_PART_OVERLAY_B]);
        else if (o->flags & GM_CTL_ITEM_OVERLAY_A)
            d.Add(GM_CTL_ITEM_PART_OVERLAY_A, GM_CTL_ITEM_OVERLAY_A_CELL,
                  s_partMaterials[GM_CTL_ITEM_PART_OVERLAY_A]);
    }
    const uint32_t key = GmCtlItemKeyCell(o->keyCode);
    if (key != GM_CTL_ITEM_NO_CELL)
        d.Add(GM_CTL_ITEM_PART_KEY, key, s_partMaterials[GM_CTL_ITEM_PART_KEY]);
    // An empty slot has no count to show, whatever its flags.
    if ((o->flags & GM_CTL_ITEM_STACK) && hasItem) {
        // Each digit has its own part, because the part fixes its position; the array and the
        // table both have room for four.
        uint32_t       digits[4];
        const uint32_t count = GmCtlItemStackDigits(ItemShownCount(o), digits);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERTMSG(digits[i] <= 9, "num <= 9");
            d.Add(GM_CTL_ITEM_PART_DIGIT0 + i, digits[i], s_partMaterials[GM_CTL_ITEM_PART_DIGIT0 + i]);
        }
    }
    // Child 0 is the loader, so a redraw while one is waiting or fading does not stack another on
    // it. The file is looked for only when the icon's layer is rebuilt.
    if (hasItem && (r.layers & iconLayerBit) && !FrameGetChild(id, 0))
        if (const FileId missing = ItemMissingIconFile(o))
            GmCtlItemIconLoaderCreate(id, missing);
}

// Must run after a change to the item, flags or stack override, since the tip is given their
// values as they are now.
void ItemTipUpdate(FrameId id, const ItemObj* o) {
    FrameProc proc = nullptr;
    if (o->HasItem() && !(o->flags & (GM_CTL_ITEM_NO_TIP | GM_CTL_ITEM_DIMMED))) {
        const bool stack = o->stackOverride != uint32_t(-1);
        proc             = o->type == GM_CTL_ITEM_TYPE_INVENTORY ? (stack ? s_tipProcs.itemStack : s_tipProcs.item)
                           : o->type == GM_CTL_ITEM_TYPE_PVP_ITEM ? s_tipProcs.pvpItem
                                                                  : s_tipProcs.pvpUnlock;
    }
    if (!proc) {
        FrameClearTip(id);
        return;
    }
    // The stack tip takes three words and the others two, so the block chosen here must agree with
    // the procedure chosen above. Inventory item 5 with an override of 20 sends {5, 20, 255};
    // without an override it sends {5, 255}. PvP tips get the short block even when an override is
    // set.
    const uint32_t plain[2] = {o->item, ITEM_TIP_MARK};
    const uint32_t stack[3] = {o->item, o->stackOverride, ITEM_TIP_MARK};
    if (o->stackOverride != uint32_t(-1) && o->type == GM_CTL_ITEM_TYPE_INVENTORY)
        FrameSetTip(id, GM_CTL_ITEM_TIP_STYLE, proc, reinterpret_cast<uintptr_t>(stack), sizeof(stack));
    else
        FrameSetTip(id, GM_CTL_ITEM_TIP_STYLE, proc, reinterpret_cast<uintptr_t>(plain), sizeof(plain));
    const bool low = o->flags & GM_CTL_ITEM_TIP_LOW;
    FrameSetTipPosition(id, low ? ITEM_TIP_PLACE_LOW : ITEM_TIP_PLACE, low ? ITEM_TIP_ANCHOR_LOW : ITEM_TIP_ANCHOR,
                        {0, 0});
}

// Changes the item but leaves flags, key and stack override as they were. It does not touch the
// tip, so callers follow it with ItemTipUpdate.
void ItemSet(FrameId id, ItemObj* o, const GmCtlItemImageItem& set) {
    o->extra = set.extra;
    o->item  = set.item;
    o->type  = set.type;
    // PvP rows come by index from the server's records: one past the table
    // shows an empty slot, with a line.
    const uint32_t rows = o->type == GM_CTL_ITEM_TYPE_PVP_ITEM     ? ITEM_PVP_ITEM_COUNT
                          : o->type == GM_CTL_ITEM_TYPE_PVP_UNLOCK ? ITEM_PVP_UNLOCK_COUNT
                                                                   : UINT32_MAX;
    // This check has to precede the PvP row lookup below, which uses the item as an index. For
    // inventory items the bound is UINT32_MAX, so only the all-ones id is turned away.
    if (o->item >= rows) {
        LogMsg(LOG_ERROR, "GmCtlItemImage: PvP row %u of type %u past its table", o->item, o->type);
        o->item = 0;
        o->type = GM_CTL_ITEM_TYPES;
    }
    // A PvP row without an icon file shows as an empty slot.
    if (o->type == GM_CTL_ITEM_TYPE_PVP_ITEM && o->item && !ConstItemPvpGetItem(o->item)->item) {
        o->item = 0;
        o->type = GM_CTL_ITEM_TYPES;
    }
    ItemDropIcon(o);
    FrameContentClear(id);
    // A loader still waiting for the previous item's file would keep ItemDraw from starting one
    // for the new file.
    if (const FrameId loader = FrameGetChild(id, 0))
        FrameDestroy(loader);
}

}  // namespace

const GmCtlItemSlotPart& GmCtlItemImagePart(uint32_t part) {
    ASSERTMSG(part < ITEM_MODELS, "modelIndex < ITEM_MODELS");
    return kParts[part];
}

// Existing slots keep the tip they have until ItemTipUpdate next runs for them, so the procedures
// should be in place before slots are created.
void GmCtlItemImageSetTipProcs(const GmCtlItemTipProcs& procs) {
    s_tipProcs = procs;
}

int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (hdr->msgId == FRAME_MSG_CLASS_INIT)
        ItemClassInit();
    else if (hdr->msgId == FRAME_MSG_CLASS_TERM)
        ItemClassTerm();
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* c = reinterpret_cast<const GmCtlItemImageCreate*>(CtlCreateParam(wparam));
            ASSERTMSG(c, "msg.createParam");
            ItemObj* o = CtlInstanceCreate<ItemObj>(hdr);
            o->flags   = c->flags;
            ItemSet(id, o, {c->extra, c->item, c->type});
            ItemTipUpdate(id, o);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The icon handle is stored in the object, so it has to be closed before the object
            // goes.
            ItemDropIcon(CtlInstanceGet<ItemObj>(hdr));
            CtlInstanceDestroy<ItemObj>(hdr);
            break;
        case GM_CTL_ITEM_MSG_GET_ITEM:
            return int32_t(CtlInstanceGet<ItemObj>(hdr)->item);
        case GM_CTL_ITEM_MSG_GET_COUNT:
            return int32_t(ItemShownCount(CtlInstanceGet<ItemObj>(hdr)));
        // Sets a count to show in place of the real one; -1 takes the override away again. The tip
        // is renewed because an override switches inventory items to the stack tip.
        case GM_CTL_ITEM_MSG_SET_STACK: {
            ItemObj* o = CtlInstanceGet<ItemObj>(hdr);
            ASSERTMSG(uint32_t(wparam) <= ITEM_STACK_SIZE_MAX || uint32_t(wparam) == uint32_t(-1),
                      "m_stackCountOverride <= ITEM_STACK_SIZE_MAX || m_stackCountOverride == (unsigned)-1");
            o->stackOverride = uint32_t(wparam);
            FrameContentClear(id);
            ItemTipUpdate(id, o);
            return 0;
        }
        case GM_CTL_ITEM_MSG_SET_FLAGS: {
            ItemObj* o = CtlInstanceGet<ItemObj>(hdr);
            // Replaces the whole set of flags, so a caller must include the ones it wants to keep.
            o->flags   = uint32_t(wparam);
            FrameContentClear(id);
            ItemTipUpdate(id, o);
            return 0;
        }
        case GM_CTL_ITEM_MSG_SET_KEY:
            // The tip does not depend on the key, so only the drawing is renewed.
            CtlInstanceGet<ItemObj>(hdr)->keyCode = uint32_t(wparam);
            FrameContentClear(id);
            return 0;
        case GM_CTL_ITEM_MSG_SET_ITEM: {
            const auto* set = reinterpret_cast<const GmCtlItemImageItem*>(wparam);
            ASSERTMSG(set, "data");
            ItemObj* o = CtlInstanceGet<ItemObj>(hdr);
            ItemSet(id, o, *set);
            ItemTipUpdate(id, o);
            return 0;
        }
        case GM_CTL_ITEM_MSG_SET_SIZE: {
            const auto* size = reinterpret_cast<const FrameSize*>(wparam);
            ASSERTMSG(size, "data");
            // The size takes effect through FRAME_MSG_MEASURE, so the layout is invalidated and
            // the content is not cleared here.
            CtlInstanceGet<ItemObj>(hdr)->preferred = *size;
            FrameInvalidateLayout(id);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = CtlInstanceGet<ItemObj>(hdr)->preferred;
            return 0;
        // The loader sends this once the file exists; clearing the content makes the next draw ask
        // for the icon again.
        case FRAME_MSG_CHILD_NOTIFY:
            if (reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId == GM_CTL_ITEM_NOTIFY_ICON) {
                FrameContentClear(id);
                return 0;
            }
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            ItemDraw(id, CtlInstanceGet<ItemObj>(hdr), *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
