#include "apps/DesktopNames.h"

#include "text/Printable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A desktop entry is a few kilobytes; more than this is read no further.
constexpr std::size_t MAX_ENTRY = 65536;
constexpr std::size_t MAX_NAME = 128;

// The directories of a colon-separated list, each absolute one with "/applications".
void AddDirs(const std::string& list, std::vector<std::string>& dirs) {
    std::istringstream in(list);
    std::string dir;
    while (std::getline(in, dir, ':'))
        if (!dir.empty() && dir[0] == '/')
            dirs.push_back(dir + "/applications");
}

// An id names a file in the directories, never another path: no slash, no leading dot.
bool IsFileId(const std::string& id) {
    return !id.empty() && id[0] != '.' && id.find('/') == std::string::npos && id.size() <= 255;
}

} // namespace

CDesktopNames::CDesktopNames() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        AddDirs(dataHome, m_dirs);
    else if (home != nullptr && home[0] == '/')
        AddDirs(std::string(home) + "/.local/share", m_dirs);
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    AddDirs(dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share", m_dirs);
}

const std::string& CDesktopNames::Name(const std::string& id) {
    const auto known = m_names.find(id);
    if (known != m_names.end())
        return known->second;
    std::string name;
    if (IsFileId(id))
        for (const std::string& dir : m_dirs) {
            std::ifstream file(dir + "/" + id + ".desktop", std::ios::binary);
            if (!file)
                continue;
            std::string text(MAX_ENTRY, '\0');
            file.read(text.data(), static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<std::size_t>(file.gcount()));
            name = DesktopEntryName(text);
            break; // the first entry found is the one that counts, with or without a name
        }
    return m_names.emplace(id, name.empty() ? id : name).first->second;
}

std::string DesktopEntryName(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (key != "Name")
            continue;
        std::size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        std::string name = Printable(line.substr(start));
        // Cut at a character's start, never inside one.
        if (name.size() > MAX_NAME) {
            std::size_t cut = MAX_NAME;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
                --cut;
            name.resize(cut);
        }
        return name;
    }
    return "";
}
