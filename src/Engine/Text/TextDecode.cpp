// Decoding: a small job per TextDecode that asks the string cache for the
// strings its coded string names, innermost first, substitutes each text as
// it arrives, and once nothing is missing runs the fix-ups and hands the
// plain text to the caller.
#include <new>

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"

namespace {

// TakeText reads two fields from the header, a little-endian 16-bit character base at offset 2 and
// the code width in bits at offset 4. The body starts right after it.
constexpr uint32_t STRING_HEADER_BYTES = 6;
constexpr uint32_t KEY_BYTES           = 8;
constexpr uint32_t PACKED_TABLE_CODES  = 32;

// Codes 1..31 of packed bodies.
constexpr char16_t s_packedTable[PACKED_TABLE_CODES] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',  u'n', u'u', u'm', u'(', u')',
    u'[', u']', u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

// Passes when CParser::Validate stops exactly at the buffer's end; any other result trips the
// assert with the given rule text.
void CheckStrict(const TArray<char16_t>& buffer, const char rule[]) {
    ASSERTMSG(CParser::Validate(buffer.Ptr(), buffer.Term(), true) == buffer.Term(), rule);
}

// Raises the count once per string asked for, so that each answer can take one off. Answers must
// not come from inside TextCacheRequest: TextDecodeStringArrived asserts that the shared
// decodeIdArray is empty, and it is emptied after the loop.
void RequestCollected(TextContext* context, TextDecodeRequest* request) {
    for (uint32_t i = 0; i < context->decodeIdArray.Count(); ++i) {
        ++request->m_pendingCount;
        TextCacheRequest(context, request->language, context->decodeIdArray[i], request);
    }
    context->decodeIdArray.SetCount(0);
}

// Base 0, 16 bits and an even size mean plain little-endian units. Otherwise the body is a bit
// stream of codes, lowest bits first, ended by code 0: at 5 bits, bytes 0x41 0x00 hold codes 1, 2
// and 0, which give "01".
void Unpack(const uint8_t* body, uint32_t bytes, uint32_t charBase, uint32_t bits, TArray<char16_t>* text) {
    text->SetCount(0);
    if (charBase == 0 && bits == 16 && bytes % 2 == 0) {
        for (uint32_t i = 0; i < bytes; i += 2)
            text->Add(char16_t(LoadLe16(body + i)));
        text->Add(u'\0');
        return;
    }
    // One more than the whole codes that fit, so leftover bits are read too, padded with zeros: 2
    // bytes at 5 bits allow 4 codes, the last from the 1 remaining bit.
    uint32_t codes = bytes * 8 / bits + 1;
    uint32_t mask  = (1u << bits) - 1;
    uint64_t window = 0;  // bits not yet taken, least significant first
    uint32_t have = 0, next = 0;
    for (uint32_t n = 0; n < codes; ++n) {
        for (; have < bits; have += 8, ++next)
            window |= uint64_t(next < bytes ? body[next] : 0) << have;
        uint32_t code = uint32_t(window) & mask;
        window >>= bits;
        have -= bits;
        if (!code)
            break;
        // Codes below 32 come from the table and the rest count up from charBase: base 0x61 and
        // code 33 give 0x62.
        text->Add(code < PACKED_TABLE_CODES ? s_packedTable[code] : char16_t(charBase + code - PACKED_TABLE_CODES));
    }
    text->Add(u'\0');
}

// The string's text into the context's unpack buffer.
void TakeText(TextContext* context, uint32_t stringId, uint64_t key, const uint8_t* data, uint32_t bytes) {
    ASSERTMSG(bytes >= STRING_HEADER_BYTES, "data->bytes >= sizeof(StringHeader)");
    const uint8_t* body      = data + STRING_HEADER_BYTES;
    uint32_t       bodyBytes = bytes - STRING_HEADER_BYTES;
    if (key) {
        uint8_t keyBytes[KEY_BYTES];
        // A fixed byte order gives the same derived key on every host.
        StoreLe64(keyBytes, key);
        TArray<uint8_t> derived;
        CptKeyDerive(CPT_ALGORITHM_RC4, KEY_BYTES, keyBytes, &derived);
        // The RC4 key stream advances with the bytes it processes, so a string must start with a
        // fresh cipher.
        HCryptKey cipher = CptKeyCreate(CPT_ALGORITHM_RC4, CPT_DERIVED_KEY_BYTES, derived.Ptr());
        CptCrypt(cipher, &context->byteBuffer, bodyBytes, body);
        HandleClose(HandleRecOf(cipher));
        body = context->byteBuffer.Ptr();
    }
    // The header is read from data, not body, because the encryption covers the body alone.
    Unpack(body, bodyBytes, LoadLe16(data + 2), data[4], &context->unpackBuffer);
    // Units 1..9 would become the coded string's own words.
    for (const char16_t* c = context->unpackBuffer.Ptr(); *c; ++c) {
        if (*c < STRING_CHAR_FIRST) {
            LogMsg(LOG_ERROR, "Invalid text string %u: character %u", stringId, uint32_t(*c));
            // The whole text is dropped, not just the bad unit. The request goes on with an empty
            // text and still completes.
            context->unpackBuffer.SetCount(0);
            context->unpackBuffer.Add(u'\0');
            return;
        }
    }
}

void RemoveRunning(TextContext* context, TextDecodeRequest* request) {
    for (uint32_t i = 0; i < context->running.Count(); ++i) {
        if (context->running[i] == request) {
            context->running.DeleteUnordered(i);
            break;
        }
    }
    request->inTable = false;
}

// Takes one off the count and finishes the request at zero. The fix-ups need a source and a
// separate destination, so the result goes into the other of the two buffers.
void PendingDone(TextContext* context, TextDecodeRequest* request) {
    ASSERTMSG(request->m_pendingCount, "m_pendingCount");
    if (--request->m_pendingCount)
        return;
    TArray<char16_t>& source = request->m_buffer[request->current];
    request->current ^= 1;
    TArray<char16_t>* dest = &request->m_buffer[request->current];
    dest->SetCount(0);
    TextFixup(dest, source.Ptr(), request->language, request->genderFlag);
    ASSERTMSG(dest->Count(), "dest->Count()");
    ASSERTMSG(!dest->Top(), "!*dest->Top()");
    // The terminator is left out of the check. A stray control unit empties the result, so the
    // caller still gets its call, with an empty text.
    for (uint32_t i = 0; i + 1 < dest->Count(); ++i) {
        char16_t ch = (*dest)[i];
        if (ch < 32 && ch != u'\n') {
            LogMsg(LOG_ERROR, "Invalid string:");
            TextLogWords(dest->Ptr(), dest->Term() - 1);
            dest->SetCount(0);
            dest->Add(u'\0');
            break;
        }
    }
    // Out of the table first, so that the result function may cancel or decode anew.
    bool           running    = request->inTable;
    TextResultFunc resultFunc = request->resultFunc;
    void*          param      = request->param;
    if (running)
        RemoveRunning(context, request);
    // Null after TextDecodeCancel. The text lies in the request's own buffer, which a later
    // TextDecode may reuse, so the function must copy what it wants to keep.
    if (resultFunc)
        resultFunc(param, dest->Ptr());
    // The request is freed after the call, not before: a TextDecode made by the result function
    // could otherwise pop it and overwrite the text being read.
    request->resultFunc = nullptr;
    request->param      = nullptr;
    context->freeRequests.Add(request);
}

}  // namespace

// The result function can run before this returns, if the strings have arrived by the last line.
// The returned request is then already back in freeRequests.
TextDecodeRequest* TextDecode(const char16_t* codedString, TextResultFunc resultFunc, void* param) {
    ASSERTMSG(codedString, "codedString");
    ASSERTMSG(resultFunc, "resultFunc");
    TextContext* context = TextGetContext();
    // Coded strings come from servers: a broken one shows as string 0.
    static const char16_t s_stringZero[] = {WORD_VALUE_BASE, TERM_FINAL};
    if (!TextValidateCoded(codedString)) {
        LogMsg(LOG_ERROR, "Invalid coded text string: decoded as string 0");
        TextLogWords(codedString, codedString + StrLen(codedString) + 1);
        codedString = s_stringZero;
    }
    TextDecodeRequest* request;
    if (context->freeRequests.Count())
        request = context->freeRequests.Pop();
    else
        context->allRequests.Add(request = new TextDecodeRequest);
    request->resultFunc = resultFunc;
    request->param      = param;
    request->inTable    = true;
    context->running.Add(request);

    ASSERTMSG(!request->m_pendingCount, "!m_pendingCount");
    request->current = 0;
    request->m_buffer[0].SetCount(0);
    request->m_buffer[0].Add(codedString, StrLen(codedString) + 1);
    request->m_buffer[1].SetCount(0);
    // Taken once per request, so a later change of the context's settings does not mix languages
    // within one text.
    request->language   = context->language;
    request->genderFlag = context->genderFlag;
    // The copy is of words TextValidateCoded has just passed: no second check.
    request->m_pendingCount = 1;
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    CParser::CollectIds(request->m_buffer[0].Ptr(), request->m_buffer[0].Term(), &context->decodeIdArray);
    ASSERTMSG(context->decodeIdArray.Count(), "context->decodeIdArray.Count()");
    RequestCollected(context, request);
    TextUpdate(0);
    // Gives back the count of 1 set before the requests. With two strings the count rises to 3;
    // even if both have arrived it stands at 1 here, so the fix-ups cannot start while strings are
    // still being asked for.
    PendingDone(context, request);
    return request;
}

// Reads the current buffer and writes the substituted string into the other, which becomes current
// for the next answer.
void TextDecodeStringArrived(TextContext* context, TextDecodeRequest* request, uint32_t stringId,
                             const uint8_t* data, uint32_t bytes) {
    TArray<char16_t>& source = request->m_buffer[request->current];
    request->current ^= 1;
    TArray<char16_t>& dest = request->m_buffer[request->current];
    dest.SetCount(0);
    CheckStrict(source, "CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term()");
    // The key is looked up before Substitute, in the source that still names the string.
    uint64_t key = CParser::GetKey(source.Ptr(), source.Term(), stringId);
    TakeText(context, stringId, key, data, bytes);
    ASSERTMSG(!context->decodeIdArray.Count(), "!context->decodeIdArray.Count()");
    CParser::Substitute(source.Ptr(), source.Term(), stringId, context->unpackBuffer.Ptr(), &dest,
                        &context->decodeIdArray);
    CheckStrict(dest, "CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == destBuffer.Term()");
    // New strings are counted before this answer is taken off: a count of 1 with two new strings
    // goes to 3, then 2, and never touches zero early.
    RequestCollected(context, request);
    PendingDone(context, request);
}

void TextDecodeCancel(TextResultFunc resultFunc, void* param) {
    TextContext* context = TextGetContext();
    for (uint32_t i = 0; i < context->running.Count();) {
        TextDecodeRequest* request = context->running[i];
        if (request->resultFunc != resultFunc || request->param != param) {
            ++i;
            continue;
        }
        RemoveRunning(context, request);
        request->resultFunc = nullptr;
        request->param      = nullptr;
        // With answers outstanding the request must not be reused, since the cache was handed its
        // pointer. PendingDone frees it after the last one.
        if (!request->m_pendingCount)
            context->freeRequests.Add(request);
        // RemoveRunning may reorder the table, so the scan starts over.
        i = 0;
    }
}

// allRequests owns the requests and the other two arrays only point at them. No string may arrive
// for a request after this.
void TextDecodeShutdown(TextContext* context) {
    for (TextDecodeRequest* request : context->allRequests)
        delete request;
    context->allRequests.Clear();
    context->running.Clear();
    context->freeRequests.Clear();
}
