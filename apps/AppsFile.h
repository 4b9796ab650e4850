#pragma once
// The day's per-program file beside the day file: "darvik.YYYY-MM-DD.apps", which no reader of
// day files takes for one (they read "darvik.*.txt"). The program rewrites it by rename with
// each save of the day file, under the same lock; readers open it by name, without a lock.

#include "apps/AppsDay.h"
#include "platform/afx/AfxDateTime.h"
#include "platform/afx/AfxString.h"

#include <cstddef>
#include <string>

// A day of a thousand programs and their baseline takes about 200 KiB: more is not read.
constexpr std::size_t APPS_FILE_MAX = 1 << 20;

CString AppsFileName(const COleDateTime& date);

enum AppsFileStatus { APPS_FOUND, APPS_MISSING, APPS_UNREADABLE };

// Reads the file of `date` in `dir` into `day`; `day` is left alone unless APPS_FOUND.
AppsFileStatus ReadAppsFile(const std::string& dir, const COleDateTime& date, CAppsDay& day);
// Replaces the file of `date` in `dir` with `day`; false when it could not be written.
bool WriteAppsFile(const std::string& dir, const COleDateTime& date, const CAppsDay& day);
