// The text module's per-context state (module slot 6) and the parts of it
// that the module's sources share. Not for other modules.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/PropSlot.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

constexpr uint32_t TEXT_BUFFER_GROWTH = 128;
constexpr uint32_t TEXT_SPARE_BUFFERS = 16;

struct TextDecodeRequest;

// One string file of a language: the records of ids first .. end - 1.
struct TextFileRec {
    uint32_t         requested = 0;
    uint32_t         pollClock = 0;
    TArray<char16_t> name;
    HFile            file     = nullptr;
    uint32_t         language = 0;
    uint32_t         first    = 0;
    uint32_t         end      = 0;
    bool             pending  = false;
};

struct TextStringEntry {
    uint32_t                    id       = 0;
    uint32_t                    language = 0;
    TArray<TextDecodeRequest*>  pending{64};
    TArray<uint8_t>             data;  // the whole record, header included
    bool                        hasData = false;
    bool                        ready   = false;
    uint32_t                    stamp   = 0;
    std::list<TextStringEntry*>::iterator use;  // in the list of all entries
};

// A request for an id that has no string: delivered empty at the next update.
struct TextEmptyDelivery {
    TextDecodeRequest* request;
    uint32_t           id;
};

struct TextCache {
    TArray<TextFileRec*>                              m_fileArray[TEXT_LANGUAGES];
    std::unordered_map<uint64_t, TextStringEntry*>    entries;
    std::list<TextStringEntry*>                       byUse;  // least recently used first
    TArray<TextFileRec*>                              pendingFiles;
    TArray<TextStringEntry*>                          readyList;
    TArray<TextEmptyDelivery>                         emptyDeliveries;
    uint32_t                                          clock = 0;
    TextDownloadFunc                                  m_downloadFunc   = nullptr;
    uint32_t                                          m_stringsPerFile = 0;
};

struct TextDecodeRequest {
    TextResultFunc   resultFunc = nullptr;
    void*            param      = nullptr;
    uint32_t         current    = 0;
    TArray<char16_t> m_buffer[2] = {TArray<char16_t>(TEXT_BUFFER_GROWTH), TArray<char16_t>(TEXT_BUFFER_GROWTH)};
    uint32_t         language       = 0;
    uint32_t         m_pendingCount = 0;
    uint32_t         genderFlag     = 0;
    bool             inTable        = false;
};

// One span of the fix-up pass: characters start .. end inclusive.
struct TextFixupRow;
struct TextSpan {
    uint32_t            start;
    uint32_t            end;
    uint32_t            spanType;
    const TextFixupRow* fixupData;
};

struct TextContext {
    TextContext() {
        for (TArray<char16_t>& buffer : localBuffers)
            buffer.SetGrowthStep(TEXT_BUFFER_GROWTH);
    }

    // The first buffers a tick takes lie here by value, keeping their units
    // from tick to tick: taking one allocates nothing. The tick's further
    // buffers come from the heap and go back to it when recycled.
    TArray<char16_t>          localBuffers[TEXT_SPARE_BUFFERS];
    uint32_t                  localInUse = 0;
    TArray<TArray<char16_t>*> inUse;

    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm  = nullptr;
    TextStringId    substituteId         = 0;
    const char16_t* substituteText       = nullptr;

    TextCache                  cache;
    TArray<uint32_t>           decodeIdArray;
    TArray<uint8_t>            byteBuffer;
    TArray<char16_t>           unpackBuffer{TEXT_BUFFER_GROWTH};
    TArray<TextDecodeRequest*> running;
    TArray<TextDecodeRequest*> freeRequests;
    TArray<TextDecodeRequest*> allRequests;  // every record, for the context's end
    TArray<TextSpan>           m_spanArray;

    uint32_t        genderFlag  = 0;
    uint32_t        language    = 0;
    uint32_t        strCount    = 0;
    const uint32_t* securedBits = nullptr;
};

// Every parse and encode asks, some twice: read the slot without a call.
inline TextContext* TextGetContext() {
    auto* context = static_cast<TextContext*>(PropContextGetSlotInline(PROP_SLOT_TEXT));
    ASSERT(context);
    return context;
}

// Parser ranges for the dump; entry points never nest.
void TextParserEnter(const char16_t* start, const char16_t* term);
void TextParserLeave();
// Writes the dump of the recorded range (and of a running substitution).
void TextParserDump();

// The encoder's steps (each ends the buffer with TERM_FINAL).
void TextEncodeBegin(TArray<char16_t>* buffer);
void TextEncodeEnd(TArray<char16_t>* buffer);
void TextEncodeId(TArray<char16_t>* buffer, TextStringId stringId);
void TextEncodeParamList(TArray<char16_t>* buffer, va_list args);
void TextEncodeHeaderOf(TArray<char16_t>* buffer, const char16_t* codedString);
void TextEncodeCodedWords(TArray<char16_t>* buffer, const char16_t* codedString);

// String cache (TextCache.cpp) as the decoder reaches it.
void TextCacheRequest(TextContext* context, uint32_t language, uint32_t id, TextDecodeRequest* request);
void TextCacheShutdown(TextContext* context);
// Walks the records of file k of a language in data and caches them; false
// (with a log line) at the first invalid record.
bool TextCacheWalk(TextContext* context, uint32_t language, uint32_t file, const uint8_t* data, uint32_t bytes);

// Decoder (TextDecode.cpp) as the cache reaches it.
void TextDecodeStringArrived(TextContext* context, TextDecodeRequest* request, uint32_t stringId,
                             const uint8_t* data, uint32_t bytes);
void TextDecodeShutdown(TextContext* context);

// Fix-ups (TextFixup.cpp): plain text with its terminator into dest.
void TextFixup(TArray<char16_t>* dest, const char16_t* text, uint32_t language, uint32_t genderFlag);
