#include "FrameModel.h"

namespace {

using FrModelTest = frame_rig::FrameTest;

// Fixed seeds, a few hundred steps each: enough for every operation to meet
// every other one, quick enough for every run.
TEST_F(FrModelTest, RandomStepsAgreeWithThePlainModel) {
    for (uint32_t seed = 1; seed <= 24 && !HasFailure(); ++seed) {
        frame_model::Model model(m_root);
        model.Run(seed, 400);
        FrameReleaseFreedIds();
    }
}

}  // namespace
