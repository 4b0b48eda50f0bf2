#include <gtest/gtest.h>

#include <filesystem>

#include "platform/program_launch.hpp"

namespace tessaline::platform {
namespace {

// The running program's own file, named in full: the update hand-over looks for its marker beside it.
TEST(CurrentExecutable, NamesTheRunningProgramsFile) {
  auto program = current_executable();
  ASSERT_TRUE(program) << program.error().message;
  EXPECT_TRUE(program->is_absolute()) << program->string();
  EXPECT_EQ(*program, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(program->filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*program));
}

} // namespace
} // namespace tessaline::platform
