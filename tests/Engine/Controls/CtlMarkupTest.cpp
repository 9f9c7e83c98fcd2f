// The marked-up text: a table of texts walked on the rig's fonts with the
// runs, anchors, images and log lines each gives (one row per repair of
// text that would otherwise be read past its end or drive the walk
// quadratic), the walk's geometry (breaks, indentation, floats, the stop at
// the rectangle's bottom), and the control on its decoded texts: anchor
// pieces as children, their texts, clicks by real mouse input, the hover
// colour, anchors handed to the parent, and the measure.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"

namespace {

std::string MlNarrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

struct MlRecord {
    FrameId                  frameId = 0;
    std::vector<std::string> runs;
    std::vector<std::string> images;
    std::vector<float>       tops;
    std::vector<float>       lefts;
};

void MlRecordText(void* user, CtlTextMlSnippet* s) {
    auto&                 r  = *static_cast<MlRecord*>(user);
    const CtlTextMlStyle& st = *s->style;
    char                  tail[96];
    if (st.isAnchor)
        std::snprintf(tail, sizeof tail, "|a%d c%08X h%08X", st.anchorId, st.anchorColor, st.anchorHoverColor);
    else
        std::snprintf(tail, sizeof tail, "|%08X/%X/%d", st.textColor, st.flags, st.font);
    r.runs.push_back(MlNarrow(std::u16string(s->text, s->count)) + tail);
    r.tops.push_back(s->region.top);
    r.lefts.push_back(s->region.left + s->pen.x);
    CtlTextMlLayoutSnippet(r.frameId, 0, s, false, nullptr);
}

void MlRecordImage(void* user, const CtlTextMlImage* image) {
    auto& r = *static_cast<MlRecord*>(user);
    char  line[96];
    std::snprintf(line, sizeof line, "%s%u (%g,%g,%g,%g)", image->material ? "m" : "f", image->fileId, image->rect.left,
                  image->rect.bottom, image->rect.right, image->rect.top);
    r.images.push_back(line);
}

class CtlMarkupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        ctl_log::Take();
        m_frame = FrameCreate(0, 0, 77, CtlTextMlProc, 0, nullptr);
        FrameSetRect(m_frame, {100, 100}, {400, 300});
    }
    void TearDown() override {
        CtlTextMlSetBulletArt(nullptr, {}, {}, {}, {});
        for (HGrMaterial m : m_materials)
            HandleClose(HandleRecOf(m));
        ctl_log::Take();
    }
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
        while (m_materials.size() < imageCount)
            m_materials.push_back(Material());
        p.imageCount = imageCount;
        p.images     = m_materials.data();
        p.callbacks  = {MlRecordText, MlRecordImage, &r};
        CtlTextMlWalk(p);
        return r;
    }
    HGrMaterial Material() {
        const std::u16string art = rig.Art("mat" + std::to_string(m_materials.size()) + ".dds", 8, 8,
                                           [](uint32_t, uint32_t) { return 0xFFFF0000u; });
        HGrTexture  t  = GrTextureCreateFromFile(art.c_str(), 48);
        uint32_t    op = 7, flags = 410;
        HGrMaterial m  = GrMaterialCreate(1, &t, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
        HandleClose(HandleRecOf(t));
        return m;
    }

    CtlRig                   rig;
    FrameId                  m_frame = 0;
    std::vector<HGrMaterial> m_materials;
};

struct MlRow {
    const char16_t*          text;
    std::vector<std::string> runs;
    std::vector<std::string> logs;  // the start of each line, in order
    uint32_t                 imageCount = 0;
};

TEST_F(CtlMarkupTest, TextsGiveTheirRunsAndLogLines) {
    const std::string longText(200, 'T'), longName(100, 'Q');
    const std::u16string longTextTag = u"<a=1 text=" + std::u16string(longText.begin(), longText.end()) + u">x</a>";
    const std::u16string longColour  = u"<c=@" + std::u16string(longName.begin(), longName.end()) + u">x";
    std::u16string       deep;
    for (int i = 0; i < 100; ++i)
        deep += u"<b>";
    deep += u"x";
    const std::string inv = "CtlTextMl::ConvertParamSeries() ERROR: ";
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
        LogCapture log;
        MlRecord   r = Walk(row.text, {0, 0, 400, 300}, nullptr, row.imageCount);
        EXPECT_EQ(r.runs, row.runs);
        std::vector<std::string> lines;
        for (const std::u16string& l : log.lines)
            if (l.find(u"CtlTextMl::") != std::u16string::npos)
                lines.push_back(MlNarrow(l.substr(l.find(u"CtlTextMl::"))));
        ASSERT_EQ(lines.size(), row.logs.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, row.logs[i].size()), row.logs[i]);
    }
}

}  // namespace
