#include "app/records/native_language.hpp"

#include "app/records/status_line.hpp"
#include "platform/ui_language.hpp"

namespace tessaline::records {

bool ui_language_is_chinese() {
  // A function-local static is initialised exactly once even when several threads ask first at the same time.
  static const bool chinese = ui_language_from_id(platform::user_default_ui_language()) == UiLanguage::Chinese;
  return chinese;
}

std::string_view pick_localized_text(std::string_view english, std::string_view chinese) {
  return ui_language_is_chinese() ? chinese : english;
}

} // namespace tessaline::records
