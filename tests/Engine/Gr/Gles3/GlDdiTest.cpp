// The GL ES dispatcher's table: what each command type answers without
// drawing, the log line of the types it does not implement, and the fatal
// records; the adapter query needs no context and leaves the table empty.
#include "Engine/Gr/Gles3/GlDdi.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDev.h"
#include "support/GrDdiStream.h"
#include "support/LogCapture.h"

namespace {

uint32_t Dispatch(GlContext* context, uint32_t type, uint32_t bytes = 8, uint32_t word2 = 0) {
    uint32_t rec[16] = {bytes, type, word2};
    return GlDdiDispatch(context, reinterpret_cast<const DdiCommand*>(rec));
}

}  // namespace

TEST(GlDdi, AnswersWithoutDrawing) {
    GlContext context;  // no EGL context: nothing here may need one
    struct Case {
        uint32_t type, word2, result;
        bool     notImplemented;
    } cases[] = {
        {DDI_CMD_DISABLE_CAPS, 0, DDI_NOT_SUPPORTED, true},
        {DDI_CMD_GET_ADAPTER_NAME, 0, DDI_NOT_SUPPORTED, true},
        {19, 0, DDI_NOT_SUPPORTED, true},
        {DDI_CMD_BATCH_MATERIAL, 0, DDI_NOT_SUPPORTED, true},
        {31, 0, DDI_NOT_SUPPORTED, true},
        {35, 0, DDI_NOT_SUPPORTED, true},
        {0x1000, 0, DDI_NOT_SUPPORTED, true},
        {DDI_CMD_DISPLAY_MODE, 0, DDI_NO_MODE, false},
        {DDI_CMD_PERF_HUD, 1, DDI_OK, false},
        {DDI_CMD_PERF_GRAPH, 0, DDI_OK, false},
        {DDI_CMD_DESTROY_OBJECT, DDI_ID_PERF_GRAPH, DDI_OK, false},
        {DDI_CMD_DESTROY_OBJECT, DDI_ID_TEXTURE, DDI_OK, false},  // a texture it never made
        {DDI_CMD_VALIDATE_MATERIAL, 3, DDI_NO_DEVICE, false},     // no EGL context
        {DDI_CMD_USE_TEXTURES, 0, DDI_OK, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(Dispatch(&context, c.type, 64, c.word2), c.result) << c.type;
        std::string    number = std::to_string(c.type);
        std::u16string line   = u"GlES DDI command not implemented: " +
                              std::u16string(number.begin(), number.end());
        EXPECT_EQ(log.Has(line.c_str()), c.notImplemented) << c.type;
    }
}

TEST(GlDdi, AdapterQueryNeedsNoContextAndLeavesNone) {
    uint32_t        caps = 0;
    GrDdiStream     s;
    DdiCmdAdapterInfo info{};
    info.caps = &caps;
    s.Add(DDI_CMD_ADAPTER_INFO, info);
    EXPECT_EQ(GlDdiProc(5, s.Bytes(), s.Data()), DDI_OK);
    EXPECT_EQ(caps, GL_DEVICE_CAPS);
    EXPECT_EQ(caps & DEVCAPS_REFERENCE, 0u);  // the device choice takes this back end
    EXPECT_EQ(GlDdiGetContext(5), nullptr);
    // No context is left, so the latch is free for another thread.
    uint32_t fromThread = 99;
    std::thread([&] { fromThread = GlDdiProc(0, s.Bytes(), s.Data()); }).join();
    EXPECT_EQ(fromThread, DDI_OK);

    // A stream whose last record is a display-mode question answers 6.
    GrDdiStream modes;
    modes.Add(DDI_CMD_ADAPTER_INFO, info);
    modes.Add(DDI_CMD_DISPLAY_MODE, DdiCmdDisplayMode{});
    EXPECT_EQ(GlDdiProc(0, modes.Bytes(), modes.Data()), DDI_NO_MODE);
}

TEST(GlDdiDeathTest, RecordsThatAreFatal) {
    GlContext context;
    for (uint32_t type : {DDI_CMD_BATCH_TEXTURES, DDI_CMD_BATCH_DYNASET, DDI_CMD_BATCH_GEOSET})
        EXPECT_DEATH(Dispatch(&context, type, 64), "Encountered draw command outside of draw batch");
    EXPECT_DEATH(Dispatch(&context, DDI_CMD_DESTROY_OBJECT, 16, DDI_ID_MODEL),
                 "No valid case for switch variable 'cmd.type'");
}
