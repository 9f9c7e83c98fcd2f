/*
 * Converts between a chunk, a five-byte head of signature and version followed by zero-ended
 * UTF-16 names, and a flat list of those names. The reader checks the head before it looks at a
 * name and takes two signatures, while the writer puts out only MAP_PATH_SIGNATURE. The writer
 * leaves the list's closing empty name out of the chunk, since the reader fails on an empty name.
 */
#include "Engine/Map/MapDepend.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"

namespace {

void LogInvalidName(const char16_t* name, uint32_t chars) {
    // At most 260 units are copied, so the last of these 261 stays zero and ends the text even
    // when the name is cut.
    char16_t text[MAP_PATH_NAME_MAX + 2] = {};
    const uint32_t kept = chars < MAP_PATH_NAME_MAX + 1 ? chars : MAP_PATH_NAME_MAX + 1;
    std::memcpy(text, name, kept * sizeof(char16_t));
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(text, display);
    LogMsgW(LOG_ERROR, u"MapPath: Invalid filename '%s'", display);
}

}  // namespace

bool MapPathRead(uint32_t dataLength, const uint8_t* data, TArray<char16_t>* filenames) {
    ASSERTMSG(filenames, "filenames");
    // An empty chunk is damaged data, not a caller's mistake.
    if (!data || dataLength < MAP_PATH_HEAD_BYTES) {
        LogMsg(LOG_ERROR, "MapPath: Invalid size");
        return false;
    }
    MsChunkCursor c{data, data + dataLength};
    const uint32_t signature = c.U32();
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return false;
    }
    const uint32_t version = c.U8();
    if (version != MAP_PATH_VERSION) {
        LogMsg(LOG_ERROR, "MapPath: Invalid version (found %u, expected %u)", version, MAP_PATH_VERSION);
        return false;
    }
    const uint32_t before = filenames->Count();
    // Counts whole UTF-16 units, so an odd last byte is left out: 7 bytes after the head give 3
    // units.
    const uint64_t chars  = c.Left() / 2;
    uint64_t       at     = 0;
    TArray<char16_t> name(64);
    while (at < chars) {
        name.SetCount(0);
        uint64_t end = at;
        for (; end < chars; ++end) {
            const char16_t ch = char16_t(c.p[end * 2] | c.p[end * 2 + 1] << 8);
            if (!ch)
                break;
            name.Add(ch);
        }
        if (end == chars)
            break;  // no terminator inside the chunk: the rest is ignored
        if (!name.Count() || name.Count() > MAP_PATH_NAME_MAX) {
            name.Add(0);
            LogInvalidName(name.Ptr(), name.Count());
            // Drops the names this call has already added; entries that were in the list before it
            // stay.
            filenames->SetCount(before);
            return false;
        }
        name.Add(0);
        filenames->Add(name.Ptr(), name.Count());
        at = end + 1;
    }
    return true;
}

void MapPathWrite(const char16_t* filenames, TArray<uint8_t>* buffer) {
    ASSERTMSG(filenames, "filenames");
    ASSERTMSG(buffer, "buffer");
    MsChunkWriteU32(buffer, MAP_PATH_SIGNATURE);
    buffer->Add(uint8_t(MAP_PATH_VERSION));
    for (const char16_t* name = filenames; *name;) {
        uint32_t chars = 0;
        while (name[chars])
            ++chars;
        if (chars > MAP_PATH_NAME_MAX) {
            LogInvalidName(name, chars);
            ASSERTMSG(false, "pathValid");
        }
        // The bound includes the terminator: a name of 2 units puts out 3, or 6 bytes.
        for (uint32_t i = 0; i <= chars; ++i)
            MsChunkWriteU16(buffer, name[i]);
        name += chars + 1;
    }
}
