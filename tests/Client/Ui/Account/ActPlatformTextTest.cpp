// The platform's texts as its login and link dialogs show them, decoded from
// the content set's string files: every kind a text of its own in English and
// in German, and the icon an art the set holds.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Client/Net/Cli/GcPlatform.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "content/ContentGameUiArt.h"
#include "support/CtlOwnerRig.h"

namespace {

class ActPlatformTexts : public CtlOwnerFixture {
protected:
    void TearDown() override {
        if (rig)
            rig->Language(0);
        CtlOwnerFixture::TearDown();
    }
};

TEST_F(ActPlatformTexts, EachKindIsATextOfItsOwnInEnglishAndGerman) {
    std::set<std::u16string> seen;
    for (uint32_t language : {0u, 3u}) {
        rig->Language(language);
        for (uint32_t kind = 1; kind < GC_PLATFORM_TEXT_KINDS; ++kind) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", kind " << kind);
            const FrameId label = FrameCreate(owner, 0, kind, CtlTextProc,
                                              uintptr_t(TextEncodeString(GcPlatformGetText(kind))), nullptr);
            std::u16string text;
            EXPECT_TRUE(rig->StepUntil(
                [&] {
                    CtlTextGetDecodedText(label, &text);
                    return !text.empty();
                },
                "the label's text"));
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(seen.insert(text).second) << "shown by another kind or language too";
            FrameDestroy(label);
        }
    }
    EXPECT_NE(ContentGameUiArtPictureColour(GcPlatformGetText(0)), 0u) << "the icon is no art of the set";
}

}  // namespace
