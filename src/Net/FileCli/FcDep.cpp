/*
 * Parses a binary depend table into a local Table and moves it into the module state in one piece,
 * so queries never see a half-read one. Loading and pair listing share the same parser and
 * therefore refuse the same input. Records sit in a map by base id, and their dependencies share
 * one flat array that each record addresses by index and count. Resolving walks this graph depth
 * first with its own stack. The public functions take the module lock; the helpers that read the
 * state rely on it being held.
 */
#include "Net/FileCli/FcDep.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "Base/Rtl/Log.h"
#include "Net/FileCli/FcState.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

struct Table {
    std::unordered_map<uint32_t, LookupFileDepend> entries;
    // When two records carry the same file id the first one stays, since emplace does not
    // overwrite.
    std::unordered_map<uint32_t, uint32_t>         baseOfFile;  // current file id -> base id
    std::vector<uint32_t>                          order;  // base ids in file order
    std::vector<uint32_t>                          deps;
};

struct State {
    Lock  lock;
    Table table;
};

State& S() {
    return FcModuleState<State>();
}

bool IsSaved(uint32_t id) {
    return id & 0x80000000;
}

// Layout: a zero word, then records of file id, base id, dependencies and a closing zero; a record
// with two dependencies takes 20 bytes. On failure t stays half filled and must be thrown away.
uint32_t Parse(const uint8_t* p, uint32_t bytes, Table* t) {
    if (bytes < 4)
        return FCDEP_SHORT;
    if (LoadLe32(p))
        return FCDEP_VERSION;
    uint32_t pos = 4;
    while (pos < bytes) {
        // pos never passes bytes, so this subtraction cannot wrap.
        if (bytes - pos < 8)
            return FCDEP_SHORT;
        uint32_t fileId = LoadLe32(p + pos), baseId = LoadLe32(p + pos + 4);
        pos += 8;
        if (!fileId)
            return FCDEP_FILE_ID_ZERO;
        if (!baseId)
            return FCDEP_BASE_ID_ZERO;
        if (IsSaved(fileId) || IsSaved(baseId) || fileId < baseId)
            return FCDEP_BAD_ID;
        LookupFileDepend e = {baseId, fileId, 0, uint32_t(t->deps.size())};
        for (;;) {
            if (bytes - pos < 4)
                return FCDEP_DEPS_PAST_END;
            uint32_t dep = LoadLe32(p + pos);
            pos += 4;
            if (!dep)
                break;
            if (IsSaved(dep))
                return FCDEP_BAD_ID;
            t->deps.push_back(dep);
            ++e.depCount;
        }
        if (!t->entries.emplace(baseId, e).second)
            return FCDEP_DUPLICATE;
        t->baseOfFile.emplace(fileId, baseId);
        t->order.push_back(baseId);
    }
    return FCDEP_LOADED;
}

// The caller holds the lock; the pointer is good only until the table is replaced.
const LookupFileDepend* Find(uint32_t baseId) {
    auto it = S().table.entries.find(baseId);
    return it == S().table.entries.end() ? nullptr : &it->second;
}

struct Pending {
    uint32_t baseId;
    bool     expanded;
};

} // namespace

uint32_t FcDepLoad(const void* data, uint32_t bytes) {
    Table    t;
    uint32_t result = Parse(static_cast<const uint8_t*>(data), bytes, &t);
    if (result != FCDEP_LOADED) {
        LogMsg(LOG_ERROR, "FcDep: depend table refused (%u)", result);
        return result;
    }
    // Parsing is done by now, so readers wait only for the move.
    LockScope held(&S().lock);
    S().table = std::move(t);
    return FCDEP_LOADED;
}

uint32_t FcDepParsePairs(const void* data, uint32_t bytes, std::vector<FcFileBase>* pairs) {
    Table    t;
    uint32_t result = Parse(static_cast<const uint8_t*>(data), bytes, &t);
    pairs->clear();
    if (result != FCDEP_LOADED)
        return result;
    for (uint32_t baseId : t.order)
        pairs->push_back({t.entries[baseId].fileId, baseId});
    return FCDEP_LOADED;
}

void FcDepClear() {
    LockScope held(&S().lock);
    S().table = Table{};
}

uint32_t FcDepCount() {
    LockScope held(&S().lock);
    return uint32_t(S().table.entries.size());
}

uint32_t FcDepGetFileId(uint32_t baseId) {
    LockScope held(&S().lock);
    const LookupFileDepend* e = Find(baseId);
    return e ? e->fileId : 0;
}

void FcDepGetAll(std::vector<FcFileBase>* all) {
    LockScope held(&S().lock);
    all->clear();
    for (uint32_t baseId : S().table.order)
        all->push_back({Find(baseId)->fileId, baseId});
}

void FcDepResolve(const FcFileBase input[], uint32_t count, bool noDeps,
                  std::vector<FcFileBase>* output) {
    LockScope held(&S().lock);
    const std::vector<uint32_t>& deps = S().table.deps;
    output->clear();
    std::vector<Pending>         stack;
    std::unordered_set<uint32_t> visited, emitted;
    // Pushed last to first, so that the first input is popped, and its files are put out, first.
    for (uint32_t i = count; i-- > 0;) {
        uint32_t id = input[i].baseId;
        // The composite tables and item files name what they need by the
        // file id stored in the archive: the current build of a base id.
        if (!Find(id)) {
            auto it = S().table.baseOfFile.find(id);
            if (it == S().table.baseOfFile.end())
                continue;
            id = it->second;
        }
        // With noDeps the entry counts as expanded already and goes straight to the output.
        stack.push_back({id, noDeps});
    }
    while (!stack.empty()) {
        Pending top = stack.back();
        stack.pop_back();
        // Not null: only ids found in the table are ever pushed.
        const LookupFileDepend* e = Find(top.baseId);
        if (top.expanded || !e->depCount) {
            if (emitted.insert(top.baseId).second)
                output->push_back({e->fileId, top.baseId});
            continue;
        }
        // Seen before: either emitted already, or an ancestor still open (a cycle).
        if (!visited.insert(top.baseId).second)
            continue;
        // Pushed again beneath its dependencies, so it is popped after them. If A needs B and C,
        // the pops are C, B, A, and that is the output order.
        stack.push_back({top.baseId, true});
        for (uint32_t d = 0; d < e->depCount; ++d) {
            uint32_t dep = deps[e->depIndex + d];
            if (!Find(dep)) {
                // A dependency missing from the table is logged and left out; the file that needs
                // it is still put out.
                LogMsg(LOG_ERROR, "FcDep (%#x, %#x:%#x)", dep, e->fileId, e->baseId);
                continue;
            }
            stack.push_back({dep, false});
        }
    }
}
