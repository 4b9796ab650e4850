/*
 * Declares opaque handle types and the message, system-command, result, message-box and icon-size
 * constants the window layer passes around.
 */
#pragma once
// Window messages, commands, results and message-box styles the system and its layer use.

#include "platform/afx/WinTypes.h"

using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

// Each handle points to its own incomplete struct, so HWND, HICON and HDC are distinct pointer
// types that cannot be mixed up or dereferenced. HCURSOR is an HICON.
struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HDC__;
using HDC = HDC__*;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;

constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

constexpr UINT ID_HELP = 0xE146;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONSTOP = 0x00000010;
// Aliases share one value, so either name selects the same icon.
constexpr UINT MB_ICONERROR = MB_ICONSTOP;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;

// These are the WPARAM values of WM_SETICON that choose which of a window's two icons is set.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Keeps the low 16 bits: for example 0x0001E146 gives 0xE146, which is ID_HELP.
constexpr UINT LOWORD(WPARAM value) {
    return static_cast<UINT>(value & 0xFFFF);
}
