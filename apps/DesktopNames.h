#pragma once
// The names people know desktop programs by: a program's id ("org.mozilla.firefox") becomes
// the Name of its desktop entry "<id>.desktop" in the XDG data directories, the first found
// ($XDG_DATA_HOME, else ~/.local/share, then $XDG_DATA_DIRS, else /usr/local/share:/usr/share,
// each with "applications"), shown printable; without one, the id itself. Each id is looked up
// once per object.

#include <map>
#include <string>
#include <vector>

class CDesktopNames {
public:
    // The directories from the environment, read once here.
    CDesktopNames();
    // These "applications" directories instead, in order (for tests).
    explicit CDesktopNames(std::vector<std::string> applicationDirs) : m_dirs(std::move(applicationDirs)) {}

    // The entry's name for `id`, else `id`.
    const std::string& Name(const std::string& id);

private:
    std::vector<std::string> m_dirs;
    std::map<std::string, std::string> m_names;
};

// The unlocalised Name of the group [Desktop Entry] in a desktop entry's text; empty without one.
std::string DesktopEntryName(const std::string& text);
