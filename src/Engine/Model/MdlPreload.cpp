// The model preload cache: expanded archive models read ahead of their first
// use and kept alive as models, so that their records stay loaded. At most
// 32 finished entries stay, the least recently asked-for going first; an
// entry still reading is never evicted.
#include "Engine/Model/MdlPreload.h"

#include <list>
#include <memory>
#include <unordered_map>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelLoad.h"

namespace {

constexpr uint32_t PRELOAD_KEEP = 32;

struct PreloadEntry {
    uint32_t fileId = 0;
    void*    file   = nullptr;  // while the bytes are arriving
    HModel   model  = nullptr;  // once they have, unless the read failed
    bool     pending = true;
    std::list<PreloadEntry*>::iterator recent;   // in s_recent
    std::list<PreloadEntry*>::iterator waiting;  // in s_pending while pending
};

// ---- The file layer --------------------------------------------------------------------

void* FileLayerOpen(uint32_t fileId) {
    uint32_t error = FILE_SUCCESS;
    return FileOpenIdInArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, &error);
}

ModelPreloadState FileLayerPoll(void* file) {
    HFile f = static_cast<HFile>(file);
    if (!FileIsReady(f))
        return MODEL_PRELOAD_READING;
    // A read that failed leaves the stream empty (and says so in the log).
    uint32_t    bytes = 0;
    const void* data  = FileLock(f, &bytes);
    FileUnlock(f, data);
    return bytes ? MODEL_PRELOAD_READY : MODEL_PRELOAD_FAILED;
}

void FileLayerClose(void* file) {
    HandleClose(HandleRecOf(static_cast<HFile>(file)));
}

const ModelPreloadIo  s_fileLayer = {FileLayerOpen, FileLayerPoll, FileLayerClose};
const ModelPreloadIo* s_io        = &s_fileLayer;

std::unordered_map<uint32_t, std::unique_ptr<PreloadEntry>> s_entries;
std::list<PreloadEntry*> s_recent;   // least recently asked-for first
std::list<PreloadEntry*> s_pending;  // in order of request

void CloseFile(PreloadEntry* e) {
    if (e->file)
        s_io->close(e->file);
    e->file = nullptr;
}

void Finish(PreloadEntry* e) {
    s_pending.erase(e->waiting);
    e->pending = false;
    CloseFile(e);
}

void Poll(PreloadEntry* e) {
    const ModelPreloadState state = e->file ? s_io->poll(e->file) : MODEL_PRELOAD_FAILED;
    if (state == MODEL_PRELOAD_READING)
        return;
    if (state == MODEL_PRELOAD_FAILED) {
        // Left pending it would never finish, never be evicted, and pile up.
        LogMsg(LOG_ERROR, "ModelPreload: file %#08x could not be read", e->fileId);
        Finish(e);
        return;
    }
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(e->fileId, name);
    e->model = ModelCreateSimple(name, Vec3{0, 0, 0});
    Finish(e);
}

void Destroy(PreloadEntry* e) {
    if (e->pending)
        s_pending.erase(e->waiting);
    CloseFile(e);
    if (e->model)
        ModelClose(e->model);
    s_recent.erase(e->recent);
    s_entries.erase(e->fileId);
}

}  // namespace

void ModelPreloadSetIo(const ModelPreloadIo* io) {
    s_io = io ? io : &s_fileLayer;
}

uint32_t ModelPreloadCount() {
    return uint32_t(s_entries.size());
}

uint32_t ModelPreload(const char16_t fileName[]) {
    const uint32_t fileId = FileNameToId(fileName);
    if (!fileId)
        return 1;
    auto found = s_entries.find(fileId);
    if (found != s_entries.end()) {
        PreloadEntry* e = found->second.get();
        if (e->pending)
            Poll(e);
        s_recent.splice(s_recent.end(), s_recent, e->recent);
        return e->pending ? 0 : 1;
    }
    // Loaded already, or not expanded yet: nothing to read ahead.
    if (ModelFileIsLoaded(fileName) || !ModelFileGetIo().streamExists(fileId, MODEL_STREAM_EXPANDED))
        return 1;
    auto          owned = std::make_unique<PreloadEntry>();
    PreloadEntry* e     = owned.get();
    e->fileId           = fileId;
    e->file             = s_io->open(fileId);
    e->recent           = s_recent.insert(s_recent.end(), e);
    e->waiting          = s_pending.insert(s_pending.end(), e);
    s_entries.emplace(fileId, std::move(owned));
    Poll(e);
    return e->pending ? 0 : 1;
}

void ModelPreloadUpdate() {
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        PreloadEntry* e = *it++;  // a finished entry leaves the list
        Poll(e);
    }
    for (auto it = s_recent.begin(); it != s_recent.end() && s_entries.size() > PRELOAD_KEEP;) {
        PreloadEntry* e = *it++;
        if (!e->pending)
            Destroy(e);
    }
}

void ModelPreloadShutdown() {
    while (!s_recent.empty())
        Destroy(s_recent.front());
}
