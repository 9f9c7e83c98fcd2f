// The marked-up text: a table of texts walked on the rig's fonts with the
// runs, anchors, images and log lines each gives (one row per repair of
// text that would otherwise be read past its end or drive the walk
// quadratic), the walk's geometry (breaks, indentation, floats, the stop at
// the rectangle's bottom), and the control on its decoded texts: anchor
// pieces as children, their texts, clicks by real mouse input, the hover
// colour, anchors handed to the parent, and the measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Gr/GrTex2d.h"
#include "content/ContentMarkupArt.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

std::string MlNarrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

// What one walk reported, in callback order. runs, tops and lefts grow together, so index i means
// the same snippet in all three; images has an order of its own. frameId must be set before the
// walk starts, because the text callback lays its snippets out on that frame.
struct MlRecord {
    FrameId                  frameId = 0;
    std::vector<std::string> runs;
    std::vector<std::string> images;
    std::vector<float>       tops;
    std::vector<float>       lefts;
};

// Turns a snippet into its text, a '|' and its style. Plain text gives colour/flags/font, with the
// flags in hex without padding: "word|FF00FF00/0/-1". An anchor gives its id, colour and hover
// colour instead: "x|a1 cFF64BEEB hFF78D2FF". Text flags and font are not recorded for an anchor.
void MlRecordText(void* user, CtlTextMlSnippet* s) {
    auto&                 r  = *static_cast<MlRecord*>(user);
    const CtlTextMlStyle& st = *s->style;
    char                  tail[96];
    if (st.isAnchor)
        std::snprintf(tail, sizeof tail, "|a%d c%08X h%08X", st.anchorId, st.anchorColor, st.anchorHoverColor);
    else
        std::snprintf(tail, sizeof tail, "|%08X/%X/%d", st.textColor, st.flags, st.font);
    // The text is cut by count, not by a terminator, since a snippet may end in the middle of the
    // walked text.
    r.runs.push_back(MlNarrow(std::u16string(s->text, s->count)) + tail);
    // The position is read before the layout call below, which gets the snippet through a
    // non-const pointer, so these are the values the walk handed over.
    r.tops.push_back(s->region.top);
    r.lefts.push_back(s->region.left + s->pen.x);
    CtlTextMlLayoutSnippet(r.frameId, 0, s, false, nullptr);
}

// "m" marks a picture with a material, "f" one without, which is told by its file id. The
// rectangle is printed as left, bottom, right, top, and %g keeps whole numbers free of decimals:
// "m0 (0,260,40,300)" is a 40 x 40 picture in the top left corner of a 400 x 300 rectangle.
void MlRecordImage(void* user, const CtlTextMlImage* image) {
    auto& r = *static_cast<MlRecord*>(user);
    char  line[96];
    std::snprintf(line, sizeof line, "%s%u (%g,%g,%g,%g)", image->material ? "m" : "f", image->fileId, image->rect.left,
                  image->rect.bottom, image->rect.right, image->rect.top);
    r.images.push_back(line);
}

// Each test has its own rig and one text control, which serves as the frame whose fonts the walk
// uses. Walk calls the markup walk directly with a text, so these tests need no decoding by the
// control; the control's own behaviour is tested through the derived fixture further down.
class CtlMarkupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(rig.Ready());
        // The notification log outlives a test, so whatever an earlier one left is thrown away.
        ctl_log::Take();
        m_frame = FrameCreate(0, 0, 77, CtlTextMlProc, 0, nullptr);
        FrameSetRect(m_frame, {100, 100}, {400, 300});
    }
    void TearDown() override {
        // The bullet art is set without naming a frame, so it would carry over into later tests.
        // Clearing it here also covers a test that stopped at a failed ASSERT.
        CtlTextMlSetBulletArt(nullptr, {}, {}, {}, {});
        // The materials are raw handles which the vector does not close by itself. They are closed
        // here, while the rig still exists.
        for (HGrMaterial m : m_materials)
            HandleClose(HandleRecOf(m));
        ctl_log::Take();
    }
    // Walks a text in the default style and returns what the two callbacks recorded. The text is
    // passed as a bare pointer to null-terminated characters, and the whole walk happens inside
    // this call, so a temporary string is fine as the argument. bounds may be null when the caller
    // does not want them.
    MlRecord Walk(const std::u16string& text, FrameRect rect = {0, 0, 400, 300}, FrameRect* bounds = nullptr,
                  uint32_t imageCount = 0) {
        MlRecord r;
        r.frameId = m_frame;
        CtlTextMlWalkParams p{};
        p.frameId      = m_frame;
        p.defaultStyle = CtlTextMlDefaultStyle();
        p.fontHeight   = FrameGetFontHeight(m_frame);
        p.rect         = rect;
        p.outBounds    = bounds;
        p.text         = text.c_str();
        // The materials are kept between walks of one test and only added to. After a row with two
        // pictures, a row with none still has two handles in the vector, but imageCount is 0 and
        // the walk must go by that count.
        while (m_materials.size() < imageCount)
            m_materials.push_back(Material());
        p.imageCount = imageCount;
        // Taken after the loop above, because push_back may move the vector's storage.
        p.images     = m_materials.data();
        p.callbacks  = {MlRecordText, MlRecordImage, &r};
        CtlTextMlWalk(p);
        return r;
    }
    // Makes a red 8 x 8 picture and a material of it. The vector's size goes into the file name,
    // so the result must be pushed before the next call: mat0.dds, then mat1.dds. The caller owns
    // the returned handle.
    HGrMaterial Material() {
        const std::u16string art = rig.Art("mat" + std::to_string(m_materials.size()) + ".dds", 8, 8,
                                           [](uint32_t, uint32_t) { return 0xFFFF0000u; });
        HGrTexture  t  = GrTextureCreateFromFile(art.c_str(), 48);
        uint32_t    op = 7, flags = 410;
        HGrMaterial m  = GrMaterialCreate(1, &t, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
        // The texture handle belongs to this function alone and is closed once the material has
        // been made from it.
        HandleClose(HandleRecOf(t));
        return m;
    }

    CtlRig                   rig;
    FrameId                  m_frame = 0;
    std::vector<HGrMaterial> m_materials;
};

// One text with the exact runs and the log lines it must give. text is a bare pointer, so a string
// built at run time must live as long as the table.
struct MlRow {
    const char16_t*          text;
    std::vector<std::string> runs;
    std::vector<std::string> logs;  // the start of each line, in order
    uint32_t                 imageCount = 0;
};

// Runs must match exactly, and log lines must match in number and by their beginnings. Pictures
// that a text places are not compared here.
TEST_F(CtlMarkupTest, TextsGiveTheirRunsAndLogLines) {
    const std::string longText(200, 'T'), longName(100, 'Q');
    const std::u16string longTextTag = u"<a=1 text=" + std::u16string(longText.begin(), longText.end()) + u">x</a>";
    const std::u16string longColour  = u"<c=@" + std::u16string(longName.begin(), longName.end()) + u">x";
    std::u16string       deep;
    // A hundred bold tags that are never closed. The row expects bold text and a single log line,
    // not a line for every tag past the limit.
    for (int i = 0; i < 100; ++i)
        deep += u"<b>";
    deep += u"x";
    const std::string inv = "CtlTextMl::ConvertParamSeries() ERROR: ";
    // A run without markup ends in "|00000000/0/-1". Flags add up, and a closing tag takes away
    // its own flag whatever was opened since: in "<b>a<u>b</b>c</u>d" the letters have 1, 101, 100
    // and 0. An anchor given a colour but no hover colour expects every channel raised by 0x1E and
    // capped at 0xFF: 00FF00 becomes 1EFF1E, and F0F0F0 becomes FFFFFF. A hover colour given alone
    // leaves the anchor's normal colour as it is.
    const std::vector<MlRow> rows = {
        {u"<c=@Quest>word</c> x", {"word|FF00FF00/0/-1", " x|00000000/0/-1"}, {}},
        {u"<c=#32F00d>a", {"a|FF32F00D/0/-1"}, {}},
        {u"<C=@qUEST>a", {"a|FF00FF00/0/-1"}, {}},
        {u"<c=@Quest>a<c=@Nope>b", {"a|FF00FF00/0/-1", "b|FF00FF00/0/-1"}, {inv + "Invalid color detected. Context: \"<c=@Nope>"}},
        {u"<c=#12345G>a", {"a|00000000/0/-1"},
         {"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character", inv + "Invalid color detected."}},
        {u"<a=12 color=@Quest>[Sword</a>", {"[Sword|a12 cFF00FF00 hFF1EFF1E"}, {}},
        {u"<a=5 color=#F0F0F0><quote=3>a<b</a>", {"a<b|a5 cFFF0F0F0 hFFFFFFFF"}, {}},
        {u"<a=5 hoverColor=#010203>t</a>", {"t|a5 cFF64BEEB hFF010203"}, {}},
        {u"x<BR>y", {"x|00000000/0/-1", "y|00000000/0/-1"}, {}},
        {u"<brx>y", {"y|00000000/0/-1"}, {}},
        {u"</b>a", {"a|00000000/0/-1"}, {}},
        {u"<b>a<u>b</b>c</u>d", {"a|00000000/1/-1", "b|00000000/101/-1", "c|00000000/100/-1", "d|00000000/0/-1"}, {}},
        {u"<s>x</s>", {"x|00000000/80/-1"}, {}},
        {u"<font=$Header1>T</font>", {"T|00000000/0/7"}, {}},
        {u"<font=$header2>T", {"T|00000000/0/8"}, {}},
        {u"<quote>a<b>c</b>", {"a<b>c</b>|00000000/0/-1"}, {}},
        {u"<img=3 size=(8,8)>", {}, {"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 3, but only 2 image filenames have been specified (max image index = 1)."}, 2},
        {u"<img=3 size=(8,8)>", {}, {"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 3, but only 0 image filenames have been specified (max image index = 0)."}},
        {u"<img fileId=1337 size=(8,8)>", {}, {"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 1337 does not exist"}},
        {u"<img fileId=0 size=(8,8)>", {}, {"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 0 does not exist"}},
        {u"<img>", {}, {"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID"}},
        {u"<img=0>", {}, {"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified."}, 1},
        {u"<img=0 size=(0,8)>", {}, {"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero."}, 1},
        {u"<img=0 size=(8,8) viewSize=(4,4)>", {}, {"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size"}, 1},
        {u"<img=0 fileId=9 size=(8,8)>", {}, {"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both"}, 1},
        {u"<img=0 size=8,8)>", {}, {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis.",
                                    inv + "Invalid coordinate format detected.", "CtlTextMl::MarkupTagImage() ERROR: The placement size"}, 1},
        {u"<img=0 size=(8 8)>", {}, {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected",
                                     inv + "Invalid coordinate format detected.",
                                     // The reader goes on at the next space: "8)" is no name.
                                     inv + "Invalid parameter name detected.", "CtlTextMl::MarkupTagImage() ERROR: The placement size"}, 1},
        {u"<a=1,234>x</a>", {"x|a1 cFF64BEEB hFF78D2FF"}, {"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator"}},
        {u"<bold>x", {"x|00000000/1/-1"}, {inv + "Invalid parameter name detected. Context: \"<bold>"}},
        {u"<c=@Quest =@Warning>x", {"x|FF00FF00/0/-1"},
         {"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored.", inv + "Invalid parameter name detected."}},
        {u"<zap>x", {"x|00000000/0/-1"}, {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zap>"}},
        {u"<a halign=middle>x</a>", {"x|a-1 cFF64BEEB hFF78D2FF"}, {inv + "Unknown alignment name detected."}},
        // The repairs: none of these reads past the text's end.
        {u"<quote=99>ab", {"ab|00000000/0/-1"}, {}},
        {u"a<b", {"a|00000000/0/-1"}, {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<b\"."}},
        {u"a<zap", {"a|00000000/0/-1"}, {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zap\"."}},
        {u"<a=1 text=abc", {}, {inv + "Invalid text param.", "CtlTextMl::Markup() ERROR: Invalid tag name detected."}},
        {u"<c=@Quest", {}, {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<c=@Quest\"."}},
        {longTextTag.c_str(), {"x|a1 cFF64BEEB hFF78D2FF"}, {}},
        {longColour.c_str(), {"x|00000000/0/-1"}, {inv + "Invalid color detected."}},
        {deep.c_str(), {"x|00000000/1/-1"}, {"CtlTextMl::Markup() ERROR: Tags nest too deeply"}},
    };
    for (const MlRow& row : rows) {
        SCOPED_TRACE(MlNarrow(row.text));
        // A new capture for every row, set up before the walk, keeps the lines of one text apart
        // from those of the next.
        LogCapture log;
        MlRecord   r = Walk(row.text, {0, 0, 400, 300}, nullptr, row.imageCount);
        EXPECT_EQ(r.runs, row.runs);
        std::vector<std::string> lines;
        // Lines from other parts of the engine are passed over, and anything a line has before
        // "CtlTextMl::" is cut off.
        for (const std::u16string& l : log.lines)
            if (l.find(u"CtlTextMl::") != std::u16string::npos)
                lines.push_back(MlNarrow(l.substr(l.find(u"CtlTextMl::"))));
        // Fatal, because the loop below uses the same index for both lists. It also catches an
        // extra log line, which comparing beginnings alone would miss.
        ASSERT_EQ(lines.size(), row.logs.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, row.logs[i].size()), row.logs[i]);
    }
}

// The content set's marked-up strings, decoded from its string files as the
// control gets them: English gives the runs and log lines written here by
// hand from the tags; German keeps every run's style and every log line.
TEST_F(CtlMarkupTest, TheSetsMarkedUpStringsGiveTheirRunsInBothLanguages) {
    // The picture by file id needs the list bullet's file in the archive.
    HArchive archive = ArchiveOpenDefault(rig.folder.PathW("Kv.dat"), rig.context->prop);
    // The file must be stored under its id before the strings are walked: string 100336 names its
    // picture by file id, and a missing file would give a log line instead of a picture.
    ASSERT_TRUE(archive);
    // The fixed seed keeps the generated art the same from run to run.
    ContentRng   rng(1);
    ContentBytes bullet;
    ContentWriteMarkupArt(rng, CONTENT_MARKUP_ART_BULLET, &bullet);
    ArchiveStoreId(CONTENT_MARKUP_BULLET_FILE, bullet);
    const std::string inv = "CtlTextMl::ConvertParamSeries() ERROR: ";
    const std::string bad = "CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"";
    // Like MlRow, but the text is named by its string id and the pictures are compared too.
    struct Row {
        uint32_t                 id;
        std::vector<std::string> runs;
        std::vector<std::string> logs;
        std::vector<std::string> images;
    };
    // The one picture, 16 x 16, lies at the top left of the 1000 x 1000 rectangle used below, so
    // its bottom is 1000 - 16 = 984. Changing that rectangle changes this expectation.
    const std::vector<Row> rows = {
        {23, {"OK|00000000/0/-1"}, {}, {}},
        {24, {"Cancel|00000000/0/-1"}, {}, {}},
        {68604, {"This link leaves the game.|00000000/1/-1",
                 "Pages outside the game are not ours: open one only if you trust it.|00000000/0/-1"}, {}, {}},
        {68605, {"Do not warn me again|00000000/0/-1"}, {}, {}},
        {69099, {"It opens the players' |00000000/0/-1", "wiki|FF00FF00/0/-1", ".|00000000/0/-1"}, {}, {}},
        {87737, {"Leave the game and return to the |00000000/0/-1", "outpost|FF00FF00/0/-1", "?|00000000/0/-1"}, {}, {}},
        {100330, {"Quest|FF00FF00/0/-1", " and |00000000/0/-1", "case|FF00FF00/0/-1", " and |00000000/0/-1",
                  "hex|FF32F00D/0/-1"}, {}, {}},
        {100331, {"Road|00000000/0/7", " |00000000/0/-1", "bold|00000000/1/-1", " |00000000/0/-1",
                  "under|00000000/100/-1", " |00000000/0/-1", "struck|00000000/80/-1"}, {}, {}},
        {100332, {"in|00000000/0/-1", "two|00000000/0/-1", "item|00000000/0/-1"}, {}, {}},
        {100333, {"Type <b> for bold|00000000/0/-1"}, {}, {}},
        {100334, {"[Sword of Embers]|a12 cFF00FF00 hFF1EFF1E"}, {}, {}},
        {100335, {"Kira<|a7 cFFF0F0F0 hFFFFFFFF", " waves.|00000000/0/-1"}, {}, {}},
        {100336, {"Bullet art by its file|00000000/0/-1"}, {}, {"f192402 (0,984,16,1000)"}},
        {100337, {"Unknown tags are dropped|00000000/0/-1"}, {bad + "<zap>"}, {}},
        {100338, {"No such colour|00000000/0/-1"}, {inv + "Invalid color detected. Context: \"<c=@Nope>"}, {}},
        {100339, {"Cut short |00000000/0/-1"}, {bad + "<c=@Quest\"."}, {}},
    };
    // Keeps each run from its last '|' on, so "Quest|FF00FF00/0/-1" gives "|FF00FF00/0/-1". The
    // words differ between languages but the styles must not. Searching from the end finds the
    // style even if the text itself holds a '|'.
    auto styles = [](const std::vector<std::string>& runs) {
        std::vector<std::string> out;
        for (const std::string& r : runs)
            out.push_back(r.substr(r.rfind('|')));
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        for (uint32_t language : {0u, 3u}) {
            // The language is chosen before the decode is asked for, so that the text comes in
            // that language.
            rig.Language(language);
            struct Result {
                std::u16string text;
                bool           done = false;
            } result;
            // A lambda without captures can serve as a plain callback, so the result travels
            // through the user pointer. The text is copied, and done is set after it, so the wait
            // below ends with the whole text in place.
            TextDecode(TextEncodeString(row.id), [](void* p, const char16_t text[]) {
                static_cast<Result*>(p)->text = text;
                static_cast<Result*>(p)->done = true;
            }, &result);
            // The decode may finish later than the call that asks for it; each poll moves the text
            // system on until the callback has run.
            ASSERT_TRUE(WaitUntil([&] {
                TextUpdate(16);
                return result.done;
            }, 10000));
            // Capturing starts after the decode, so that only lines from the walk are counted.
            LogCapture log;
            const MlRecord r = Walk(result.text, {0, 0, 1000, 1000});
            if (language == 0) {
                EXPECT_EQ(r.runs, row.runs);
                EXPECT_EQ(r.images, row.images);
            } else {
                // The German text is not written down here. Its runs must agree with the English
                // ones in number, order and style, and its pictures in number.
                EXPECT_EQ(styles(r.runs), styles(row.runs)) << MlNarrow(result.text);
                EXPECT_EQ(r.images.size(), row.images.size());
            }
            std::vector<std::string> lines;
            for (const std::u16string& l : log.lines)
                if (l.find(u"CtlTextMl::") != std::u16string::npos)
                    lines.push_back(MlNarrow(l.substr(l.find(u"CtlTextMl::"))));
            // The same expected beginnings serve both languages, because the context they quote is
            // a tag and not a translated word.
            ASSERT_EQ(lines.size(), row.logs.size()) << language;
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].substr(0, row.logs[i].size()), row.logs[i]);
        }
    }
    // The loop ends on language 3, so English is put back.
    rig.Language(0);
    ArchiveCloseDefault(archive, rig.context->prop);
}

// The rig's text style 0 is 12 units high: breaks of 12, 18 and 24,
// indentation of 36, a bullet gap of 6.
TEST_F(CtlMarkupTest, BreaksIndentationAndBulletsMoveThePen) {
    // y grows upwards, so each break lowers the top: 300 - 12 = 288, then - 18 = 270, then - 24 =
    // 246.
    MlRecord r = Walk(u"x<br>y<brx>z<p>w");
    EXPECT_EQ(r.tops, (std::vector<float>{300, 288, 270, 246}));
    // One level puts "a" at 36, closing it brings "b" back to 0, and two levels put "c" at 2 x 36
    // = 72.
    r = Walk(u"<indent>a<br></indent>b<br><indent><indent>c");
    EXPECT_EQ(r.lefts, (std::vector<float>{36, 0, 72}));
    const std::u16string bullet = rig.Art("bullet.dds", 16, 16, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    CtlTextMlSetBulletArt(bullet.c_str(), {16, 16}, {0, 0}, {16, 16}, {0, 3});
    r = Walk(u"<li>item</li><li size=(8,8)>two");
    EXPECT_EQ(r.runs, (std::vector<std::string>{"item|00000000/0/-1", "two|00000000/0/-1"}));
    EXPECT_EQ(r.lefts, (std::vector<float>{36, 36}));
    EXPECT_EQ(r.tops, (std::vector<float>{288, 276}));
    // The text starts at 36, so a bullet's right edge is 36 - 6 = 30 and a 16 unit wide one begins
    // at 14. Its top is 3 below the line's, from the offset {0, 3}: 288 - 3 = 285. The second
    // item's own size of 8 x 8 gives 30 - 8 = 22 and 276 - 3 = 273. The first bullet reaches down
    // to 269, yet the second line still starts at 276: a bullet does not push lines apart.
    EXPECT_EQ(r.images, (std::vector<std::string>{"m0 (14,269,30,285)", "m0 (22,265,30,273)"}));
}

// A left picture narrows the lines beside it; below it the text takes the
// whole width again, 2 units under the picture. A right one narrows the
// right edge; a centred one pushes the text under it.
TEST_F(CtlMarkupTest, TextFlowsRoundFloatingImagesAndBelowThem) {
    // Enough words to fill the lines beside the picture and go on below it; a short text would
    // give no second run to check.
    std::u16string words;
    for (int i = 0; i < 60; ++i)
        words += u"word ";
    MlRecord r = Walk(u"<img=0 size=(40,40)>" + words, {0, 0, 400, 300}, nullptr, 1);
    ASSERT_EQ(r.images, (std::vector<std::string>{"m0 (0,260,40,300)"}));
    // Fatal, since the checks below read the second entry. A run here is a block of text and not a
    // line: the first covers the space beside the picture, the second the full width below.
    ASSERT_GE(r.runs.size(), 2u);
    EXPECT_EQ(r.lefts[0], 40);
    EXPECT_EQ(r.lefts[1], 0);
    // The picture ends at 260, so with the gap of 2 the text may start at 258 at the highest. The
    // next check lets it start less than 16 units lower.
    EXPECT_LE(r.tops[1], 258);
    EXPECT_GT(r.tops[1], 258 - 16);

    r = Walk(u"<img=0 size=(40,40) halign=right>" + words, {0, 0, 400, 300}, nullptr, 1);
    // The picture's left edge is 400 - 40 = 360, and the text beside it still starts at 0.
    EXPECT_EQ(r.images, (std::vector<std::string>{"m0 (360,260,400,300)"}));
    EXPECT_EQ(r.lefts[0], 0);

    // "a" takes the line from 300 to 288, so the picture spans 288 to 248 and is centred at (400 -
    // 40) / 2 = 180. "b" starts right at 248, without the gap of 2 that a floating picture has.
    r = Walk(u"a<img=0 size=(40,40) halign=center>b", {0, 0, 400, 300}, nullptr, 1);
    // The picture starts a line of its own; the text goes on under it.
    EXPECT_EQ(r.images, (std::vector<std::string>{"m0 (180,248,220,288)"}));
    EXPECT_EQ(r.tops, (std::vector<float>{300, 248}));

    // A float that breaks and pictures have moved the pen past goes before
    // the next line: the text under a centred picture is not laid out back
    // up at the float's bottom, nor beside a float that has ended.
    r = Walk(u"<img=0 size=(20,20)>a<br><br><br><img=0 size=(40,40) halign=center>b", {0, 0, 400, 300}, nullptr, 1);
    ASSERT_EQ(r.images.size(), 2u);
    // The float ends at 300 - 20 = 280, but three breaks bring the pen to 300 - 36 = 264. The
    // centred picture therefore spans 264 to 224, and "b" starts at 224 and at the left edge.
    EXPECT_EQ(r.images[1], "m0 (180,224,220,264)");
    EXPECT_EQ(r.tops, (std::vector<float>{300, 224}));
    EXPECT_EQ(r.lefts, (std::vector<float>{20, 0}));
}

// A text longer than the rectangle stops at the first line that does not
// fit, and the bounds cover only what was laid out.
TEST_F(CtlMarkupTest, TextLongerThanTheRectangleStops) {
    // Each repeat has a plain and a bold part, so laying out the whole text would give at least
    // 400 runs. Fewer than 40 shows that the walk stopped early.
    std::u16string words;
    for (int i = 0; i < 200; ++i)
        words += u"word <b>bold</b> ";
    FrameRect bounds{};
    MlRecord  r = Walk(words, {0, 0, 200, 40}, &bounds);
    EXPECT_LT(r.runs.size(), 40u);
    // Leaves room for three lines of 14 units and 1 for rounding: 40 - 42 - 1 = -3.
    EXPECT_GE(bounds.bottom, 40 - 3 * 14 - 1);
    EXPECT_LE(bounds.top, 40);
    EXPECT_LE(bounds.right, 200);
}

// ---- The control ---------------------------------------------------------------------

void MlMouse(EvtId id, uint32_t button, float x, float y) {
    // Callers give positions on the rig's 1280 x 720 screen, and the event carries them as
    // fractions of it: x = 640 becomes 0.5. The event goes straight to the frame router, with no
    // window involved.
    EvtOsMouseData d{button, 0, x / 1280, y / 720, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

// The list is static because a frame procedure has no user pointer through which to reach the
// test. It keeps its contents between tests, so a test clears it before use.
std::vector<std::pair<int32_t, std::string>>& MlParentAnchors() {
    static std::vector<std::pair<int32_t, std::string>> s;
    return s;
}

// Records the anchors and then passes every message on to the logging parent, which still does the
// usual work. Ids and texts are copied, so nothing of the list is needed once the message has been
// handled.
int32_t MlAnchorParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
        // The check must come before the cast: wparam is taken as a pointer to an anchor list for
        // notification 7 alone.
        if (n.notifyId == 7) {
            const auto& list = *reinterpret_cast<const CtlTextMlAnchorList*>(n.wparam);
            for (uint32_t i = 0; i < list.count; ++i)
                MlParentAnchors().push_back({list.anchors[i].anchorId, MlNarrow(list.anchors[i].text)});
        }
    }
    return ctl_log::ParentProc(hdr, w, l);
}

// Adds a parent that fills the screen and a control on it that gets its text the normal way,
// encoded and then decoded. The control has code 3, which is the first number in the logged notes.
class CtlMarkupCtlTest : public CtlMarkupTest {
protected:
    // r holds edges, as the walk's rectangles do, and is turned into a position and a size for the
    // frame. The parent's procedure decides which notes a test gets to see.
    FrameId Make(FrameProc parentProc, uint32_t style, const char16_t* text, FrameRect r) {
        m_parent     = FrameCreate(0, 0, 5, parentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1280, 720});
        FrameId ctl = FrameCreate(m_parent, style, 3, CtlTextMlProc, 0, nullptr);
        FrameSetRect(ctl, {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        CtlTextMlSetText(ctl, TextEncodeStringParams(8, 7u, text, 0u));
        // The control needs some steps to decode its text and create its anchor pieces; callers
        // look at both as soon as this returns.
        for (int i = 0; i < 4; ++i)
            rig.Step();
        return ctl;
    }
    // Goes through the direct children and keeps those with code 2, which are the anchor pieces. A
    // call with 0 as the last child starts the chain, and a result of 0 ends it.
    static std::vector<FrameId> Pieces(FrameId ctl) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(ctl, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(ctl, FRAME_REL_NEXT_CHILD, c))
            if (FrameGetCode(c) == 2)
                out.push_back(c);
        return out;
    }
    FrameId m_parent = 0;
};

// The column is only 60 units wide, which makes the anchor wrap.
TEST_F(CtlMarkupCtlTest, AWrappedAnchorIsTwoPiecesEachClickingWithItsId) {
    const FrameId ctl = Make(ctl_log::ParentProc, 0, u"Go <a=7 text=where>north then east</a> now.", {100, 100, 160, 300});
    std::u16string decoded;
    CtlTextMlGetDecodedText(ctl, &decoded);
    ASSERT_EQ(decoded, u"Go <a=7 text=where>north then east</a> now.");
    const std::vector<FrameId> pieces = Pieces(ctl);
    ASSERT_EQ(pieces.size(), 2u);
    char16_t joined[64];
    CtlTextMlGetAnchorText(ctl, 7, joined, 64);
    std::u16string all = joined;
    // The spaces are removed so that the check does not depend on what becomes of the space at the
    // wrap.
    all.erase(std::remove(all.begin(), all.end(), u' '), all.end());
    EXPECT_EQ(all, u"norththeneast");
    char16_t param[64];
    CtlTextMlGetAnchorParamText(ctl, 7, param, 64);
    EXPECT_EQ(std::u16string(param), u"where");
    char16_t small[4];
    // A buffer of 4 holds three characters and the terminator, so a longer text is cut and still
    // ends properly.
    CtlTextMlGetAnchorText(ctl, 7, small, 4);
    EXPECT_EQ(std::u16string(small), u"nor");
    // An anchor question without its record is the caller's fault, named.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The zero stands where the record's address should be. The pattern wants a character other
    // than a lower-case letter after "rec", so an assertion on a longer name does not pass. In the
    // threadsafe style the test runs again from its start in a child process, so all the steps
    // above must work there too.
    EXPECT_DEATH(FrameSendMsg(ctl, 86, 0, reinterpret_cast<uintptr_t>(small)), "Assertion: rec[^a-z]");

    ctl_log::Take();
    for (FrameId piece : pieces) {
        const FrameRect r = FrameGetContentRect(piece);
        const float     x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
        // The pointer is moved and a step taken before the press, so that the piece is already
        // under it when the button goes down.
        MlMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, x, y);
        rig.Step();
        MlMouse(EVENT_MOUSE_DOWN, 0, x, y);
        MlMouse(EVENT_MOUSE_UP, 0, x, y);
        rig.Step();
    }
    // Child 3 sends notification 8 with anchor id 7, once for each piece: both halves stand for
    // the same anchor.
    EXPECT_EQ(ctl_log::Take(), (std::vector<std::string>{"3:8:7", "3:8:7"}));
}

// The piece under the pointer is drawn in the hover colour in the next
// frame; the other keeps the anchor colour.
TEST_F(CtlMarkupCtlTest, TheAnchorUnderThePointerTakesItsHoverColour) {
    // The two colours are picked so that blue leads in one (20 against A0) and red in the other
    // (F0 against 20), which is what the count below relies on.
    const FrameId ctl = Make(ctl_log::ParentProc, 0, u"<a=1 color=#2060A0 hoverColor=#F0C020>north then east</a>",
                             {100, 100, 160, 300});
    const std::vector<FrameId> pieces = Pieces(ctl);
    ASSERT_EQ(pieces.size(), 2u);
    // Glyph edges blend with the black screen: pixels are told apart by
    // which of red and blue leads.
    auto count = [&](const std::vector<uint32_t>& frame, FrameId piece, uint32_t colour) {
        const FrameRect r    = FrameGetContentRect(piece);
        const bool      blue = (colour & 0xFF) > ((colour >> 16) & 0xFF);
        uint32_t        n    = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x) {
                const uint32_t p = rig.At(frame, x, y);
                const int      red = int((p >> 16) & 0xFF), bl = int(p & 0xFF);
                // A lead of more than 40 is needed. At full strength the leads are 128 and 208, so
                // solid glyph pixels pass, while black and very faint edge pixels count for
                // neither colour.
                n += blue ? bl > red + 40 : red > bl + 40;
            }
        return n;
    };
    std::vector<uint32_t> before = rig.SettledFrame();
    EXPECT_GT(count(before, pieces[0], 0xFF2060A0), 0u);
    EXPECT_EQ(count(before, pieces[0], 0xFFF0C020), 0u);
    const FrameRect r = FrameGetContentRect(pieces[0]);
    MlMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, (r.left + r.right) / 2, (r.bottom + r.top) / 2);
    // A single frame and not a settled one: waiting for the picture to settle would hide a colour
    // change that comes late.
    std::vector<uint32_t> after = rig.Frame();
    EXPECT_GT(count(after, pieces[0], 0xFFF0C020), 0u);
    EXPECT_EQ(count(after, pieces[0], 0xFF2060A0), 0u);
    EXPECT_GT(count(after, pieces[1], 0xFF2060A0), 0u);
}

// Style 0x4000: the anchors go to the parent, none is shown.
TEST_F(CtlMarkupCtlTest, AnchorsGoToTheParentWithStyle4000) {
    MlParentAnchors().clear();
    const FrameId ctl = Make(MlAnchorParentProc, CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT, u"a <a=3>x y</a> b <a=4>z</a>",
                             {100, 100, 400, 300});
    // Both anchors must arrive once and in text order. A second notification during the steps in
    // Make would add entries and fail this.
    EXPECT_EQ(MlParentAnchors(), (std::vector<std::pair<int32_t, std::string>>{{3, "x y"}, {4, "z"}}));
    EXPECT_TRUE(Pieces(ctl).empty());
    MlParentAnchors().clear();
}

// Without tags the control measures as the text layout does; a short column
// takes what fits.
TEST_F(CtlMarkupCtlTest, TheMeasureIsTheLaidOutBounds) {
    const FrameId   ctl  = Make(ctl_log::ParentProc, 0, u"hello there world", {100, 100, 400, 300});
    const FrameSize size = FrameMeasure(ctl, {400, 300});
    // The reference is the plain text layout of the same words at the same width, so the control
    // must add no margin of its own.
    const FrameSize ref  = FrameMeasureText(ctl, u"hello there world", FRAME_TEXT_ALL, {0, 0, 400, 300}, 0,
                                            FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_EQ(size.width, ref.width);
    EXPECT_EQ(size.height, ref.height);
    const FrameSize narrow = FrameMeasure(ctl, {40, 300});
    EXPECT_LE(narrow.width, 40);
    // At a width of 40 the three words no longer share a line; more than twice the height of one
    // line means at least three lines.
    EXPECT_GT(narrow.height, 2 * ref.height);
}

}  // namespace
