#include <gtest/gtest.h>
#include "run/command_line.hpp"
TEST(CommandLine, Placeholder) {}
