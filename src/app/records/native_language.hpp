#pragma once

#include <string_view>

namespace tessaline::records {

// Whether the programs' own texts (dialogs, native messages) are shown in Chinese: the user's default interface
// language read once, at the first call in the process, under a one-time guard, and kept for the process's life
// even when the user changes the language meanwhile. Simplified Chinese only (see ui_language_from_id).
bool ui_language_is_chinese();

// The Chinese text when ui_language_is_chinese, else the English one; both borrowed, nothing copied.
std::string_view pick_localized_text(std::string_view english, std::string_view chinese);

} // namespace tessaline::records
