/*
 * Reads and writes INI-style profiles: bracketed sections holding key=value lines, with section
 * and key names compared without regard to case. Each call that reaches the file reads it whole
 * into lines, and Locate finds the section and key in them. A write edits that line list and
 * replaces the file through a temporary file renamed over it, so a reader sees either the old file
 * or the new one. A bare file name is placed in the user's configuration directory.
 */
#include "platform/afx/AfxProfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The size check comes first, so strncasecmp never takes a prefix for a match; it also compares no
// more than the views hold.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The section a line opens, or nothing.
bool SectionOf(std::string_view line, std::string_view& name) {
    // "[ Main ] ; x" gives "Main": close is 7, substr(1, 6) is " Main ", which trims to "Main".
    // Text after ']' is ignored, and a line without ']' is not a header.
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// The key and value of a key line, or nothing for blank and comment lines.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return false;
    // A line without '=' is skipped like a comment. The key ends at the first '=', so a value may
    // itself contain '='.
    std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = Trim(trimmed.substr(0, equals));
    value = Trim(trimmed.substr(equals + 1));
    return true;
}

std::vector<std::string> ReadLines(const std::string& path, bool& exists) {
    // Lines as std::getline gives them, read with C stdio: a stream would set up the C++
    // locale, its code and tables, for a profile of a few lines.
    std::vector<std::string> lines;
    // The "e" mode flag opens the file close-on-exec.
    std::FILE* file = std::fopen(path.c_str(), "re");
    exists = file != nullptr;
    if (file == nullptr)
        return lines;
    std::string text;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    std::fclose(file);
    // "a\nb\n" gives "a" and "b": a final newline adds no empty line. A CR before LF stays in the
    // line, but Trim drops it when keys and values are parsed.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The key's line in its section, or -1; `sectionLine` is the section's header or -1, and
// `sectionEnd` the line after its last key or comment.
void Locate(const std::vector<std::string>& lines, std::string_view section, std::string_view key,
            int& sectionLine, int& sectionEnd, int& keyLine) {
    // Only the first section with the name is searched, because the next header after it ends the
    // scan. keyLine is set once, so the first of duplicate keys wins. sectionEnd skips blank
    // lines: for "[A]", "x=1", "", "[B]" it is 1.
    sectionLine = sectionEnd = keyLine = -1;
    bool inside = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        std::string_view name, lineKey, value;
        if (SectionOf(lines[i], name)) {
            if (inside)
                return;
            inside = SameName(name, section);
            if (inside)
                sectionLine = sectionEnd = i;
            continue;
        }
        if (!inside)
            continue;
        if (!Trim(lines[i]).empty())
            sectionEnd = i;
        if (keyLine < 0 && KeyOf(lines[i], lineKey, value) && SameName(lineKey, key))
            keyLine = i;
    }
}

// "/a/b" tries "/a" and then "/a/b"; the empty prefix before the leading slash is skipped.
// Existing directories are accepted, and new ones get mode 0700 before the umask.
bool MakeDirectories(const std::string& directory) {
    std::string path;
    std::size_t start = 0;
    while (start <= directory.size()) {
        std::size_t end = directory.find('/', start);
        if (end == std::string::npos)
            end = directory.size();
        path = directory.substr(0, end);
        if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        start = end + 1;
    }
    return true;
}

bool ReplaceFile(const std::string& path, const std::vector<std::string>& lines) {
    // A link in place of the profile keeps pointing at it: the file it names is replaced.
    char resolved[PATH_MAX];
    // When realpath fails, for example because the file does not exist yet, the path is used as
    // given.
    std::string target = realpath(path.c_str(), resolved) ? resolved : path;
    std::size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
    if (!MakeDirectories(directory))
        return false;
    // The temporary file sits beside the target, so rename stays within one file system and swaps
    // the name in one step.
    std::string temporary = target + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // Every line gets a '\n', so the rewritten file always ends with a newline.
    std::string content;
    for (const std::string& line : lines)
        content += line + "\n";
    struct stat existing {};
    // The new file takes the old file's permission bits, or 0600 for a new profile, before any
    // content is written.
    fchmod(fd, stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0600);
    bool written = true;
    for (std::size_t done = 0; written && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried. A return of 0 counts as failure and ends the loop
        // rather than spinning.
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // The data is forced to disk before the name points at it.
    written = written && fsync(fd) == 0;
    // close is evaluated first, so the descriptor is closed even when writing failed.
    written = close(fd) == 0 && written;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // Syncing the directory puts the rename itself on disk. A failure here is ignored and the call
    // still succeeds.
    int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace

// "app.ini" with HOME=/home/u and no absolute XDG_CONFIG_HOME gives "/home/u/.config/app.ini";
// without HOME it gives "./.config/app.ini".
std::string AfxProfilePath(const char* fileName) {
    std::string name = fileName ? fileName : "";
    if (name.find('/') != std::string::npos)
        return name;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/" + name;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/" + name;
}

// An optional sign and the leading digits are parsed, stopping at any other character: "42abc"
// gives 42, while "abc" and "0x10" give 0, not the default. Digits stop once the magnitude passes
// INT_MAX, so the long long never overflows, and "-99999999999" gives -2147483647.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName) {
    if (section == nullptr || key == nullptr)
        return static_cast<UINT>(defaultValue);
    bool exists = false;
    std::vector<std::string> lines = ReadLines(AfxProfilePath(fileName), exists);
    int sectionLine, sectionEnd, keyLine;
    Locate(lines, section, key, sectionLine, sectionEnd, keyLine);
    if (keyLine < 0)
        return static_cast<UINT>(defaultValue);
    std::string_view lineKey, value;
    KeyOf(lines[static_cast<std::size_t>(keyLine)], lineKey, value);
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && number <= INT_MAX; ++i)
        number = number * 10 + (value[i] - '0');
    number = std::min<long long>(number, INT_MAX);
    return static_cast<UINT>(static_cast<int>(negative ? -number : number));
}

// At most size - 1 bytes are copied, always followed by a terminator: a 10-character value with
// size 4 gives "abc" and returns 3. A key that is present with an empty value gives "", not the
// default.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* returned,
                               DWORD size, const char* fileName) {
    if (returned == nullptr || size == 0)
        return 0;
    std::string_view value = defaultValue ? defaultValue : "";
    std::vector<std::string> lines;
    if (section != nullptr && key != nullptr) {
        bool exists = false;
        lines = ReadLines(AfxProfilePath(fileName), exists);
        int sectionLine, sectionEnd, keyLine;
        Locate(lines, section, key, sectionLine, sectionEnd, keyLine);
        std::string_view lineKey;
        if (keyLine >= 0)
            KeyOf(lines[static_cast<std::size_t>(keyLine)], lineKey, value);
    }
    const std::size_t length = std::min<std::size_t>(value.size(), size - 1);
    value.copy(returned, length);
    returned[length] = '\0';
    return static_cast<DWORD>(length);
}

// A null key removes the section from its header through its last non-blank line. A null value
// removes the key's line. Either removal is a no-op returning TRUE, without rewriting the file,
// when there is nothing to remove.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (section == nullptr)
        return FALSE;
    const std::string path = AfxProfilePath(fileName);
    bool exists = false;
    std::vector<std::string> lines = ReadLines(path, exists);
    int sectionLine, sectionEnd, keyLine;
    Locate(lines, section, key ? key : "", sectionLine, sectionEnd, keyLine);

    if (key == nullptr) {
        if (sectionLine < 0)
            return TRUE;
        lines.erase(lines.begin() + sectionLine, lines.begin() + sectionEnd + 1);
    } else if (value == nullptr) {
        if (keyLine < 0)
            return TRUE;
        lines.erase(lines.begin() + keyLine);
    } else {
        // Written without spaces around '='. The key keeps the caller's case even when it replaces
        // a line whose key differed only in case.
        std::string entry = std::string(key) + "=" + value;
        if (keyLine >= 0) {
            lines[static_cast<std::size_t>(keyLine)] = entry;
        } else if (sectionLine >= 0) {
            // Inserting right after the last non-blank line keeps the blank lines before the next
            // section below the new key.
            lines.insert(lines.begin() + sectionEnd + 1, entry);
        } else {
            // A blank line separates a new section from non-blank text above it.
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.emplace_back();
            // Appended in place: "[" + std::string(...) inserts at the front, which GCC 12
            // at -O3 takes for an overlapping copy (-Wrestrict).
            lines.push_back(std::string("[").append(section).append("]"));
            lines.push_back(entry);
        }
    }
    return ReplaceFile(path, lines) ? TRUE : FALSE;
}
