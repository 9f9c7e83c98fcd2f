#include "Engine/Gr/NullDdi.h"

#include <gtest/gtest.h>

#include "Engine/Gr/GrDdi.h"
#include "support/GrDdiFake.h"
#include "support/GrDdiStream.h"

namespace {

// Every record type, a create and an adapter query among them, answers
// unavailable and writes nothing back; so does a call with no stream at all.
TEST(NullDdi, AnswersUnavailableToEverythingAndKeepsNoState) {
    GrDdiFake   fake;
    uint32_t    caps = 0xAAAA, memory = 0xBBBB;
    GrDdiStream create;
    DdiCmdCreateContext c{};
    c.callbacks = &fake.Callbacks();
    create.Add(DDI_CMD_CREATE_CONTEXT, c);
    GrDdiStream info;
    DdiCmdAdapterInfo a{};
    a.caps        = &caps;
    a.videoMemory = &memory;
    info.Add(DDI_CMD_ADAPTER_INFO, a);

    EXPECT_EQ(NullDdiProc(1, create.Bytes(), create.Data()), DDI_UNAVAILABLE);
    EXPECT_EQ(NullDdiProc(0, info.Bytes(), info.Data()), DDI_UNAVAILABLE);
    EXPECT_EQ(caps, 0xAAAAu);
    EXPECT_EQ(memory, 0xBBBBu);
    for (uint32_t type = 0; type <= DDI_CMD_LAST + 1; ++type) {
        GrDdiStream s;
        s.AddWords({16, type, 0, 0});
        EXPECT_EQ(NullDdiProc(1, s.Bytes(), s.Data()), DDI_UNAVAILABLE) << type;
    }
    EXPECT_EQ(NullDdiProc(7, 0, nullptr), DDI_UNAVAILABLE);
    EXPECT_EQ(NullDdiProc(7, 1000, nullptr), DDI_UNAVAILABLE);
    // The fake core saw no call: no context, no window, no metric written back.
    EXPECT_TRUE(fake.created.empty());
    EXPECT_EQ(fake.nopCalls, 0u);
}

}  // namespace
