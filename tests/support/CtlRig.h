// The frame rig (GL ES on llvmpipe, 1280 x 720 by default) with what the
// controls need of the content set: its fonts (DejaVu Sans for ASCII and
// Latin-1, at the interface's eight heights), the interface's fifteen text
// styles, and the string files of English and German. The rig's context is
// current between steps, so that a test calls the frame system directly.
//
//   CtlRig rig;
//   ASSERT_TRUE(rig.Ready());
//   FrameId label = FrameCreate(0, 0, 1, CtlTextProc, uintptr_t(TextEncodeString(100320)), nullptr);
//   rig.Step();                      // the label's text decoded and laid out
//   rig.Language(3);                 // German: every coded text decoded again
#pragma once
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Const/ConstText.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextLoads.h"
#include "content/ContentFontUi.h"
#include "content/ContentForms.h"
#include "content/ContentStrings.h"
#include "support/FrameRig.h"

// One language's string files registered with the text module (on the
// current context) as the program registers them, each in a folder as the
// content writer makes it where the set serves it under the program's id; a
// file the set leaves out is registered and never there.
inline void CtlRigLanguageFiles(TempFolder& folder, uint32_t language) {
    uint32_t                    count = 0;
    const uint32_t*             ids   = ConstTextGetFileIds(language, &count);
    std::vector<std::u16string> names;
    for (uint32_t k = 0; k < count; ++k) {
        const std::string name = "strings-" + std::to_string(language) + "-" + std::to_string(k);
        if (ids[k] == ContentStringFileBaseId(language, k) && ContentStringFileHasTexts(language, k)) {
            ContentRng   rng(1);
            ContentBytes bytes;
            ContentWriteStrings(rng, language << 8 | k, &bytes);
            EXPECT_TRUE(ContentSaveFile(folder / name, bytes.data(), bytes.size()));
        }
        names.push_back(folder.PathW(name));
    }
    std::vector<const char16_t*> pointers;
    for (const std::u16string& n : names)
        pointers.push_back(n.c_str());
    TextSetLanguageFiles(language, uint32_t(pointers.size()), pointers.data());
}

// The content writer's English and German string files, English chosen.
inline void CtlRigStringFiles(TempFolder& folder) {
    TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
    for (uint32_t language : {0u, 3u})
        CtlRigLanguageFiles(folder, language);
    TextSetLanguage(0);
}

// The content set's forms written into the folder and loaded by the frame
// system (on the current context), as the program loads its own.
inline bool CtlRigLoadForms(TempFolder& folder) {
    ContentRng   rng(1);
    ContentBytes forms;
    ContentWriteForms(rng, 0, &forms);
    if (!ContentSaveFile(folder / "forms.ini", forms.data(), forms.size()))
        return false;
    FrameLoadForms(folder.PathW("forms.ini").c_str());
    return true;
}

class CtlRig : public FrameRig {
public:
    explicit CtlRig(uint32_t width = 1280, uint32_t height = 720) : FrameRig(width, height) {
        if (!Ready())
            return;
        PropContextSet(context->prop);
        Fonts();
        Strings();
    }
    // The fonts and the forms are the frame system's own, not the context's:
    // a test that loaded forms would hand them to every later test of its
    // process (whose dialogs they then place and code).
    ~CtlRig() {
        if (context) {
            PropContextSet(context->prop);
            FrameFontReset();
        }
        FrameFormsReset();
        PropContextSet(nullptr);
    }

    void Step(uint32_t ms = 16) {
        PropContextSet(nullptr);
        FrameRig::Step(ms);
        Current();
    }
    std::vector<uint32_t> Frame(uint32_t ms = 16) {
        PropContextSet(nullptr);
        std::vector<uint32_t> f = FrameRig::Frame(ms);
        Current();
        return f;
    }
    ::testing::AssertionResult StepUntil(const std::function<bool()>& done, const std::string& what,
                                         uint32_t ms = 16) {
        return ::StepUntil([this, ms] { Step(ms); }, done, what);
    }
    // Steps until no decode waits for a string file still being read: every
    // text asked for so far has come (or waits for a file that is missing).
    ::testing::AssertionResult StepUntilTextsRead() {
        return StepUntil([] { return !TextIsReadingFiles(); }, "the string files to be read");
    }
    std::vector<uint32_t> SettledFrame(uint32_t limit = 20) {
        PropContextSet(nullptr);
        std::vector<uint32_t> f = FrameRig::SettledFrame(limit);
        Current();
        return f;
    }
    // The user's language changes: coded texts are decoded again.
    void Language(uint32_t language) {
        TextSetLanguage(language);
        FrameRefreshScreenMetrics(language, 0);
    }

    // The interface's text styles 0 to 14: font index, flags, colour, name.
    struct StyleRow {
        uint32_t        font, flags;
        ColorArgb       color;
        const char16_t* name;
    };
    static constexpr uint32_t kFontHeights[8] = {12, 12, 12, 14, 16, 16, 24, 52};
    static constexpr StyleRow kStyles[15]     = {
        {0, 0, 0xFFF0F0F0, u"Body"},     {1, 0, 0xFFFFFFFF, u"Emphasis"},  {0, 0, 0xFFB4B4B4, u"Deemphasis"},
        {0, 0x42, 0xFFB8EAFF, nullptr},  {0, 0x42, 0xFFA0A0A0, nullptr},   {0, 0x42, 0xFFDFF5FF, nullptr},
        {2, 0x40, 0xFFD7F1FF, nullptr},  {3, 0x40, 0xFFDFF5FF, u"Header1"}, {4, 0x40, 0xFFB8EAFF, u"Header2"},
        {6, 0x10, 0xFFA0D7EB, u"BannerSub"}, {7, 0x10, 0xFFB4EBFF, nullptr}, {5, 0x40, 0xFFF0F0F0, nullptr},
        {0, 0, 0xFF0F0F0F, nullptr},     {3, 0, 0xFF200A00, nullptr},      {4, 0, 0xFF471500, nullptr},
    };

private:
    void Current() {
        if (context)
            PropContextSet(context->prop);
    }
    void Fonts() {
        std::map<uint32_t, std::vector<std::u16string>> files;
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t h = kFontHeights[i];
            if (!files.count(h)) {
                ContentBytes bytes;
                for (auto [name, first, term] : {std::tuple{"ascii", 0x21u, 0x7Fu}, std::tuple{"latin1", 0xA1u, 0x180u}}) {
                    EXPECT_TRUE(ContentFontWriteSans(first, term, h, &bytes));
                    const std::string file = std::string(name) + std::to_string(h);
                    EXPECT_TRUE(ContentSaveFile(folder / file, bytes.data(), bytes.size()));
                    files[h].push_back(folder.PathW(file));
                }
            }
            const std::vector<std::u16string>& n        = files[h];
            const char16_t*                    names[]  = {n[0].c_str(), n[1].c_str()};
            const FrameFontRange               ranges[] = {{0x21, 0x7F}, {0xA1, 0x180}};
            FrameFontRegister(0, 0, i, 0, {h, h}, 2, names, ranges, 0);
        }
        for (uint32_t s = 0; s < 15; ++s)
            FrameTextStyleRegister(s, kStyles[s].font, kStyles[s].flags, kStyles[s].color, kStyles[s].name);
    }
    void Strings() { CtlRigStringFiles(folder); }
};

// The coded string decoded in the current language; a failure when its text
// does not come.
// Steps of ms milliseconds (0: the clock stands still).
inline std::u16string CtlRigDecoded(CtlRig& rig, const char16_t* coded, uint32_t ms = 16) {
    struct Result {
        std::u16string text;
        bool           done = false;
    } r;
    const TextResultFunc arrived = [](void* p, const char16_t t[]) {
        auto* r = static_cast<Result*>(p);
        r->text = t;
        r->done = true;
    };
    TextDecode(coded, arrived, &r);
    EXPECT_TRUE(rig.StepUntil([&r] { return r.done; }, "a text decoded", ms));
    TextDecodeCancel(arrived, &r);  // one that never came must not reach r later
    return r.text;
}

// A frame that starts below a scroll view's content is brought wholly into
// it by the wheel over the view, turned down a notch at a time (at most 400).
inline void CtlRigExpectWheelBringsIntoView(CtlRig& rig, FrameId view, FrameId frame) {
    const FrameRect shown = FrameGetContentRect(view);
    ASSERT_LT(FrameGetOuterRect(frame).top, shown.bottom) << "the frame starts out of view";
    float         notch = -120;
    FrameMouseMsg wheel{*reinterpret_cast<uint32_t*>(&notch), 0, 10, 10, 0, 0, 0};
    for (int i = 0; i < 400 && FrameGetOuterRect(frame).bottom < shown.bottom; ++i) {
        FrameMsgSend(FrameLookup(view), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&wheel), 0);
        rig.Step(50);
    }
    const FrameRect rect = FrameGetOuterRect(frame);
    EXPECT_GE(rect.bottom, shown.bottom - 0.5f);
    EXPECT_LE(rect.top, shown.top + 0.5f);
}
