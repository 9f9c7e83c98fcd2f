/*
 * Builds a CMap from the bytes of a map container, expands a container from one stage to the next,
 * and finds the files that hold them. Tables drive all of it: a map type lists its elements in
 * order, and loading, expanding and default creation walk that list, calling the functions in each
 * element's chunk info, while destruction walks it backwards. The parameters have to come before
 * any element made by default, whose size is taken from them. For an archive id, MapLoad tries the
 * bloated stream first and otherwise has MapRebloat rebuild and store it from the stripped one.
 */
#include "Engine/Map/MapData.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Evt.h"
#include "Engine/Map/Elements/MapCollision.h"
#include "Engine/Map/MapDepend.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Model/MdlTex.h"

namespace {

// The expanded output grows in steps of 131072 entries, which keeps reallocations few while large
// chunks are written.
constexpr uint32_t BLOAT_GROWTH   = 0x20000;
constexpr uint32_t REBLOAT_GROWTH = 256;
constexpr uint8_t  ALT_MATERIAL_LEVEL = 3;

// Indexed by MapStage, so the order has to follow the enum.
const char* const s_stageText[MAP_STAGES] = {"Raw", "Stripped", "Bloated"};
const char* const s_typeText[2]           = {"Data", "Dependencies"};

// The count takes in every terminator and the empty name that closes the list: "ab" and "c" are
// stored as 2 + 1 + 1 + 1 + 1 = 6 characters.
uint32_t NameChars(const TArray<char16_t>& names) {
    return names.Count();
}

// Reads the element's dependency chunk, when it has one, into names (ended
// by an empty name). False for a damaged chunk.
bool ReadNames(HRiff riff, uint32_t baseId, MapStage stage, TArray<char16_t>* names, bool* present) {
    // The container drops empty chunks as it reads them: an empty list is absent.
    const uint32_t id    = MapChunkId(baseId, MAP_CHUNK_DEPENDENCIES, stage);
    uint32_t       bytes = 0;
    const uint8_t* data  = RiffChunkLockRead(riff, id, &bytes);
    *present             = data != nullptr;
    // An absent chunk is a success with *present false, so the caller can tell an element without
    // names from a damaged one.
    if (!data)
        return true;
    const bool ok = MapPathRead(bytes, data, names);
    RiffChunkUnlockRead(riff, id);
    names->Add(0);
    return ok;
}

// Undoes the first done elements, last one first, so that an element goes before those it was
// built after. With done 3 the loop visits 2, 1, 0; with 0 it visits nothing, and the unsigned
// index never drops below zero inside the body.
void DestroyElements(const MapTables& tables, const MapTypeInfo& type, uint32_t done, CMap* map) {
    for (uint32_t i = done; i-- > 0;) {
        const MapChunkInfo& info = tables.chunkInfo[type.elements[i].baseId];
        if (info.destroy)
            info.destroy(type.loadStage, map);
    }
}

// Opens bytes from outside as a map container, or logs why not.
// Whether the chunks run exactly to the end. The container's reader drops a
// last chunk that runs past the bytes, and a missing element is made as a
// default: a map cut short would load without its later elements.
bool MapChunksReachEnd(uint32_t size, const uint8_t* data) {
    // Kept in 64 bits: a length field near 0xFFFFFFFF then carries the position past size instead
    // of wrapping round to a place inside the data.
    uint64_t at = RIFF_HEADER_BYTES;
    // A length is read only when a whole chunk header still fits, so the walk stays within the
    // bytes however wrong the lengths are.
    while (at + RIFF_CHUNK_HEADER_BYTES <= size) {
        at += RIFF_CHUNK_HEADER_BYTES + uint64_t(LoadLe32(data + at + 4));
    }
    // A last chunk that runs over leaves the position beyond size, and a tail too short for a
    // header leaves it before size; both are refused. A container with no chunks at all passes.
    return at == size;
}

// The container is opened without a copy, so the caller's bytes have to stay in place until the
// handle is closed. Returns null after logging one line.
HRiff OpenMap(const char16_t file[], uint32_t size, const uint8_t* data) {
    const uint8_t riffType = RiffGetType(size, data);
    HRiff         riff     = nullptr;
    const bool    mapType  = riffType == MAP_RIFF_TYPE_OTHER || riffType == MAP_RIFF_TYPE_CLIENT;
    if (mapType && MapChunksReachEnd(size, data))
        riff = RiffTryOpen(RIFF_CREATE_NO_COPY, size, data);
    if (!riff) {
        char16_t display[FILE_DISPLAY_CHARS];
        FileNameForDisplay(file, display);
        // With the right type, every other reason for not opening is reported as a map cut short.
        if (mapType)
            LogMsgW(LOG_ERROR, u"Map '%s' is cut short", display);
        else
            LogMsgW(LOG_ERROR, u"Map '%s' is not a valid riff type", display);
    }
    return riff;
}

}  // namespace

// The standard tables, used by MapDataLoad, MapDataBloat and MapDataCreateDefault; the With
// functions take theirs from the caller.
const MapTables& MapGetTables();

// The text reads, for example, "corrupt chunk 'name Bloated Data'". The word, element, stage and
// type are narrow strings, hence %S in the wide format.
void MapDataLogChunkError(LogSeverity severity, const char16_t file[], const char word[], const char element[],
                          MapStage stage, MapChunkType type) {
    ASSERTMSG(stage < MAP_STAGES, "mapStage < arrsize(s_stageText)");
    ASSERTMSG(type < 2, "chunkType < arrsize(s_typeText)");
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(file, display);
    LogMsgW(severity, u"Map '%s' %S chunk '%S %S %S'", display, word, element, s_stageText[stage], s_typeText[type]);
}

// Returns a map the caller owns, or null after logging which chunk was at fault. Each element
// takes its names first and its data second, because its load function gets both in one call.
CMap* MapDataLoadWith(const MapTables& tables, uint32_t mapType, const char16_t file[], uint32_t size,
                      const uint8_t* data, MsProgress* progress) {
    ASSERTMSG(mapType < MAP_TYPES, "mapType < MAP_TYPES");
    ASSERTMSG(file && data && progress, "filename && data && progress");
    HRiff riff = OpenMap(file, size, data);
    if (!riff)
        return nullptr;
    const MapTypeInfo& type = tables.types[mapType];
    CMap*              map  = new CMap;
    map->type               = mapType;
    // The map keeps only a pointer, which MapDataDestroy reads to find the destroy functions, so
    // the tables have to outlive the map.
    map->tables             = &tables;
    const MapStage   stage  = type.loadStage;
    // Every element gets the same part of the progress whatever its size: 0.25 each for a type of
    // four.
    const float      share  = 1.0f / float(type.count);
    TArray<char16_t> names(256);
    for (uint32_t i = 0; i < type.count; ++i) {
        const uint32_t baseId = type.elements[i].baseId;
        ASSERTMSG(baseId < tables.chunkInfoCount, "ptr->id < arrsize(s_chunkInfo)");
        const MapChunkInfo& info = tables.chunkInfo[baseId];
        ASSERTMSG(info.load, "info.load");
        progress->Push(share);
        names.SetCount(0);
        bool         hasNames = false;
        const char*  word     = nullptr;
        MapChunkType failed   = MAP_CHUNK_DATA;
        if (!ReadNames(riff, baseId, stage, &names, &hasNames)) {
            word   = "corrupt";
            failed = MAP_CHUNK_DEPENDENCIES;
        } else {
            const uint32_t id    = MapChunkId(baseId, MAP_CHUNK_DATA, stage);
            uint32_t       bytes = 0;
            const uint8_t* chunk = RiffChunkLockRead(riff, id, &bytes);
            // The element counts as absent only when both chunks are: names without data still go
            // to its load function, with a null chunk. An absent element is created at the extent
            // of the parameters' rectangle, so x0 = -3072 and x1 = 3072 give a width of 6144.
            if (!chunk && !hasNames) {
                // The parameters give every later element its extent: a map
                // without them is damaged, not a default.
                if (!info.create || baseId == MAP_ELEMENT_PARAMS)
                    word = "missing";
                else
                    info.create({map->params.rect.x1 - map->params.rect.x0, map->params.rect.y1 - map->params.rect.y0},
                                mapType, stage, progress, map);
            } else {
                const bool ok = info.load(stage, file, mapType, bytes, chunk, hasNames ? names.Ptr() : nullptr,
                                          hasNames ? NameChars(names) : 0, progress, map);
                // The chunk is null when the element was created or had names only, and then there
                // is no lock to give back.
                if (chunk)
                    RiffChunkUnlockRead(riff, id);
                if (!ok)
                    word = "corrupt";
            }
        }
        // A word means this element failed, be it by damaged names, a missing chunk or a refused
        // load. Only the i elements before it are destroyed; the failing one does not get its
        // destroy call.
        if (word) {
            MapDataLogChunkError(LOG_ERROR, file, word, info.name, stage, failed);
            DestroyElements(tables, type, i, map);
            delete map;
            RiffClose(riff);
            return nullptr;  // the element's range stays open
        }
        progress->Pop();
    }
    RiffClose(riff);
    ModelSetAltMaterials(MapParamsLevel(map->params) >= ALT_MATERIAL_LEVEL);
    return map;
}

CMap* MapDataLoad(uint32_t mapType, const char16_t file[], uint32_t size, const uint8_t* data, MsProgress* progress) {
    return MapDataLoadWith(MapGetTables(), mapType, file, size, data, progress);
}

// Expands the file into the target stage, element by element, and saves it to out. The optional
// mapper can replace each dependency name on the way. Returns false when the container or a chunk
// is unusable.
bool MapDataBloatWith(const MapTables& tables, const char16_t file[], uint32_t size, const uint8_t* data,
                      uint32_t mapType, MapStage target, MsProgress* progress, TArray<uint8_t>* out,
                      MapNameMapper mapper, void* mapperValue) {
    ASSERTMSG(file && data && progress, "filename && data && progress");
    ASSERTMSG(mapType < MAP_TYPES, "mapType < MAP_TYPES");
    ASSERTMSG(target < MAP_STAGES, "mapStage < MAP_STAGES");
    ASSERTMSG(mapType != MAP_TYPE_EDIT || target == MAP_STAGE_RAW, "mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW");
    ASSERTMSG(out, "buffer");
    out->SetGrowthStep(BLOAT_GROWTH);
    HRiff src = OpenMap(file, size, data);
    if (!src)
        return false;
    const MapTypeInfo& type   = tables.types[mapType];
    // The input is one stage below the target, so a bloated map is made from stripped chunks. Raw
    // has nothing below it and is made from raw.
    const MapStage     source = target == MAP_STAGE_RAW ? MAP_STAGE_RAW : MapStage(target - 1);
    HRiff              dst    = RiffCreate(type.riffType);
    ASSERTMSG(dst, "dstRiff");
    // Passed to every element's bloat function in turn, so a later element can use what an earlier
    // one left. It has to live until the loop is over.
    MapBloatState    state;
    const float      share = 1.0f / float(type.count);
    TArray<char16_t> names(256);
    TArray<uint8_t>  deps(256);
    // Failures clear this and break instead of returning, so that the state and both containers
    // are released in one place below the loop.
    bool             handled = true;
    for (uint32_t i = 0; i < type.count && handled; ++i) {
        const MapTypeElement& entry = type.elements[i];
        ASSERTMSG(entry.baseId < tables.chunkInfoCount, "ptr->id < arrsize(s_chunkInfo)");
        const MapChunkInfo& info = tables.chunkInfo[entry.baseId];
        progress->Push(share);
        names.SetCount(0);
        bool hasNames = false;
        // An element with this flag is never asked for names, so it gets no dependency chunk in
        // the output, and without data it counts as absent.
        if (!(entry.flags & MAP_ELEMENT_FLAG_NO_DEPENDENCIES) &&
            !ReadNames(src, entry.baseId, source, &names, &hasNames)) {
            MapDataLogChunkError(LOG_ERROR, file, "corrupt", info.name, source, MAP_CHUNK_DEPENDENCIES);
            handled = false;
            break;
        }
        const uint32_t srcId = MapChunkId(entry.baseId, MAP_CHUNK_DATA, source);
        uint32_t       bytes = 0;
        const uint8_t* chunk = RiffChunkLockRead(src, srcId, &bytes);
        if (!chunk && !hasNames) {
            // An absent element that can be created is left out of the output as well, which
            // leaves it to the loader to deal with its absence. One that cannot be created makes
            // the map unusable.
            if (!info.create) {
                MapDataLogChunkError(LOG_ERROR, file, "missing", info.name, source, MAP_CHUNK_DATA);
                handled = false;
                break;
            }
            progress->Pop();
            continue;
        }
        const uint32_t   dstId   = MapChunkId(entry.baseId, MAP_CHUNK_DATA, target);
        TArray<uint8_t>* written = RiffChunkLockWrite(dst, dstId);
        written->SetGrowthStep(BLOAT_GROWTH);
        bool ok = true;
        if (info.bloat)
            ok = info.bloat(target, mapType, bytes, chunk, hasNames ? names.Ptr() : nullptr,
                            hasNames ? NameChars(names) : 0, &state, progress, written);
        // An element without a bloat function, or one whose function wrote nothing, is copied
        // unchanged. When only names exist there is nothing to copy and the data chunk stays
        // empty.
        if (ok && !written->Count() && chunk)
            written->Add(chunk, bytes);
        if (chunk)
            RiffChunkUnlockRead(src, srcId);
        // Both locks are given back before ok is looked at, so the failure path leaves no chunk
        // locked.
        RiffChunkUnlockWrite(dst, dstId);
        if (!ok) {
            MapDataLogChunkError(LOG_ERROR, file, "corrupt", info.name, source, MAP_CHUNK_DATA);
            handled = false;
            break;
        }
        if (hasNames) {
            const char16_t*  list = names.Ptr();
            TArray<char16_t> mapped(256);
            if (mapper) {
                // Each step skips a name and its terminator, and the empty name ends the walk: for
                // "ab" and "c" the names start at 0 and 3, and the zero at 5 stops it. A mapped
                // name must not be empty, since it would read as the end of the new list.
                for (const char16_t* name = list; *name; name += StrLen(name) + 1) {
                    // Fresh for every name. The mapper may build its answer in here, so the result
                    // is copied into mapped before the buffer goes out of scope.
                    char16_t        text[FILE_DISPLAY_CHARS] = {};
                    const char16_t* m = mapper(name, FILE_DISPLAY_CHARS, text, mapperValue);
                    mapped.Add(m, StrLen(m) + 1);
                }
                // The loop stops before the closing empty name, so it has to be added again.
                mapped.Add(0);
                list = mapped.Ptr();
            }
            deps.SetCount(0);
            MapPathWrite(list, &deps);
            const uint32_t   depId = MapChunkId(entry.baseId, MAP_CHUNK_DEPENDENCIES, target);
            TArray<uint8_t>* d     = RiffChunkLockWrite(dst, depId);
            d->Add(deps.Ptr(), deps.Count());
            RiffChunkUnlockWrite(dst, depId);
        }
        progress->Pop();
    }
    // Reached after a failure too, when the state may hold only part of the elements.
    if (state.terrain)
        TerrainFree(state.terrain);
    MapCollisionDestroy(state.collision);
    PropsDestroy(state.props);
    if (state.zones)
        ZonesDestroy(state.zones);
    // After a failure out keeps the contents it came with. Saving has to come before dst is
    // closed.
    if (handled)
        RiffSave(dst, out);
    RiffClose(src);
    RiffClose(dst);
    return handled;
}

bool MapDataBloat(const char16_t file[], uint32_t size, const uint8_t* data, uint32_t mapType, MapStage target,
                  MsProgress* progress, TArray<uint8_t>* out, MapNameMapper mapper, void* mapperValue) {
    return MapDataBloatWith(MapGetTables(), file, size, data, mapType, target, progress, out, mapper, mapperValue);
}

// Makes each element that has a create function at the given size, in table order. The others are
// passed over without an error and stay as a new CMap has them.
CMap* MapDataCreateDefault(uint32_t mapType, const Vec2& dims, MsProgress* progress) {
    ASSERTMSG(mapType < MAP_TYPES, "mapType < MAP_TYPES");
    const MapTables&   tables = MapGetTables();
    const MapTypeInfo& type   = tables.types[mapType];
    CMap*              map    = new CMap;
    map->type                 = mapType;
    map->tables               = &tables;
    const float share         = 1.0f / float(type.count);
    for (uint32_t i = 0; i < type.count; ++i) {
        progress->Push(share);
        const MapChunkInfo& info = tables.chunkInfo[type.elements[i].baseId];
        if (info.create)
            info.create(dims, mapType, type.loadStage, progress, map);
        progress->Pop();
    }
    return map;
}

// Null is accepted, which lets MapTestSetMap hand over an empty slot's value.
void MapDataDestroy(CMap* map) {
    if (!map)
        return;
    // A map that was given no tables is taken apart with the standard ones.
    const MapTables& tables = map->tables ? *map->tables : MapGetTables();
    const MapTypeInfo& type = tables.types[map->type];
    DestroyElements(tables, type, type.count, map);
    MapOverlayListDestroy(&map->overlays);
    ModelSetAltMaterials(0);
    delete map;
}

// ---- Files -------------------------------------------------------------------

namespace {

// Not while a recording plays back; the download's expansion runs on the
// archive layer's threads, outside any event context.
bool LogAllowed() {
    return !EvtFindCurrentContext() || !EvtIsPlayback();
}

// Takes over the handle and closes it whether or not the read works. The bytes are copied, so they
// outlive the lock; on failure out is left as it was. An empty file may still count as read, so
// callers check the count.
bool ReadWhole(HFile file, TArray<uint8_t>* out) {
    if (!file)
        return false;
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    if (data) {
        out->SetCount(0);
        out->Add(static_cast<const uint8_t*>(data), bytes);
        FileUnlock(file, data);
    }
    HandleClose(HandleRecOf(file));
    return data != nullptr;
}

// Empty input gives null before any container is opened, and so without a log line from OpenMap.
CMap* LoadBytes(uint32_t mapType, const char16_t file[], const TArray<uint8_t>& bytes, MsProgress* progress) {
    return bytes.Count() ? MapDataLoad(mapType, file, bytes.Count(), bytes.Ptr(), progress) : nullptr;
}

// Two attempts: the bloated stream as stored, then one rebuilt from the stripped stream. A bloated
// stream that is missing, empty or damaged leads to the second attempt alike.
CMap* LoadArchiveMap(FileId fileId, const char16_t file[], uint32_t mapType, MsProgress* progress) {
    TArray<uint8_t> bytes(REBLOAT_GROWTH);
    if (ReadWhole(FileOpenIdInArchive(nullptr, fileId, MAP_STREAM_BLOATED, FILE_OPEN_READ, nullptr), &bytes))
        if (CMap* map = LoadBytes(mapType, file, bytes, progress))
            return map;
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(file, display);
    LogMsgW(LOG_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.", display);
    if (!ReadWhole(FileOpenIdInArchive(nullptr, fileId, MAP_STREAM_STRIPPED, FILE_OPEN_READ, nullptr), &bytes) ||
        !bytes.Count())
        return nullptr;
    // The expansion reports to its own progress; the caller's is used by the two loads only.
    MsProgress      own;
    TArray<uint8_t> bloated(REBLOAT_GROWTH);
    // MapRebloat also stores the result in the archive and fails if it cannot open the stream for
    // writing, in which case nothing is loaded from the rebuilt bytes either.
    if (!MapRebloat(fileId, mapType, bytes.Count(), bytes.Ptr(), &bloated, &own))
        return nullptr;
    return LoadBytes(mapType, file, bloated, progress);
}

}  // namespace

// Returns a map the caller owns, or null when the file cannot be used; the default map for a
// failed file is up to the caller, as in MapCreate.
CMap* MapLoad(const char16_t file[], uint32_t mapType, MsProgress* progress) {
    ASSERTMSG(file, "filename");
    // This name asks for the default map outright, and no file is opened.
    if (!StrCmp(file, u"(null)")) {
        CMap* map = MapDataCreateDefault(mapType, {MAP_DEFAULT_SIDE, MAP_DEFAULT_SIDE}, progress);
        ASSERTMSG(map, "map");
        return map;
    }
    CMap*        map    = nullptr;
    // Zero means the name stands for no archive id, and it is opened as a plain file. That gets a
    // single attempt, since only an archive entry has a stripped stream to rebuild from.
    const FileId fileId = FileNameToId(file);
    if (!fileId) {
        TArray<uint8_t> bytes(REBLOAT_GROWTH);
        if (ReadWhole(FileOpen(file, FILE_OPEN_READ, nullptr), &bytes))
            map = LoadBytes(mapType, file, bytes, progress);
    } else {
        map = LoadArchiveMap(fileId, file, mapType, progress);
    }
    // Comes on top of the more exact line a damaged chunk has already logged, and also covers
    // files that could not be read at all.
    if (!map && LogAllowed()) {
        char16_t display[FILE_DISPLAY_CHARS];
        FileNameForDisplay(file, display);
        LogMsgW(LOG_ERROR, u"Map '%s' failed to load", display);
    }
    return map;
}

// Expands stripped bytes into out and writes them to the file's bloated stream. True needs both
// the expansion and an opened stream; when only the opening fails, out still holds the expanded
// map.
bool MapRebloat(uint32_t fileId, uint32_t mapType, uint32_t size, const uint8_t* data, TArray<uint8_t>* out,
                MsProgress* progress) {
    // The name is rebuilt from the id because the expansion and the log lines take a name.
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    out->SetCount(0);
    if (!MapDataBloat(name, size, data, mapType, MAP_STAGE_BLOAT, progress, out, nullptr, nullptr))
        return false;
    // Without a default archive no open is tried, and the null handle takes the same error path as
    // a refused one.
    HFile file = FileArchiveHasDefault()
                     ? FileOpenIdInArchive(nullptr, fileId, MAP_STREAM_BLOATED, FILE_OPEN_WRITE, nullptr)
                     : nullptr;
    if (!file) {
        if (LogAllowed()) {
            char16_t display[FILE_DISPLAY_CHARS];
            FileNameForDisplay(name, display);
            LogMsgW(LOG_ERROR, u"Map '%s' could not be opened for writing", display);
        }
        return false;
    }
    FileWrite(file, out->Ptr(), out->Count());
    HandleClose(HandleRecOf(file));
    return true;
}

// For callers that only want the archive brought up to date: the expanded bytes are dropped once
// they are written.
bool MapRebloatFile(uint32_t fileId, uint32_t size, const uint8_t* data) {
    MsProgress      progress;
    TArray<uint8_t> out(REBLOAT_GROWTH);
    return MapRebloat(fileId, MAP_TYPE_CLIENT, size, data, &out, &progress);
}
