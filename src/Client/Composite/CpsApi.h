// Composite models: the handles callers hold, the operations on them, the
// active player composite, the per-frame update and the module-wide
// queries on composite ids. The file lists for download planning are
// CompositeGetManifest and CompositeGetAllFiles (CpsData.h).
//
// Other parts of the program know some of these by other names:
//   CompositeGetKind = CompositeGetClass
//   CompositeIsProfessionPart = CompositeMatchesClass
//   CompositeGetChoiceCount = CompositeGetTypeIds (its out count)
//   CompositeUpdatePending = CompositeUpdate
//   CompositeReleaseCaches = CompositeShutdown (Composite.h)
// Playing an idle or any animation (CompositePlayIdle, PlayAnimation) is no
// composite operation: callers play on CompositeGetModel's model with
// ModelPlayAnim (Engine/Model/MdlAnimModel.h).
#pragma once
#include <cstdint>

#include "Client/Composite/CpsBase.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsMonster.h"
#include "Client/Composite/CpsTex.h"

// ---- Handles ----
// "HComposite" (monsters) and "HCompositePlayer" handles over a new composite.
HComposite       CompositeHandleCreate(CICompositeBase* composite, const char typeName[]);
CICompositeBase* CompositeFromHandle(HComposite composite);
void             CompositeClose(HComposite composite);

// ---- Frame ----
// Runs every composite on the update list; those that are done leave it.
void CompositeUpdate();

// ---- On a handle ----
HModel   CompositeGetModel(HComposite composite);
// A slot of 9 or more (it comes from item data) is refused with a log line.
void     CompositeSetSlotItem(HComposite composite, uint32_t slot, ItemId itemId, uint32_t colour);
ItemId   CompositeGetSlotItem(HComposite composite, uint32_t slot);
HModel   CompositeGetLinkModel(HComposite composite, uint32_t slot, bool second);
uint32_t CompositeGetSlotClassFlags(HComposite composite, uint32_t slot);
void     CompositeSetAgentGeometry(HComposite composite, AgentId agent);
// Null clears. The new composite is held before the old one is let go.
void     CompositeSetActivePlayer(HComposite composite);
CICompositeBase* CompositeGetActivePlayer();

// ---- Module-wide ----
// An id's class; 20 for 0 or an id that names no record.
uint32_t CompositeGetClass(uint32_t compositeId);
// Whether the id is an equippable item (class 14 or more).
bool     CompositeIsItem(uint32_t compositeId);
// Whether the id's class and profession are the given ones.
bool     CompositeMatchesClass(uint32_t compositeId, uint32_t profession, uint32_t classId);
const uint16_t* CompositeGetTypeIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count);
// The geometry file an item shows for the active player's sex (file 10 first);
// 0 with a log line for no item or no file.
uint32_t   CompositeGetItemGeometry(uint32_t compositeId);
HGrTexture CompositeCreateEmblemTexture(uint32_t resolution);
HGrTexture CompositeLoadItemUiTexture(ItemId itemId);
// A zero file id with ITEM_FLAG_COMPOSITE gives the white picture with a log line.
HGrTexture CompositeLoadFileUiTexture(uint32_t fileId, uint32_t itemFlags);
HGrTexture CompositeLoadFileUiTextureColored(uint32_t fileId, uint32_t itemFlags, uint32_t colour, uint32_t dye);
HGrTexture CompositeLoadModelUiTexture(uint32_t fileId);
