// The driver of the model loader: finds or makes the records of a file, opens
// its expanded form (expanding the download first when needed), reads the
// chunks, and loads the skeleton's animation sets.
#include "Engine/Model/ModelLoad.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelLoadInternal.h"

namespace {

// The skeletons being loaded, outermost first: an animation set naming one of
// them (or the model itself) would hold it in a cycle never freed.
std::vector<std::u16string> s_loading;

// Only names on the current chain of nested loads are listed; a skeleton leaves the list once its
// sets are done.
bool IsLoading(const char16_t name[]) {
    return std::any_of(s_loading.begin(), s_loading.end(),
                       [&](const std::u16string& n) { return !StrCmpI(n.c_str(), name); });
}

void LogFailure(const char16_t name[], uint32_t error) {
    LogMsgW(LOG_ERROR, u"Model: load failed on '%s' (%u)", ModelDisplayName(name).c_str(), error);
}

// The bytes of a chunk, or null.
const uint8_t* Chunk(HRiff riff, uint32_t id, uint32_t* bytes) {
    *bytes = 0;
    const uint8_t* data = RiffChunkLockRead(riff, id, bytes);
    if (data)
        RiffChunkUnlockRead(riff, id);  // the container reads the caller's bytes
    return data;
}

// A missing or malformed list leaves *out empty and does not stop the load. Material records that
// then name a path fail the index checks of the geometry reader.
template <class Array>
void ReadNameList(HRiff riff, uint32_t id, Array* out) {
    uint32_t                    bytes;
    const uint8_t*              data = Chunk(riff, id, &bytes);
    std::vector<std::u16string> names;
    ModelReadNames(data, bytes, &names);
    if constexpr (std::is_same_v<Array, std::vector<std::u16string>>)
        *out = std::move(names);
    else
        out->Adopt(std::move(names));
}

// True means only that the download was read and the expansion was run. Callers learn whether it
// worked by reading the expanded stream.
bool ExpandFile(uint32_t id) {
    const ModelFileIo&   io = ModelFileGetIo();
    std::vector<uint8_t> stripped;
    if (!io.readStream(id, MODEL_STREAM_STRIPPED, &stripped))
        return false;
    ModelFileExpand(id, stripped.data(), uint32_t(stripped.size()), nullptr);
    return true;
}

// Called after Discard on both failure paths of LoadSkeletonFrom, so a refused skeleton still ends
// up with three cylinders.
void DefaultCylinders(ModelSkelRecord* s) {
    for (uint32_t j = 0; j < 3; ++j)
        s->m_cylinders[j] = {j, 36, 72, 0};
}

// The animation set of slot i: loaded (or found), checked against the model.
uint32_t LoadSet(ModelSkelRecord* s, uint32_t i) {
    // A listed name that carries an archive id is used as it stands. Any other must be relative,
    // and is resolved against the model's folder when the model itself is on disk; for an archive
    // model the relative name is kept.
    const std::u16string& listed = s->m_animFiles[i];
    std::u16string        name   = listed;
    if (!ExtractArchiveFileId(listed.c_str(), nullptr)) {
        if (!PathIsRelative(listed.c_str())) {
            LogMsgW(LOG_ERROR, u"Model: animation set %s of '%s' is not a relative path", listed.c_str(),
                    ModelDisplayName(s->m_name.c_str()).c_str());
            return MODEL_LOAD_LENGTH;
        }
        char16_t folder[MAX_PATH], full[MAX_PATH];
        bool onDisk = !ExtractArchiveFileId(s->m_name.c_str(), nullptr);
        if (onDisk && PathGetDirectory(folder, s->m_name.c_str(), MAX_PATH)) {
            if (!PathNormalize(full, listed.c_str(), folder, MAX_PATH))
                return MODEL_LOAD_LENGTH;
            name = full;
        }
    }
    // Must come before the load: ModelFileLoad puts a record into the table before reading it, so
    // a nested lookup would be handed the unfinished record.
    if (IsLoading(name.c_str())) {
        LogMsgW(LOG_ERROR, u"Model: animation set %s of '%s' names a model being loaded", listed.c_str(),
                ModelDisplayName(s->m_name.c_str()).c_str());
        return MODEL_LOAD_LENGTH;
    }
    // Recurses for the skeleton only; the set's own sets are loaded by the same path.
    ModelSkelRecord* set = nullptr;
    ModelFileLoad(name.c_str(), nullptr, &set, nullptr);
    if (!set)
        return MODEL_LOAD_LENGTH;
    uint32_t error = MODEL_LOAD_OK;
    // The log says the set is empty, while the caller gets the general number for a refused set.
    if (!set->IsValid()) {
        LogFailure(s->m_name.c_str(), MODEL_LOAD_ANIM_SET_EMPTY);
        error = MODEL_LOAD_LENGTH;
    } else if (set->m_bones.Count() != s->m_bones.Count()) {
        LogFailure(s->m_name.c_str(), MODEL_LOAD_BONES);
        error = MODEL_LOAD_BONES;
    }
    // Taken either way: a refused set is released, not destroyed, since other
    // models may hold the same record.
    ModelRecordTake(set);
    if (error) {
        ModelRecordRelease(set, false);
        return error;
    }
    // The reference taken above now belongs to this slot.
    s->m_lineage[i] = set;
    return MODEL_LOAD_OK;
}

// The name lists come first because ModelLoadSkeleton expects them in the record, and the number
// of animation files sizes m_lineage, one null slot per file. A file with no skeleton chunk is not
// an error; its sets are still loaded.
uint32_t LoadSkeletonFrom(HRiff riff, ModelSkelRecord* s) {
    ReadNameList(riff, MDL_CHUNK_SOUNDS, &s->m_soundPaths);
    ReadNameList(riff, MDL_CHUNK_SPAWNS, &s->m_spawnModels);
    ReadNameList(riff, MDL_CHUNK_MERGED_ANIMS, &s->m_animFiles);
    s->m_lineage.assign(s->m_animFiles.Count(), nullptr);
    uint32_t       bytes;
    const uint8_t* data  = Chunk(riff, MDL_CHUNK_SKEL, &bytes);
    uint32_t       error = MODEL_LOAD_OK;
    // The length test comes first so that the version word is read only when four bytes are there.
    if (data && (bytes < 4 || LoadLe32(data) != MDL_VERSION))
        error = MODEL_LOAD_VERSION;
    else if (data)
        error = ModelLoadSkeleton(s, data, bytes);
    if (error) {
        LogFailure(s->m_name.c_str(), error);
        s->Discard();
        DefaultCylinders(s);
        return error;
    }
    // Pushed after the early return above, so each push meets its pop. The name covers just the
    // nested loads.
    s_loading.push_back(s->m_name);
    for (uint32_t i = 0; i < s->m_animFiles.Count() && !error; ++i)
        error = LoadSet(s, i);
    s_loading.pop_back();
    // LoadSet or the nested load has already logged the reason, so nothing is logged here.
    if (error) {
        s->Discard();
        DefaultCylinders(s);
    }
    return error;
}

uint32_t LoadGeometryFrom(HRiff riff, ModelGeomRecord* g) {
    ReadNameList(riff, MDL_CHUNK_TEXTURES, &g->m_texPaths);
    ReadNameList(riff, MDL_CHUNK_MATERIALS, &g->m_mtlPaths);
    uint32_t       bytes;
    const uint8_t* data = Chunk(riff, MDL_CHUNK_GEOM, &bytes);
    if (!data)
        return MODEL_LOAD_OK;
    // Starts as the version error, which then covers both a chunk too short for its version word
    // and a wrong version.
    uint32_t error = MODEL_LOAD_VERSION;
    if (bytes >= 4 && LoadLe32(data) == MDL_VERSION)
        error = ModelLoadGeometry(g, data, bytes);
    if (error) {
        LogFailure(g->m_name.c_str(), error);
        g->Discard();
    }
    return error;
}

// Skeletons that cannot be worth an impostor lose the flag.
void CheckImpostor(ModelSkelRecord* s, const ModelGeomRecord* g) {
    // The flag survives with at least two parts or 300 indices at level 2, and a first cylinder at
    // least 2 high. One geoset of 299 indices and nothing else loses it; two small geosets keep it
    // if the height is enough.
    if (!(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR))
        return;
    size_t parts = g->m_streakGroups.size() + g->m_lightnings.size() + g->m_cloths.size() + g->m_sClouds.size() +
                   g->m_geosets.size();
    uint64_t indices = 0;
    for (const ModelGeoset& geoset : g->m_geosets)
        indices += geoset.indexCount[2];
    const ModelCylinder& c = s->m_cylinders[0];
    if ((parts < 2 && indices < 300) || std::fabs(c.top - c.bottom) < 2.0f)
        s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
}

bool ReadExpanded(const char16_t name[], uint32_t flags, std::vector<uint8_t>* out) {
    const ModelFileIo& io = ModelFileGetIo();
    uint32_t           id = ExtractArchiveFileId(name, nullptr);
    if (!id)
        return io.readPath(name, out);
    if (io.readStream(id, MODEL_STREAM_EXPANDED, out))
        return true;
    // Reached when the expanded stream cannot be read. The flag is tested first so that a caller
    // who forbids expansion never starts one.
    if ((flags & MODEL_OPEN_NO_EXPAND) || !ExpandFile(id))
        return false;
    return io.readStream(id, MODEL_STREAM_EXPANDED, out);
}

}  // namespace

// An absent chunk, or one under four bytes, is an empty list and counts as success. The stored
// count is not used to reserve memory, so a huge one just stops at the first string that cannot be
// read. Bytes after the last string are ignored.
bool ModelReadNames(const uint8_t* data, uint32_t bytes, std::vector<std::u16string>* names) {
    names->clear();
    if (!data || bytes < 4)
        return true;
    ByteReader r{data + 4, data + bytes};
    uint32_t   n = LoadLe32(data);
    for (uint32_t i = 0; i < n; ++i) {
        std::u16string s;
        if (!ReadWideString(&r, &s)) {
            names->clear();
            return false;
        }
        names->push_back(std::move(s));
    }
    return true;
}

bool ModelFileOpenExpanded(const char16_t name[], uint32_t flags, std::vector<uint8_t>* out) {
    out->clear();
    return ReadExpanded(name, flags, out);
}

bool ModelFileIsLoaded(const char16_t name[]) {
    // Looks at geometry records alone: a model loaded just for its skeleton gives false, and a
    // record left empty by a failed load gives true.
    return ModelRecordFind(MODEL_RECORD_GEOMETRY, name) != nullptr;
}

uint32_t ModelLoadTransformTracks(ModelSkelRecord* skel, HRiff container) {
    uint32_t       bytes;
    const uint8_t* data  = Chunk(container, MDL_CHUNK_CAMERAS, &bytes);
    uint32_t       error = data ? ModelLoadCameras(skel, data, bytes) : MODEL_LOAD_OK;
    if (error)
        skel->m_cameras.Clear();
    // Set on failure as well, so the flag means the cameras were tried, not that there are any.
    skel->m_camerasLoaded = true;
    return error;
}

void ModelFileLoad(const char16_t name[], ModelGeomRecord** geomOut, ModelSkelRecord** skelOut,
                   std::vector<uint8_t>* fileOut) {
    // These two stay null unless a record is created in this call, so everything below touches new
    // records only.
    ModelGeomRecord* geom = nullptr;
    ModelSkelRecord* skel = nullptr;
    if (geomOut) {
        *geomOut = static_cast<ModelGeomRecord*>(ModelRecordFind(MODEL_RECORD_GEOMETRY, name));
        if (!*geomOut) {
            geom = *geomOut = ModelGeomRecordCreate(name);
            ModelRecordInsert(geom);
        }
    }
    if (skelOut) {
        *skelOut = static_cast<ModelSkelRecord*>(ModelRecordFind(MODEL_RECORD_SKELETON, name));
        if (!*skelOut) {
            skel = *skelOut = ModelSkelRecordCreate(name);
            ModelRecordInsert(skel);
        }
    }
    // With nothing new to fill, the file is not read and fileOut is left as it was.
    if (!geom && !skel)
        return;
    uint32_t             id = ExtractArchiveFileId(name, nullptr);
    std::vector<uint8_t> bytes;
    if (!ReadExpanded(name, 0, &bytes))
        return;
    uint8_t type = bytes.empty() ? RIFF_TYPE_INVALID : RiffGetType(uint32_t(bytes.size()), bytes.data());
    HRiff   riff = type == MODEL_RIFF_TYPE || type == MODEL_RIFF_TYPE_IMAGE
                       ? RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(bytes.size()), bytes.data())
                       : nullptr;
    if (!riff) {
        LogMsgW(LOG_ERROR, u"Model: invalid model file '%s'", ModelDisplayName(name).c_str());
    } else {
        // A model on disk has id 0 and no download to expand again, so its first result stands.
        if (skel && LoadSkeletonFrom(riff, skel) && id) {
            // The expanded stream may be stale or damaged: expand the download
            // once more and read the skeleton again.
            LogMsgW(LOG_PERF, u"Model: rebloating '%s'", ModelDisplayName(name).c_str());
            // The container reads bytes in place, so it must be closed before the buffer is
            // swapped.
            RiffClose(riff);
            riff = nullptr;
            std::vector<uint8_t> again;
            if (ExpandFile(id) && ModelFileGetIo().readStream(id, MODEL_STREAM_EXPANDED, &again) && !again.empty())
                bytes.swap(again);
            // If the new expansion gave nothing, the old bytes are opened again, which still lets
            // the geometry be read from them.
            riff = RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(bytes.size()), bytes.data());
            if (riff)
                LoadSkeletonFrom(riff, skel);
        }
        // Comes after the retry, so the geometry is taken from the same bytes as the final
        // skeleton.
        if (geom && riff) {
            LoadGeometryFrom(riff, geom);
            if (!id)
                geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_FROM_DISK;
            // Needs both records new in this call, since the check compares freshly read geometry
            // with the skeleton's cylinder.
            if (skel && !geom->m_geosets.empty())
                CheckImpostor(skel, geom);
        }
        if (riff)
            RiffClose(riff);
    }
    if (fileOut)
        fileOut->swap(bytes);
}
