// Forms read from the content writer's form file, bound to named children
// and placed by the layout pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FrameRig.h"
#include "content/ContentForms.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Client/Const/ConstManifest.h"
#include "content/Content.h"
#include "support/DnLoopback.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "support/TempFolder.h"
#include "support/KvContentSet.h"

using namespace frame_rig;

namespace {

class FrFormTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        FrameSetScreenSize(1920, 1080, 1.0f);
        FrameFormsReset();
        FrameTest::SetUp();
        FrameLayoutPass();
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameFormsReset();
        FrameSystemResetMetrics();
    }
    void Load(const ContentBytes& bytes, const std::string& name = "forms.ini") {
        ASSERT_TRUE(ContentSaveFile(folder / name, bytes.data(), bytes.size()));
        FrameLoadForms(folder.PathW(name).c_str());
    }
    void LoadTable() {
        ContentBytes bytes;
        ContentWriteFormSections(ContentFormTable(), &bytes);
        Load(bytes);
    }
    // A parent of the given content size with a child named after a control.
    FrameId Parent(float w, float h) {
        FrameId p = Make(A);
        FrameSetRect(p, {50, 60}, {w, h});
        FrameLayoutPass();
        return p;
    }
    // Child 42 of the parent, placed by the line of a form made by code.
    FrameId CodedChild(FrameId parent) {
        FrameId child = Make(A, parent, 0, 42);
        const FrameFormControl controls[] = {{42, 10, 20, 100, 30, FRAME_FORM_R | FRAME_FORM_T, 7, 8}};
        FrameApplyFormControls(parent, u"Coded", {400, 150}, 1, controls);
        FrameLayoutPass();
        return child;
    }
    // The child's outer rect: x from the parent content's left, y down from its top.
    static FrameRect Placed(FrameId child) {
        FrameRect o = FrameGetOuterRect(child);
        FrameRect p = FrameGetContentRect(FrameGetParent(child));
        return {o.left - p.left, p.top - o.top, o.right - o.left, o.top - o.bottom};  // x, yDown, w, h
    }

    TempFolder folder;
};

#define EXPECT_PLACED(id, x, y, w, h)          \
    do {                                       \
        FrameRect r_ = Placed(id);             \
        EXPECT_FLOAT_EQ(r_.left, (x));         \
        EXPECT_FLOAT_EQ(r_.bottom, (y));       \
        EXPECT_FLOAT_EQ(r_.right, (w));        \
        EXPECT_FLOAT_EQ(r_.top, (h));          \
    } while (0)

TEST_F(FrFormTest, AnchorLettersKeepTheirEdges) {
    LoadTable();
    // 20 units to the right and bottom edges of a 600 x 400 parent.
    FrameId dialog = Parent(600, 400);
    FrameId button = Make(A, dialog, 0, 0, u"button");
    FrameApplyForm(dialog, u"testdialog");
    FrameLayoutPass();
    EXPECT_PLACED(button, 500, 350, 80, 30);
    EXPECT_EQ(FrameGetDefSize(button).width, 80);
    // LR stretches the width: 100 + 300 - 400 = 0, raised to 1; HV centres.
    FrameId narrow = Parent(300, 300);
    FrameId line   = Make(A, narrow, 0, 0, u"Line");
    FrameId middle = Make(A, narrow, 0, 0, u"Middle");
    Make(A, narrow, 0, 0, u"Unbound");
    FrameApplyForm(narrow, u"TestStretch");
    FrameLayoutPass();
    EXPECT_PLACED(line, 0, 10, 1, 20);
    EXPECT_PLACED(middle, 300 / 2 - 100 / 2 + 10, 300 / 2 - 40 / 2 + 20, 100, 40);
    // An unknown form does nothing.
    FrameApplyForm(narrow, u"NoSuchForm");
}

TEST_F(FrFormTest, ContainScalesOnlyWhenTheFactorIsNotOne) {
    LoadTable();
    // 800 x 300: s = min(2, 1) = 1, so the letters place it (R, B).
    FrameId wide   = Parent(800, 300);
    FrameId button = Make(A, wide, 0, 0, u"Button");
    FrameApplyForm(wide, u"TestContain");
    FrameLayoutPass();
    EXPECT_PLACED(button, 300 + 800 - 400 + 80 - 80, 250, 80, 30);
    // 800 x 600: s = 2, 160 x 60 at x = (800 - 800) / 2 + 600.
    FrameId big  = Parent(800, 600);
    FrameId big1 = Make(A, big, 0, 0, u"Button");
    FrameApplyForm(big, u"TestContain");
    FrameLayoutPass();
    EXPECT_PLACED(big1, 600, 500, 160, 60);
}

TEST_F(FrFormTest, CaseFoldedSectionsAreOneForm) {
    LoadTable();
    FrameId p     = Parent(200, 100);
    FrameId left  = Make(A, p, 0, 0, u"Left");
    FrameId right = Make(A, p, 0, 0, u"Right");
    FrameApplyForm(p, u"testCASE");
    FrameLayoutPass();
    // The profile keeps one section for both spellings: the lines of both,
    // and of a value given twice the later one.
    EXPECT_PLACED(left, 5, 5, 50, 20);
    EXPECT_PLACED(right, 100, 5, 50, 20);
    EXPECT_FLOAT_EQ(FrameMeasure(p, {0, 0}).width, 250);
}

TEST_F(FrFormTest, FormsBuiltByCode) {
    FrameId p     = Parent(500, 200);
    FrameId child = CodedChild(p);
    EXPECT_PLACED(child, 10 + 500 - 400 + 100 - 100, 20, 100, 30);
    EXPECT_EQ(FrameGetDefSize(child).height, 8);
    // A known name is applied again without registering it again.
    const FrameFormControl other[] = {{42, 0, 0, 1, 1, FRAME_FORM_L | FRAME_FORM_T, 0, 0}};
    FrameApplyFormControls(p, u"coded", {1, 1}, 1, other);
    FrameLayoutPass();
    EXPECT_PLACED(child, 100 + 10, 20, 100, 30);
}

// A control moved to another parent leaves its form's line: it is placed
// and sized there as a frame made there, which no line names, is.
TEST_F(FrFormTest, AMovedControlLeavesItsFormsLine) {
    FrameId child = CodedChild(Parent(500, 200));
    ASSERT_EQ(FrameGetDefSize(child).height, 8);
    FrameId q = Parent(300, 100);
    ASSERT_TRUE(FrameSetParent(child, q, 42));
    FrameId fresh = Make(A, q, 0, 42);
    FrameLayoutPass();
    EXPECT_EQ(FrameGetDefSize(child).width, FrameGetDefSize(fresh).width);
    EXPECT_EQ(FrameGetDefSize(child).height, FrameGetDefSize(fresh).height);
    const FrameRect a = Placed(child), b = Placed(fresh);
    EXPECT_TRUE(a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top)
        << a.left << " " << a.bottom << " " << a.right << " " << a.top << " against " << b.left << " " << b.bottom
        << " " << b.right << " " << b.top;
}

TEST_F(FrFormTest, MalformedFilesAreLoggedAndLoaded) {
    struct Case {
        ContentFormsFault fault;
        const char16_t*   logged;
    } cases[] = {
        {CONTENT_FORMS_CONTAIN_NO_DEFSIZE, u"scales to contain without a 'DefSize'"},
        {CONTENT_FORMS_OUT_OF_RANGE, u"out of range"},
        {CONTENT_FORMS_TOO_MANY_LINES, u"Too many control lines"},
        {CONTENT_FORMS_DUPLICATE_HASH, u"hashes to same value as an existing form"},
        {CONTENT_FORMS_TRUNCATED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        FrameFormsReset();
        ContentBytes bytes;
        ContentWriteFormsMalformed(c.fault, &bytes);
        LogCapture log;
        Load(bytes, "bad" + std::to_string(int(c.fault)) + ".ini");
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged));
        }
    }
    // The loaded forms still place their controls.
    FrameFormsReset();
    ContentBytes bytes;
    ContentWriteFormsMalformed(CONTENT_FORMS_CONTAIN_NO_DEFSIZE, &bytes);
    Load(bytes, "nosize.ini");
    FrameId p = Parent(600, 400);
    FrameId b = Make(A, p, 0, 0, u"Button");
    FrameApplyForm(p, u"NoSize");
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(Placed(b).right, 80);  // sized by its line, unscaled
    EXPECT_FLOAT_EQ(Placed(b).top, 30);

    // Clamped, not wrapped: x 40000 -> 32767, y -40000 -> -32768, w 70000 -> 65535.
    FrameFormsReset();
    ContentWriteFormsMalformed(CONTENT_FORMS_OUT_OF_RANGE, &bytes);
    Load(bytes, "range.ini");
    FrameId q   = Parent(600, 400);
    FrameId far = Make(A, q, 0, 0, u"Far");
    FrameApplyForm(q, u"Huge");
    FrameSize size{0, 0};
    FrameFormControlSize(FrameLookup(far), {600, 400}, &size);
    EXPECT_EQ(size.width, 65535.0f);
    EXPECT_EQ(FrameGetDefSize(far).width, int16_t(uint16_t(65535)));

    // Duplicate key hashes inside a section: the first key wins.
    FrameFormsReset();
    LogCapture log;
    ContentWriteFormsMalformed(CONTENT_FORMS_DUPLICATE_HASH, &bytes);
    Load(bytes, "dup.ini");
    EXPECT_TRUE(log.Has(u"hashes to the same value as another key in the same section."));
    FrameId d  = Parent(100, 100);
    FrameId k0 = Make(A, d, 0, 0, u"CtlAAJA");
    FrameApplyForm(d, u"FormAAWJ");  // the twin's hash finds the first section
    FrameLayoutPass();
    EXPECT_PLACED(k0, 1, 1, 10, 10);
}

// The form file as a player's archive gets it: downloaded from the file peer
// serving the content set into Kv.dat, read by its id.
TEST_F(FrFormTest, TheSetsFormFileFromTheArchivePlacesControls) {
    const std::string set = KvContentSet();
    ASSERT_FALSE(set.empty());
    DnLoopback download;
    ASSERT_TRUE(download.Start(set));
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(UI_FORMS_FILE, name);
    ASSERT_TRUE(WaitUntil([&] {
        download.Pump();
        if (!FileArchiveHasDefault())
            return false;
        HProfile p  = ProfileCreate();
        bool     ok = ProfileAddFile(p, name) && ProfileGetUnsigned(p, u"SCREEN", u"DefSize", 0) == 1024;
        ProfileClose(p);
        return ok;
    }, 60000));
    FrameLoadForms(name);
    FrameApplyForm(0, u"SCREEN");
    const FrameSize screen = FrameFormOwnDefSize(FrameGetRoot());
    EXPECT_EQ(screen.width, 1024.0f);
    EXPECT_EQ(screen.height, 768.0f);
    FrameId dialog = Parent(600, 400);
    FrameId button = Make(A, dialog, 0, 0, u"Button");
    FrameApplyForm(dialog, u"TestDialog");
    FrameLayoutPass();
    EXPECT_PLACED(button, 500, 350, 80, 30);
}

TEST_F(FrFormTest, UnreadableFileIsLogged) {
    LogCapture log;
    FrameLoadForms(folder.PathW("missing.ini").c_str());
    EXPECT_TRUE(log.Has(u"Frame: Failed to load form file"));
    // By its archive id with no archive open: logged by the id.
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(UI_FORMS_FILE, name);
    FrameLoadForms(name);
    EXPECT_TRUE(log.Has(u"Frame: Failed to load form file 0x017851"));
}

}  // namespace
