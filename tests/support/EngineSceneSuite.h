// A test suite over the engine scene's archive: downloaded once for all the
// suite's tests (each download starts a file peer and a fresh Kv.dat).
#pragma once
#include <gtest/gtest.h>

#include "support/EngineScene.h"

class EngineSceneSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new EngineSceneArchive; }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }
    static inline EngineSceneArchive* s_archive = nullptr;
};
