// Text layout in UI units on the frame rig (1280 x 720: one pixel is one
// unit). The fonts are the content writers' DejaVu Sans ranges and the box
// face; every expected width is a sum of GrFontMeasure over the same
// characters, never the layout's own answer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "content/ContentFont.h"
#include "content/ContentFontBox.h"
#include "support/FrameRig.h"

namespace {

// Font index 0..7 heights of font set 0, size step 0.
constexpr uint32_t kTextHeights[8] = {12, 12, 12, 14, 16, 16, 24, 52};

struct FontFiles {
    std::u16string ascii, latin, box;
};

class FrTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        ASSERT_EQ(FrameGetPixelSize(), 1.0f);
        FrameFontReset();
        for (uint32_t i = 0; i < 8; ++i)
            Register(0, 0, i, kTextHeights[i]);
        frame = FrameCreate(0, 0, 7, FrameBaseProc, 0, nullptr);
    }
    void TearDown() override {
        FrameDestroy(frame);
        FrameFontReset();
    }

    // DejaVu ranges and the box face at a cell height, written once.
    const FontFiles& Files(uint32_t height) {
        auto it = files.find(height);
        if (it != files.end())
            return it->second;
        FontFiles    f;
        ContentBytes bytes;
        const uint32_t pixels = height - height / 4, ascent = height - height / 5;
        auto save = [&](const std::string& name) {
            EXPECT_TRUE(ContentSaveFile(rig.folder / name, bytes.data(), bytes.size()));
            return rig.folder.PathW(name);
        };
        EXPECT_TRUE(ContentFontWriteRange({false, pixels, ascent, 0x21, 0x7F, height, height}, &bytes));
        f.ascii = save("a" + std::to_string(height));
        EXPECT_TRUE(ContentFontWriteRange({false, pixels, ascent, 0x391, 0x460, height, height}, &bytes));
        f.latin = save("g" + std::to_string(height));
        ContentFontWriteBoxRange(0x3000, 0x3100, height, &bytes);
        f.box = save("k" + std::to_string(height));
        return files[height] = f;
    }
    void Register(uint32_t set, uint32_t step, uint32_t index, uint32_t height, uint32_t flags = 0) {
        const FontFiles&      f       = Files(height);
        const char16_t*       names[] = {f.ascii.c_str(), f.latin.c_str(), f.box.c_str()};
        const FrameFontRange ranges[] = {{0x21, 0x7F}, {0x391, 0x460}, {0x3000, 0x3100}};
        FrameFontRegister(set, step, index, flags, {height, height}, 3, names, ranges, 0);
    }
    // The width of text at a font index's height, as the graphics font measures it.
    static float Measure(uint32_t fontIndex, const std::u16string& text) {
        FrameFontInfo info  = FrameFontGet(fontIndex);
        float         width = 0;
        GrFontMeasure(info.font, text.c_str(), uint32_t(text.size()), 1e9f, info.height, info.flags, nullptr,
                      &width);
        GrFontClose(info.font);
        return width;
    }
    struct Laid {
        std::vector<FrameTextLine> lines;
        FrameRect                  bounds{};
        uint32_t                   chars = 0;
        std::shared_ptr<std::u16string> text;  // the lines point into it
    };
    Laid Layout(const std::u16string& text, FrameRect rect, uint32_t layoutFlags = 0, uint32_t style = 0,
                FramePoint* cont = nullptr) {
        Laid            out;
        out.text = std::make_shared<std::u16string>(text);
        FrameTextParams p{FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_LINES |
                              (cont ? FRAME_TEXT_PARAM_CONTINUATION : 0u),
                          &out.bounds, &out.chars, &out.lines, cont};
        FrameLayoutText(frame, out.text->c_str(), FRAME_TEXT_ALL, rect, layoutFlags, style, 0, 0, &p, nullptr);
        return out;
    }
    static std::u16string Drawn(const FrameTextLine& line) { return {line.start, line.drawn}; }

    FrameRig                           rig;
    FrameId                            frame = 0;
    std::map<uint32_t, FontFiles>      files;
};

TEST_F(FrTextTest, BreaksAtSpacesLineFeedsAndBetweenWideCharacters) {
    const float    hello = Measure(0, u"Hello"), all = Measure(0, u"Hello world");
    const float    box   = Measure(0, u"\u3042");
    struct Case {
        const char*                 what;
        std::u16string              text;
        float                       width;
        uint32_t                    flags;
        std::vector<std::u16string> lines;
        std::vector<uint32_t>       consumed;
    } cases[] = {
        {"two words in less than their width", u"Hello world", all - 1, 0, {u"Hello", u"world"}, {6, 5}},
        {"both words fit", u"Hello world", all + 1, 0, {u"Hello world"}, {11}},
        {"line feed with room left", u"Hello\nworld", 1000, 0, {u"Hello", u"world"}, {6, 5}},
        {"a word longer than the line goes whole on the next", u"Hi Helloabc", hello, 0,
         {u"Hi", u"Hello", u"abc"}, {3, 5, 3}},
        {"kana wrap anywhere", u"\u3042\u3044\u3046\u3048\u304A\u304B", 4 * box, 0,
         {u"\u3042\u3044\u3046\u3048", u"\u304A\u304B"}, {4, 2}},
        {"no line starts with the full stop", u"\u3042\u3044\u3046\u3048\u3002\u304B", 4 * box, 0,
         {u"\u3042\u3044\u3046", u"\u3048\u3002\u304B"}, {3, 3}},
        {"no line ends with the left corner bracket", u"\u3042\u3044\u3046\u300C\u3048\u304A", 4 * box, 0,
         {u"\u3042\u3044\u3046", u"\u300C\u3048\u304A"}, {3, 3}},
        {"single line cuts where it no longer fits", u"Hello world", hello + 1, FRAME_TEXT_SINGLE_LINE,
         {u"Hello"}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Laid l = Layout(c.text, {0, 0, c.width, 500}, c.flags);
        std::string got;
        for (auto& line : l.lines)
            got += std::to_string(line.drawn) + "/" + std::to_string(line.consumed) + " ";
        ASSERT_EQ(l.lines.size(), c.lines.size()) << got;
        uint32_t sum = 0;
        for (size_t i = 0; i < l.lines.size(); ++i) {
            EXPECT_EQ(Drawn(l.lines[i]), c.lines[i]) << i;
            EXPECT_EQ(l.lines[i].consumed, c.consumed[i]) << i;
            EXPECT_FLOAT_EQ(l.lines[i].rect.right - l.lines[i].rect.left, Measure(0, c.lines[i])) << i;
            sum += l.lines[i].consumed;
        }
        EXPECT_EQ(l.chars, sum);
    }
}

// Lines far longer than the first measuring window end where measuring the
// whole text at once says they end.
TEST_F(FrTextTest, LongLinesEndWhereTheWholeTextIsMeasured) {
    std::u16string text;
    for (int i = 0; i < 400; ++i)
        text += i % 7 == 6 ? u"ab " : u"i ";
    FrameFontInfo info = FrameFontGet(0);
    for (float width : {300.0f, 900.0f}) {
        SCOPED_TRACE(width);
        uint32_t fit = 0;
        GrFontMeasure(info.font, text.c_str(), uint32_t(text.size()), width, info.height, 0, &fit, nullptr);
        ASSERT_LT(fit, text.size());
        uint32_t end = fit;
        while (text[end] != u' ')
            --end;
        Laid l = Layout(text, {0, 0, width, 1000});
        ASSERT_GE(l.lines.size(), 2u);
        EXPECT_EQ(l.lines[0].drawn, end);
        EXPECT_EQ(l.lines[0].consumed, end + 1);
    }
    GrFontClose(info.font);
}

TEST_F(FrTextTest, LineCountFollowsTheRectHeight) {
    // Index 4 is 16 high: (40 + 2) / 18 rounds to 2 lines, (60 + 2) / 18 to 3.
    FrameTextStyleRegister(0, 4, 0, 0xFFFFFFFF, u"Body");
    const std::u16string text = u"a\nb\nc\nd\ne";
    EXPECT_EQ(Layout(text, {0, 0, 500, 40}).lines.size(), 2u);
    EXPECT_EQ(Layout(text, {0, 0, 500, 60}).lines.size(), 3u);
    EXPECT_EQ(Layout(text, {0, 0, 500, 0}).lines.size(), 1u);
    EXPECT_EQ(Layout(text, {0, 0, 500, 5e6f}).lines.size(), 5u);
}

TEST_F(FrTextTest, AlignmentPlacesEveryLine) {
    FrameTextStyleRegister(0, 4, 0, 0xFFFFFFFF, nullptr);
    const float     fh = 16, wa = Measure(4, u"ab"), wc = Measure(4, u"cde");
    const FrameRect r{100, 50, 300, 250};
    struct Case {
        uint32_t flags;
        float    x0, x1, y0;  // lines "ab" and "cde"; line 2 is fh + 2 below line 1
    } cases[] = {
        {0, 100, 100, 250 - fh},
        {FRAME_TEXT_CENTER_H, std::round(200 - wa / 2), std::round(200 - wc / 2), 250 - fh},
        {FRAME_TEXT_RIGHT, std::round(300 - wa), std::round(300 - wc), 250 - fh},
        {FRAME_TEXT_BOTTOM, 100, 100, 50 + fh + 2},
        {FRAME_TEXT_CENTER_V, 100, 100, std::round(0.5f * ((fh + 2) * 2 - 2) + 150 - fh)},
        {FRAME_TEXT_RIGHT | FRAME_TEXT_BOTTOM, std::round(300 - wa), std::round(300 - wc), 50 + fh + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Laid l = Layout(u"ab\ncde", r, c.flags);
        ASSERT_EQ(l.lines.size(), 2u);
        EXPECT_FLOAT_EQ(l.lines[0].rect.left, c.x0);
        EXPECT_FLOAT_EQ(l.lines[1].rect.left, c.x1);
        EXPECT_FLOAT_EQ(l.lines[0].rect.bottom, c.y0);
        EXPECT_FLOAT_EQ(l.lines[1].rect.bottom, c.y0 - (fh + 2));
        EXPECT_FLOAT_EQ(l.lines[0].rect.top - l.lines[0].rect.bottom, fh);
        EXPECT_FLOAT_EQ(l.bounds.left, std::min(c.x0, c.x1));
        EXPECT_FLOAT_EQ(l.bounds.right, std::max(c.x0 + wa, c.x1 + wc));
        EXPECT_FLOAT_EQ(l.bounds.top, c.y0 + fh);
        EXPECT_FLOAT_EQ(l.bounds.bottom, c.y0 - (fh + 2));
        FrameSize size = FrameMeasureText(frame, u"ab\ncde", FRAME_TEXT_ALL, r, c.flags, 0, 0, nullptr);
        EXPECT_FLOAT_EQ(size.width, l.bounds.right - l.bounds.left);
        EXPECT_FLOAT_EQ(size.height, 2 * fh + 2);
    }
    EXPECT_EQ(FrameMeasureText(frame, u"", FRAME_TEXT_ALL, r, 0, 0, 0, nullptr).width, 0.0f);
}

TEST_F(FrTextTest, ContinuationCarriesAcrossCalls) {
    const float first = Measure(0, u"Hello "), second = Measure(0, u"world");
    FramePoint  cont{0, 0};
    const FrameRect r{10, 0, 1000, 300};
    Laid a = Layout(u"Hello ", r, 0, 0, &cont);
    ASSERT_EQ(a.lines.size(), 1u);
    EXPECT_FLOAT_EQ(cont.x, std::round(first));
    Laid b = Layout(u"world", r, 0, 0, &cont);
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_FLOAT_EQ(b.lines[0].rect.left, 10 + std::round(first));
    EXPECT_FLOAT_EQ(b.lines[0].rect.bottom, a.lines[0].rect.bottom);
    EXPECT_FLOAT_EQ(cont.x, std::round(first) + second);
    // With no room left on the line, the next word starts the next line.
    FramePoint near{990 - 10 - 2, 0};
    Laid       c = Layout(u"world wide", r, 0, 0, &near);
    ASSERT_GE(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].drawn, 0u);
    EXPECT_EQ(Drawn(c.lines[1]), u"world wide");
    EXPECT_FLOAT_EQ(c.lines[1].rect.left, 10);
}

TEST_F(FrTextTest, FontFallBacksAndTheExcessFactor) {
    // Index 9 of a step of eight is index 7; one step beyond the last is 1.15
    // times as high, however often either is asked for.
    FrameFontInfo seven = FrameFontGet(7), nine = FrameFontGet(9);
    EXPECT_EQ(seven.height, 52.0f);
    EXPECT_EQ(nine.height, 52.0f);
    GrFontClose(seven.font);
    GrFontClose(nine.font);
    FrameSetTextScaleStep(1);
    for (int i = 0; i < 3; ++i)
        for (uint32_t index : {9u, 7u}) {
            FrameFontInfo f = FrameFontGet(index);
            EXPECT_EQ(f.height, std::trunc(1.15f * 52)) << index;
            GrFontClose(f.font);
        }
    FrameSetTextScaleStep(0);
    // An index without a record falls to the nearest lower one with a height.
    FrameFontInfo zero = FrameFontGet(0);
    EXPECT_EQ(zero.height, 12.0f);
    GrFontClose(zero.font);
    // A font set without data uses set 0; no data at all the built-in at 14.
    FrameRefreshScreenMetrics(8, 0);
    FrameFontInfo other = FrameFontGet(3);
    EXPECT_EQ(other.height, 14.0f);
    GrFontClose(other.font);
    FrameRefreshScreenMetrics(0, 0);
    FrameFontReset();
    FrameFontInfo builtin = FrameFontGet(2);
    EXPECT_EQ(builtin.height, 14.0f);
    GrFontClose(builtin.font);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using FrTextDeathTest = FrTextTest;

TEST_F(FrTextDeathTest, OneEffectSurvivesAndStylesResolve) {
    FrameTextStyleRegister(3, 0, GR_FONT_GLOW | GR_FONT_SHADOW, 0xFF102030, u"Glowing");
    EXPECT_EQ(FrameTextStyleFind(u"glowing"), 3u);
    EXPECT_EQ(FrameTextStyleFind(u"none"), FRAME_TEXT_STYLE_DEFAULT);
    // Never-registered slots read as font 0 and white; ids past the last clamp.
    EXPECT_EQ(FrameTextStyleGet(1).color, 0xFFFFFFFFu);
    EXPECT_EQ(FrameTextStyleGet(40).color, 0xFF102030u);
    EXPECT_DEATH(FrameTextStyleRegister(4, 0, 0, 0x00FFFFFF, nullptr), "color.a != 0");
    // The style's effects with bold passed: bold alone survives, and the
    // width is the bold width.
    FrameSetTextStyle(frame, 3);
    Laid  l = Layout(u"Bold", {0, 0, 500, 100}, 0, FRAME_TEXT_STYLE_DEFAULT);
    FrameFontInfo info = FrameFontGet(0);
    float bold = 0;
    GrFontMeasure(info.font, u"Bold", 4, 1e9f, info.height, GR_FONT_BOLD, nullptr, &bold);
    GrFontClose(info.font);
    FrameTextParams p{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &l.lines, nullptr};
    l.lines.clear();
    FrameLayoutText(frame, u"Bold", FRAME_TEXT_ALL, {0, 0, 500, 100}, 0, FRAME_TEXT_STYLE_DEFAULT, GR_FONT_BOLD,
                    0, &p, nullptr);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_FLOAT_EQ(l.lines[0].rect.right - l.lines[0].rect.left, bold);
}

// The break positions the rules allow against ICU's strict line breaker on
// random wide-script strings.
TEST(FrTextBreakTest, AgreesWithIcuStrictLineBreaks) {
    std::vector<char16_t> pool;
    for (char16_t c = 0x3041; c <= 0x3093; c += 3)
        pool.push_back(c);  // hiragana, small ones among them
    for (char16_t c = 0x30A1; c <= 0x30F3; c += 3)
        pool.push_back(c);  // katakana
    for (char16_t c : {0x4E00, 0x4E8C, 0x65E5, 0x672C, 0x8A9E, 0x9F8D})
        pool.push_back(c);  // ideographs
    for (char16_t c : {0xAC00, 0xB098, 0xD55C, 0xAE00})
        pool.push_back(c);  // Hangul syllables
    for (char16_t c : {0x3001, 0x3002, 0x300C, 0x300D, 0x300E, 0x300F, 0x3008, 0x3009, 0x300A, 0x300B, 0x3010,
                       0x3011, 0x3014, 0x3015, 0x30FB, 0x30FC, 0xFF01, 0xFF08, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A,
                       0xFF1B, 0xFF1F, 0xFF3B, 0xFF3D, 0xFF5B, 0xFF5D})
        pool.push_back(c);  // punctuation of both tables

    // Over these characters the two agree everywhere: the no-start table is
    // ICU's strict set of non-starters and closers (small kana and the
    // prolonged sound mark included), the no-end table its openers, and
    // Hangul syllables break like ideographs. Latin text is left out: the
    // rules break it only at spaces, where ICU also breaks after hyphens.
    UErrorCode                         status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createLineInstance(icu::Locale("ja@lb=strict"), status));
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::mt19937 rng(91);
    std::map<std::pair<char16_t, char16_t>, int> differ;
    int breaks = 0, keeps = 0;
    for (int round = 0; round < 300; ++round) {
        std::u16string s;
        const size_t   n = 2 + rng() % 14;
        for (size_t i = 0; i < n; ++i)
            s.push_back(pool[rng() % pool.size()]);
        icu::UnicodeString u(s.data(), int32_t(s.size()));
        it->setText(u);
        std::vector<bool> icuBreak(n + 1, false);
        for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
            icuBreak[size_t(p)] = true;
        for (size_t q = 1; q < n; ++q) {
            const bool ours = FrameTextBreakAllowed(s.c_str(), uint32_t(q));
            ++(ours ? breaks : keeps);
            if (ours != icuBreak[q])
                ++differ[{s[q - 1], s[q]}];
        }
    }
    // Both answers occur, so the comparison sees something.
    EXPECT_GT(breaks, 0);
    EXPECT_GT(keeps, 0);
    std::string report;
    for (auto& [pair, count] : differ) {
        char line[64];
        std::snprintf(line, sizeof(line), "%04X|%04X ", pair.first, pair.second);
        report += line;
    }
    EXPECT_TRUE(differ.empty()) << report;
}

}  // namespace
