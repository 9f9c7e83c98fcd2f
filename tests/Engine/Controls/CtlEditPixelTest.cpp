// The edits drawn on llvmpipe (CtlRig, 1280 x 720) with the set's DejaVu
// Sans ranges for Latin and Cyrillic and its box face for kana, Hangul and
// ideographs: a one-line edit holding "Grüße, Привет" with a selection, a
// password edit, an empty edit showing its hint, a multi-line edit wrapping
// and scrolled by lines under its scroll bar; and, near the screen's bottom
// right, a focused edit composing Korean with its clauses and the input-method
// indicator, whose candidate and reading windows open from the input-method
// layer's records under the caret and are kept on the screen. Compared with
// the stored references (tests/data/Engine/Controls/Edits.rgb.gz and
// EditIme.rgb.gz, looked at once by a person; KV_WRITE_REFERENCE=1 writes
// them again), with a table of deliberate faults the comparison catches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "Base/Os/OsIme.h"
#include "Base/Rtl/Mem.h"
#include "CtlListLog.h"
#include "Engine/Controls/CtlEditInt.h"
#include "content/ContentFontBox.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string EdpReference(const char* name) {
    return (SourceTreePath("tests/Engine/Controls") / "../../data/Engine/Controls" / name).string();
}

// The rig's fonts again with the scripts these edits show: Latin, Cyrillic
// and the box face's kana, Hangul and ideographs, at each of the eight heights.
void EdpFonts(CtlRig& rig) {
    FrameFontReset();
    struct Range {
        const char* name;
        bool        box;
        uint32_t    first, term;
    };
    static const Range kRanges[] = {
        {"ascii", false, 0x21, 0x7F},     {"latin", false, 0xA1, 0x180},   {"cyrillic", false, 0x391, 0x460},
        {"kana", true, 0x3041, 0x3100},   {"han", true, 0x4E00, 0x4E40},   {"hangul", true, 0xAC00, 0xAC40},
    };
    std::map<uint32_t, std::vector<std::u16string>> files;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t h = CtlRig::kFontHeights[i];
        if (!files.count(h)) {
            for (const Range& r : kRanges) {
                ContentBytes bytes;
                if (r.box)
                    ContentFontWriteBoxRange(r.first, r.term, h, &bytes);
                else
                    EXPECT_TRUE(ContentFontWriteSans(r.first, r.term, h, &bytes));
                const std::string file = std::string("edp-") + r.name + std::to_string(h);
                EXPECT_TRUE(ContentSaveFile(rig.folder / file, bytes.data(), bytes.size()));
                files[h].push_back(rig.folder.PathW(file));
            }
        }
        std::vector<const char16_t*> names;
        std::vector<FrameFontRange>  ranges;
        for (size_t k = 0; k < std::size(kRanges); ++k) {
            names.push_back(files[h][k].c_str());
            ranges.push_back({uint16_t(kRanges[k].first), uint16_t(kRanges[k].term)});
        }
        FrameFontRegister(0, 0, i, 0, {h, h}, uint32_t(names.size()), names.data(), ranges.data(), 0);
    }
    for (uint32_t s = 0; s < 15; ++s)
        FrameTextStyleRegister(s, CtlRig::kStyles[s].font, CtlRig::kStyles[s].flags, CtlRig::kStyles[s].color,
                               CtlRig::kStyles[s].name);
}

// What a fault changes.
struct EdpSetup {
    uint32_t        selectFrom   = 2;  // the one-line edit's selection [from, 6)
    uint32_t        passwordStyle = CTL_EDIT_STYLE_PASSWORD;
    uint32_t        linesDown    = 3;  // wheel notches on the multi-line edit
    uint32_t        targetClause = 1;  // the attribute of the composition's first clause
    int32_t         candidate    = 2;  // the selected candidate
    float           imeEditX     = 1000;
};

FrameId EdpEdit(FrameId desk, uint32_t code, uint32_t style, float x, float y, float w, float h) {
    const FrameId e = FrameCreate(desk, style, code, CtlEditProc, 0, nullptr);
    FrameSetRect(e, {x, y}, {w, h});
    return e;
}

void EdpWheel(FrameId e, float notches) {
    const float   delta = -120 * notches;
    FrameMouseMsg wheel{};
    std::memcpy(&wheel.button, &delta, sizeof(delta));
    FrameMsgSend(FrameLookup(e), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
}

FrameId EdpDesk() {
    const FrameId desk = FrameCreate(0, 0, 99, ctl_list_log::ParentProc, 0, nullptr);
    FrameSetRect(desk, {0, 0}, {1280, 720});
    return desk;
}

// The edits without the input method.
void EdpBuildEdits(CtlRig& rig, const EdpSetup& s) {
    const FrameId desk = EdpDesk();
    const FrameId one  = EdpEdit(desk, 1, 0, 100, 620, 400, 28);
    CtlEditSetText(one, u"Grüße, Привет");
    const FrameId pass = EdpEdit(desk, 2, s.passwordStyle, 100, 570, 400, 28);
    CtlEditSetText(pass, u"secret");
    const FrameId hinted = EdpEdit(desk, 3, 0, 100, 520, 400, 28);
    FrameSendMsg(hinted, 91, uintptr_t(TextEncodeString(100324)), 0);
    const FrameId multi = EdpEdit(desk, 4, CTL_EDIT_STYLE_MULTILINE, 100, 300, 300, 150);
    std::u16string text;
    for (int line = 1; line <= 12; ++line)
        text += u"Line " + std::u16string(1, char16_t(u'A' + line - 1)) + u": Привет, мир, and a little more text." +
                (line == 5 ? u" This one goes on long enough to wrap.\n" : u"\n");
    CtlEditSetText(multi, text.c_str());
    rig.Step();
    for (uint32_t i = 0; i < s.linesDown; ++i) {
        EdpWheel(multi, 1);
        rig.Step();
    }
    // The one-line edit has the focus (which selects all): its selection
    // shows, and no caret blinks into the picture while one is held.
    FrameSetKeyFocus(one);
    CtlEditSetSelection(one, 6, s.selectFrom);
}

struct EdpCandRecord {
    uint32_t       header[8];
    const uint8_t* data;
};

// A Korean composition in a focused edit near the screen's corner, with the
// candidate and reading windows the input-method layer's records open.
void EdpBuildIme(CtlRig& rig, const EdpSetup& s) {
    const FrameId desk = EdpDesk();
    const FrameId e    = EdpEdit(desk, 1, CTL_EDIT_STYLE_ENABLE_IME, s.imeEditX, 200, 260, 28);
    FrameSetKeyFocus(e);
    uint32_t state[2] = {1, 5};
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_STATE, reinterpret_cast<uintptr_t>(state), 0);
    rig.Step();
    const std::u16string          text = u"\uAC00\uAC01\uAC04";
    const CtlEditImeClause        clauses[2] = {{0, 1, s.targetClause}, {1, 3, 0}};
    FrameImeComposition           c{};
    c.state[0]       = 1;
    c.state[1]       = 1;
    c.state[3]       = 1;
    c.text           = text.data();
    c.textLength     = uint32_t(text.size());
    c.attributes     = reinterpret_cast<const uint8_t*>(clauses);
    c.attributeCount = 2;
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_COMPOSITION, reinterpret_cast<uintptr_t>(&c), 0);
    static const char16_t* const kCandidates[] = {u"\u4E00", u"\u4E01", u"\u4E03", u"\u4E07", u"\u4E08",
                                                  u"\u4E09", u"\u4E0A", u"\u4E0B", u"\u4E0D", u"\u4E0E"};
    void*         block = ImeBuildCandidateBlock(0, 30, 1, s.candidate, 0, 10, kCandidates, 10);
    EdpCandRecord rec;
    std::memcpy(rec.header, block, 32);
    rec.data = static_cast<const uint8_t*>(block) + 32;
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_CANDIDATE_OPEN, reinterpret_cast<uintptr_t>(&rec), 0);
    MemFree(block);
    const std::u16string reading = std::u16string(u"\u3042") + u'\0' + u"\u304B" + u'\0' + u"\u3055" + u'\0';
    struct {
        uint32_t       header[4];
        const uint8_t* text;
    } read{{0, 3, 0, uint32_t(reading.size() * 2)}, reinterpret_cast<const uint8_t*>(reading.data())};
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_READING, reinterpret_cast<uintptr_t>(&read), 0);
}

using EdpBuild = void (*)(CtlRig&, const EdpSetup&);

std::vector<uint8_t> EdpDraw(EdpBuild build, const EdpSetup& setup) {
    CtlRig rig;
    if (!rig.Ready())
        return {};
    EdpFonts(rig);
    CtlEditSetImeTap([](uint32_t, uint32_t, uint32_t) {});  // no input method of the desktop's
    build(rig, setup);
    std::vector<uint8_t> rgb = PixelRgb(rig.SettledFrame());
    CtlEditSetImeTap(nullptr);
    return rgb;
}

struct EdpPicture {
    const char* name;
    EdpBuild    build;
};
const EdpPicture kEdpPictures[] = {{"Edits.rgb.gz", EdpBuildEdits}, {"EditIme.rgb.gz", EdpBuildIme}};

TEST(CtlEditPixelTest, TheEditsAndTheImeWindowsMatchTheirReferences) {
    for (const EdpPicture& p : kEdpPictures) {
        SCOPED_TRACE(p.name);
        const std::vector<uint8_t> rgb = EdpDraw(p.build, {});
        ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(EdpReference(p.name), rgb));
        const std::vector<uint8_t> ref = PixelReadReference(EdpReference(p.name), rgb.size());
        ASSERT_FALSE(ref.empty()) << EdpReference(p.name);
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        std::printf("%s against its reference: mean %.4f, largest %u\n", p.name, d.mean, d.largest);
    }
}

TEST(CtlEditPixelTest, EachDeliberateFaultIsCaughtByTheComparison) {
    struct Fault {
        const char*                    name;
        const EdpPicture&              picture;
        std::function<void(EdpSetup*)> apply;
    };
    const Fault faults[] = {
        {"SelectionOneCharacterShorter", kEdpPictures[0], [](EdpSetup* s) { s->selectFrom = 3; }},
        {"PasswordShownAsText", kEdpPictures[0], [](EdpSetup* s) { s->passwordStyle = 0; }},
        {"ScrolledOneLineLess", kEdpPictures[0], [](EdpSetup* s) { s->linesDown = 2; }},
        {"FirstClauseNotTheTarget", kEdpPictures[1], [](EdpSetup* s) { s->targetClause = 2; }},
        {"AnotherCandidateSelected", kEdpPictures[1], [](EdpSetup* s) { s->candidate = 3; }},
        {"EditFurtherLeft", kEdpPictures[1], [](EdpSetup* s) { s->imeEditX = 900; }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> ref = PixelReadReference(EdpReference(f.picture.name), size_t(1280) * 720 * 3);
        ASSERT_FALSE(ref.empty());
        EdpSetup setup;
        f.apply(&setup);
        const std::vector<uint8_t> rgb = EdpDraw(f.picture.build, setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    }
}

}  // namespace
