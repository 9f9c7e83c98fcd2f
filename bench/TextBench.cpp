// Coded text beside ICU: building a string with two numbers and a name (its
// strict check included) beside u_snprintf of the same text, and decoding a
// cached string with an article, a name and a count with its plural suffix
// beside MessageFormat with a select and a plural argument.
#include <benchmark/benchmark.h>
#include <unicode/msgfmt.h>
#include <unicode/ustdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "content/ContentStrings.h"

namespace {

// One interactive context for the whole run, with one language's first file.
class TextSetup {
public:
    TextSetup() {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // The random number keeps runs at the same time from writing to one another's file.
        m_path = std::filesystem::temp_directory_path() / ("kv-text-bench-" + std::to_string(std::random_device()()) + ".bin");
        // String 1: an article, a name and a count with its plural suffix.
        ContentBytes file;
        // Writes a full file's worth of records in id order, so that string 1 sits in its place;
        // the others have empty text.
        for (uint32_t id = 0; id < TEXT_STRINGS_PER_FILE; ++id)
            ContentStringRecord(id == 1 ? u"[an] %str1% for %num1% coin[s]." : u"", CONTENT_STRING_PACKED, 0, &file);
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before its name is handed over below.
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        std::string     path = m_path.string();
        // Widens the path one char at a time, which keeps it intact as long as it is ASCII.
        std::u16string  name(path.begin(), path.end());
        const char16_t* names[] = {name.c_str()};
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        TextSetLanguageFiles(0, 1, names);
    }
    // Unsets the context before destroying it, so that the current context never points at a
    // destroyed one.
    ~TextSetup() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        std::filesystem::remove(m_path);
    }

private:
    PropContext*          m_context;
    std::filesystem::path m_path;
};

// Builds the setup on the first call and returns the same one afterwards; it is torn down at
// program exit. A benchmark must call this before it uses the coded text functions.
TextSetup& Setup() {
    static TextSetup s_setup;
    return s_setup;
}

std::u16string g_result;
// Copies the decoded text into g_result, which also tells the wait in BM_TextDecodeCached that the
// text has arrived.
void Keep(void*, const char16_t text[]) {
    g_result = text;
}

void BM_TextEncodeStringParams(benchmark::State& state) {
    Setup();
    uint32_t n = 0;
    for (auto _ : state) {
        // After the string id come pairs of a parameter key and its value, ended by a key of 0.
        // The low bits of n vary the first number from 1234 to 1241.
        benchmark::DoNotOptimize(TextEncodeStringParams(40000, 1u, 1234u + (n & 7), 2u, 56789u, 7u, u"Ann", 0u));
        // Recycles after every 64th string, so that the buffers don't pile up; its cost is spread
        // over the timed calls.
        if (++n % 64 == 0)
            TextRecycleBuffers();
    }
    TextRecycleBuffers();
}

void BM_TextEncodeIcuSnprintf(benchmark::State& state) {
    UChar    buf[128];
    UChar    name[] = {u'A', u'n', u'n', 0};
    uint32_t n      = 0;
    for (auto _ : state) {
        // The limit of 128 counts UChars, and %S takes a UChar string where %s would take a char
        // string.
        benchmark::DoNotOptimize(u_snprintf(buf, 128, "%d gold and %d silver for %S", 1234 + (n & 7), 56789, name));
        ++n;
    }
}

void BM_TextDecodeCached(benchmark::State& state) {
    Setup();
    // The first decode reads the file.
    const char16_t* coded = TextEncodeStringParams(1, 7u, u"apple", 1u, 1000u, 0u);
    // The timed loop decodes this copy and so doesn't depend on the encoder's own buffer.
    std::u16string  copy(coded);
    TextDecode(copy.c_str(), Keep, nullptr);
    // Pumps the text system until Keep has stored something, giving up after 1000 rounds of at
    // least 1 ms each.
    for (int i = 0; i < 1000 && g_result.empty(); ++i) {
        TextUpdate(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Compares the whole text, so that a missing string is never timed: key 7 filled %str1%, key 1
    // filled %num1%, and [an] and [s] were resolved to "an" and "s".
    if (g_result != u"an apple for 1,000 coins.") {
        state.SkipWithError("the string file was not read");
        return;
    }
    for (auto _ : state) {
        TextDecode(copy.c_str(), Keep, nullptr);
        benchmark::DoNotOptimize(g_result.data());
    }
}

void BM_TextDecodeIcuMessageFormat(benchmark::State& state) {
    UErrorCode         status = U_ZERO_ERROR;
    // The pattern is parsed once here, outside the timed loop, to match a string that is already
    // cached.
    icu::MessageFormat format(
        icu::UnicodeString(u"{0, select, vowel {an} other {a}} {1} for {2, plural, one {# coin} other {# coins}}."),
        icu::Locale::getEnglish(), status);
    if (U_FAILURE(status)) {
        state.SkipWithError("MessageFormat refused the pattern");
        return;
    }
    // The select argument states outright that the name takes "an", whereas the coded string gets
    // only the name.
    icu::Formattable   args[] = {icu::Formattable(icu::UnicodeString(u"vowel")),
                                 icu::Formattable(icu::UnicodeString(u"apple")), icu::Formattable(int32_t(1000))};
    icu::UnicodeString out;
    format.format(args, 3, out, *std::make_unique<icu::FieldPosition>(), status);
    if (U_FAILURE(status) || out != icu::UnicodeString(u"an apple for 1,000 coins.")) {
        state.SkipWithError("MessageFormat wrote another text");
        return;
    }
    for (auto _ : state) {
        // format appends to out, so without this the text would grow with every round.
        out.remove();
        icu::FieldPosition position;
        format.format(args, 3, out, position, status);
        benchmark::DoNotOptimize(out.getBuffer());
    }
}

}  // namespace

BENCHMARK(BM_TextEncodeStringParams);
BENCHMARK(BM_TextEncodeIcuSnprintf);
BENCHMARK(BM_TextDecodeCached);
BENCHMARK(BM_TextDecodeIcuMessageFormat);
BENCHMARK_MAIN();
