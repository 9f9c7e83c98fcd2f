// The string files and the cache of strings between them and the decoder.
// A string file of a language holds the records of m_stringsPerFile ids back
// to back: {u16 bytes (header included, at least 6), u16 charBase,
// u8 bitsPerChar, u8 unused, body}.
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextLoads.h"

namespace {

// Reads string files record by record into cached entries and hands those to the decode requests
// waiting for them. TextCacheRequest puts a request on its string's entry, then queues the entry
// if its data is present or the string's file if not. TextUpdate does the rest on each tick: it
// advances the clock, evicts old entries, polls queued files and delivers what is ready. The state
// lives in the context's TextCache, and TextSetDownloadFunc must set the strings per file before
// TextSetLanguageFiles divides the ids among files.
constexpr uint32_t EVICT_AGE_MS        = 60000;
// Bounds the freeing done in one update; entries beyond it wait for the next.
constexpr uint32_t EVICT_MAX_PER_TICK  = 128;
constexpr uint32_t POLL_FAST_UNTIL_MS  = 256;
constexpr uint32_t POLL_FAST_SHIFT     = 5;  // 32 ms steps
constexpr uint32_t POLL_SLOW_SHIFT     = 7;  // 128 ms steps
constexpr uint32_t STRING_HEADER_BYTES = 6;
constexpr uint32_t MAX_BITS_PER_CHAR   = 16;

// The language fills the upper 32 bits and the id the lower: language 2, id 5 gives 0x200000005.
// The cast comes before the shift, as a 32-bit value cannot be shifted by 32.
uint64_t KeyOf(uint32_t language, uint32_t id) {
    return uint64_t(language) << 32 | id;
}

TextStringEntry* Find(TextCache* cache, uint32_t language, uint32_t id) {
    auto it = cache->entries.find(KeyOf(language, id));
    return it == cache->entries.end() ? nullptr : it->second;
}

// Enters the entry in both the map and the use list, and keeps its list position so that Touch and
// Free need no search. The stamp stays 0 until Touch, which callers run straight afterwards.
TextStringEntry* Create(TextCache* cache, uint32_t language, uint32_t id) {
    auto* entry     = new TextStringEntry;
    entry->id       = id;
    entry->language = language;
    entry->use      = cache->byUse.insert(cache->byUse.end(), entry);
    cache->entries.emplace(KeyOf(language, id), entry);
    return entry;
}

// The entry must have no waiting requests. It leaves both containers before the delete, because
// its position and key are read from it.
void Free(TextCache* cache, TextStringEntry* entry) {
    ASSERTMSG(!entry->pending.Count(), "!m_pendingArray.Count()");
    cache->byUse.erase(entry->use);
    cache->entries.erase(KeyOf(entry->language, entry->id));
    delete entry;
}

// splice moves the node without invalidating entry->use. Stamping and moving together keep the
// list ordered by age, which Evict relies on to stop early.
void Touch(TextCache* cache, TextStringEntry* entry) {
    entry->stamp = cache->clock;
    cache->byUse.splice(cache->byUse.end(), cache->byUse, entry->use);
}

// Removing an earlier occurrence first keeps an item in the list at most once, however often it is
// requested.
template <class T>
void MoveToEnd(TArray<T*>* list, T* item) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if ((*list)[i] == item) {
            list->DeleteOrdered(i);
            break;
        }
    }
    list->Add(item);
}

template <class T>
void Remove(TArray<T*>* list, T* item) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if ((*list)[i] == item) {
            list->DeleteOrdered(i);
            return;
        }
    }
}

void Deliver(TextContext* context, TextStringEntry* entry) {
    // The count is read anew each round, so a request that a delivery adds to this same entry is
    // served before the loop ends.
    while (entry->pending.Count()) {
        TextDecodeRequest* request = entry->pending.Pop();
        TextDecodeStringArrived(context, request, entry->id, entry->data.Ptr(), entry->data.Count());
    }
    entry->pending.Clear();
    // Entries delivered straight from Poll are usually not in readyList; the flag spares them the
    // search. For listed ones this removal is what lets the loop in TextUpdate finish.
    if (entry->ready) {
        entry->ready = false;
        Remove(&context->cache.readyList, entry);
    }
}

void Store(TextCache* cache, uint32_t language, uint32_t id, const uint8_t* record, uint32_t bytes) {
    TextStringEntry* entry = Find(cache, language, id);
    if (!entry) {
        // A bare header is an empty string. With no entry nobody waits for it, so it is not
        // cached; with one it is stored, so the waiting requests get their empty text.
        if (bytes <= STRING_HEADER_BYTES)
            return;
        entry = Create(cache, language, id);
    }
    Touch(cache, entry);
    // Reading a file again refreshes the age of its strings but leaves data already held as it is,
    // instead of appending a second record.
    if (!entry->hasData) {
        entry->data.Add(record, bytes);
        entry->hasData = true;
    }
}

// Whether the file's data was read whole.
bool ReadFile(TextCache* cache, TextFileRec* file, const uint8_t* data, uint32_t bytes) {
    // at never exceeds bytes, so bytes - at cannot wrap. With 20 bytes and at 14, the 6 left hold
    // a header, but a length of 8 in it ends the walk. Records stored before that stay cached.
    uint32_t at = 0;
    for (uint32_t id = file->first; id < file->end; ++id) {
        bool valid = bytes - at >= STRING_HEADER_BYTES;
        uint32_t length = valid ? LoadLe16(data + at) : 0;
        uint32_t bits   = valid ? data[at + 4] : 0;
        // A record of 0 bits per character could not be unpacked.
        if (!valid || length < STRING_HEADER_BYTES || length > bytes - at || !bits || bits > MAX_BITS_PER_CHAR) {
            LogMsg(LOG_ERROR, "Invalid text string file data at language %u string %u", file->language, id);
            return false;
        }
        Store(cache, file->language, id, data + at, length);
        at += length;
    }
    return true;
}

// True when the clock enters a new step, the step size being chosen by the old time. From 40 to 60
// ms both shift to 1, so no; from 60 to 70 it goes from 1 to 2, so yes. From 300 to 380 both shift
// to 2 in the slow steps.
bool CrossedStep(uint32_t oldClock, uint32_t newClock) {
    uint32_t shift = oldClock <= POLL_FAST_UNTIL_MS ? POLL_FAST_SHIFT : POLL_SLOW_SHIFT;
    return (oldClock >> shift) != (newClock >> shift);
}

void Poll(TextContext* context, TextFileRec* file, uint32_t ms) {
    TextCache* cache = &context->cache;
    uint32_t   old   = file->pollClock;
    file->pollClock += ms;
    // A clock of 0 marks a file not polled since it was queued, which is tried at once without
    // waiting for a step.
    if (old && !CrossedStep(old, file->pollClock))
        return;
    FileId fileId = FileNameToId(file->name.Ptr());
    // requested is not reset after a read, so the download function is called at most once for a
    // file.
    if (fileId && !file->requested) {
        file->requested = 1;
        ASSERTMSG(cache->m_downloadFunc, "m_downloadFunc");
        cache->m_downloadFunc(fileId);
    }
    // A failed open leaves the file queued for a later step. An opened one keeps its handle
    // between polls until its data is ready.
    if (!file->file && !(file->file = FileOpen(file->name.Ptr(), FILE_OPEN_READ, nullptr)))
        return;
    if (!FileIsReady(file->file))
        return;
    uint32_t    bytes = 0;
    const void* data  = FileLock(file->file, &bytes);
    // A failed lock counts as 0 bytes, so the first record is reported invalid and the file is
    // closed like a cut one.
    ReadFile(cache, file, static_cast<const uint8_t*>(data), data ? bytes : 0);
    FileUnlock(file->file, data);
    HandleClose(HandleRecOf(file->file));
    file->file      = nullptr;
    // The file leaves the queue before anything is delivered: a delivery may request another
    // string of this file, and clearing the flag afterwards would lose that request.
    file->pollClock = 0;
    file->pending   = false;
    Remove(&cache->pendingFiles, file);
    // A cut file still serves the strings it holds; the rest wait for the
    // next request of one of them, which reads it again.
    for (uint32_t id = file->first; id < file->end; ++id) {
        TextStringEntry* entry = Find(cache, file->language, id);
        if (entry && entry->hasData && entry->pending.Count())
            Deliver(context, entry);
    }
}

void Evict(TextCache* cache) {
    uint32_t freed = 0;
    for (auto it = cache->byUse.begin(); it != cache->byUse.end() && freed < EVICT_MAX_PER_TICK;) {
        TextStringEntry* entry = *it;
        // The list runs from oldest to newest, so the first young entry ends the search. At clock
        // 100000 a stamp of 40000 stays and 39999 may go; the unsigned difference also holds when
        // the clock wraps.
        if (cache->clock - entry->stamp <= EVICT_AGE_MS)
            break;
        // Steps on before Free erases the node, which would invalidate the iterator.
        ++it;
        // A string still waited for stays; the ones behind it may go.
        if (!entry->hasData || entry->pending.Count())
            continue;
        Free(cache, entry);
        ++freed;
    }
}

}  // namespace

void TextSetDownloadFunc(TextDownloadFunc downloadFunc, uint32_t stringsPerFile) {
    TextCache* cache       = &TextGetContext()->cache;
    cache->m_downloadFunc   = downloadFunc;
    cache->m_stringsPerFile = stringsPerFile;
}

// Allowed once per language, while its list is empty. File k gets its id range from the current
// strings per file: with 1024, file 2 holds 2048 to 3071. Changing that number later would no
// longer match these ranges.
void TextSetLanguageFiles(uint32_t language, uint32_t fileCount, const char16_t* const fileNames[]) {
    TextCache* cache = &TextGetContext()->cache;
    ASSERTMSG(language < TEXT_LANGUAGES, "language < LANGUAGES");
    ASSERTMSG(!cache->m_fileArray[language].Count(), "!m_fileArray[language].Count()");
    ASSERTMSG(cache->m_stringsPerFile, "m_stringsPerFile");
    for (uint32_t k = 0; k < fileCount; ++k) {
        auto* file     = new TextFileRec;
        file->name.Add(fileNames[k], StrLen(fileNames[k]) + 1);
        file->language = language;
        file->first    = k * cache->m_stringsPerFile;
        file->end      = file->first + cache->m_stringsPerFile;
        cache->m_fileArray[language].Add(file);
    }
}

void TextCacheRequest(TextContext* context, uint32_t language, uint32_t id, TextDecodeRequest* request) {
    TextCache* cache = &context->cache;
    ASSERTMSG(language < TEXT_LANGUAGES, "language < arrsize(m_fileArray)");
    // Languages without files of their own read the first language's.
    if (!cache->m_fileArray[language].Count())
        language = 0;
    uint32_t files = cache->m_fileArray[language].Count();
    // Server strings carry any id: one with no string is empty text.
    if ((context->strCount && id >= context->strCount) || !cache->m_stringsPerFile ||
        id / cache->m_stringsPerFile >= files) {
        // Queued for TextUpdate instead of being delivered inside this call. The test for zero
        // strings per file comes before the division that depends on it.
        cache->emptyDeliveries.Add(TextEmptyDelivery{request, id});
        return;
    }
    TextStringEntry* entry = Find(cache, language, id);
    if (!entry)
        entry = Create(cache, language, id);
    Touch(cache, entry);
    entry->pending.Add(request);
    if (entry->hasData) {
        entry->ready = true;
        MoveToEnd(&cache->readyList, entry);
    } else {
        // The list index is the id divided by the strings per file: with 1024, id 2050 is in file
        // 2.
        TextFileRec* file = cache->m_fileArray[language][id / cache->m_stringsPerFile];
        file->pending     = true;
        MoveToEnd(&cache->pendingFiles, file);
    }
}

void TextUpdate(uint32_t elapsedMs) {
    TextContext* context = TextGetContext();
    TextCache*   cache   = &context->cache;
    cache->clock += elapsedMs;
    Evict(cache);
    // Polling can take files off the list.
    TArray<TextFileRec*> polling = cache->pendingFiles;
    // Walks a copy, so a file that a delivery queues again waits for the next update.
    for (TextFileRec* file : polling) {
        if (file->pending)
            Poll(context, file, elapsedMs);
    }
    // A delivery can ask for strings that are present: they are served too.
    static const uint8_t empty[STRING_HEADER_BYTES] = {STRING_HEADER_BYTES, 0, 0, 0, 16, 0};
    while (cache->readyList.Count() || cache->emptyDeliveries.Count()) {
        if (cache->readyList.Count()) {
            Deliver(context, cache->readyList[0]);
            continue;
        }
        // Copied and taken off the list first, because the delivery can add to emptyDeliveries and
        // move its elements.
        TextEmptyDelivery delivery = cache->emptyDeliveries[0];
        cache->emptyDeliveries.DeleteOrdered(0);
        TextDecodeStringArrived(context, delivery.request, delivery.id, empty, sizeof(empty));
    }
}

// Counts files that are open or not yet polled. One that was tried and could not be opened,
// perhaps awaiting its download, does not count.
bool TextIsReadingFiles() {
    for (const TextFileRec* file : TextGetContext()->cache.pendingFiles)
        if (file->pending && (file->file || !file->pollClock))
            return true;
    return false;
}

// Only stores the records: requests already waiting for them stay queued until Poll or a ready
// entry delivers them.
bool TextCacheWalk(TextContext* context, uint32_t language, uint32_t file, const uint8_t* data, uint32_t bytes) {
    TextCache* cache = &context->cache;
    ASSERT(language < TEXT_LANGUAGES && file < cache->m_fileArray[language].Count());
    return ReadFile(cache, cache->m_fileArray[language][file], data, bytes);
}

// Waiting requests are dropped without a callback. Entries are deleted directly, as Free would
// erase from the map being walked. The queues still hold pointers to the deleted records, so the
// context's destruction must follow.
void TextCacheShutdown(TextContext* context) {
    TextCache* cache = &context->cache;
    for (auto& [key, entry] : cache->entries) {
        entry->pending.SetCount(0);
        delete entry;
    }
    cache->entries.clear();
    cache->byUse.clear();
    for (TArray<TextFileRec*>& files : cache->m_fileArray) {
        for (TextFileRec* file : files) {
            if (file->file)
                HandleClose(HandleRecOf(file->file));
            delete file;
        }
        files.Clear();
    }
}
