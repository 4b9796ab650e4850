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
    local services=()
    for package in "${missing[@]}"; do
        case " ${DARVIK_SERVICE_PACKAGES[*]} " in
        *" $package "*) services+=("$package") ;;
        esac
    done
    echo "installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    if [ ${#services[@]} -eq 0 ]; then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        "${sudo[@]}" bash -c "$DARVIK_QUIET_INSTALL" bash "${services[@]}" -- "${missing[@]}"
    fi
}

# Packages whose installation starts and enables a network service on every address
# (prometheus on port 9090, prometheus-node-exporter on 9100). The tests run these programs
# themselves, on loopback ports of their own, so their services never start and stay disabled.
DARVIK_SERVICE_PACKAGES=(prometheus prometheus-node-exporter)

# As root: bash -c "$DARVIK_QUIET_INSTALL" bash SERVICE-PACKAGE... -- PACKAGE...
# Installs the packages while /usr/sbin/policy-rc.d refuses every service start (exit status
# 101; invoke-rc.d and deb-systemd-invoke ask it), an existing one set aside meanwhile and put
# back after; then disables what the service packages' maintainer scripts enabled: their
# systemd units' links (systemctl; offline with --root when systemd is not running, and the
# packages' upgrades keep a unit that has no links disabled) and their init scripts' start
# links (update-rc.d), and stops a unit that a running systemd started anyway.
DARVIK_QUIET_INSTALL='
services=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    services+=("$1")
    shift
done
shift
policy=/usr/sbin/policy-rc.d
saved=$policy.darvik-saved
restore() {
    rm -f "$policy"
    if [ -e "$saved" ]; then mv "$saved" "$policy"; fi
}
if [ -e "$policy" ] && [ ! -e "$saved" ]; then mv "$policy" "$saved" || exit 1; fi
trap restore EXIT
trap "exit 1" INT TERM HUP
printf "#!/bin/sh\n# darvik: no service starts while its test packages install\nexit 101\n" >"$policy" &&
    chmod 755 "$policy" || exit 1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
status=$?
for package in "${services[@]}"; do
    while IFS= read -r file; do
        case $file in
        /lib/systemd/system/*.service | /usr/lib/systemd/system/*.service)
            unit=${file##*/}
            if [ -d /run/systemd/system ]; then
                systemctl --quiet disable --now "$unit" || status=1
            elif command -v systemctl >/dev/null; then
                systemctl --root=/ --quiet disable "$unit" || status=1
            fi
            ;;
        /etc/init.d/*)
            update-rc.d "${file##*/}" disable >/dev/null 2>&1 || status=1
            ;;
        esac
    done < <(dpkg-query -L "$package" 2>/dev/null)
done
exit $status
'

# clang builds the per-program service's BPF programs, llvm strips them, bpftool makes their
# libbpf skeleton.
DARVIK_BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config libncurses-dev libfltk1.3-dev libsystemd-dev nlohmann-json3-dev
    clang llvm libbpf-dev bpftool)
# The Debian package (scripts/package): dpkg-buildflags, dpkg-shlibdeps, and file for CPack.
DARVIK_PACKAGE_PACKAGES=(dpkg-dev file)
# The README's picture of the history window (scripts/screenshot): an X server of its own, the
# keys that open the window, its capture (xwd, xdpyinfo) and the conversion to PNG, in the font
# the tests use.
DARVIK_SCREENSHOT_PACKAGES=(xvfb xdotool x11-apps x11-utils imagemagick fonts-dejavu-core)
# Clang needs its runtime package for the sanitizers and the fuzzers; libfaketime and strace move
# the program's clock and inject faults; dbus-daemon and python3-dbusmock stand in for the
# system's services; lintian checks the package; ethtool turns a veth link's offloads on and
# off; promtool (in prometheus) checks the metrics and the rules, and the household test runs
# prometheus and prometheus-node-exporter (both installed with their services kept off, see
# DARVIK_SERVICE_PACKAGES); openbox minimises the window at the panel item's click, and
# xfce4-panel (with its settings daemon, xfconf) shows the item.
DARVIK_TEST_PACKAGES=(googletest clang libclang-rt-14-dev faketime strace libgtest-dev libgmock-dev libbenchmark-dev iproute2 procps tmux xvfb xdotool xdo x11-utils evilwm fonts-dejavu-core imagemagick x11-apps tesseract-ocr desktop-file-utils appstream dpkg-dev file man-db groff-base libpng-dev zlib1g-dev systemd dbus-daemon python3-dbusmock lintian ethtool prometheus prometheus-node-exporter openbox xfce4-panel xfconf)
