#pragma once
// The two safe ways the programs write the small files they keep:
// - in place, for a file that stays open and locked (a day file) or that has one line (the
//   warnings file): written from its first byte and cut after writing, then flushed to disk, so
//   it is never empty in between and no stale tail outlives the write;
// - by rename, for a file that readers open by name and must never see half-written: a
//   temporary file beside it, flushed to disk, then renamed over it.

#include "platform/afx/AfxFile.h"
#include "platform/afx/AfxString.h"

// Rewrites the open `file` with `text` (line breaks as the file's mode writes them). Throws
// CFileException as the file's writes do.
void RewriteInPlace(CStdioFile& file, const CString& text);

// Replaces the file `path` with one that holds `text` exactly. The temporary file is named
// ".<name>.tmp" and a random suffix in the same directory, so a reader that takes files by
// their ending (".prom", ".txt") never takes it. False, with `path` as it was, when any step
// fails, and errno saying why.
bool ReplaceByRename(const CString& path, const CString& text);
