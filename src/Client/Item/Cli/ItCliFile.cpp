/*
 * Tracks which files have been asked for and requests new ones from the download controller. The
 * table keeps a sorted list of file ids and a parallel list of done marks; registering fills both,
 * and a callback reports waiting keys to the interface and sets the marks. Composites are
 * requested without entering the table.
 */
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItemCli.h"

#include <algorithm>
#include <vector>

#include "Client/Composite/CpsExpand.h"
#include "Client/Download/DnApi.h"
#include "Client/Item/Cli/ItemCliContext.h"

namespace {

constexpr uint32_t FILE_REQUEST_FLAGS      = 0x14;
constexpr uint32_t COMPOSITE_REQUEST_FLAGS = 0x10;
constexpr uint32_t WHEN_DONE_LIST          = 1;

const ItemCliDnOps s_controller = {DnRequestFiles, DnWhenDone, DnRemoveCallback};
const ItemCliDnOps* s_ops       = &s_controller;

ItemClient::FileTable& Table() {
    return ItemCliGetContext()->fileTable;
}

void OnFilesDone() {
    ItemClient::FileTable& table = Table();
    if (table.m_notify) {
        // A key registered again during a broadcast waits for the next batch.
        std::vector<uint32_t> keys(table.pending.begin(), table.pending.end());
        table.pending.Clear();
        for (uint32_t key : keys)
            ItemCliBroadcast(ITEM_UI_FILES_ARRIVED, {key});
    }
    for (uint32_t& done : table.done)
        done = 1;
    table.m_callbackArmed = 0;
    table.pending.Clear();
}

} // namespace

void ItemCliSetDnOpsForTest(const ItemCliDnOps* ops) {
    s_ops = ops ? ops : &s_controller;
}

// A key whose files are all in the table already causes no request and does not join the waiting
// keys.
void ItemCliFileTableRegister(uint32_t key, uint32_t count, const uint32_t fileIds[]) {
    ItemClient::FileTable& table = Table();
    bool                   added = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* at = std::lower_bound(table.set.begin(), table.set.end(), fileIds[i]);
        if (at != table.set.end() && *at == fileIds[i])
            continue;
        const uint32_t index = uint32_t(at - table.set.begin());
        table.set.Insert(index, fileIds[i]);
        // Both lists take the entry at the same index, so done[i] belongs to set[i]: with {3, 9},
        // id 5 goes in at 1.
        table.done.Insert(index, 0u);
        added = true;
    }
    // The whole list goes again when any of it is new.
    if (!added)
        return;
    s_ops->requestFiles(count, fileIds, FILE_REQUEST_FLAGS);
    // Without notification the files are still requested, but no callback is armed.
    if (!table.m_notify)
        return;
    table.pending.Add(key);
    if (!table.m_callbackArmed) {
        // Set before whenDone: an immediate callback clears it, and setting it afterwards would
        // leave it at 1 and keep later batches from arming.
        table.m_callbackArmed = 1;
        // The controller may call back at once when nothing is pending.
        s_ops->whenDone(OnFilesDone, WHEN_DONE_LIST);
    }
}

void ItemCliFileTableRequestComposite(uint32_t fileId) {
    std::vector<uint32_t> files;
    CpsExpandFileIds(1, &fileId, &files);
    if (!files.empty())
        s_ops->requestFiles(uint32_t(files.size()), files.data(), COMPOSITE_REQUEST_FLAGS);
}

void ItemCliFileTableReset() {
    ItemClient::FileTable& table = Table();
    table.set.Clear();
    table.done.Clear();
    table.m_notify = 0;
    if (table.m_callbackArmed) {
        // Keeps a callback armed for the old entries from running on the emptied table.
        s_ops->removeCallback(OnFilesDone);
        table.m_callbackArmed = 0;
    }
    table.pending.Clear();
}

bool ItemCliFileTableHas(uint32_t fileId) {
    const ItemClient::FileTable& table = Table();
    return std::binary_search(table.set.begin(), table.set.end(), fileId);
}

bool ItemCliFileTableIsDone(uint32_t fileId) {
    const ItemClient::FileTable& table = Table();
    const uint32_t* at = std::lower_bound(table.set.begin(), table.set.end(), fileId);
    // False both for an unknown id and for one still waiting.
    return at != table.set.end() && *at == fileId && table.done[uint32_t(at - table.set.begin())];
}

// Switches notification on whatever the argument; ItemCliFileTableReset switches it off.
void ItemCliSetFileNotify(uint32_t) {
    Table().m_notify = 1;
}
