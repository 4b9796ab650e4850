/*
 * Table tests of two parsers: CgroupRowName, which turns a cgroup path into a row's kind, id and
 * uid, and CgroupMountFrom, which picks the cgroup2 mount point out of mountinfo text. Each row
 * gives an input and the exact result expected, so a case can be added as one more row.
 */
#include "apps/service/CgroupMount.h"
#include "apps/service/CgroupRowName.h"

#include <gtest/gtest.h>

#include <string>

// App units under a user's manager drop a gnome or flatpak launcher prefix and their trailing
// "-number" or "@random" part, and systemd's \x2d escapes become dashes. System services keep
// their full unit name, session scopes become Session rows, and anything else becomes a Unit named
// after the deepest component that is a unit.
TEST(CgroupRowName, SystemdsNamesBecomeRows) {
    // An empty uid means no uid could be read from a user-N.slice component.
    struct Row {
        std::string path;
        AppsRowKind kind;
        std::string id;
        std::optional<std::uint32_t> uid;
    } rows[] = {
        // Desktop programs, scopes and services, with and without a launcher.
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.mozilla.firefox-4242.scope",
         AppsRowKind::App, "org.mozilla.firefox", 1000},
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox-4242.scope", AppsRowKind::App,
         "firefox", 1000},
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole@0a1b2c.service",
         AppsRowKind::App, "org.kde.konsole", 1000},
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.gnome.Maps-77.scope",
         AppsRowKind::App, "org.gnome.Maps", 1000},
        {"user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-dbus\\x2d:1.2\\x2dorg.gnome.Calls@1.service",
         AppsRowKind::App, "dbus-:1.2-org.gnome.Calls", 1000},
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox\\x2desr-12.scope",
         AppsRowKind::App, "firefox-esr", 1000},
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Plain.service",
         AppsRowKind::App, "org.example.Plain", 1000},
        // A process in a cgroup below its program's unit still counts as the program.
        {"user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Web-9.scope/tab-3",
         AppsRowKind::App, "org.example.Web", 1000},
        // System services, a session, the user's manager and its services, other units.
        {"system.slice/apt-daily-upgrade.service", AppsRowKind::Service, "apt-daily-upgrade.service",
         std::nullopt},
        {"system.slice/packagekit.service", AppsRowKind::Service, "packagekit.service", std::nullopt},
        {"system.slice/system-getty.slice/getty@tty1.service", AppsRowKind::Service, "getty@tty1.service",
         std::nullopt},
        {"user.slice/user-1000.slice/session-2.scope", AppsRowKind::Session, "session-2", 1000},
        {"user.slice/user-1000.slice/session-c12.scope", AppsRowKind::Session, "session-c12", 1000},
        {"user.slice/user-1000.slice/user@1000.service/init.scope", AppsRowKind::Unit, "init.scope", 1000},
        {"user.slice/user-1000.slice/user@1000.service/session.slice/pipewire.service", AppsRowKind::Unit,
         "pipewire.service", 1000},
        {"init.scope", AppsRowKind::Unit, "init.scope", std::nullopt},
        {"machine.slice/libpod-abc.scope/container", AppsRowKind::Unit, "libpod-abc.scope", std::nullopt},
        {"", AppsRowKind::Unit, "-.slice", std::nullopt},
        {"plain/dir", AppsRowKind::Unit, "dir", std::nullopt},
        // Not a program after all: nothing follows "app-", or a scope without its random part.
        {"system.slice/app-.service", AppsRowKind::Service, "app-.service", std::nullopt},
        {"user.slice/user-1000.slice/app-lonely.scope", AppsRowKind::Unit, "app-lonely.scope", 1000},
        // A uid only from the exact forms.
        {"user.slice/user-10x0.slice/session-1.scope", AppsRowKind::Session, "session-1", std::nullopt},
        {"user.slice/user-4294967296.slice/x.service", AppsRowKind::Service, "x.service", std::nullopt},
        {"user.slice/user-.slice/x.service", AppsRowKind::Service, "x.service", std::nullopt},
        // Names that users choose are cleaned and bounded.
        {"user.slice/user-1000.slice/app-\x1b]0;pwn\a-1.scope", AppsRowKind::App, "?]0;pwn?", 1000},
        {"user.slice/user-1000.slice/app-a\\x1bb-1.scope", AppsRowKind::App, "a?b", 1000},
        {"system.slice/" + std::string(300, 'x') + ".service", AppsRowKind::Service, std::string(128, 'x'),
         std::nullopt},
    };
    // Each row is checked on all three fields, and the path is printed on failure, since many rows
    // share a kind and id.
    for (const Row& row : rows) {
        const CCgroupRowName name = CgroupRowName(row.path);
        EXPECT_EQ(name.kind, row.kind) << row.path;
        EXPECT_EQ(name.id, row.id) << row.path;
        EXPECT_EQ(name.uid, row.uid) << row.path;
    }
}

// The mount point is the fifth field, and the file system type is the first field after the "-"
// separator.
TEST(CgroupMount, TheCgroup2MountIsFoundInMountinfo) {
    // A hybrid layout: the tmpfs and the v1 systemd hierarchy come before the cgroup2 line, so the
    // parser has to skip lines, not stop at the first /sys/fs/cgroup.
    const std::string hybrid =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "40 31 0:37 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,name=systemd\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    // The unified layout, with an optional shared field before the separator.
    const std::string unified =
        "26 22 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 "
        "cgroup2 rw,nsdelegate,memory_recursiveprot\n";
    // An empty mount is the expected answer when no line has cgroup2 as its type, including empty
    // or malformed input.
    struct Row {
        std::string mountinfo;
        std::string mount;
    } rows[] = {
        {hybrid, "/sys/fs/cgroup/unified"},
        {unified, "/sys/fs/cgroup"},
        // Optional fields before the separator, an escaped blank, no line break at the end.
        {"5 1 0:9 / /mnt/my\\040cgroups rw master:1 shared:2 - cgroup2 none rw", "/mnt/my cgroups"},
        // A file system whose source is called cgroup2 is not one.
        {"7 1 0:9 / /mnt/fake rw - tmpfs cgroup2 rw\n", ""},
        {"40 31 0:37 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw\n", ""},
        {"garbage\n\n- cgroup2\n", ""},
        {"", ""},
    };
    // Each mountinfo text is printed on failure, since several rows expect the same empty answer.
    for (const Row& row : rows)
        EXPECT_EQ(CgroupMountFrom(row.mountinfo), row.mount) << row.mountinfo;
}
