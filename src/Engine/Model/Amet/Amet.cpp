/*
 * Turns an effect file into checked lookup tables and keeps one for the primary and one for the
 * secondary slot. ModelEffectsLoad empties both slots, then each requested file passes through
 * AmetLoad, AmetParse, ReadArtRoot and AmetMakeTextures, in that order, before its data is put in
 * the slot. Parsing runs through a Reader that checks positions and remembers the first failure,
 * and it copies what it needs out of the raw bytes. Lookups then go from a key or material to an
 * index with a binary search, which relies on the ordering that parsing enforced. Slots share
 * their data by reference count, so emptying one does not take textures from another holder.
 */
#include "Engine/Model/Amet/Amet.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelStageConvert.h"

namespace {

// Counts the terminator: a path of 259 characters fits and one of 260 does not. WideString
// enforces this, so parsed paths fit buffers of this size.
constexpr unsigned kPathChars = 260;

ModelEffectTable s_tables[2];
// Shared by both tables and rewritten by each successful ModelEffectsInitialize.
char16_t         s_artRoot[kPathChars];

// Reads a file whose every position is checked against its length. A
// failure keeps the first reason.
class Reader {
public:
    Reader(const uint8_t* bytes, uint32_t length) : m_bytes(bytes), m_length(length) {}

    // Returns false so that a check can record its reason and leave in one statement.
    bool Fail(const char* reason) {
        if (!m_reason)
            m_reason = reason;
        return false;
    }
    const char* Reason() const { return m_reason; }

    bool Word(uint64_t at, uint32_t* out) {
        // The sum is made in 64 bits and cannot wrap for positions taken from the file. With a
        // length of 0x4C, a word at 0x48 passes and one at 0x49 fails.
        if (at + 4 > m_length)
            return Fail("a field past the end");
        *out = LoadLe32(m_bytes + at);
        return true;
    }
    // The target of the relative offset stored at `at`, with room for `bytes`.
    bool Target(uint64_t at, uint64_t bytes, uint64_t* out) {
        uint32_t word;
        if (!Word(at, &word))
            return false;
        // Offsets are signed and count from the field that stores them, not from the file start.
        // The word 0x38 stored at 0x14 leads to 0x4C, and 0xFFFFFFFC stored at 0x20 leads back to
        // 0x1C.
        const int64_t target = int64_t(at) + int32_t(word);
        // With bytes at 0 a target equal to the length is accepted, so an empty array may sit at
        // the very end of the file.
        if (target < 0 || uint64_t(target) + bytes > m_length)
            return Fail("an offset outside the file");
        *out = uint64_t(target);
        return true;
    }
    // count words at the relative offset stored at `at`.
    bool Array(uint64_t at, uint32_t count, std::vector<uint32_t>* out) {
        uint64_t start;
        // Both checks come before the resize, so a huge count fails without allocating memory for
        // it.
        if (!Target(at, uint64_t(count) * 4, &start) || !Spend(count))
            return false;
        out->resize(count);
        for (uint32_t i = 0; i < count; ++i)
            (*out)[i] = LoadLe32(m_bytes + start + uint64_t(i) * 4);
        return true;
    }
    bool WideString(uint64_t at, std::u16string* out) {
        out->clear();
        for (uint64_t p = at; p + 2 <= m_length; p += 2) {
            const char16_t c = LoadLe16(m_bytes + p);
            if (!c)
                return true;
            // Fires when a 260th character would be added, leaving room for the terminator in a
            // kPathChars buffer.
            if (out->size() + 1 >= kPathChars)
                return Fail("a path longer than 259 characters");
            out->push_back(c);
        }
        return Fail("a path without its terminator");
    }
    bool NarrowString(uint64_t at, std::string* out) {
        // The position must not exceed the length, or the unsigned subtraction would wrap.
        // AmetParse ensures this by asking Target for room for one byte first.
        const void* end = std::memchr(m_bytes + at, 0, m_length - at);
        if (!end)
            return Fail("a constant name without its terminator");
        out->assign(reinterpret_cast<const char*>(m_bytes + at),
                    static_cast<const char*>(end) - reinterpret_cast<const char*>(m_bytes + at));
        return true;
    }
    // Records and arrays may share bytes; the elements read in all are
    // bounded so that a small file cannot make the reading quadratic.
    bool Spend(uint64_t elements) {
        m_spent += elements;
        // The budget covers the whole parse, not one array. A 100-byte file may spend 464 elements
        // in total.
        if (m_spent > uint64_t(m_length) * 4 + 64)
            return Fail("more elements than the file can hold");
        return true;
    }

private:
    const uint8_t* m_bytes;
    uint32_t       m_length;
    uint64_t       m_spent  = 0;
    const char*    m_reason = nullptr;
};

// A record is a flags word, a layer count and five relative offsets, each leading to an array of
// that count. The arrays are parallel: entry i of each describes layer i.
bool ReadLayered(Reader& r, uint64_t at, uint32_t textureCount, uint32_t colorCount,
                 AmetLayeredEffect* out) {
    uint32_t n;
    if (!r.Word(at, &out->flags) || !r.Word(at + 4, &n))
        return false;
    std::vector<uint32_t> array;
    if (!r.Array(at + 8, n, &out->texOp) || !r.Array(at + 0xC, n, &out->texType) ||
        !r.Array(at + 0x10, n, &out->texIndex) || !r.Array(at + 0x14, n, &out->texFlags) ||
        !r.Array(at + 0x18, n, &array))
        return false;
    out->texArray.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        out->texArray[i] = int32_t(array[i]);
        if (!ModelTexArrayIsValid(out->texArray[i]))
            return r.Fail("texArray < arrsize(s_convert)");
        // Operations and flags are replaced by their converted forms in place. The flag check
        // below must follow, since it judges the converted value.
        out->texOp[i]    = ModelConvertTexOp(out->texOp[i]);
        out->texFlags[i] = ModelConvertTexFlags(out->texFlags[i]);
        if (!GrMaterialLayerFlagsAreValid(out->texFlags[i]))
            return r.Fail("layer flags the graphics core refuses");
        // The type decides which list the index refers to, and so which count bounds it. With
        // three colours, a colour layer may use 0 to 2. For AMET_LAYER_NONE the index is stored
        // unchecked and must not be used for a lookup.
        switch (out->texType[i]) {
        case AMET_LAYER_COLOR:
            if (out->texIndex[i] >= colorCount)
                return r.Fail("a layer colour index past the colour list");
            break;
        case AMET_LAYER_TEXTURE:
            if (out->texIndex[i] >= textureCount)
                return r.Fail("a layer texture index past the texture list");
            break;
        case AMET_LAYER_NONE:
            break;
        default:
            return r.Fail("a layer texture type other than 0, 1 and 2");
        }
    }
    return true;
}

// Reads one record of a table. maxName and maxValue are running totals across all records;
// AmetParse uses them afterwards to size the constant lists.
bool ReadBinary(Reader& r, uint64_t at, bool byId, uint32_t textureCount, uint32_t* maxName,
                uint32_t* maxValue, AmetBinaryEffect* out) {
    if (byId) {
        // Zero is accepted here and means no replacement, whereas a texture id of 0 is refused in
        // AmetParse.
        if (!r.Word(at, &out->fileId))
            return false;
        if (out->fileId > FILE_ID_NAME_MAX)
            return r.Fail("a file id no archive name holds");
    } else {
        // A stored offset of 0 leads back to the field itself, whose zero bytes read as an empty
        // path, which means no replacement.
        uint64_t path;
        if (!r.Target(at, 2, &path) || !r.WideString(path, &out->path))
            return false;
    }
    uint32_t n, k;
    if (!r.Word(at + 4, &n) || !r.Array(at + 8, n, &out->texType) || !r.Array(at + 0xC, n, &out->texIndex))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Only effect textures index this file's texture list. An index of the other accepted type
        // is kept as read.
        if (out->texType[i] == AMET_BINARY_EFFECT_TEXTURE) {
            if (out->texIndex[i] >= textureCount)
                return r.Fail("a binary texture index past the texture list");
        } else if (out->texType[i] != AMET_BINARY_MATERIAL_TEXTURE) {
            return r.Fail("a binary texture type other than 1 and 2");
        }
    }
    if (!r.Word(at + 0x10, &k) || !r.Array(at + 0x14, k, &out->constName) ||
        !r.Array(at + 0x18, k, &out->constType) || !r.Array(at + 0x1C, k, &out->constIndex))
        return false;
    for (uint32_t i = 0; i < k; ++i) {
        // Names are listed without a count: the list is read as far as the
        // records name it, with every entry checked.
        if (out->constName[i] >= 0x10000000)
            return r.Fail("a constant name index past the file");
        // Holds a count, the highest index plus one: indices 0, 5 and 2 give 6. The cap above
        // keeps the addition from wrapping to 0, which would drop the index from the count.
        if (out->constName[i] + 1 > *maxName)
            *maxName = out->constName[i] + 1;
        // Only fixed constants refer to the value list, so an animated constant's index does not
        // extend it.
        if (out->constType[i] == AMET_CONST_FIXED) {
            if (out->constIndex[i] >= 0x10000000)
                return r.Fail("a constant value index past the file");
            if (out->constIndex[i] + 1 > *maxValue)
                *maxValue = out->constIndex[i] + 1;
        } else if (out->constType[i] != AMET_CONST_ANIMATED) {
            return r.Fail("a constant type other than 3 and 4");
        }
    }
    return true;
}

// Ascending without repeats, so that the lower-bound search finds every entry.
bool Ascending(const std::vector<uint32_t>& list) {
    // Starting at 1 lets empty and single-entry lists pass without a comparison.
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i - 1] >= list[i])
            return false;
    return true;
}

void ReadArtRoot() {
    // A failed read leaves an empty root instead of the value from an earlier load.
    if (!OsGetEnv("ArtRoot", s_artRoot, kPathChars))
        s_artRoot[0] = 0;
}

}  // namespace

// Fills both lists in the order of the parsed entries, so the indices checked in ReadLayered and
// ReadBinary address them directly. The data owns the handles and closes them in its destructor,
// so call this once per AmetData. Path-named data also needs ReadArtRoot to have run.
void AmetMakeTextures(AmetData* data) {
    const uint32_t count = data->TextureCount();
    data->textures.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        char16_t name[kPathChars];
        if (data->ById())
            FileIdToName(data->textureIds[i], name);
        else if (!PathCombine(name, s_artRoot, data->texturePaths[i].c_str(), kPathChars))
            name[0] = 0;
        // A name that does not fit shows the core's placeholder like a missing file.
        data->textures[i] = GrTextureCreateFromFile(name, 0);
    }
    data->colorTextures.resize(data->colors.size());
    for (size_t i = 0; i < data->colors.size(); ++i)
        data->colorTextures[i] = GrBuildColorTexture(data->colors[i]);
}

// Runs when the last shared reference goes, which may be long after the table was freed. Data that
// failed to parse has both lists empty, so nothing is closed.
AmetData::~AmetData() {
    for (HGrTexture t : textures)
        HandleCloseOpt(HandleRecOf(t));
    for (HGrTexture t : colorTextures)
        HandleCloseOpt(HandleRecOf(t));
}

bool AmetData::FindKey(uint32_t key, uint32_t* index) const {
    // The search gives the first key not below the wanted one, so equality must still be tested.
    // In 10, 20, 30 the key 20 gives index 1, while 25 lands on 30 and is not found. On failure
    // the index is left unwritten.
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key)
        return false;
    *index = uint32_t(it - keys.begin());
    return true;
}

// Goes through layeredOf because several keys can share one record. The pointer refers into this
// data and is valid only while the data lives.
const AmetLayeredEffect* AmetData::FindLayered(uint32_t key) const {
    uint32_t index;
    return FindKey(key, &index) ? &layered[layeredOf[index]] : nullptr;
}

bool AmetData::FindMaterialById(uint32_t fileId, uint32_t* index) const {
    // Without AMET_FLAG_BY_ID this list is empty, so the search finds nothing.
    auto it = std::lower_bound(materialIds.begin(), materialIds.end(), fileId);
    if (it == materialIds.end() || *it != fileId)
        return false;
    *index = uint32_t(it - materialIds.begin());
    return true;
}

bool AmetData::FindMaterialByPath(const char16_t path[], uint32_t* index) const {
    auto it = std::lower_bound(materialPaths.begin(), materialPaths.end(), path,
                               [](const std::u16string& entry, const char16_t* p) {
                                   // Must be the same comparison that AmetParse used to check the
                                   // order, or the binary search could miss entries.
                                   return StrCmpI(entry.c_str(), p) < 0;
                               });
    // The final test is case-sensitive: with "Rock" listed, a search for "rock" lands on it but
    // returns false.
    if (it == materialPaths.end() || StrCmp(it->c_str(), path) != 0)
        return false;
    *index = uint32_t(it - materialPaths.begin());
    return true;
}

// Takes the indices that FindKey and the material searches return. Tables lie end to end in one
// vector: with three materials, the second distinct table starts at 3 and its material 2 is record
// 5.
const AmetBinaryEffect& AmetData::BinaryRecord(uint32_t keyIndex, uint32_t materialIndex) const {
    ASSERT(keyIndex < binaryTableOf.size() && materialIndex < MaterialCount());
    return binary[binaryTableOf[keyIndex] + materialIndex];
}

// The file is appended to bytes but the header is checked from the start of the vector, so bytes
// must come in empty. The returned pointer leads into that vector and is invalid once it is
// cleared or grows. After a header failure the bytes remain for the caller to clear.
int AmetLoad(const char16_t fileName[], std::vector<uint8_t>* bytes, const uint8_t** data) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(bytes, "dataBuffer");
    ASSERTMSG(data, "data");
    *data          = nullptr;
    uint32_t error = 0;
    HFile    file  = FileOpen(fileName, FILE_OPEN_READ, &error);
    if (!file)
        return 0;
    uint32_t    length = 0;
    const void* locked = FileLock(file, &length);
    if (locked) {
        const uint8_t* p = static_cast<const uint8_t*>(locked);
        // The copy must be finished before the unlock, as the locked pointer is not used after it.
        bytes->insert(bytes->end(), p, p + length);
        FileUnlock(file, locked);
    }
    // Closed before the result is judged, so the failure return below does not leak the handle.
    HandleClose(HandleRecOf(file));
    if (!locked || !AmetCheckHeader(bytes->data(), bytes->size()))
        return 0;
    *data = bytes->data();
    return 1;
}

bool AmetCheckHeader(const uint8_t* p, size_t length) {
    // The length test comes first, so the three words are loaded only when they exist.
    return length > 12 && LoadLe32(p) == AMET_SIGNATURE && LoadLe32(p + 4) == AMET_VERSION &&
           LoadLe32(p + 8) < length;
}

// Reads sections in order of dependence: texture and colour counts bound the layers, the material
// count sizes the binary tables, and the records decide how many constants to read. On failure the
// output is partly filled and must be discarded. On success it holds copies and no pointers into
// bytes.
bool AmetParse(const uint8_t* bytes, uint32_t length, AmetData* out, const char** reason) {
    Reader r(bytes, length);
    // Passing null after a Reader failure reports the reason the Reader already holds, since Fail
    // keeps the first one.
    auto   fail = [&](const char* why) {
        r.Fail(why);
        *reason = r.Reason();
        return false;
    };
    if (length < AMET_HEADER_BYTES)
        return fail("a header cut short");
    // Set before anything else, because ById decides how the rest of the file is read.
    out->flags                   = LoadLe32(bytes + 0xC);
    const uint32_t effectCount   = LoadLe32(bytes + 0x10);
    const uint32_t materialCount = LoadLe32(bytes + 0x20);
    const uint32_t textureCount  = LoadLe32(bytes + 0x34);
    const uint32_t colorCount    = LoadLe32(bytes + 0x3C);
    const bool     byId          = out->ById();

    // In a file named by paths, the words read as ids are really path offsets. The read still
    // proves that the list fits; the words are dropped below.
    if (!r.Array(0x38, textureCount, &out->textureIds) || !r.Array(0x40, colorCount, &out->colors))
        return fail(nullptr);
    for (uint32_t id : out->textureIds)
        if (byId && (id == 0 || id > FILE_ID_NAME_MAX))
            return fail("a file id no archive name holds");
    if (!byId) {
        out->texturePaths.resize(textureCount);
        uint64_t list = 0;
        if (!r.Target(0x38, 0, &list))
            return fail(nullptr);
        // Each path offset counts from its own list entry. With the list at 0x100, entry 2 is at
        // 0x108, and a stored 0x20 leads to 0x128.
        for (uint32_t i = 0; i < textureCount; ++i) {
            uint64_t path;
            if (!r.Target(list + uint64_t(i) * 4, 2, &path) || !r.WideString(path, &out->texturePaths[i]))
                return fail(nullptr);
        }
        out->textureIds.clear();
    }

    if (!r.Array(0x14, effectCount, &out->keys))
        return fail(nullptr);
    if (!Ascending(out->keys))
        return fail("keys out of ascending order");

    // Records shared between keys are read once.
    std::map<uint64_t, uint32_t> seen;
    uint64_t                     list = 0;
    if (!r.Target(0x1C, uint64_t(effectCount) * 4, &list))
        return fail(nullptr);
    out->layeredOf.resize(effectCount);
    for (uint32_t i = 0; i < effectCount; ++i) {
        uint64_t at;
        if (!r.Target(list + uint64_t(i) * 4, AMET_LAYERED_BYTES, &at))
            return fail(nullptr);
        // The value offered is the size before appending, which is the index a new record will
        // get. Records at 0x80, 0xA0 and 0x80 give indices 0, 1, 0 and only two stored records.
        auto [it, added] = seen.emplace(at, uint32_t(out->layered.size()));
        if (added) {
            out->layered.emplace_back();
            if (!ReadLayered(r, at, textureCount, colorCount, &out->layered.back()))
                return fail(nullptr);
        }
        out->layeredOf[i] = it->second;
    }

    if (!r.Array(0x24, materialCount, &out->materialIds))
        return fail(nullptr);
    if (byId) {
        if (!Ascending(out->materialIds))
            return fail("material ids out of ascending order");
    } else {
        if (!r.Target(0x24, 0, &list))
            return fail(nullptr);
        out->materialPaths.resize(materialCount);
        for (uint32_t i = 0; i < materialCount; ++i) {
            uint64_t path;
            if (!r.Target(list + uint64_t(i) * 4, 2, &path) || !r.WideString(path, &out->materialPaths[i]))
                return fail(nullptr);
            // FindMaterialByPath searches in this order. Paths that compare equal without case are
            // accepted, unlike repeated ids.
            if (i && StrCmpI(out->materialPaths[i - 1].c_str(), out->materialPaths[i].c_str()) > 0)
                return fail("material paths out of order");
        }
        out->materialIds.clear();
    }

    uint32_t maxName = 0, maxValue = 0;
    // The stored values so far index layered. Left in place, a matching position would be taken
    // for an index into binary.
    seen.clear();
    if (!r.Target(0x28, uint64_t(effectCount) * 4, &list))
        return fail(nullptr);
    out->binaryTableOf.resize(effectCount);
    for (uint32_t i = 0; i < effectCount; ++i) {
        uint64_t at;
        if (!r.Target(list + uint64_t(i) * 4, uint64_t(materialCount) * AMET_BINARY_BYTES, &at))
            return fail(nullptr);
        auto [it, added] = seen.emplace(at, uint32_t(out->binary.size()));
        if (added) {
            // Charges eight words per record, the 32 bytes each occupies, before the records are
            // allocated.
            if (!r.Spend(uint64_t(materialCount) * 8))
                return fail(nullptr);
            // Space for the whole table is made first, so the record addresses handed to
            // ReadBinary stay put while it is filled.
            const size_t first = out->binary.size();
            out->binary.resize(first + materialCount);
            for (uint32_t m = 0; m < materialCount; ++m)
                if (!ReadBinary(r, at + uint64_t(m) * AMET_BINARY_BYTES, byId, textureCount, &maxName, &maxValue,
                                &out->binary[first + m]))
                    return fail(nullptr);
        }
        out->binaryTableOf[i] = it->second;
    }

    // When no record names a constant, the list is skipped and its offset is not checked.
    if (maxName) {
        if (!r.Target(0x30, uint64_t(maxName) * 4, &list) || !r.Spend(maxName))
            return fail(nullptr);
        out->constNames.resize(maxName);
        for (uint32_t i = 0; i < maxName; ++i) {
            uint64_t name;
            if (!r.Target(list + uint64_t(i) * 4, 1, &name) || !r.NarrowString(name, &out->constNames[i]))
                return fail(nullptr);
        }
    }
    if (maxValue) {
        if (!r.Target(0x48, uint64_t(maxValue) * 16, &list) || !r.Spend(uint64_t(maxValue) * 4))
            return fail(nullptr);
        out->constValues.resize(maxValue);
        for (uint32_t i = 0; i < maxValue; ++i)
            for (uint32_t c = 0; c < 4; ++c) {
                // Each value is four words: value 3 starts 48 bytes into the list. Loading the
                // word first settles the byte order, and the copy then moves its bits unchanged
                // into the float.
                const uint32_t word = LoadLe32(bytes + list + uint64_t(i) * 16 + c * 4);
                std::memcpy(&out->constValues[i][c], &word, 4);
            }
    }
    *reason = nullptr;
    return true;
}

// Builds in a local object, so the table receives data only after parsing and texture creation are
// done. On failure the table ends up empty and the reason goes to the debug log.
void ModelEffectsInitialize(ModelEffectTable* table, const char16_t fileName[]) {
    const uint8_t* start = nullptr;
    auto           data  = std::make_shared<AmetData>();
    // Stays as the logged reason when AmetLoad fails, including on a bad header; AmetParse
    // overwrites it.
    const char*    why   = "no effect file";
    if (!AmetLoad(fileName, &table->bytes, &start) ||
        !AmetParse(start, uint32_t(table->bytes.size()), data.get(), &why)) {
        char16_t display[FILE_DISPLAY_CHARS];
        FileNameForDisplay(fileName, display);
        LogMsg(LOG_ERROR, "ModelEffectsInitialize() failed on file '%S'", display);
        LogMsg(LOG_DEBUG, "ModelEffectsInitialize: %s", why);
        table->data.reset();
        table->bytes.clear();
        return;
    }
    // Must precede AmetMakeTextures, which joins relative texture paths to this root.
    ReadArtRoot();
    AmetMakeTextures(data.get());
    table->data = std::move(data);
}

void ModelEffectsFree(ModelEffectTable* table) {
    // Drops only the table's own reference; other holders keep the data and its textures.
    table->data.reset();
    table->bytes.clear();
}

void ModelEffectsLoad(uint32_t fileId, const char16_t path[]) {
    // Both slots are emptied even if only one file is given, so a slot without a new file ends up
    // without data. This also gives AmetLoad the empty buffer it needs.
    ModelEffectsFree(&s_tables[0]);
    ModelEffectsFree(&s_tables[1]);
    if (fileId) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(fileId, name);
        ModelEffectsInitialize(&s_tables[0], name);
    }
    if (path)
        ModelEffectsInitialize(&s_tables[1], path);
}

// The returned pointer is never null, but the table's data is null when nothing valid is loaded. A
// caller that needs the data beyond the next load must hold its own copy of the shared pointer.
ModelEffectTable* ModelEffectsGetTable(bool secondary) {
    return &s_tables[secondary ? 1 : 0];
}

const char16_t* ModelEffectsGetArtRoot() {
    // This is the live buffer, so its text can change at the next successful load.
    return s_artRoot;
}
