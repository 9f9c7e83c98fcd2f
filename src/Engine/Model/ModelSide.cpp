/*
 * Reads the side data kept beside a model: collision records, cylinders, class flags and planes.
 * ModelOpenCollisionFile brings the raw container into a byte vector, and ModelReadFileInfo and
 * ModelReadPlanes parse that vector, each opening and closing the container within the call. The
 * container reads the vector in place, so the vector must not change during a read, but the
 * results are copies that do not depend on it. Chunks that are missing or of another version add
 * nothing to the output arrays, which are appended to and not cleared.
 */
#include "Engine/Model/ModelSide.h"

#include <cstring>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"

namespace {

constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;

// Reads the side-data container; null for anything but a container of type 2.
HRiff OpenSide(const std::vector<uint8_t>& file) {
    if (file.empty() || RiffGetType(uint32_t(file.size()), file.data()) != MODEL_RIFF_TYPE)
        return nullptr;
    return RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(file.size()), file.data());
}

// The pointer stays usable after the unlock for as long as the caller's bytes do. A missing chunk
// gives null.
const uint8_t* Chunk(HRiff riff, uint32_t id, uint32_t* bytes) {
    *bytes              = 0;
    const uint8_t* data = RiffChunkLockRead(riff, id, bytes);
    if (data)
        RiffChunkUnlockRead(riff, id);  // the container reads the caller's bytes
    return data;
}

// The records of a chunk {u32 version, u32 count, count x 16 bytes}, when all are there.
template <class Record>
void AppendRecords(HRiff riff, uint32_t id, uint32_t version, TArray<Record>* out) {
    // All or nothing: a chunk of 40 bytes that claims 3 records has room for only 2 in its 32
    // bytes after the head, so it is logged and none are added.
    uint32_t       bytes;
    const uint8_t* data = Chunk(riff, id, &bytes);
    if (!out || !data || bytes < 8 || LoadLe32(data) != version)
        return;
    uint32_t n = LoadLe32(data + 4);
    if (!n)
        return;
    // The product is taken in 64 bits, because a count of 0x10000001 times 16 would wrap to 16 in
    // 32 bits and pass. The subtraction relies on the check for 8 bytes above.
    if (uint64_t(n) * sizeof(Record) > bytes - 8) {
        LogMsg(LOG_ERROR, "Model: side data chunk %u holds %u of its %u records", id,
               (bytes - 8) / uint32_t(sizeof(Record)), n);
        return;
    }
    Record* r = out->New(n);
    std::memcpy(r, data + 8, size_t(n) * sizeof(Record));
}

}  // namespace

// A name that yields a file id is read from the archive streams, any other as a path. On failure
// the vector is left empty and error, if given, is set to 2.
bool ModelOpenCollisionFile(const char16_t name[], std::vector<uint8_t>* file, uint32_t* error) {
    const ModelFileIo& io = ModelFileGetIo();
    file->clear();
    uint32_t id = ExtractArchiveFileId(name, nullptr);
    bool     ok;
    if (id) {
        ok = io.streamExists(id, MODEL_STREAM_COLLISION) && io.readStream(id, MODEL_STREAM_COLLISION, file);
        std::vector<uint8_t> stripped;
        // Reached only when the collision stream is absent or unreadable; the stream is then read
        // again after the expansion.
        if (!ok && io.readStream(id, MODEL_STREAM_STRIPPED, &stripped)) {
            // Side data lost from the archive: expand the download once more.
            ModelFileExpand(id, stripped.data(), uint32_t(stripped.size()), nullptr);
            ok = io.readStream(id, MODEL_STREAM_COLLISION, file);
        }
    } else {
        ok = io.readPath(name, file);
    }
    if (error)
        *error = ok ? 0 : ERROR_FILE_NOT_FOUND;
    if (!ok) {
        // Drops whatever a failed read may have left behind.
        file->clear();
        LogMsgW(LOG_ERROR, u"Model: collision data for model file '%s' could not be opened (%u)",
                ModelDisplayName(name).c_str(), ERROR_FILE_NOT_FOUND);
    }
    return ok;
}

// Every output is optional. A null file leaves them all untouched, while a container that cannot
// be opened still sets value and classFlags to zero.
void ModelReadFileInfo(const std::vector<uint8_t>* file, uint32_t* value, uint32_t* classFlags,
                       TArray<ModelPathRecord>* records, TArray<ModelCylinderRecord>* cylinders) {
    if (!file)
        return;
    uint32_t unwanted;
    if (value || classFlags) {
        // If just one of the two is wanted, the other is pointed at a local, so from here on both
        // are set or both are null. That is why testing value alone is enough below.
        value       = value ? value : &unwanted;
        classFlags  = classFlags ? classFlags : &unwanted;
        *value      = 0;
        *classFlags = 0;
    }
    HRiff riff = OpenSide(*file);
    if (!riff)
        return;
    uint32_t       bytes;
    const uint8_t* data = Chunk(riff, MDL_CHUNK_CLASS_FLAGS, &bytes);
    if (data && bytes >= 12 && LoadLe32(data) == 1) {
        if (value) {
            *classFlags = LoadLe32(data + 4);
            *value      = LoadLe32(data + 8);
        }
    }
    AppendRecords(riff, MDL_CHUNK_COLLISION, 2, records);
    AppendRecords(riff, MDL_CHUNK_CYLINDERS, 1, cylinders);
    RiffClose(riff);
}

// Adds one entry to flags and planeCounts for each group kept, and the planes of all groups to one
// flat array. A reader finds a group's planes by summing the counts before it.
void ModelReadPlanes(const std::vector<uint8_t>& file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                     TArray<ModelPlane>* planes) {
    ASSERTMSG(flags, "flags");
    ASSERTMSG(planeCounts, "planeCounts");
    ASSERTMSG(planes, "planes");
    HRiff riff = OpenSide(file);
    if (!riff)
        return;
    uint32_t       bytes;
    const uint8_t* data = Chunk(riff, MDL_CHUNK_COLL_GROUPS, &bytes);
    if (data && bytes >= 8 && LoadLe32(data) == 1) {
        uint32_t groups = LoadLe32(data + 4);
        uint32_t at     = 8;
        // The offset never passes the chunk's end, since it moves over planes only when all of
        // them fit, so the unsigned subtraction cannot wrap.
        for (uint32_t g = 0; g < groups && bytes - at >= 8; ++g) {
            uint32_t type = LoadLe32(data + at), n = LoadLe32(data + at + 4);
            at += 8;
            uint32_t whole = (bytes - at) / uint32_t(sizeof(ModelPlane));
            if (type >= std::size(MODEL_PLANE_FLAGS)) {
                // The group gets no entry in any array, but its planes are still stepped over so
                // that the next group is read from the right place.
                LogMsg(LOG_ERROR, "Model: collision group %u has type %u: left out", g, type);
            } else {
                // A cut-off group keeps what is there: with 5 planes named and room for 3, it is
                // stored with a count of 3.
                uint32_t taken = n < whole ? n : whole;
                if (taken < n)
                    LogMsg(LOG_ERROR, "Model: collision group %u holds %u of its %u planes", g, taken, n);
                flags->Add(MODEL_PLANE_FLAGS[type]);
                planeCounts->Add(taken);
                if (taken)
                    std::memcpy(planes->New(taken), data + at, size_t(taken) * sizeof(ModelPlane));
            }
            // Nothing can follow a group that runs past the end. Stopping here also keeps the
            // multiplication below within the chunk size.
            if (n > whole)
                break;
            at += n * uint32_t(sizeof(ModelPlane));
        }
    }
    RiffClose(riff);
}
