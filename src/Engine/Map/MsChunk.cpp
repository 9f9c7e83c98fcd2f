/*
 * Encodes and decodes tagged map records: a one-byte tag followed by a 32-bit payload size, low
 * byte first, except at the strip stage, where the tag stands alone. Readers advance a caller's
 * cursor and return false when the bytes run out. Writers append to a byte array, and a size
 * unknown at first is filled in by MsChunkPatchSize through the offset that MsChunkWriteTag hands
 * out. The progress meter below keeps a stack of nested ranges.
 */
#include "Engine/Map/MsChunk.h"

#include <cstring>

#include "Base/Rtl/Assert.h"

// Element 2 as dependencies (1) at the bloat stage (2) gives 0x21000002.
uint32_t MapChunkId(uint32_t baseId, MapChunkType type, MapStage stage) {
    ASSERT(baseId < (1u << TYPE_SHIFT));
    ASSERT(stage < 16);
    return baseId | uint32_t(type) << TYPE_SHIFT | uint32_t(stage) << STAGE_SHIFT;
}

namespace {

// Tag and size word of a record at the stages that have a size word.
bool ReadSized(const uint8_t** cursor, const uint8_t* end, uint32_t* tag, uint32_t* size) {
    if (end - *cursor < 5)
        return false;
    *tag = (*cursor)[0];
    // The size may sit at an odd address, hence the copy instead of a cast.
    std::memcpy(size, *cursor + 1, 4);
    *cursor += 5;
    return true;
}

}  // namespace

// A mismatched tag is consumed too, so a caller that wants to try another tag must pass a copy of
// its cursor.
bool MsChunkReadTag(MapStage stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                    uint32_t* size) {
    ASSERT(tag < 256);
    if (stage == MAP_STAGE_STRIP) {
        ASSERTMSG(size == nullptr, "bytes == NULL");
        if (end - *cursor < 1)
            return false;
        return *(*cursor)++ == tag;
    }
    uint32_t readTag, readSize;
    if (!ReadSized(cursor, end, &readTag, &readSize))
        return false;
    if (readTag != tag)
        return false;
    if (size)
        *size = readSize;
    // The size is stored before this check, so after a false return it may exceed the bytes left.
    return uint64_t(readSize) <= uint64_t(end - *cursor);
}

bool MsChunkReadHeader(MapStage stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                       uint32_t* size) {
    if (stage == MAP_STAGE_STRIP) {
        if (end - *cursor < 1)
            return false;
        *tag = *(*cursor)++;
        return true;
    }
    uint32_t readSize;
    if (!ReadSized(cursor, end, tag, &readSize))
        return false;
    if (size)
        *size = readSize;
    return uint64_t(readSize) <= uint64_t(end - *cursor);
}

// Strip records carry no size, so they can't be stepped over blindly.
bool MsChunkSkip(MapStage stage, const uint8_t** cursor, const uint8_t* end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    uint32_t tag, size;
    if (!ReadSized(cursor, end, &tag, &size))
        return false;
    if (uint64_t(size) > uint64_t(end - *cursor)) {
        *cursor = end;  // past its own payload: nothing after it can be read
        return false;
    }
    *cursor += size;
    return true;
}

void MsChunkWriteTag(MapStage stage, uint32_t tag, uint32_t size, uint32_t* sizePos,
                     TArray<uint8_t>* buffer) {
    ASSERT(tag < 256);
    if (stage == MAP_STAGE_STRIP) {
        buffer->Add(uint8_t(tag));
        return;
    }
    if (sizePos)
        *sizePos = buffer->Count() + 1;
    buffer->Add(uint8_t(tag));
    MsChunkWriteU32(buffer, size);
}

void MsChunkPatchSize(MapStage stage, uint32_t sizePos, TArray<uint8_t>* buffer) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT(uint64_t(sizePos) + 4 <= buffer->Count());
    // Everything after the size word counts as payload, so patch before appending the next record:
    // with sizePos 11 and 35 bytes in the buffer, the size is 20.
    uint32_t size = buffer->Count() - sizePos - 4;
    for (uint32_t i = 0; i < 4; ++i)
        (*buffer)[sizePos + i] = uint8_t(size >> (8 * i));
}

void MsChunkWriteU16(TArray<uint8_t>* buffer, uint32_t value) {
    buffer->Add(uint8_t(value));
    buffer->Add(uint8_t(value >> 8));
}

void MsChunkWriteU32(TArray<uint8_t>* buffer, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        buffer->Add(uint8_t(value >> (8 * i)));
}

void MsChunkWriteF32(TArray<uint8_t>* buffer, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    MsChunkWriteU32(buffer, bits);
}

MsProgress::MsProgress(MsProgressCallback callback, uint32_t user)
    : m_callback(callback), m_user(user) {
    m_tasks.Add({0.0f, 1.0f});
}

// The new range starts at m_base, where the last popped one ended, so siblings lie end to end: two
// pushes of 0.5, a pop and another push of 0.5 give 0.25 to 0.5.
void MsProgress::Push(float cost) {
    ASSERTMSG(cost <= 1.0f, "cost <= 1.0f");
    ASSERT(m_tasks.Count());
    const Task& top = m_tasks.Top();
    m_tasks.Add({m_base, m_base + (top.end - top.begin) * cost});
}

// Jumps to the range's end even if Set never got there; the constructor's 0 to 1 range must stay.
void MsProgress::Pop() {
    ASSERTMSG(m_tasks.Count() > 1, "m_tasks.Count() > 1");
    m_value = m_base = m_tasks.Top().end;
    m_tasks.Pop();
    Report();
}

// Leaves m_base alone, so a later Push ignores this fraction.
void MsProgress::Set(float fraction) {
    const Task& top = m_tasks.Top();
    m_value = top.begin + (top.end - top.begin) * fraction;
    Report();
}

void MsProgress::Report() {
    if (!m_callback)
        return;
    m_reported = m_value;
    m_callback(0, m_user, m_value);
}
