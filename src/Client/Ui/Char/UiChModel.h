// One character standing in the pre-game scene: a player composite built
// from a character's appearance and equipment, animated with idle and
// gesture sequences, faded in and out, placed and turned, optionally
// carrying a linked model. Shared by reference between the selection
// screen, the pre-game scene's slots and the card selector; the last
// reference deletes it. At most one is the active model, whose composite is
// the active player's.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Client/Composite/CpsBase.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"

struct UiChSummary;

constexpr uint32_t UI_CH_MODEL_SEQUENCE_SLOTS = 7;
constexpr uint32_t UI_CH_MODEL_IDLE_SLOT      = 1;
constexpr uint32_t UI_CH_MODEL_IDLE           = 0x8985FC38;
constexpr uint32_t UI_CH_MODEL_HIGHLIGHT      = 4;  // the model effect of a highlight
constexpr uint32_t UI_CH_MODEL_COMPOSITE_KIND = 3;  // player composite creation flags
constexpr uint32_t UI_CH_MODEL_FLAG_RESTART   = 0x1;
// Appearance slot 5 (body scale) runs from -8 to 7.
constexpr int32_t  UI_CH_MODEL_SCALE_LOW      = -8;
constexpr int32_t  UI_CH_MODEL_SCALE_HIGH     = 7;

class UiChModel : public HandleObject {
public:
    UiChModel();
    ~UiChModel() override;

    uint32_t         appearance  = 0;
    HComposite       m_composite = nullptr;
    uint32_t         flags       = 0;
    Vec3             facing{0, 1, 0};
    TArray<HGrModel> renderedModels{64};  // each handle owned
    int32_t          highlight = 0;
    ItemId           slotItems[DOLL_SLOTS]{};
    HModel           m_linked = nullptr;
    HModel           m_model  = nullptr;
    float            targetOpacity = 1.0f, opacity = 1.0f;
    Vec3             position{0, 0, 0};
    TArray<uint32_t> m_sequence[UI_CH_MODEL_SEQUENCE_SLOTS];
    float            animTime       = 0;
    float            sequenceLength = 0;
    int32_t          sequenceIndex  = 0;
};

// A new object holding one reference (the caller's).
UiChModel* UiChModelCreate();
void       UiChModelAddRef(UiChModel* m);
// Drops a reference; the last one deletes the object.
void       UiChModelRelease(UiChModel* m);

void UiChModelSetAppearance(UiChModel* m, uint32_t appearance);
// compositeId comes from summary data: 0 or an id past the composite data's
// items is skipped with a log line.
void UiChModelEquipItem(UiChModel* m, uint32_t compositeId, uint32_t color, uint32_t value);
void UiChModelClearItems(UiChModel* m);
void UiChModelEquipStarter(UiChModel* m, uint32_t chapter, uint32_t color);
void UiChModelSetSlot(UiChModel* m, ItemId item, uint32_t slot);
void UiChModelSetPosition(UiChModel* m, const Vec3& position, const Vec3& facing);
void UiChModelPlaySequence(UiChModel* m, uint32_t slot, uint32_t sequenceFlags);
void UiChModelSetSequences(UiChModel* m, uint32_t slot, uint32_t count, const uint32_t ids[]);
void UiChModelRestartIdle(UiChModel* m);
void UiChModelSetHighlight(UiChModel* m, int32_t on);
void UiChModelLink(UiChModel* m, uint32_t fileId);
void UiChModelMakeActive(UiChModel* m);
UiChModel* UiChModelGetActive();
// Advances the model; the handles appended to list stay owned by the
// object until its next update.
void  UiChModelUpdate(UiChModel* m, float dt, TArray<HGrModel>* list);
void  UiChModelGetModels(const UiChModel* m, TArray<HGrModel>* models);
void  UiChModelFindAttachments(UiChModel* m, uint32_t key, TArray<Vec3>* positions, TArray<Vec3>* orientations);
float UiChModelGetScale(const UiChModel* m);
// (lowest, highest) body scale times the rendered height, over the current
// scale; (0, 0) and 0 until the model is loaded and rendered.
void  UiChModelGetHeightRange(UiChModel* m, float range[2], float* height);

// The character of a summary: its appearance and its items.
void UiChModelSetSummary(UiChModel* m, const UiChSummary& summary);

// A character's portrait drawn into a render target: the background quad
// under a unit orthographic projection (it writes no depth), then the
// character (m may be null) seen from `eye` towards `look`, up along -z,
// through `window` at depth `far`. With `advance` a loaded character is
// advanced by dt first, else drawn as it stands; with `lit` its models are
// put in the shared character light zone (the caller holds a reference).
// `list` holds the drawn handles until the next portrait.
struct UiChPortraitView {
    Vec3  eye, look;
    Rect  window;
    float far;
};
void UiChModelRenderPortrait(UiChModel* m, HGrTexture target, HGrModel background, const UiChPortraitView& view,
                             float dt, bool advance, bool lit, TArray<HGrModel>* list);
// A portrait target of the size, proven by one flush with it set; null when
// the device refuses it.
HGrTexture UiChPortraitTarget(uint32_t width, uint32_t height);
// A portrait's background: the art file over the whole target, -1 to 1 both
// ways, drawn first and writing no depth.
HGrModel   UiChPortraitBackground(FileId art, uint32_t textureFlags);
