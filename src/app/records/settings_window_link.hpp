#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline::records {

// How the receiver and a second settings start reach the one running settings window.
inline constexpr std::string_view settings_window_class = "Brantmoor.Tessaline.Settings";
inline constexpr std::uint64_t settings_show_pane_message = 0x8003;      // wParam: a pane code, lParam 0
inline constexpr std::uint64_t settings_status_changed_message = 0x8004; // status.json was written

// Pane codes: what the running window shows. 1 means the Pencil pane too; 6 and above only bring it forward.
inline constexpr std::uint64_t pane_code_connection = 0;
inline constexpr std::uint64_t pane_code_pencil = 2;
inline constexpr std::uint64_t pane_code_touch = 3;
inline constexpr std::uint64_t pane_code_general = 4;
inline constexpr std::uint64_t pane_code_check_updates = 5;

// Finds the running settings window, restores it when minimised, brings it to the front when visible and posts
// it the pane code. False when there is none, its process is unknown, or the post failed.
bool forward_settings_pane(std::uint64_t pane_code);

} // namespace tessaline::records
