#include "content/ContentStrings.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/Crypt/CptApi.h"

namespace {

constexpr uint32_t HEADER_BYTES = 6;
constexpr uint32_t TABLE_CODES  = 32;
constexpr uint32_t FAULT_ID     = 5;
// The German second file ends inside this id's record.
constexpr uint32_t CUT_ID = 1030;

// Codes 1..31 of packed bodies.
const char16_t s_table[TABLE_CODES] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',  u'n', u'u', u'm', u'(', u')',
    u'[', u']', u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

constexpr uint64_t KEY_A = 0x1122334455667788ull;
constexpr uint64_t KEY_B = 0x00000000CAFEF00Dull;

// Ids: 1 a greeting, 2 raw text beyond the BMP, 3 "%str1% of %str2%", 4 an
// article before %str1%, 5 a noun, 6 a count with a plural suffix, 7 a
// secured string, 8 an empty record, 1025 a string of the second file.
const ContentString s_english[] = {
    {1, "Hello, traveller!", CONTENT_STRING_PACKED, 0},
    {2, "Dragon \xF0\x9F\x90\x89 scale \xC3\xA9", CONTENT_STRING_RAW, 0},
    {3, "%str1% of %str2%", CONTENT_STRING_PACKED, 0},
    {4, "Take [the] %str1%.", CONTENT_STRING_PACKED, 0},
    {5, "sword", CONTENT_STRING_PACKED, 0},
    {6, "You have %num1% coin[s].", CONTENT_STRING_PACKED, 0},
    {7, "Secret of the ancients", CONTENT_STRING_PACKED, KEY_A},
    {8, "", CONTENT_STRING_PACKED, 0},
    {1025, "Second file", CONTENT_STRING_PACKED, 0},
};
const ContentString s_korean[] = {
    {1, "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94, \xEC\x97\xAC\xED\x96\x89\xEC\x9E\x90!",
     CONTENT_STRING_PACKED, 0},
    {2, "\xEC\x9A\xA9 \xF0\x9F\x90\x89 \xEB\xB9\x84\xEB\x8A\x98", CONTENT_STRING_RAW, 0},
    {3, "%str2%\xEC\x9D\x98 %str1%", CONTENT_STRING_PACKED, 0},
    {4, "%str1%[\xEC\x9D\x84\xEB\xA5\xBC] \xEB\xB0\x9B\xEC\x95\x98\xEB\x8B\xA4.", CONTENT_STRING_PACKED, 0},
    {5, "\xEA\xB2\x80", CONTENT_STRING_PACKED, 0},
    {6, "\xEB\x8F\x99\xEC\xA0\x84 %num1%\xEA\xB0\x9C", CONTENT_STRING_PACKED, 0},
    {7, "\xEB\xB9\x84\xEB\xB0\x80", CONTENT_STRING_RAW, KEY_B},
    {8, "", CONTENT_STRING_PACKED, 0},
    {1025, "\xEB\x91\x98\xEC\xA7\xB8", CONTENT_STRING_PACKED, 0},
};
const ContentString s_german[] = {
    {1, "Hallo, Reisender!", CONTENT_STRING_PACKED, 0},
    {2, "Drache \xF0\x9F\x90\x89 Schuppe \xC3\xBC", CONTENT_STRING_RAW, 0},
    {3, "%str1% von %str2%", CONTENT_STRING_PACKED, 0},
    {4, "Nimm [den] %str1%.", CONTENT_STRING_PACKED, 0},
    {5, "[n]Schwert", CONTENT_STRING_PACKED, 0},
    {6, "Du hast %num1% M\xC3\xBCnze[n].", CONTENT_STRING_PACKED, 0},
    {7, "Geheimnis der Alten", CONTENT_STRING_PACKED, KEY_A},
    {8, "", CONTENT_STRING_PACKED, 0},
    {1025, "Zweite Datei", CONTENT_STRING_PACKED, 0},
    {1040, "Nach dem Schnitt", CONTENT_STRING_PACKED, 0},
};

const uint32_t s_languages[] = {0, 1, 3};

// Files of the set by language and file number: English and German whole
// (the second German one cut short), Korean without its second file.
struct FileIds {
    uint32_t language;
    uint32_t baseIds[CONTENT_STRING_FILES];
};
constexpr uint32_t MISSING_BASE_ID = 0x3F7B;
const FileIds s_fileIds[] = {
    {0, {0x2078, 0x2079}},
    {1, {0x207A, 0}},
    {3, {0x207C, 0x207D}},
};

void Encipher(uint64_t key, std::vector<uint8_t>* body) {
    if (body->empty())
        return;
    uint8_t keyBytes[8];
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = uint8_t(key >> (8 * i));
    TArray<uint8_t> derived;
    CptKeyDerive(CPT_ALGORITHM_RC4, sizeof(keyBytes), keyBytes, &derived);
    // RC4 of OpenSSL's legacy provider, so that the client's cipher is checked
    // against one it did not write.
    // A library context of its own: loading providers into the global one
    // would stop the default one from loading there by itself.
    OSSL_LIB_CTX*  library = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy  = OSSL_PROVIDER_load(library, "legacy");
    OSSL_PROVIDER* general = OSSL_PROVIDER_load(library, "default");
    EVP_CIPHER*    rc4     = legacy && general ? EVP_CIPHER_fetch(library, "RC4", nullptr) : nullptr;
    if (!rc4) {
        std::fprintf(stderr, "kv_content: OpenSSL's legacy provider has no RC4\n");
        std::abort();
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, CPT_DERIVED_KEY_BYTES);
    EVP_EncryptInit_ex2(ctx, nullptr, derived.Ptr(), nullptr, nullptr);
    std::vector<uint8_t> out(body->size());
    int                  len = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, body->data(), int(body->size()));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(general);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(library);
    *body = std::move(out);
}

uint32_t TableCode(char16_t ch) {
    for (uint32_t c = 1; c < TABLE_CODES; ++c) {
        if (s_table[c] == ch)
            return c;
    }
    return 0;
}

// False when the text's range does not fit 16-bit codes.
bool Pack(const std::u16string& text, uint16_t* charBase, uint8_t* bits, std::vector<uint8_t>* body) {
    uint32_t low = 0xFFFF, high = 0;
    for (char16_t ch : text) {
        if (!TableCode(ch)) {
            low  = ch < low ? ch : low;
            high = ch > high ? ch : high;
        }
    }
    if (low > high)
        low = high = 0;
    uint32_t maxCode = high - low + TABLE_CODES;
    if (maxCode > 0xFFFF)
        return false;
    uint32_t b = 5;
    while ((1u << b) <= maxCode)
        ++b;
    *charBase = uint16_t(low);
    *bits     = uint8_t(b);
    body->assign((text.size() * b + 7) / 8, 0);
    uint32_t bit = 0;
    for (char16_t ch : text) {
        uint32_t code = TableCode(ch);
        if (!code)
            code = ch - low + TABLE_CODES;
        for (uint32_t i = 0; i < b; ++i, ++bit) {
            if (code >> i & 1)
                (*body)[bit / 8] |= uint8_t(1u << (bit % 8));
        }
    }
    return true;
}

void Record(const ContentString* s, ContentBytes* out) {
    if (!s) {
        ContentStringRecord(u"", CONTENT_STRING_PACKED, 0, out);
        return;
    }
    ContentStringRecord(ContentUtf16(s->text), s->form, s->key, out);
}

const ContentString* Find(uint32_t language, uint32_t id) {
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(language, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (strings[i].id == id)
            return &strings[i];
    }
    return nullptr;
}

// Every record of a file; the offset of each record in *offsets.
void WriteFile(uint32_t language, uint32_t file, ContentBytes* out, std::vector<size_t>* offsets) {
    for (uint32_t i = 0; i < CONTENT_STRINGS_PER_FILE; ++i) {
        uint32_t id = file * CONTENT_STRINGS_PER_FILE + i;
        offsets->push_back(out->size());
        Record(Find(language, id), out);
    }
}

}  // namespace

const char* const g_contentStringFaultNames[CONTENT_STRING_FAULTS] = {
    "cut", "zero-bits", "bits-17", "short-record", "past-end",
};

const ContentString* ContentStringsOf(uint32_t language, uint32_t* count) {
    switch (language) {
        case 0:
            *count = uint32_t(sizeof(s_english) / sizeof(s_english[0]));
            return s_english;
        case 1:
            *count = uint32_t(sizeof(s_korean) / sizeof(s_korean[0]));
            return s_korean;
        case 3:
            *count = uint32_t(sizeof(s_german) / sizeof(s_german[0]));
            return s_german;
        default:
            *count = 0;
            return nullptr;
    }
}

const uint32_t* ContentStringLanguages(uint32_t* count) {
    *count = uint32_t(sizeof(s_languages) / sizeof(s_languages[0]));
    return s_languages;
}

uint32_t ContentStringFileBaseId(uint32_t language, uint32_t file) {
    for (const FileIds& f : s_fileIds) {
        if (f.language == language && file < CONTENT_STRING_FILES)
            return f.baseIds[file];
    }
    return 0;
}

uint32_t ContentStringMissingBaseId(uint32_t language, uint32_t file) {
    return language == 1 && file == 1 ? MISSING_BASE_ID : 0;
}

std::u16string ContentUtf16(const char* utf8) {
    std::u16string out;
    const auto*    p = reinterpret_cast<const uint8_t*>(utf8);
    while (*p) {
        uint32_t cp, extra;
        if (*p < 0x80) {
            cp = *p, extra = 0;
        } else if (*p < 0xE0) {
            cp = *p & 0x1F, extra = 1;
        } else if (*p < 0xF0) {
            cp = *p & 0x0F, extra = 2;
        } else {
            cp = *p & 0x07, extra = 3;
        }
        ++p;
        for (; extra; --extra, ++p)
            cp = cp << 6 | (*p & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

void ContentStringRecord(const std::u16string& text, uint32_t form, uint64_t key, ContentBytes* out) {
    uint16_t             charBase = 0;
    uint8_t              bits     = 16;
    std::vector<uint8_t> body;
    if (form != CONTENT_STRING_PACKED || !Pack(text, &charBase, &bits, &body)) {
        charBase = 0;
        bits     = 16;
        body.clear();
        for (char16_t ch : text) {
            body.push_back(uint8_t(ch));
            body.push_back(uint8_t(ch >> 8));
        }
    }
    if (key)
        Encipher(key, &body);
    ContentPut16(out, uint16_t(HEADER_BYTES + body.size()));
    ContentPut16(out, charBase);
    ContentPut8(out, bits);
    ContentPut8(out, 0);
    ContentPutBytes(out, body.data(), body.size());
}

void ContentWriteStrings(ContentRng&, uint32_t arg, ContentBytes* out) {
    uint32_t            language = arg >> 8, file = arg & 0xFF;
    std::vector<size_t> offsets;
    WriteFile(language, file, out, &offsets);
    // The German second file comes cut inside one record.
    if (language == 3 && file == 1)
        out->resize(offsets[CUT_ID - CONTENT_STRINGS_PER_FILE] + 3);
}

void ContentWriteStringsMalformed(ContentStringFault fault, ContentBytes* out) {
    out->clear();
    std::vector<size_t> offsets;
    WriteFile(0, 0, out, &offsets);
    size_t at = offsets[FAULT_ID];
    switch (fault) {
        case CONTENT_STRING_CUT:
            out->resize(at + 4);
            break;
        case CONTENT_STRING_ZERO_BITS:
            (*out)[at + 4] = 0;
            break;
        case CONTENT_STRING_BITS_17:
            (*out)[at + 4] = 17;
            break;
        case CONTENT_STRING_SHORT_RECORD:
            (*out)[at]     = 5;
            (*out)[at + 1] = 0;
            break;
        case CONTENT_STRING_PAST_END: {
            uint32_t bytes = uint32_t(out->size() - at + 1);
            (*out)[at]     = uint8_t(bytes);
            (*out)[at + 1] = uint8_t(bytes >> 8);
            break;
        }
        case CONTENT_STRING_FAULTS:
            break;
    }
}
