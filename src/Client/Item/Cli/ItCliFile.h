// The item file table: the files of item models and book pages asked of the
// download controller, each once until the reset, and, while the mission
// client's notify mode is on, the notice (0x10000107 {key}) of the items
// whose files have arrived.
#pragma once
#include <cstdint>

constexpr uint32_t ITEM_UI_FILES_ARRIVED = 0x10000107;

void ItemCliFileTableRegister(uint32_t key, uint32_t count, const uint32_t fileIds[]);
// The files of a composite model, asked for every time.
void ItemCliFileTableRequestComposite(uint32_t fileId);
void ItemCliFileTableReset();
bool ItemCliFileTableHas(uint32_t fileId);
// Whether a download batch has completed since the file was asked for.
bool ItemCliFileTableIsDone(uint32_t fileId);

// What the file table asks of the download controller; tests put their own.
struct ItemCliDnOps {
    void (*requestFiles)(uint32_t count, const uint32_t ids[], uint32_t flags);
    void (*whenDone)(void (*callback)(), uint32_t complete);
    void (*removeCallback)(void (*callback)());
};
// Null: the download controller again.
void ItemCliSetDnOpsForTest(const ItemCliDnOps* ops);
