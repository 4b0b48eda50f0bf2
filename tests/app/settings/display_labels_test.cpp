/*
 * Checks the display names shown on the page, in English and Chinese: the primary mark is cut
 * first, then a generic name is translated.
 */
#include "app/settings/display_labels.hpp"

#include <gtest/gtest.h>

namespace tessaline::settings {
namespace {

TEST(DisplayLabels, ThePrimaryMarkGoesAndGenericNamesAreTranslated) {
  struct Case {
    std::string name;
    std::string english;
    std::string chinese;
  };
  // Only "Display", one space and digits to the end count as generic. The mark includes its
  // leading space and goes wherever it stands, so "Display (primary) 3" becomes "Display 3" and is
  // then translated.
  const Case cases[] = {
      {"Display 2 (primary)", "Display 2", "显示器 2"},
      {"Display 12", "Display 12", "显示器 12"},
      {"Wide Screen 27 (primary)", "Wide Screen 27", "Wide Screen 27"},
      {"Display ", "Display ", "Display "},
      {"Display 2a", "Display 2a", "Display 2a"},
      {"Display  2", "Display  2", "Display  2"},
      {"Studio (primary) 27 (primary)", "Studio 27", "Studio 27"},
      {"Display (primary) 3", "Display 3", "显示器 3"},
      {"Odd (primary(primary)", "Odd (primary(primary)", "Odd (primary(primary)"},
  };
  for (const auto& c : cases) {
    injector::DisplayEntry display;
    display.name = c.name;
    EXPECT_EQ(display_label_for_page(display, false), c.english) << c.name;
    EXPECT_EQ(display_label_for_page(display, true), c.chinese) << c.name;
  }
}

} // namespace
} // namespace tessaline::settings
