// The bloat of the Path chunk: from the Stripped form a download brings (the
// start points and the server's checksum) to the Bloated form the client
// loads, with the path maps and obstacles built here.
#include <cstring>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuild.h"

namespace {

constexpr MapStage STRIP = MAP_STAGE_STRIP;
constexpr MapStage BLOAT = MAP_STAGE_BLOAT;

// Returns false so that callers can log and leave in one statement. Records appended before the
// failure stay in the buffer.
bool Fail(const char what[]) {
    LogMsg(LOG_ERROR, "Path: corrupt stripped chunk (%s)", what);
    return false;
}

// sizePos is where the record's four-byte size word starts. The sum runs from behind that word to
// the buffer's end, so it must be taken before the next record is appended.
uint32_t PayloadCrc(const TArray<uint8_t>& buffer, uint32_t sizePos) {
    return CrcCompute(0, buffer.Ptr() + sizePos + 4, buffer.Count() - sizePos - 4);
}

}  // namespace

bool PathBloat(const PathBloatInput& input, MsProgress* progress, TArray<uint8_t>* buffer) {
    ASSERTMSG(input.stripData || !input.stripBytes, "stripData || !stripDataLength");
    ASSERTMSG(buffer, "buffer");
    MsChunkCursor r{input.stripData, input.stripData + input.stripBytes};
    uint32_t    checksum = 0;

    // 1. Header: the version grows from a byte to a word.
    if (r.Left() < PATH_STRIP_HEADER_BYTES)
        return Fail("short header");
    uint32_t magic = r.U32(), version = r.U8(), sequence = r.U32();
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return Fail("header");
    MsChunkWriteU32(buffer, PATH_MAGIC);
    MsChunkWriteU32(buffer, PATH_VERSION);
    MsChunkWriteU32(buffer, sequence);

    // 2. Start points.
    if (!MsChunkReadTag(STRIP, &r.p, r.end, PATH_REC_START_POINTS, nullptr) || r.Left() < 2)
        return Fail("start points");
    uint32_t count = r.U16();
    // Checked before the array is sized, as a point takes two floats of 4 bytes: three points need
    // 24 bytes left.
    if (r.Left() < uint64_t(count) * 8)
        return Fail("start points");
    TArray<Vec2> startPoints;
    startPoints.SetCount(count);
    // Braces evaluate left to right, which makes x the first float read and y the second.
    for (Vec2& point : startPoints)
        point = {r.F32(), r.F32()};
    MsChunkWriteTag(BLOAT, PATH_REC_START_POINTS, 2 + 8 * count, nullptr, buffer);
    MsChunkWriteU16(buffer, count);
    for (const Vec2& point : startPoints) {
        MsChunkWriteF32(buffer, point.x);
        MsChunkWriteF32(buffer, point.y);
    }

    // 3. Path maps.
    uint32_t         mapsSizePos = buffer->Count() + 1;
    TArray<uint16_t> propList;
    if (!PathBuildMaps(input, startPoints, progress, buffer, &propList))
        return false;
    // The record's tag byte comes before its size word, hence the position of Count() + 1 taken
    // before the build appended anything.
    checksum ^= PayloadCrc(*buffer, mapsSizePos);

    // 4. Props.
    MsChunkWriteTag(BLOAT, PATH_REC_PROPS, 2 + 2 * propList.Count(), nullptr, buffer);
    // The props are written but take no part in the checksum, which joins the path maps and the
    // obstacles by XOR.
    MsChunkWriteU16(buffer, propList.Count());
    for (uint16_t prop : propList)
        MsChunkWriteU16(buffer, prop);

    // 5. Obstacles.
    PathObstacleGrid grid;
    PathObstacleBuild(input.rect, input.placements, input.placementCount, &grid);
    uint32_t obstaclesSizePos;
    MsChunkWriteTag(BLOAT, PATH_REC_OBSTACLES, 0, &obstaclesSizePos, buffer);
    PathObstacleWrite(grid, buffer);
    // The length is known only now. The sum below starts past the size word, so the patch does not
    // change it.
    MsChunkPatchSize(BLOAT, obstaclesSizePos, buffer);
    checksum ^= PayloadCrc(*buffer, obstaclesSizePos);

    // 6. Checksum: the stripped chunk holds the value the server computed.
    if (!MsChunkReadTag(STRIP, &r.p, r.end, PATH_REC_CHECKSUM, nullptr) || r.Left() < 5)
        return Fail("checksum");
    uint32_t expected = r.U32();
    // Skips the byte after the checksum, the fifth of the 5 bytes required above; its place in the
    // output is taken by the flag computed here.
    r.p += 1;
    MsChunkWriteTag(BLOAT, PATH_REC_CHECKSUM, 5, nullptr, buffer);
    MsChunkWriteU32(buffer, expected);
    // A mismatch does not fail the bloat. It is recorded as 1 next to the server's value, and the
    // chunk is completed as usual.
    buffer->Add(checksum != expected ? 1 : 0);

    // 7. End.
    if (!MsChunkReadTag(STRIP, &r.p, r.end, PATH_REC_END, nullptr))
        return Fail("end");
    MsChunkWriteTag(BLOAT, PATH_REC_END, 0, nullptr, buffer);
    return true;
}
