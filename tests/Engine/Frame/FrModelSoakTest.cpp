#include "FrameModel.h"

namespace {

using FrModelSoakTest = frame_rig::FrameTest;

// The model check with more seeds and longer runs.
TEST_F(FrModelSoakTest, LongRandomRunsAgreeWithThePlainModel) {
    for (uint32_t seed = 1000; seed < 1040 && !HasFailure(); ++seed) {
        frame_model::Model model(m_root);
        model.Run(seed, 5000);
        FrameReleaseFreedIds();
    }
}

}  // namespace
