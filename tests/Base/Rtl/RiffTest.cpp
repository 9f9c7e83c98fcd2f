/*
 * Tests a container made of a five-byte header, four of signature and one of type, followed by
 * chunks of id, size and data. Header, PutU32 and PutChunk build such bytes by hand, while
 * ReadChunk, Write and Save go through the library, so what it reads and writes is compared with
 * data made independently of it. A chunk is reached through a lock, and a lock that was granted
 * has to be released with the same id. The later tests cover refused input, writing, appending,
 * terminated string lists and fatal misuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Riff.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes* out, uint32_t v) {
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// The type is not checked, which lets tests build headers the library has to refuse.
Bytes Header(uint8_t type) { return {'f', 'f', 'x', 'v', type}; }

// A declared size of zero or more replaces the true one, to make a chunk that lies about its
// length. The parameter is 64 bits wide so that 0xFFFFFFFF can be declared and still differ from
// the -1 that means none.
void PutChunk(Bytes* out, uint32_t id, const std::string& data, int64_t declared = -1) {
    PutU32(out, id);
    PutU32(out, declared < 0 ? uint32_t(data.size()) : uint32_t(declared));
    out->insert(out->end(), data.begin(), data.end());
}

std::string ReadChunk(HRiff riff, uint32_t id) {
    // The odd starting value shows that a failed lock sets the count to 0 and does not merely
    // leave it alone.
    uint32_t       bytes = 99;
    const uint8_t* data  = RiffChunkLockRead(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<absent>";
    }
    // The text is copied out before the unlock, after which the pointer should not be used.
    std::string text(reinterpret_cast<const char*>(data), bytes);
    RiffChunkUnlockRead(riff, id);
    return text;
}

Bytes Save(HRiff riff) {
    TArray<uint8_t> buffer;
    RiffSave(riff, &buffer);
    return Bytes(buffer.begin(), buffer.end());
}

void Write(HRiff riff, uint32_t id, const std::string& data) {
    // The lock hands out an emptied buffer, so a write replaces the chunk's data and does not
    // extend it.
    TArray<uint8_t>* buffer = RiffChunkLockWrite(riff, id);
    buffer->Add(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    RiffChunkUnlockWrite(riff, id);
}

}  // namespace

TEST(RiffTest, ReadingChunks) {
    // "short" has 5 bytes but declares 6, one past the end, so reading stops there. With a
    // declared size of 0xFFFFFFFF, adding the 8 bytes of id and size in 32 bits would give 7 and
    // seem to fit. A repeated id takes the later data but keeps the earlier place, so chunk 2 is
    // saved ahead of chunk 1.
    const struct {
        const char*              name;
        Bytes                    bytes;
        std::vector<std::string> expected;  // chunks 1, 2, 3
        Bytes                    saved;     // empty: the input itself
    } cases[] = {
        {"empty container", Header(3), {"<absent>", "<absent>", "<absent>"}, {}},
        {"two chunks",
         [] { Bytes b = Header(1); PutChunk(&b, 1, "one"); PutChunk(&b, 2, "two!"); return b; }(),
         {"one", "two!", "<absent>"}, {}},
        {"zero-byte chunk dropped",
         [] { Bytes b = Header(1); PutChunk(&b, 3, ""); PutChunk(&b, 1, "x"); return b; }(),
         {"x", "<absent>", "<absent>"},
         [] { Bytes b = Header(1); PutChunk(&b, 1, "x"); return b; }()},
        {"overlong chunk ends the reading",
         [] { Bytes b = Header(2); PutChunk(&b, 1, "ok"); PutChunk(&b, 2, "short", 6); return b; }(),
         {"ok", "<absent>", "<absent>"},
         [] { Bytes b = Header(2); PutChunk(&b, 1, "ok"); return b; }()},
        {"size that wraps 32 bits",
         [] { Bytes b = Header(2); PutChunk(&b, 1, "ok"); PutChunk(&b, 2, "xx", 0xFFFFFFFF); return b; }(),
         {"ok", "<absent>", "<absent>"},
         [] { Bytes b = Header(2); PutChunk(&b, 1, "ok"); return b; }()},
        {"partial chunk header ignored",
         [] { Bytes b = Header(2); PutChunk(&b, 1, "ok"); b.push_back(7); return b; }(),
         {"ok", "<absent>", "<absent>"},
         [] { Bytes b = Header(2); PutChunk(&b, 1, "ok"); return b; }()},
        {"repeated id replaces the earlier",
         [] { Bytes b = Header(4); PutChunk(&b, 2, "old"); PutChunk(&b, 1, "a"); PutChunk(&b, 2, "newer"); return b; }(),
         {"a", "newer", "<absent>"},
         [] { Bytes b = Header(4); PutChunk(&b, 2, "newer"); PutChunk(&b, 1, "a"); return b; }()},
    };
    for (const auto& c : cases) {
        // Both ways of opening must behave alike. The input bytes outlive the handle, as they must
        // when they are not copied.
        for (uint32_t flags : {0u, RIFF_CREATE_NO_COPY}) {
            HRiff riff = RiffOpen(flags, uint32_t(c.bytes.size()), c.bytes.data());
            EXPECT_EQ(RiffGetType(riff), c.bytes[4]) << c.name;
            for (uint32_t id = 1; id <= 3; ++id)
                EXPECT_EQ(ReadChunk(riff, id), c.expected[id - 1]) << c.name;
            EXPECT_EQ(Save(riff), c.saved.empty() ? c.bytes : c.saved) << c.name;
            RiffClose(riff);
        }
    }
}

TEST(RiffTest, GetTypeAndTheCheckedOpenOfOutsideData) {
    // Type 0 is the answer for anything that is not a valid header: a type of 9, one above the
    // highest accepted here, four bytes with no type, or a signature in the wrong case.
    const struct {
        Bytes   bytes;
        uint8_t type;
    } cases[] = {
        {Header(3), 3},
        {Header(8), 8},
        {Header(9), 0},
        {Bytes{'f', 'f', 'x', 'v'}, 0},
        {Bytes{'F', 'f', 'x', 'v', 1}, 0},
        {Bytes{'R', 'I', 'F', 'F', 1, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RiffGetType(uint32_t(c.bytes.size()), c.bytes.data()), c.type);
        HRiff riff = RiffTryOpen(0, uint32_t(c.bytes.size()), c.bytes.data());
        EXPECT_EQ(riff != nullptr, c.type != 0);
        if (riff)
            RiffClose(riff);
    }
    EXPECT_EQ(RiffTryOpen(0, 0, nullptr), nullptr);
}

// The content writer's malformed containers: a bad header is refused with one
// line; a chunk that does not fit whole, and every chunk after it, is left
// out; an empty chunk is passed over.
TEST(RiffTest, TheContentWritersMalformedContainers) {
    const struct {
        ContentRiffFault fault;
        bool             opens;
        // Whether chunks 1, 2 and 3 can be read, in that order.
        bool             present[3];
    } cases[] = {
        {CONTENT_RIFF_SHORT_HEADER, false, {}},
        {CONTENT_RIFF_BAD_SIGNATURE, false, {}},
        {CONTENT_RIFF_BAD_TYPE, false, {}},
        {CONTENT_RIFF_CUT_CHUNK, true, {true, true, false}},
        {CONTENT_RIFF_SIZE_PAST_END, true, {true, false, false}},
        {CONTENT_RIFF_EMPTY_CHUNK, true, {true, false, true}},
    };
    // A fault added to the content writer without a row here stops the build.
    static_assert(sizeof(cases) / sizeof(cases[0]) == CONTENT_RIFF_FAULTS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The capture has to exist before the open, which is what logs the refusal.
        LogCapture   log;
        ContentBytes bytes;
        ContentWriteRiffMalformed(2, c.fault, &bytes);
        HRiff riff = RiffTryOpen(0, uint32_t(bytes.size()), bytes.data());
        ASSERT_EQ(riff != nullptr, c.opens);
        EXPECT_EQ(log.Has(u"Riff: Invalid header"), !c.opens);
        if (!riff)
            continue;
        for (uint32_t id = 1; id <= 3; ++id) {
            uint32_t       size = 0;
            const uint8_t* data = RiffChunkLockRead(riff, id, &size);
            EXPECT_EQ(data != nullptr, c.present[id - 1]) << id;
            if (data) {
                // The writer fills each chunk with 16 copies of its id, so data taken from the
                // wrong chunk would show.
                EXPECT_EQ(Bytes(data, data + size), Bytes(16, uint8_t(id)));
                RiffChunkUnlockRead(riff, id);
            }
        }
        RiffClose(riff);
    }
}

TEST(RiffTest, WritingKeepsFirstAddedOrderAndDropsEmptyChunks) {
    HRiff riff = RiffCreate(5);
    EXPECT_EQ(Save(riff), Header(5));
    Write(riff, 7, "first");
    Write(riff, 3, "three");
    // Chunk 7 is rewritten after 3 was added, yet it keeps its first place in the saved bytes.
    Write(riff, 7, "second");
    Write(riff, 9, "");
    Bytes expected = Header(5);
    PutChunk(&expected, 7, "second");
    PutChunk(&expected, 3, "three");
    EXPECT_EQ(Save(riff), expected);
    EXPECT_EQ(ReadChunk(riff, 9), "<absent>");
    // An empty chunk was never counted: rewriting it must not take from the total.
    Write(riff, 9, "");
    Write(riff, 9, "nine");
    PutChunk(&expected, 9, "nine");
    EXPECT_EQ(Save(riff), expected);

    // What was saved opens again, appends and saves with the new chunk last.
    HRiff again = RiffOpen(RIFF_CREATE_APPEND, uint32_t(expected.size()), expected.data());
    Write(again, 11, "eleven");
    PutChunk(&expected, 11, "eleven");
    EXPECT_EQ(Save(again), expected);
    RiffClose(again);
    RiffClose(riff);
}

TEST(RiffTest, StringListReaders) {
    // Reads as "ab", then an empty string, then nothing, as the final c has no terminator before
    // the end. The failed read leaves the cursor on that c, at index 4.
    const char   narrow[] = {'a', 'b', 0, 0, 'c'};
    const char*  cursor   = narrow;
    const char*  end      = narrow + sizeof(narrow);
    EXPECT_STREQ(StrReadCursorA(&cursor, end), "ab");
    EXPECT_STREQ(StrReadCursorA(&cursor, end), "");
    EXPECT_EQ(StrReadCursorA(&cursor, end), nullptr);
    EXPECT_EQ(cursor, narrow + 4);

    const char16_t  wide[] = {u'x', 0, u'y', u'z', 0};
    const char16_t* wc     = wide;
    EXPECT_EQ(std::u16string(StrReadCursor(&wc, wide + 5)), u"x");
    EXPECT_EQ(std::u16string(StrReadCursor(&wc, wide + 5)), u"yz");
    EXPECT_EQ(StrReadCursor(&wc, wide + 5), nullptr);
    // A terminator cut in half by the end does not count.
    const char16_t* cut = wide + 2;
    // The end lies one byte into the two-byte terminator at index 4, so "yz" is not complete.
    EXPECT_EQ(StrReadCursor(&cut, reinterpret_cast<const uint8_t*>(wide + 4) + 1), nullptr);
}

TEST(RiffDeathTest, Misuse) {
    Bytes bad = Header(9);
    // RiffTryOpen answers null for such headers, whereas RiffOpen treats them as a programming
    // error and stops.
    EXPECT_DEATH(RiffOpen(0, uint32_t(bad.size()), bad.data()), "hdr->type < RIFF_TYPES");
    Bytes sig{'f', 'f', 'x', 'w', 1};
    EXPECT_DEATH(RiffOpen(0, 5, sig.data()), "hdr->signature == RIFF_SIGNATURE");
    EXPECT_DEATH(RiffOpen(0, 4, sig.data()), "hdr");
    EXPECT_DEATH(RiffCreate(0), "type != RIFF_TYPE_INVALID");

    Bytes one = Header(1);
    PutChunk(&one, 1, "a");
    // Append mode accepts new ids, as the previous use with chunk 11 shows, but not a second write
    // to a chunk that was there already.
    HRiff appendOnly = RiffOpen(RIFF_CREATE_APPEND, uint32_t(one.size()), one.data());
    EXPECT_DEATH(RiffChunkLockWrite(appendOnly, 1), "RIFF_CREATE_APPEND");
    RiffClose(appendOnly);
    HRiff readOnly = RiffOpen(0, uint32_t(one.size()), one.data());
    // With no flags even a new id, here 2, cannot be written.
    EXPECT_DEATH(RiffChunkLockWrite(readOnly, 2), "RIFF_CREATE_WRITE");
    EXPECT_DEATH(RiffChunkUnlockRead(readOnly, 1), "chunk->readLock");
    RiffClose(readOnly);
    HRiff writable = RiffOpen(RIFF_CREATE_WRITE, uint32_t(one.size()), one.data());
    uint32_t bytes;
    // Read and write locks on one chunk exclude each other, so each is held in turn while the
    // other is tried. The fatal attempts run in child processes and leave the locks of this one as
    // they were.
    RiffChunkLockRead(writable, 1, &bytes);
    EXPECT_DEATH(RiffChunkLockWrite(writable, 1), "!chunk->readLock");
    RiffChunkUnlockRead(writable, 1);
    RiffChunkLockWrite(writable, 1)->Add('z');
    EXPECT_DEATH(RiffChunkLockRead(writable, 1, &bytes), "CHUNK_FLAG_WRITE_LOCK");
    RiffChunkUnlockWrite(writable, 1);
    EXPECT_EQ(ReadChunk(writable, 1), "z");
    RiffClose(writable);
}
