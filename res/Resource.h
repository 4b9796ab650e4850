/*
 * Numbers that tie dialog templates, controls, strings and the icon to their registrations.
 */
#pragma once
// Resource identifiers.

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_DARVIK_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_TOTALS 1000
#define IDC_CONNECTION 1001
#define IDM_ABOUTBOX 0x0010
