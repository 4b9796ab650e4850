// Desktop entries' names: the unlocalised Name of [Desktop Entry] from the first directory that
// has the entry, shown printable, and the id itself where there is none or the id is no name
// of a file there.

#include "apps/DesktopNames.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using darvik::test::CTempDir;

// Each row writes the entry into apps. The directory listed first does not exist, so the lookup
// must pass over it. Spaces around "=" and a trailing CR are dropped, and the ESC byte becomes
// "?".
TEST(DesktopNames, TheEntrysNameElseTheId) {
    struct Row {
        const char* what;
        const char* entry;
        const char* name;
    } rows[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Fake Program\n", "Fake Program"},
        {"localised names passed over", "[Desktop Entry]\nName[de]=Falsch\nName = Fake\r\n", "Fake"},
        {"another group's name passed over", "[Desktop Action new]\nName=New\n[Desktop Entry]\nName=Main\n",
         "Main"},
        {"controls shown printable", "[Desktop Entry]\nName=Fake\x1b[2J\n", "Fake?[2J"},
        {"no name: the id", "[Desktop Entry]\nType=Application\n", "org.example.Fake"},
    };
    for (const Row& row : rows) {
        CTempDir dir;
        std::filesystem::create_directories(dir.Path() + "/apps");
        std::ofstream(dir.Path() + "/apps/org.example.Fake.desktop") << row.entry;
        CDesktopNames names({dir.Path() + "/none", dir.Path() + "/apps"});
        EXPECT_EQ(names.Name("org.example.Fake"), row.name) << row.what;
    }
}

// The applications directory under XDG_DATA_HOME is searched before those of XDG_DATA_DIRS. The
// relative entry of XDG_DATA_DIRS and b.desktop, which lies outside any applications directory,
// must not supply a name.
TEST(DesktopNames, TheFirstDirectoryWinsAndIdsNameOnlyFilesInIt) {
    CTempDir dir;
    for (const char* sub : {"/home/applications", "/usr/applications"})
        std::filesystem::create_directories(dir.Path() + sub);
    std::ofstream(dir.Path() + "/home/applications/a.desktop") << "[Desktop Entry]\nName=Home\n";
    std::ofstream(dir.Path() + "/usr/applications/a.desktop") << "[Desktop Entry]\nName=System\n";
    std::ofstream(dir.Path() + "/usr/b.desktop") << "[Desktop Entry]\nName=Outside\n";
    setenv("XDG_DATA_HOME", (dir.Path() + "/home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir.Path() + "/usr:relative").c_str(), 1);
    CDesktopNames names;
    EXPECT_EQ(names.Name("a"), "Home");
    // "../b" could reach b.desktop only by leaving the directory, so the id comes back unchanged,
    // as it does for a dot name and the empty id.
    EXPECT_EQ(names.Name("../b"), "../b");
    EXPECT_EQ(names.Name(".hidden"), ".hidden");
    EXPECT_EQ(names.Name(""), "");
    // Both variables are unset so later tests get the default lookup.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}
