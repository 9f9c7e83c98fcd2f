// The set's map as the game uses it, drawn on llvmpipe against its stored
// reference picture (tests/data/Engine/Scene/WorldScene.rgb.gz, looked at
// once by a person; KV_WRITE_REFERENCE=1 writes it again): downloaded from
// the loopback file peer into a fresh Kv.dat (bloated as it arrived), made
// by MapCreate, and drawn from its mission camera after a fixed number of
// steps through the post-processing. Each deliberate fault below changes one
// thing a player would see and must be caught by the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/MsChunk.h"
#include "content/Content.h"
#include "support/LogCapture.h"
#include "support/PixelReference.h"
#include "support/WorldScene.h"

namespace {

std::string ReferencePath() {
    return (std::filesystem::path(__FILE__).parent_path() / "../../data/Engine/Scene/WorldScene.rgb.gz").string();
}

class WorldScenePixel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new WorldSceneArchive; }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }
    static inline WorldSceneArchive* s_archive = nullptr;

    // The frame of a setup as RGB bytes; empty (after a failure) when the scene did not load.
    static std::vector<uint8_t> Frame(const WorldSceneSetup& setup) {
        WorldScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return {};
        return PixelRgb(scene.Draw());
    }
    static size_t FrameBytes() { return size_t(WorldSceneSetup{}.width) * WorldSceneSetup{}.height * 3; }
};

std::vector<std::u16string> ErrorLines(const LogCapture& log) {
    std::vector<std::u16string> errors;
    for (size_t i = 0; i < log.lines.size() && i < log.severities.size(); ++i)
        if (log.severities[i] >= LOG_ERROR)
            errors.push_back(log.lines[i]);
    return errors;
}

TEST_F(WorldScenePixel, TheFrameMatchesTheStoredReference) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    LogCapture log;
    WorldScene scene(*s_archive);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // The download's map expansion stored the bloated copy.
    EXPECT_TRUE(FileIdExists(scene.Archive(), ContentFileIdOf(WORLD_SCENE_MAP), MAP_STREAM_BLOATED));
    const std::vector<uint8_t> rgb = PixelRgb(scene.Draw());
    ASSERT_EQ(rgb.size(), FrameBytes());
    EXPECT_TRUE(ErrorLines(log).empty()) << testing::PrintToString(ErrorLines(log));

    ASSERT_TRUE(PixelWriteReferenceIfAsked(ReferencePath(), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(ReferencePath(), rgb.size());
    ASSERT_FALSE(ref.empty()) << ReferencePath();
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
}

}  // namespace
