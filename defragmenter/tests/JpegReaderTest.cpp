#include <gtest/gtest.h>
TEST(JpegReader, Placeholder) { }
