// Account names as a frame list sorts them: by UTF-16 code unit (so capitals
// before small letters and surrogates by their units), over the shorter
// length only; and the handler asks each item for its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Store/VnAcctName.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "support/CtlRig.h"

namespace {

int Sign(int32_t v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(VnAcctNameRules, CodeUnitsOverTheShorterLength) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        int             sign;
    } rows[] = {
        {u"alpha", u"beta", -1},
        {u"beta", u"alpha", 1},
        {u"Zed", u"alpha", -1},             // 'Z' (0x5A) before 'a' (0x61)
        {u"alpha", u"alphabet", 0},         // equal over the shorter length
        {u"", u"anything", 0},
        {u"same", u"same", 0},
        {u"\u00e9cole", u"zoo", 1},         // 0xE9 after 'z'
        {u"\U0001F409x", u"\uFF21", -1},    // a high surrogate (0xD83D) before 0xFF21
    };
    int row = 0;
    for (const auto& r : rows)
        EXPECT_EQ(Sign(VnAcctNameCompareNames(r.a, r.b)), r.sign) << "row " << row++;
}

struct NameItem {
    const char16_t* name;
};

int32_t NameItemProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = CtlCreateParam(wparam);
    } else if (hdr->msgId == VN_ACCT_MSG_NAME) {
        *reinterpret_cast<const char16_t**>(wparam) = reinterpret_cast<const char16_t*>(*hdr->param);
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

class VnAcctNameList : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
    }
    void TearDown() override {
        rig.reset();
        PrefFixture::TearDown();
    }
    std::unique_ptr<CtlRig> rig;
};

TEST_F(VnAcctNameList, AListSortedByTheHandlerOrdersItsAccounts) {
    const FrameId list = FrameCreate(0, 0, 3, CtlFrameListProc, 0, nullptr);
    CtlFrameListSetSortHandler(list, VnAcctNameCompare);
    const char16_t* names[] = {u"mira", u"Kestrel", u"ash", u"Alder"};
    for (uint32_t i = 0; i < 4; ++i)
        CtlFrameListAddItem(list, 0, i, NameItemProc, reinterpret_cast<uintptr_t>(names[i]));
    std::vector<uint32_t> order;
    FrameId               item = 0;
    uint32_t              code = 0;
    CtlFrameListGetAdjacentItem(list, 2, 0, &item, &code);
    while (item) {
        order.push_back(code);
        CtlFrameListGetAdjacentItem(list, 0, code, &item, &code);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 2, 0})) << "Alder, Kestrel, ash, mira";
    FrameDestroy(list);
}

}  // namespace
