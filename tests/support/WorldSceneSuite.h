// A test suite over the world scene's archive: filled once for all the
// suite's tests (each download starts a file peer and a fresh Kv.dat).
#pragma once
#include <gtest/gtest.h>

#include "support/WorldScene.h"

class WorldSceneSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new WorldSceneArchive; }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }
    static inline WorldSceneArchive* s_archive = nullptr;
};
