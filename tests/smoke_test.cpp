/*
 * Checks that index 0 on an axis of 5 wraps to 5.
 */
#include <gtest/gtest.h>
#include "core/cell_planes.h"
TEST(Smoke, WrapIndex) { EXPECT_EQ(wrapIndex(0, 5), 5); }
