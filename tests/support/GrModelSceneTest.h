// A test over the recording back end with a scene of models: the device's
// start-up commands are flushed and forgotten before each case, and
// everything the case made is closed after it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "GrDdiRecorder.h"
#include "GrModelScene.h"

class GrModelSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        id = IGrDeviceFromHandle(device)->m_id;
        GrModelScene::Camera();
        GrDeviceFlush(device);
        recorder.Clear();
    }
    void TearDown() override {
        GrDeviceFlush(device);
        CloseMore();
        scene.Close();
        GrDeviceClose(device);
        GrTransResetStacks();
    }
    // What a case made beyond the scene, closed before the scene and device.
    virtual void CloseMore() {}

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    uint32_t      id     = 0;
    GrModelScene  scene;
};
