/*
 * Checks that computer_name_variable hands back COMPUTERNAME untrimmed and tells an unset variable
 * from a set one, with a guard object restoring the environment afterwards.
 */
#include "platform/computer_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tessaline::platform {
namespace {

// Puts COMPUTERNAME back as it was when the test ends.
class ComputerNameVariable {
public:
  // Copies the text, because the pointer from getenv need not survive the setenv calls in the
  // test. An unset variable leaves saved_ without a value, and the destructor then unsets it
  // again.
  ComputerNameVariable() {
    if (const char* value = std::getenv("COMPUTERNAME"))
      saved_ = value;
  }
  ~ComputerNameVariable() {
    if (saved_) {
      setenv("COMPUTERNAME", saved_->c_str(), 1);
    } else {
      unsetenv("COMPUTERNAME");
    }
  }

private:
  std::optional<std::string> saved_;
};

TEST(ComputerName, ReadsTheVariableAsSet) {
  ComputerNameVariable restore;
  setenv("COMPUTERNAME", "  STUDIO-PC ", 1);
  EXPECT_EQ(computer_name_variable(), "  STUDIO-PC ");
  setenv("COMPUTERNAME", "", 1);
  EXPECT_EQ(computer_name_variable(), "");
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(computer_name_variable(), std::nullopt);
}

} // namespace
} // namespace tessaline::platform
