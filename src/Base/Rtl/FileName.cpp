// Archive file ids encoded as wide file names.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t ID_CHAR_BASE  = 256;
constexpr uint32_t ID_CHAR_RANGE = 65280;  // the characters 256 to 0xFFFF

}  // namespace

void FileIdToNameStream(FileId fileId, uint8_t stream, char16_t name[FILE_ID_MAX_PATH]) {
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId");
    ASSERTMSG(fileId <= FILE_ID_NAME_MAX, "fileId <= FILE_ID_NAME_MAX");
    ASSERTMSG(name, "name");
    // Ids start at 1, so the subtraction makes id 1 the pair 256, 256. The low digit comes first:
    // id 65281 gives 256, 257.
    name[0] = char16_t((fileId - 1) % ID_CHAR_RANGE + ID_CHAR_BASE);
    name[1] = char16_t((fileId - 1) / ID_CHAR_RANGE + ID_CHAR_BASE);
    if (!stream) {
        name[2] = 0;
        return;
    }
    name[2] = char16_t(0x100 + stream);
    name[3] = 0;
}

void FileIdToName(FileId fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToNameStream(fileId, 0, name);
}

FileId ExtractArchiveFileId(const char16_t name[], uint8_t* stream) {
    if (stream)
        *stream = 0;
    // A null name counts as a disk path. The tests run in order, so an empty name stops at its
    // first character and name[1] is not read.
    if (!name || name[0] < ID_CHAR_BASE || name[1] < ID_CHAR_BASE)
        return FILE_ID_UNUSED;
    // The third character is either the terminator or a stream character, which must then be the
    // last.
    if (name[2] && (name[2] < ID_CHAR_BASE || name[3]))
        return FILE_ID_UNUSED;
    FileId fileId = (name[1] - ID_CHAR_BASE) * ID_CHAR_RANGE + (name[0] - ID_CHAR_BASE) + 1;
    // The cast drops the 0x100 added on encoding, and a terminator in this place gives stream 0.
    if (stream)
        *stream = uint8_t(name[2]);
    return fileId;
}

FileId FileNameToId(const char16_t name[]) {
    return ExtractArchiveFileId(name, nullptr);
}

void FileNameForDisplay(const char16_t name[], char16_t out[FILE_DISPLAY_CHARS]) {
    if (FileId id = FileNameToId(name))
        StrPrintf(out, FILE_DISPLAY_CHARS, u"%#08x", id);
    else
        StrCopy(out, name, FILE_DISPLAY_CHARS);
}
