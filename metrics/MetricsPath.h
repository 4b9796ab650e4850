#pragma once
// The profile's Metrics key: the file that the program replaces with its metrics at each save,
// for node exporter's textfile collector, which reads the files ending in ".prom" of one
// directory.

#include "platform/afx/AfxString.h"

// Takes Metrics's text: empty for no metrics file, else an absolute path whose name ends in
// ".prom". False for anything else, with `message` saying so; `path` is empty then.
bool ParseMetricsPath(const CString& text, CString& path, CString& message);
