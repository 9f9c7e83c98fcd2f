/*
 * Feeds a recording, read from disk or copied from memory, into a context's stream queue. Creation
 * only stores the name or the bytes; Attach loads and checks the header, and Read then offers what
 * is left on each call. A null m_data after Attach marks a refused recording, for which Read
 * delivers nothing.
 */
#include "Engine/Event/EvtFile.h"

#include <cstddef>
#include <new>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtContext.h"

namespace {

// Once loaded, m_data <= m_curr <= m_term holds, with m_curr at the first byte not yet taken.
// Before Attach m_curr is null, even when the bytes are already here.
struct EvtFile {
    EvtPlaybackSource source;
    EvtContext*       m_context;
    const uint8_t*    m_curr;
    uint8_t*          m_data;  // the whole file, or null when it could not be replayed
    char16_t          filename[EVT_PATH_CHARS];
    const uint8_t*    m_term;
};

// Valid only while source stays the first member of EvtFile.
EvtFile* FileOf(EvtPlaybackSource* source) {
    return reinterpret_cast<EvtFile*>(source);
}

void Release(EvtFile* file) {
    MemFree(file->m_data);
    file->m_data = nullptr;
    file->m_curr = file->m_term = nullptr;
}

// The run asked for a playback it cannot have: a script must see that it
// failed, on the error stream and in the exit code.
void Refuse(const char text[]) {
    LogMsg(LOG_ERROR, "%s", text);
    OsStderrLine(text);
    OsExitCodeSet(1);
}

// A file that cannot be replayed is refused and delivers nothing, so the
// playback context ends as at the end of a recording.
bool Load(EvtFile* file) {
    // Three bytes for each path unit (260 * 3 = 780), and 96 for the wording and two numbers of up
    // to ten digits.
    char text[EVT_PATH_CHARS * 3 + 96];
    // Already set when the source was created from bytes; the name then serves only the messages.
    if (!file->m_data) {
        size_t read = 0;
        if (!OsFileReadAll(file->filename, &file->m_data, &read)) {
            StrPrintfA(text, sizeof(text), "Failed to open playback file '%S'", file->filename);
            Refuse(text);
            return false;
        }
        file->m_term = file->m_data + read;
    }
    file->m_curr = file->m_data;
    size_t bytes = size_t(file->m_term - file->m_data);
    uint32_t build = 0;
    // Clamped rather than cut: a plain cast would turn a size of exactly 4 GiB into 0.
    switch (EvtRecParseHeader(file->m_data, bytes > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(bytes), &build)) {
        case EVT_REC_HEADER_OK:
            file->m_curr += EVT_REC_HEADER_BYTES;
            return true;
        case EVT_REC_HEADER_INVALID:
            StrPrintfA(text, sizeof(text), "Invalid playback file '%S'", file->filename);
            Refuse(text);
            break;
        case EVT_REC_HEADER_OTHER_BUILD:
            StrPrintfA(text, sizeof(text), "Incorrect build id for playback file '%S': found %u, expected %u",
                       file->filename, build, EVT_REC_BUILD_ID);
            Refuse(text);
            break;
    }
    // Both refusals end here, and the null m_data is what Read tests.
    Release(file);
    return false;
}

void Destroy(EvtPlaybackSource* source) {
    EvtFile* file = FileOf(source);
    Release(file);
    file->~EvtFile();
    MemFree(file);
}

void Attach(EvtPlaybackSource* source, EvtContext* context) {
    EvtFile* file = FileOf(source);
    ASSERTMSG(!file->m_context, "!m_context");
    ASSERTMSG(!file->m_curr, "!m_file");
    file->m_context = context;
    if (Load(file))
        EvtSetUnpaced();  // a file is replayed as fast as the program runs
}

uint32_t Read(EvtPlaybackSource* source, uint32_t) {
    EvtFile* file = FileOf(source);
    ASSERTMSG(file->m_context, "m_context");
    if (!file->m_data)
        return 0;
    size_t left = size_t(file->m_term - file->m_curr);
    uint32_t bytes = left > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(left);
    // bytes goes in as the amount offered and comes back as the amount taken. With 100 left and 60
    // taken, m_curr moves on by 60 and the next call offers 40.
    EvtStreamInput(file->m_context, file->m_curr, &bytes);
    file->m_curr += bytes;
    ASSERTMSG(file->m_curr <= file->m_term, "m_curr <= m_term");
    return bytes != 0;
}

const EvtPlaybackSourceOps s_fileOps = {Destroy, Attach, Read};

}  // namespace

EvtPlaybackSource* EvtFileCreate(const char16_t filename[]) {
    ASSERT(filename);
    auto* file = new (MEMALLOC(sizeof(EvtFile), MEM_FLAG_ZERO)) EvtFile{};
    file->source.ops = &s_fileOps;
    StrCopy(file->filename, filename, EVT_PATH_CHARS);
    return &file->source;
}

EvtPlaybackSource* EvtFileCreateFromBytes(const char16_t name[], const void* data, size_t bytes) {
    EvtPlaybackSource* source = EvtFileCreate(name);
    EvtFile* file = FileOf(source);
    // At least one byte is requested, so that empty input still gets a buffer: on a null m_data
    // Load would try to open a file of that name.
    file->m_data = static_cast<uint8_t*>(MEMALLOC(bytes ? bytes : 1, 0));
    if (bytes)
        MemCopy(file->m_data, data, bytes);
    file->m_term = file->m_data + bytes;
    return source;
}
