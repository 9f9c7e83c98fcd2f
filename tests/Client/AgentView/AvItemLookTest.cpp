// What an item on the ground looks like, over the content set's player
// parts: a composite item is its part's geometry over its profession's
// skeleton, painted into a blit-1 texture of its own; an item of a plain
// model file is that file's model.
#include "AvCharViewRig.h"

#include "Client/AgentView/AvItem.h"
#include "Engine/Model/MdlApi.h"

namespace {

constexpr uint32_t kLookUndyed = 57400;  // the identity of an item's own colour

class AvItemLookTest : public AvCharViewTest {
protected:
    // An item agent at the centre and its view of the item described so.
    CAvItem* Item(AgentId id, ItemId itemId, uint32_t fileId, uint32_t dataFlags) {
        EXPECT_TRUE(ItemCliItemDescribe({itemId, fileId, 0, 0, kLookUndyed, 0, 0, dataFlags, 0}, nullptr));
        EXPECT_TRUE(MakeAgent(id, 0, m_centre)) << id;
        LogCapture log;
        AvItemCreate(id, itemId);
        EXPECT_TRUE(log.NotSounds().empty()) << testing::PrintToString(log.lines);
        return AvItemFind(id);
    }
};

TEST_F(AvItemLookTest, ACompositeItemIsItsPartsCompositeAndAPlainOneItsFile) {
    const uint32_t piece = CONTENT_PLAYER_CHEST_ARMOUR;
    CAvItem*       armour = Item(40, 7, ContentPlayerPartId(piece, 5), ITEM_FLAG_COMPOSITE);
    ASSERT_TRUE(armour);
    ASSERT_TRUE(armour->m_model);
    EXPECT_EQ(ModelGetFileFlags(armour->m_model), ContentPlayerPartTag(piece, 0));
    HGrTexture blit1 = ModelGetBlitTexture(armour->m_model, 1);
    EXPECT_TRUE(blit1) << "painted into a texture of its own";
    HandleCloseOpt(HandleRecOf(blit1));

    CAvItem* sword = Item(41, 8, ContentLinkModelFile(CONTENT_LINK_SWORD), 0);
    ASSERT_TRUE(sword);
    ASSERT_TRUE(sword->m_model);
    EXPECT_EQ(ModelGetFileFlags(sword->m_model), ContentLinkTag(CONTENT_LINK_SWORD));
}

} // namespace
