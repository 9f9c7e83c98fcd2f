// A text context of the test's own, string files of the content writer on
// disk, and decoding that waits for its result.
#pragma once
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"
#include "content/ContentStrings.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

class TextTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // The content writer's files of a language as disk files; file k is
    // written from files[k] (null: left out, so never found).
    void RegisterFiles(uint32_t language, const std::vector<const ContentBytes*>& files) {
        std::vector<std::u16string>  names;
        std::vector<const char16_t*> pointers;
        for (size_t k = 0; k < files.size(); ++k) {
            std::string name = "strings-" + std::to_string(language) + "-" + std::to_string(k) + ".bin";
            if (files[k])
                WriteFileText(m_folder / name, std::string(files[k]->begin(), files[k]->end()));
            names.push_back(m_folder.PathW(name));
        }
        for (const std::u16string& n : names)
            pointers.push_back(n.c_str());
        TextSetLanguageFiles(language, uint32_t(pointers.size()), pointers.data());
    }

    // The set's files of every language of the writer (without downloads);
    // the files that hold no texts are left out.
    void RegisterWriterFiles() {
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        uint32_t        count = 0;
        const uint32_t* langs = ContentStringLanguages(&count);
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<const ContentBytes*> files;
            for (uint32_t k = 0; k < ContentStringFileCount(langs[i]); ++k) {
                if (!ContentStringFileBaseId(langs[i], k) || !ContentStringFileHasTexts(langs[i], k)) {
                    files.push_back(nullptr);
                    continue;
                }
                ContentRng rng(1);
                m_bytes.emplace_back();
                ContentWriteStrings(rng, langs[i] << 8 | k, &m_bytes.back());
                files.push_back(&m_bytes.back());
            }
            RegisterFiles(langs[i], files);
        }
    }

    // The Korean file that RegisterWriterFiles leaves out (file 1) turns up;
    // ticks until nothing changes.
    void KoreanFileArrives() {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteStrings(rng, 1 << 8 | 1, &bytes);
        WriteFileText(m_folder / "strings-1-1.bin", std::string(bytes.begin(), bytes.end()));
        for (int i = 0; i < 40; ++i)
            TextUpdate(16);
    }

    struct Result {
        bool           done = false;
        std::u16string text;
    };
    static void OnResult(void* param, const char16_t text[]) {
        auto* r = static_cast<Result*>(param);
        EXPECT_FALSE(r->done) << "a result came twice";
        r->done = true;
        r->text = text;
    }

    // Decodes in the current language, ticking until the text comes.
    std::u16string Decode(const char16_t* coded, bool* done = nullptr) {
        Result r;
        TextDecode(coded, OnResult, &r);
        WaitUntil([&] {
            TextUpdate(1);
            return r.done;
        }, 3000);
        if (done)
            *done = r.done;
        return r.text;
    }

    PropContext*            m_context = nullptr;
    TempFolder              m_folder;
    std::list<ContentBytes> m_bytes;
};

// A coded string of one id with a key value, as a server sends it (with its
// final zero).
inline std::u16string TextKeyed(uint32_t id, uint64_t key) {
    TArray<char16_t> words;
    TextWriteValue(&words, id);
    char16_t digits[8];
    uint32_t n = 0;
    do {
        digits[n++] = char16_t(key % WORD_VALUE_RADIX + WORD_VALUE_BASE);
        key /= WORD_VALUE_RADIX;
    } while (key);
    if (n == 1)
        digits[n++] = WORD_VALUE_BASE;  // a key value takes two words at least
    for (uint32_t i = n; i-- > 0;)
        words.Add(char16_t(digits[i] | (i ? WORD_BIT_MORE : 0)));
    return std::u16string(words.begin(), words.end());
}

inline std::vector<char16_t> Words(const char16_t* coded) {
    std::vector<char16_t> w;
    do
        w.push_back(*coded);
    while (*coded++);
    return w;
}
