#pragma once

#include <cstdint>

// Values of the Windows input constants the injector sends, as Windows documents them. They are ours so the
// core can build pointer frames and SendInput records without any Windows header.
namespace tessaline::platform {

// POINTER_FLAGS
inline constexpr std::uint32_t POINTER_FLAG_NONE = 0x00000000;
inline constexpr std::uint32_t POINTER_FLAG_NEW = 0x00000001;
inline constexpr std::uint32_t POINTER_FLAG_INRANGE = 0x00000002;
inline constexpr std::uint32_t POINTER_FLAG_INCONTACT = 0x00000004;
inline constexpr std::uint32_t POINTER_FLAG_FIRSTBUTTON = 0x00000010;
inline constexpr std::uint32_t POINTER_FLAG_SECONDBUTTON = 0x00000020;
inline constexpr std::uint32_t POINTER_FLAG_THIRDBUTTON = 0x00000040;
inline constexpr std::uint32_t POINTER_FLAG_PRIMARY = 0x00002000;
inline constexpr std::uint32_t POINTER_FLAG_CONFIDENCE = 0x00004000;
inline constexpr std::uint32_t POINTER_FLAG_CANCELED = 0x00008000;
inline constexpr std::uint32_t POINTER_FLAG_DOWN = 0x00010000;
inline constexpr std::uint32_t POINTER_FLAG_UPDATE = 0x00020000;
inline constexpr std::uint32_t POINTER_FLAG_UP = 0x00040000;

// POINTER_INPUT_TYPE and POINTER_FEEDBACK_MODE
inline constexpr std::uint32_t PT_PEN = 3;
inline constexpr std::uint32_t POINTER_FEEDBACK_DEFAULT = 1;

// PEN_FLAGS and PEN_MASK
inline constexpr std::uint32_t PEN_FLAG_NONE = 0x0;
inline constexpr std::uint32_t PEN_FLAG_BARREL = 0x1;
inline constexpr std::uint32_t PEN_FLAG_INVERTED = 0x2;
inline constexpr std::uint32_t PEN_FLAG_ERASER = 0x4;
inline constexpr std::uint32_t PEN_MASK_NONE = 0x0;
inline constexpr std::uint32_t PEN_MASK_PRESSURE = 0x1;
inline constexpr std::uint32_t PEN_MASK_ROTATION = 0x2;
inline constexpr std::uint32_t PEN_MASK_TILT_X = 0x4;
inline constexpr std::uint32_t PEN_MASK_TILT_Y = 0x8;

// POINTER_BUTTON_CHANGE_TYPE
inline constexpr std::uint32_t POINTER_CHANGE_NONE = 0;
inline constexpr std::uint32_t POINTER_CHANGE_FIRSTBUTTON_DOWN = 1;
inline constexpr std::uint32_t POINTER_CHANGE_FIRSTBUTTON_UP = 2;
inline constexpr std::uint32_t POINTER_CHANGE_SECONDBUTTON_DOWN = 3;
inline constexpr std::uint32_t POINTER_CHANGE_SECONDBUTTON_UP = 4;

// MOUSEINPUT.dwFlags
inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr std::uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr std::uint32_t MOUSEEVENTF_VIRTUALDESK = 0x4000;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

// KEYBDINPUT.dwFlags
inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr std::uint32_t KEYEVENTF_UNICODE = 0x0004;
inline constexpr std::uint32_t KEYEVENTF_SCANCODE = 0x0008;

// Virtual keys the injector names.
inline constexpr std::uint16_t VK_SHIFT = 0x10;
inline constexpr std::uint16_t VK_CONTROL = 0x11;
inline constexpr std::uint16_t VK_MENU = 0x12;
inline constexpr std::uint16_t VK_SPACE = 0x20;
inline constexpr std::uint16_t VK_LWIN = 0x5B;
inline constexpr std::uint16_t VK_RWIN = 0x5C;
inline constexpr std::uint16_t VK_OEM_PLUS = 0xBB;
inline constexpr std::uint16_t VK_OEM_MINUS = 0xBD;
inline constexpr std::uint16_t VK_OEM_4 = 0xDB;
inline constexpr std::uint16_t VK_OEM_6 = 0xDD;

// Error codes the injector tells apart.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t E_HANDLE = 0x80070006;
inline constexpr std::uint32_t E_INVALIDARG = 0x80070057;

} // namespace tessaline::platform
