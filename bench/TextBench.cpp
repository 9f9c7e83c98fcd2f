// Coded text beside ICU: building a string with two numbers and a name (its
// strict check included) beside u_snprintf of the same text, and decoding a
// cached string with a number and a plural suffix beside MessageFormat with
// a plural argument.
#include <benchmark/benchmark.h>
#include <unicode/msgfmt.h>
#include <unicode/ustdio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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
        m_path = std::filesystem::temp_directory_path() / ("kv-text-bench-" + std::to_string(getpid()) + ".bin");
        ContentRng   rng(1);
        ContentBytes file;
        ContentWriteStrings(rng, 0, &file);
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        std::u16string  name(m_path.string().begin(), m_path.string().end());
        const char16_t* names[] = {name.c_str()};
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        TextSetLanguageFiles(0, 1, names);
    }
    ~TextSetup() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        std::filesystem::remove(m_path);
    }

private:
    PropContext*          m_context;
    std::filesystem::path m_path;
};

TextSetup& Setup() {
    static TextSetup s_setup;
    return s_setup;
}

std::u16string g_result;
void Keep(void*, const char16_t text[]) {
    g_result = text;
}

void BM_TextEncodeStringParams(benchmark::State& state) {
    Setup();
    uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextEncodeStringParams(40000, 1u, 1234u + (n & 7), 2u, 56789u, 7u, u"Ann", 0u));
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
        benchmark::DoNotOptimize(u_snprintf(buf, 128, "%d gold and %d silver for %S", 1234 + (n & 7), 56789, name));
        ++n;
    }
}

void BM_TextDecodeCached(benchmark::State& state) {
    Setup();
    // "You have %num1% coin[s]." with 1000; the first decode reads the file.
    const char16_t* coded = TextEncodeStringParams(6, 1u, 1000u, 0u);
    std::u16string  copy(coded);
    TextDecode(copy.c_str(), Keep, nullptr);
    for (int i = 0; i < 1000 && g_result.empty(); ++i) {
        TextUpdate(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_result != u"You have 1,000 coins.") {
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
    icu::MessageFormat format(icu::UnicodeString(u"You have {0, plural, one {# coin} other {# coins}}."),
                              icu::Locale::getEnglish(), status);
    if (U_FAILURE(status)) {
        state.SkipWithError("MessageFormat refused the pattern");
        return;
    }
    icu::Formattable   args[] = {icu::Formattable(int32_t(1000))};
    icu::UnicodeString out;
    for (auto _ : state) {
        out.remove();
        icu::FieldPosition position;
        format.format(args, 1, out, position, status);
        benchmark::DoNotOptimize(out.getBuffer());
    }
}

}  // namespace

BENCHMARK(BM_TextEncodeStringParams);
BENCHMARK(BM_TextEncodeIcuSnprintf);
BENCHMARK(BM_TextDecodeCached);
BENCHMARK(BM_TextDecodeIcuMessageFormat);
BENCHMARK_MAIN();
