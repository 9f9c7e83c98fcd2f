/*
 * Checks that the frame header builds and links, and that id 0 is not a valid frame.
 */
#include <gtest/gtest.h>
#include "Engine/Frame/FrameInt.h"
TEST(FrameSmoke, Builds) { EXPECT_FALSE(FrameIsValid(0)); }
