/*
 * Turns message records into wire bytes and back, driven both ways by the field codes of a format.
 * Encoding runs EncodeFields over one of two sources, a packed record or an array of slots, and
 * passes the bytes to a writer callback. Decoding accepts input cut at any point: MsgDecode
 * resumes the field it stopped in, fills the record and calls the row's handler once the message
 * is complete. That progress lives in MsgDecoder, so MsgDecoderInit comes first and each stream
 * needs its own decoder. Variable data and text travel at their actual length, though the packed
 * record reserves the maximum.
 */
#include "Net/Msg/MsgCodec.h"

#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Raised when a record or slot array does not fit its format. The printed id leaves out bit 15,
// the one PutId uses for the marker.
[[noreturn]] void DefErr(uint32_t id, const char file[], int line) {
    char text[64];
    StrPrintfA(text, sizeof(text), "MsgDefErr: %u", id & 0x7FFF);
    ErrAssert(text, file, line);
}
#define MSG_DEF_CHECK(cond, id) ((cond) ? (void)0 : DefErr((id), __FILE__, __LINE__))

uint32_t Load32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Put(const MsgWriter& writer, const void* bytes, uint32_t count) {
    if (count)
        writer.write(writer.param, bytes, count);
}

// Sends the low bytes of value, lowest first, and drops the rest: 0x12345 in 2 bytes goes out as
// 45 23. At most 4 bytes can be asked for.
void PutLe(const MsgWriter& writer, uint32_t value, uint32_t bytes) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Put(writer, b, bytes);
}

// The id takes 2 bytes on the wire and the marker is its bit 15, so an id of 0x8000 or above looks
// the same with or without it.
void PutId(const MsgWriter& writer, uint32_t id, bool marker) {
    PutLe(writer, (id & 0xFFFF) | (marker ? 0x8000 : 0), 2);
}

uint32_t FixedWords(uint32_t type) {
    switch (type) {
    case MSG_FIELD_DWORD:
    case MSG_FIELD_FLOAT:  return 1;
    case MSG_FIELD_POINT2: return 2;
    case MSG_FIELD_POINT3: return 3;
    default:               return 0;
    }
}

// Packed form: walks the record in place, with bounds on every read.
struct PackedSource {
    static constexpr const char* kCountText = "varBytes <= maxVarBytes";
    const uint8_t* at;
    const uint8_t* end;
    uint32_t       id;

    // Every read of the record passes through here, so a record shorter than its format ends in
    // DefErr and not in a read past the end.
    const uint8_t* Take(uint32_t bytes) {
        MSG_DEF_CHECK(uint32_t(end - at) >= bytes, id);
        const uint8_t* p = at;
        at += bytes;
        return p;
    }
    uint32_t       Number() { return Load32(Take(4)); }
    void           PutWords(const MsgWriter& writer, uint32_t words) { Put(writer, Take(4 * words), 4 * words); }
    const uint8_t* Bytes(uint32_t bytes) { return Take(bytes); }
    // Consumes the whole reserved area, however little of it is in use, so that the next field is
    // found at its fixed place.
    const uint8_t* Data(uint32_t areaBytes) { return Take(areaBytes); }
    // Looks at both bytes of each character, so the text needs no alignment. Without a terminator
    // the length comes out as maxChars, which EncodeFields then rejects.
    const uint8_t* Text(uint32_t maxChars, uint32_t* chars) {
        const uint8_t* text = Take(2 * maxChars);
        uint32_t n = 0;
        while (n < maxChars && (text[2 * n] | text[2 * n + 1]))
            ++n;
        *chars = n;
        return text;
    }
};

// Slot form: one pointer-sized slot per number, a pointer for bytes, data and text.
struct SlotSource {
    static constexpr const char* kCountText = "*msg <= MSG_FIELD_COUNT_GET(*cmd)";
    const MsgSlot* at;
    const MsgSlot* end;
    uint32_t       id;

    // Only the number of slots is checked. Where a slot holds a pointer, the memory behind it must
    // be as large as the format says.
    MsgSlot Next() {
        MSG_DEF_CHECK(at < end, id);
        return *at++;
    }
    uint32_t Number() { return uint32_t(Next()); }
    // Each word has its own slot, so a POINT3 uses up three.
    void     PutWords(const MsgWriter& writer, uint32_t words) {
        for (; words; --words)
            PutLe(writer, Number(), 4);
    }
    const uint8_t* Bytes(uint32_t) { return reinterpret_cast<const uint8_t*>(Next()); }
    const uint8_t* Data(uint32_t) { return reinterpret_cast<const uint8_t*>(Next()); }
    const uint8_t* Text(uint32_t maxChars, uint32_t* chars) {
        const char16_t* text = reinterpret_cast<const char16_t*>(Next());
        uint32_t n = 0;
        while (n < maxChars && text[n])
            ++n;
        *chars = n;
        return reinterpret_cast<const uint8_t*>(text);
    }
};

// PackedSource::PutWords also sends numbers straight from memory, and ReadRaw copies text back the
// same way, so neither side swaps bytes.
static_assert(std::endian::native == std::endian::little, "text goes out as it lies in memory");

// Writes the fields from `cmd` to the format's end once; stops after a group
// code, whose count it stores.
template <class Source>
const uint32_t* EncodeFields(const uint32_t* cmd, const uint32_t* cmdEnd, Source* src,
                             const MsgWriter& writer, uint32_t* structCount) {
    // Carries the byte size from a count field to the data field right after it.
    uint32_t varBytes = 0;
    for (; cmd < cmdEnd; ++cmd) {
        uint32_t type = MSG_FIELD_TYPE_GET(*cmd);
        uint32_t max  = MSG_FIELD_COUNT_GET(*cmd);
        switch (type) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_FLOAT:
        case MSG_FIELD_POINT2:
        case MSG_FIELD_POINT3:
            src->PutWords(writer, FixedWords(type));
            break;
        case MSG_FIELD_UINT:
        case MSG_FIELD_UINT_ALT:
            PutLe(writer, src->Number(), max);
            break;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT:
            Put(writer, src->Bytes(max), max);
            break;
        case MSG_FIELD_DATA_COUNT: {
            uint32_t count = src->Number();
            ASSERTMSG(count <= max, Source::kCountText);
            PutLe(writer, count, 2);
            // With a maximum of 100 and index 1, a count of 30 makes 60 bytes follow, out of a
            // 200-byte area in the record.
            varBytes = count << MSG_FIELD_INDEX_GET(*cmd);
            break;
        }
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_ALT: {
            // The code before a data field is its count, as MsgFormatMaxBytes asserts, so the
            // reserved size is worked out from there.
            uint32_t areaBytes = MSG_FIELD_COUNT_GET(cmd[-1]) << MSG_FIELD_INDEX_GET(cmd[-1]);
            Put(writer, src->Data(areaBytes), varBytes);
            break;
        }
        case MSG_FIELD_STRING: {
            uint32_t strLen;
            const uint8_t* text = src->Text(max, &strLen);
            // The length must stay below the maximum, because the receiver needs room for a
            // terminator. The terminator itself is not sent.
            ASSERTMSG(strLen < MSG_FIELD_COUNT_GET(*cmd), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
            PutLe(writer, strLen, 2);
            Put(writer, text, 2 * strLen);
            break;
        }
        case MSG_FIELD_STRUCT:
            *structCount = src->Number();
            ASSERTMSG(*structCount <= MSG_FIELD_COUNT_GET(*cmd), "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
            PutLe(writer, *structCount, 1);
            // Returns the group code itself, so the caller starts the body at the next code; a
            // return of cmdEnd means the format has no group.
            return cmd;
        default:
            NO_VALID_CASE(*cmd);
        }
    }
    return cmd;
}

} // namespace

// Expects a packed record of exactly the size its format reserves, with the id in the first word.
// The id sent comes from the row, not from the record.
void MsgEncode(const MsgSendRow& row, const void* msg, uint32_t bytes, bool marker,
               const MsgWriter& writer) {
    const uint8_t* base = static_cast<const uint8_t*>(msg);
    PackedSource src{base, base + bytes, row.format[0]};
    src.Take(4);
    PutId(writer, row.format[0], marker);

    const uint32_t* cmdEnd = row.format + row.count;
    uint32_t structCount   = 0;
    const uint32_t* group  = EncodeFields(row.format + 1, cmdEnd, &src, writer, &structCount);
    if (group == cmdEnd) {
        MSG_DEF_CHECK(src.at == src.end, src.id);
        return;
    }
    if (!structCount)
        return;  // an empty group: the rest of the record is the unused group area
    const uint8_t* first = src.at;
    for (uint32_t rep = 0; rep < structCount; ++rep) {
        uint32_t nested = 0;
        EncodeFields(group + 1, cmdEnd, &src, writer, &nested);
    }
    // The group area is reserved for the maximum number of repetitions.
    uint64_t itemBytes = uint64_t(src.at - first) / structCount;
    // For example, with a maximum of 10 and 3 items of 12 bytes, 36 bytes were read, one item is
    // 12, and 120 bytes must remain from the start of the group. The return on a zero count above
    // also keeps the division valid.
    uint64_t areaBytes = itemBytes * MSG_FIELD_COUNT_GET(*group);
    MSG_DEF_CHECK(uint64_t(src.end - first) == areaBytes, src.id);
}

// Slot 0 stands for the id and is skipped. Unlike the packed form, a group here has slots only for
// the repetitions in use, so the slots must run out exactly at the end.
void MsgEncodeSlots(const MsgSendRow& row, const MsgSlot slots[], uint32_t count, bool marker,
                    const MsgWriter& writer) {
    ASSERTMSG(count, "count");
    SlotSource src{slots, slots + count, row.format[0]};
    src.Next();
    PutId(writer, row.format[0], marker);

    const uint32_t* cmdEnd = row.format + row.count;
    uint32_t structCount   = 0;
    const uint32_t* group  = EncodeFields(row.format + 1, cmdEnd, &src, writer, &structCount);
    for (uint32_t rep = 0; group != cmdEnd && rep < structCount; ++rep) {
        uint32_t nested = 0;
        EncodeFields(group + 1, cmdEnd, &src, writer, &nested);
    }
    MSG_DEF_CHECK(src.at == src.end, src.id);
}

// --- Decoding ---------------------------------------------------------------

namespace {

// Reads `bytes` little-endian bytes through the accumulator; false when the
// input ran out (the partial value stays for the next piece).
bool ReadLe(MsgDecoder* d, uint32_t bytes, uint32_t* value) {
    // Takes one byte at a time and so never reads into the next field. If 05 arrives now and 01 in
    // the next piece, readAccum keeps 05 with readBits at 8, and the second call yields 0x0105. A
    // resumed call must ask for the same number of bytes.
    while (d->readBits < 8 * bytes) {
        if (d->readCur == d->readEnd)
            return false;
        d->readAccum |= uint32_t(*d->readCur++) << d->readBits;
        d->readBits += 8;
    }
    *value       = d->readAccum;
    d->readAccum = 0;
    d->readBits  = 0;
    return true;
}

void Store32(MsgDecoder* d, uint32_t value) {
    std::memcpy(d->recordCur, &value, 4);
    d->recordCur += 4;
}

// Copies raw bytes of the current field until it has `total`; false when the input ran out.
bool ReadRaw(MsgDecoder* d, uint32_t total) {
    // recordCur stays at the field's start while recvFieldOffset counts the bytes already copied,
    // so a resumed call goes on where the last one stopped. A total of 0 succeeds at once.
    uint32_t avail = uint32_t(d->readEnd - d->readCur);
    uint32_t want  = total - d->recvFieldOffset;
    uint32_t n     = want < avail ? want : avail;
    std::memcpy(d->recordCur + d->recvFieldOffset, d->readCur, n);
    d->readCur += n;
    d->recvFieldOffset += n;
    return d->recvFieldOffset == total;
}

// Moves past the field's reserved size, not the received size, and clears the per-field state that
// the next field and BeginMessage expect to be zero.
void FieldDone(MsgDecoder* d, uint32_t advance) {
    d->recordCur += advance;
    d->recvFieldOffset   = 0;
    d->recvFieldBytes    = 0;
    d->recvFieldMaxBytes = 0;
}

enum class Step { Done, NeedInput, Fail };

// Decodes the current field; Done moves the cursor on.
Step DecodeField(MsgDecoder* d) {
    uint32_t code = *d->cmd;
    uint32_t max  = MSG_FIELD_COUNT_GET(code);
    uint32_t value;
    switch (MSG_FIELD_TYPE_GET(code)) {
    case MSG_FIELD_DWORD:
    case MSG_FIELD_FLOAT:
    case MSG_FIELD_POINT2:
    case MSG_FIELD_POINT3: {
        uint32_t words = FixedWords(MSG_FIELD_TYPE_GET(code));
        // Here recvFieldOffset counts whole words, not bytes, since Store32 already moves
        // recordCur. After a break in the input only the missing words are read.
        while (d->recvFieldOffset < words) {
            if (!ReadLe(d, 4, &value))
                return Step::NeedInput;
            Store32(d, value);
            ++d->recvFieldOffset;
        }
        d->recvFieldOffset = 0;
        return Step::Done;
    }
    case MSG_FIELD_UINT:
    case MSG_FIELD_UINT_ALT:
        // The wire holds max bytes, but the record gets a full word with the upper bytes zero.
        if (!ReadLe(d, max, &value))
            return Step::NeedInput;
        Store32(d, value);
        return Step::Done;
    case MSG_FIELD_BYTES:
    case MSG_FIELD_BYTES_ALT:
        if (!ReadRaw(d, max))
            return Step::NeedInput;
        FieldDone(d, max);
        return Step::Done;
    case MSG_FIELD_DATA_COUNT:
        if (!ReadLe(d, 2, &value))
            return Step::NeedInput;
        if (value > max) {
            d->lastError = MSG_ERROR_COUNT;
            return Step::Fail;
        }
        Store32(d, value);
        // Both sizes stay set for the data field that follows: the first says how much to read,
        // the second how far to move on in the record.
        d->recvFieldBytes    = value << MSG_FIELD_INDEX_GET(code);
        d->recvFieldMaxBytes = max << MSG_FIELD_INDEX_GET(code);
        return Step::Done;
    case MSG_FIELD_DATA:
    case MSG_FIELD_DATA_ALT:
        if (!ReadRaw(d, d->recvFieldBytes))
            return Step::NeedInput;
        FieldDone(d, d->recvFieldMaxBytes);
        return Step::Done;
    case MSG_FIELD_STRING:
        // A zero recvFieldMaxBytes means the length has not been read yet. It is set to a non-zero
        // value below, so a resumed call goes straight to the characters.
        if (!d->recvFieldMaxBytes) {
            if (!ReadLe(d, 2, &value))
                return Step::NeedInput;
            // Equality is refused too, to leave room for the terminator. With a maximum of 20, a
            // length of 19 fills bytes 0 to 37 and the terminator takes 38 and 39.
            if (value >= max) {
                d->lastError = MSG_ERROR_COUNT;
                return Step::Fail;
            }
            d->recvFieldBytes    = 2 * value;
            d->recvFieldMaxBytes = 2 * max;
        }
        if (!ReadRaw(d, d->recvFieldBytes))
            return Step::NeedInput;
        ASSERTMSG(d->recvFieldOffset + sizeof(char16_t) <= d->recvFieldMaxBytes,
                  "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
        d->recordCur[d->recvFieldOffset]     = 0;
        d->recordCur[d->recvFieldOffset + 1] = 0;
        FieldDone(d, d->recvFieldMaxBytes);
        return Step::Done;
    case MSG_FIELD_STRUCT:
        if (!ReadLe(d, 1, &value))
            return Step::NeedInput;
        if (value > max) {
            d->lastError = MSG_ERROR_COUNT;
            return Step::Fail;
        }
        Store32(d, value);
        d->recvStructCount = value;
        // Marks where each repetition starts again; AtMessageEnd does the jump.
        d->structCmd       = d->cmd + 1;
        return Step::Done;
    default:
        NO_VALID_CASE(MsgField);
    }
}

// Starts the next message once its id is in; false on an undeclared id.
Step BeginMessage(MsgDecoder* d) {
    uint32_t id;
    if (!ReadLe(d, 2, &id))
        return Step::NeedInput;
    id &= d->idMask;
    // Set before the lookup, so that msgId names the refused id when the lookup fails.
    d->msgId = id;
    const MsgRecvRow* row = MsgChannelGetRecvFormat(d->channel, id);
    if (!row) {
        d->lastError = MSG_ERROR_UNDECLARED_ID;
        return Step::Fail;
    }
    // The fields of the previous message must have cleared their state, or the first field here
    // would start part-way through.
    ASSERTMSG(!d->recvFieldOffset, "!mc->recvFieldOffset");
    ASSERTMSG(!d->recvFieldBytes, "!mc->recvFieldBytes");
    ASSERTMSG(!d->recvFieldMaxBytes, "!mc->recvFieldMaxBytes");
    ASSERTMSG(!d->recvStructCount, "!mc->recvStructCount");
    d->recvRow   = row;
    d->recordCur = d->record;
    d->structCmd = nullptr;
    Store32(d, id);
    d->cmd = row->format + 1;
    return Step::Done;
}

// True when the message is complete; after a group count or at the end of
// the codes, a remaining repetition restarts the group body.
bool AtMessageEnd(MsgDecoder* d, bool afterGroupCount) {
    const uint32_t* cmdEnd = d->recvRow->format + d->recvRow->count;
    if (!afterGroupCount && d->cmd != cmdEnd)
        return false;
    // A count of 3 drops to 2 as the first item starts, then to 1 and 0 at the ends of the first
    // and second, and the end of the third completes the message. A count of 0 completes it at
    // once, with the group body skipped.
    if (d->recvStructCount) {
        --d->recvStructCount;
        d->cmd = d->structCmd;
        return false;
    }
    return true;
}

} // namespace

// Takes no reference on the channel and does not own the record, so the caller must keep both
// alive while the decoder is in use. The default mask keeps bit 15 as part of the id.
void MsgDecoderInit(MsgDecoder* decoder, const MsgChannel* channel, uint8_t* record) {
    *decoder         = MsgDecoder{};
    decoder->channel = channel;
    decoder->record  = record;
    decoder->idMask  = 0xFFFF;
}

// Returns true once the input is used up, even in the middle of a field; the next call continues
// from there, and the old input is no longer needed. On false, lastError holds the reason. After a
// count error the decoder is still inside the message, and only MsgDecoderInit resets it.
bool MsgDecode(MsgDecoder* d, const uint8_t bytes[], uint32_t count, void* param) {
    d->readCur = bytes;
    d->readEnd = bytes + count;
    for (;;) {
        if (!d->recvRow) {
            if (d->readCur == d->readEnd)
                return true;
            Step step = BeginMessage(d);
            if (step == Step::NeedInput)
                return true;
            if (step == Step::Fail)
                return false;
            // A format with nothing but an id is complete already, and the field loop would read a
            // code past its end.
            if (AtMessageEnd(d, false))
                goto dispatch;
        }
        for (;;) {
            // Read before cmd moves on, because AtMessageEnd has to know whether the field just
            // finished was a group count.
            bool isGroup = MSG_FIELD_TYPE_GET(*d->cmd) == MSG_FIELD_STRUCT;
            Step step    = DecodeField(d);
            if (step == Step::NeedInput)
                return true;
            if (step == Step::Fail)
                return false;
            ++d->cmd;
            if (AtMessageEnd(d, isGroup))
                break;
        }
    dispatch:
        const MsgRecvRow* row = d->recvRow;
        // Cleared before the handler runs, so the decoder already stands between messages whatever
        // the handler returns. The record is reused for the next message, so its contents last
        // only for the call.
        d->recvRow = nullptr;
        if (!row->dispatch(d->record, param)) {
            LogMsg(LOG_ERROR, "%S - msgId = {%u}", u"DispatchStream", d->msgId);
            d->lastError = MSG_ERROR_DISPATCH;
            return false;
        }
    }
}
