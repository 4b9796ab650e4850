# Installs the Debian packages a step needs when any of them is missing.
# Usage: . scripts/deps.sh; darvik_need PACKAGE...
darvik_need() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        # Without sudo only root can install them: say how, rather than fail on a missing command.
        if ! command -v sudo >/dev/null; then
            echo "missing Debian packages: ${missing[*]}" >&2
            echo "install them as root, then run this again:" >&2
            echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
            echo "or install sudo (as root: apt-get install sudo) and run this again as a user who may use it" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

DARVIK_BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config libncurses-dev libfltk1.3-dev libsystemd-dev nlohmann-json3-dev)
# The Debian package (scripts/package): dpkg-buildflags, dpkg-shlibdeps, and file for CPack.
DARVIK_PACKAGE_PACKAGES=(dpkg-dev file)
# The README's picture of the history window (scripts/screenshot): an X server of its own, the
# keys that open the window, its capture (xwd, xdpyinfo) and the conversion to PNG, in the font
# the tests use.
DARVIK_SCREENSHOT_PACKAGES=(xvfb xdotool x11-apps x11-utils imagemagick fonts-dejavu-core)
# Clang needs its runtime package for the sanitizers and the fuzzers; libfaketime and strace move
# the program's clock and inject faults; dbus-daemon and python3-dbusmock stand in for the
# system's services; lintian checks the package; openbox minimises the window at the panel
# item's click, and xfce4-panel (with its settings daemon, xfconf) shows the item.
DARVIK_TEST_PACKAGES=(googletest clang libclang-rt-14-dev faketime strace libgtest-dev libgmock-dev libbenchmark-dev iproute2 procps tmux xvfb xdotool xdo x11-utils evilwm fonts-dejavu-core imagemagick x11-apps tesseract-ocr desktop-file-utils appstream dpkg-dev file man-db groff-base libpng-dev zlib1g-dev systemd dbus-daemon python3-dbusmock lintian openbox xfce4-panel xfconf)
