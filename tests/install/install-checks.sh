#!/usr/bin/env bash
# Checks what installing Darvik puts on a machine, with the tools the desktop and Debian use.
# Usage: install-checks.sh CHECK BUILD-DIR VERSION APP-ID
#   tree      cmake --install into a temporary prefix: the files, the icons, the desktop entry,
#             the AppStream metadata, the manual pages, the report with its completion, the
#             systemd user unit and the per-program service with its system unit
#   launcher  the installed launcher makes and enters the data directory and runs the program
#             there; the program run from a shell stays where it is
#   package   cpack -G DEB: the package's fields, dependencies and files, lintian's hardening
#             tags, and its program runs
#   run       scripts/run counts where the launcher does, and darvik-report finds its day file
#             there with no option
#   deps      scripts/deps.sh, for a user without sudo, says how to install what is missing
set -uo pipefail

check=$1
build=$2
version=$3
id=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/darvik-install.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# expect DESCRIPTION COMMAND...: the command succeeds.
expect() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# The files an install puts in place, relative to the prefix; the manual pages and the
# changelog end in SUFFIX (".gz" in the package).
installed_files() { # installed_files SUFFIX
    printf '%s\n' \
        bin/darvik \
        bin/darvik-launch \
        bin/darvik-report \
        "lib/systemd/system/darvik-apps.service" \
        "lib/systemd/user/darvik.service" \
        libexec/darvik/darvik-apps \
        "share/applications/$id.desktop" \
        "share/bash-completion/completions/darvik-report" \
        "share/darvik/darvik.rules.yml" \
        "share/doc/darvik/changelog$1" \
        "share/doc/darvik/copyright" \
        "share/icons/hicolor/16x16/apps/$id.png" \
        "share/icons/hicolor/32x32/apps/$id.png" \
        "share/icons/hicolor/48x48/apps/$id.png" \
        "share/man/man1/darvik-launch.1$1" \
        "share/man/man1/darvik-report.1$1" \
        "share/man/man1/darvik.1$1" \
        "share/man/man8/darvik-apps.8$1" \
        "share/metainfo/$id.metainfo.xml" | LC_ALL=C sort
}

# The launcher's manual page is the program's, and the changelog's newest entry is this version.
check_docs() { # check_docs PREFIX SUFFIX
    local prefix=$1 suffix=$2
    if [ "$(readlink -f "$prefix/share/man/man1/darvik-launch.1$suffix")" = \
        "$(readlink -f "$prefix/share/man/man1/darvik.1$suffix")" ]; then
        pass "darvik-launch's manual page is darvik's"
    else
        fail "darvik-launch's manual page is not darvik's"
    fi
    local changelog=$prefix/share/doc/darvik/changelog$suffix
    [ -z "$suffix" ] || { gzip -dc "$changelog" >"$work/changelog" && changelog=$work/changelog; }
    local newest
    newest=$(dpkg-parsechangelog -l "$changelog" -S Version 2>"$work/changelog.err")
    if [ "$newest" = "$version" ] && [ ! -s "$work/changelog.err" ]; then
        pass "the changelog's newest entry is $version"
    else
        fail "the changelog's newest entry is \"$newest\", not the program's version $version"
        cat "$work/changelog.err" >&2
    fi
}

# Lists the files and links under DIR, relative to it, sorted.
files_under() {
    (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# The same list must come out; prints the difference when not.
expect_same_files() { # expect_same_files WHAT EXPECTED-FILE ACTUAL-FILE
    if diff -u "$2" "$3" >"$work/files.diff"; then
        pass "$1"
    else
        fail "$1:"
        cat "$work/files.diff" >&2
    fi
}

# A manual page renders without a single warning, and its NAME section is what whatis reads.
check_manual() { # check_manual FILE
    local page=$1
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/man.err"
    local status=$?
    if [ $status -eq 0 ] && [ ! -s "$work/man.err" ]; then
        pass "the manual page renders without warnings"
    else
        fail "the manual page renders with status $status and warnings:"
        cat "$work/man.err" >&2
    fi
    # Without a UTF-8 locale man renders for a plain terminal: every character still has a
    # rendering there, none is left out between its quotes.
    LC_ALL=C LANG=C MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
    status=$?
    if [ $status -eq 0 ] && [ ! -s "$work/man.err" ] && ! grep -q '""' "$work/man.txt"; then
        pass "the manual page renders without a UTF-8 locale, without warnings or empty quotes"
    else
        fail "without a UTF-8 locale the manual page renders with status $status and warnings:"
        cat "$work/man.err" >&2
        grep -n '""' "$work/man.txt" >&2
    fi
    expect "the manual page's NAME section parses" lexgrog "$page"
}

# The report runs from its place and reads day files there; its completion loads into bash
# and completes its options.
check_report() { # check_report PREFIX
    local prefix=$1 report=$1/bin/darvik-report
    local version_line
    version_line=$("$report" --version 2>&1)
    if [ "$version_line" = "darvik-report $version" ]; then
        pass "darvik-report --version says $version"
    else
        fail "darvik-report --version says \"$version_line\""
    fi
    mkdir -p "$work/report-days" "$work/report-config"
    printf '1000\r\n234\r\n' >"$work/report-days/darvik.$(date +%F).txt"
    local total
    total=$(XDG_CONFIG_HOME=$work/report-config "$report" --dir "$work/report-days" --format '{period_bytes}')
    if [ "$total" = 1234 ]; then
        pass "darvik-report reads today's day file"
    else
        fail "darvik-report gives \"$total\" for today's day file of 1234 bytes"
    fi
    [ ! -e "$work/report-config/darvik.ini" ] || fail "darvik-report wrote a profile"
    local completion=$prefix/share/bash-completion/completions/darvik-report
    local words
    words=$(bash -c '. "$1" && COMP_WORDS=(darvik-report --js) COMP_CWORD=1 && _darvik_report &&
        printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" 2>&1)
    if [ "$words" = --json ]; then
        pass "the bash completion completes --js to --json"
    else
        fail "the bash completion gives \"$words\" for --js"
    fi
}

# The unit passes systemd's own check, its ExecStart pointed at LAUNCHER (systemd looks for a
# bare command name in the system's folders, where this install is not).
check_unit() { # check_unit UNIT LAUNCHER
    local unit=$1 launcher=$2
    local exec
    exec=$(sed -n 's/^ExecStart=//p' "$unit")
    if [ "$exec" = darvik-launch ]; then
        pass "the unit starts the launcher"
    else
        fail "the unit's ExecStart is \"$exec\", not the launcher"
    fi
    mkdir -p "$work/unit" "$work/runtime"
    chmod 700 "$work/runtime"
    sed "s|^ExecStart=darvik-launch|ExecStart=$launcher|" "$unit" >"$work/unit/darvik.service"
    if XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --man=no --user "$work/unit/darvik.service" \
        >"$work/unit.out" 2>&1 && [ ! -s "$work/unit.out" ]; then
        pass "systemd-analyze verify accepts the unit"
    else
        fail "systemd-analyze verify on the unit:"
        cat "$work/unit.out" >&2
    fi
}

# lintian, informational tags included, reports no hardening tag: the program was built with
# _FORTIFY_SOURCE, the stack protector, PIE, full RELRO and BIND_NOW. Its other tags are shown.
check_lintian() { # check_lintian DEB
    lintian -I --tag-display-limit 0 "$1" >"$work/lintian.out" 2>&1
    local status=$?
    if grep -q '^[A-Z]: [^ ]*: hardening-' "$work/lintian.out"; then
        fail "lintian reports hardening tags:"
        grep '^[A-Z]: [^ ]*: hardening-' "$work/lintian.out" >&2
    elif [ $status -ne 0 ] && ! grep -q '^[A-Z]: ' "$work/lintian.out"; then
        fail "lintian ended with status $status:"
        cat "$work/lintian.out" >&2
    else
        pass "lintian reports no hardening tag"
    fi
    grep -v '^[A-Z]: [^ ]*: hardening-' "$work/lintian.out" | sed 's/^/lintian: /'
}

# Runs COMMAND in DIR with no display and no terminal, the way a service runs it, and ends it
# with SIGTERM once it is up: it writes its profile file as it starts, into CONFIG-DIR. Sets
# run_status, run_exe (the program that ran) and run_ms (from SIGTERM to its end).
run_program() { # run_program DIR CONFIG-DIR COMMAND...
    local dir=$1 config=$2
    shift 2
    run_status=none run_exe='' run_ms=0
    (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$config" "$@" \
        </dev/null >"$work/run.out" 2>"$work/run.err") &
    local pid=$!
    pids+=("$pid")
    local waited=0
    while [ ! -e "$config/darvik.ini" ] && kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        run_status=$?
        return
    fi
    sleep 0.5
    run_exe=$(readlink "/proc/$pid/exe")
    local start
    start=$(date +%s%N)
    kill -TERM "$pid"
    waited=0
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        run_status=killed
        wait "$pid" 2>/dev/null
    else
        wait "$pid"
        run_status=$?
    fi
    run_ms=$((($(date +%s%N) - start) / 1000000))
}

# The program ended on SIGTERM as on a close: status 0, soon, nothing on standard error.
expect_clean_end() { # expect_clean_end WHAT
    if [ "$run_status" = 0 ]; then
        pass "$1: the program ended with status 0, ${run_ms} ms after SIGTERM"
    else
        fail "$1: the program ended with status $run_status"
        cat "$work/run.err" >&2
        return
    fi
    [ "$run_ms" -le 6000 ] || fail "$1: the program took $run_ms ms to end after SIGTERM"
    [ -s "$work/run.err" ] && {
        fail "$1: the program wrote to standard error:"
        cat "$work/run.err" >&2
    }
}

# DIR holds a day file (two, should the day change meanwhile): two counts in CR LF lines and
# perhaps the connection line, in its present or its earlier form, and the save's number.
expect_day_file() { # expect_day_file WHAT DIR
    local files=("$2"/darvik.????-??-??.txt)
    if [ ! -f "${files[0]}" ]; then
        fail "$1: no day file in $2 (there: $(ls -A "$2" 2>/dev/null | tr '\n' ' '))"
        return
    fi
    local file
    for file in "${files[@]}"; do
        if LC_ALL=C grep -qvxE $'[0-9]+\r|connection [^ ]+ [0-9]+( [0-9]+:[0-9]+:[0-9]+:[0-9]+:[0-9]+)*\r|connection [^ ]+ [0-9]+ [0-9]+ [0-9]+\r|save [0-9]+\r' "$file" ||
            [ "$(LC_ALL=C grep -cxE $'[0-9]+\r' "$file")" -ne 2 ]; then
            fail "$1: the day file $file is not two counts:"
            od -c "$file" | head -5 >&2
            return
        fi
    done
    pass "$1: a day file in $2"
}

expect_no_day_file() { # expect_no_day_file WHAT DIR
    local files=("$2"/darvik.*.txt)
    if [ -e "${files[0]}" ]; then fail "$1: a day file in $2"; else pass "$1: no day file in $2"; fi
}

# The per-program service's unit starts the installed service (PROGRAM is where the install
# put it, INSTALLED the path the unit must name), and the service answers --help.
check_apps_unit() { # check_apps_unit UNIT PROGRAM INSTALLED
    local unit=$1 program=$2 installed=$3
    local exec
    exec=$(sed -n 's/^ExecStart=//p' "$unit")
    if [ "$exec" = "$installed" ]; then
        pass "the service's unit starts $installed"
    else
        fail "the service's unit's ExecStart is \"$exec\", not $installed"
    fi
    [ -x "$program" ] || fail "$program is not executable"
    if "$program" --help | grep -q '^Usage: darvik-apps'; then
        pass "the installed service answers --help"
    else
        fail "the installed service does not answer --help"
    fi
}

check_tree() {
    local prefix=$work/prefix
    if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
        fail "cmake --install"
        cat "$work/install.log" >&2
        return
    fi
    installed_files "" >"$work/expected"
    files_under "$prefix" >"$work/actual"
    expect_same_files "the install puts exactly the program's files in place" "$work/expected" "$work/actual"

    for program in darvik darvik-launch darvik-report; do
        [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
    done
    expect "the program is an executable" bash -c "file -b '$prefix/bin/darvik' | grep -q '^ELF .* executable'"
    expect "the launcher is POSIX sh" sh -n "$prefix/bin/darvik-launch"

    for size in 16 32 48; do
        local icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
        local kind
        kind=$(file -b "$icon")
        if [ "$kind" = "PNG image data, $size x $size, 8-bit/color RGBA, non-interlaced" ]; then
            pass "the ${size}x$size icon is a PNG of that size"
        else
            fail "the ${size}x$size icon is: $kind"
        fi
    done

    local desktop=$prefix/share/applications/$id.desktop
    if desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 && [ ! -s "$work/desktop.out" ]; then
        pass "desktop-file-validate accepts the desktop entry"
    else
        fail "desktop-file-validate on the desktop entry:"
        cat "$work/desktop.out" >&2
    fi
    local exec icon
    exec=$(sed -n 's/^Exec=//p' "$desktop")
    if [ "${exec%% *}" = darvik-launch ] && [ -x "$prefix/bin/darvik-launch" ]; then
        pass "the desktop entry runs the installed launcher"
    else
        fail "the desktop entry runs \"$exec\", not the installed launcher"
    fi
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    for size in 16 32 48; do
        [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
            fail "the desktop entry's icon \"$icon\" is not installed at ${size}x$size"
    done

    local metainfo=$prefix/share/metainfo/$id.metainfo.xml
    if appstreamcli validate --no-net "$metainfo" >"$work/as.out" 2>&1; then
        pass "appstreamcli validate accepts the metadata"
    else
        fail "appstreamcli validate on the metadata:"
        cat "$work/as.out" >&2
    fi
    # The tree as a whole: the metadata's launchable is the installed desktop entry.
    if appstreamcli validate-tree --no-net "$prefix" >"$work/astree.out" 2>&1; then
        pass "appstreamcli validate-tree accepts the installed tree"
    else
        fail "appstreamcli validate-tree on the installed tree:"
        cat "$work/astree.out" >&2
    fi
    local release
    release=$(grep -o '<release [^>]*>' "$metainfo" | head -1)
    if [[ $release =~ version=\"([^\"]*)\" ]] && [ "${BASH_REMATCH[1]}" = "$version" ]; then
        pass "the metadata's newest release is $version"
    else
        fail "the metadata's newest release is not the program's version $version: $release"
    fi
    [[ $release =~ date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" ]] || fail "the newest release has no date: $release"

    check_manual "$prefix/share/man/man1/darvik.1"
    check_manual "$prefix/share/man/man1/darvik-report.1"
    check_manual "$prefix/share/man/man8/darvik-apps.8"
    check_apps_unit "$prefix/lib/systemd/system/darvik-apps.service" "$prefix/libexec/darvik/darvik-apps" \
        "$prefix/libexec/darvik/darvik-apps"
    check_report "$prefix"
    check_docs "$prefix" ""
    check_unit "$prefix/lib/systemd/user/darvik.service" "$prefix/bin/darvik-launch"
}

check_launcher() {
    local prefix=$work/prefix
    if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
        fail "cmake --install"
        cat "$work/install.log" >&2
        return
    fi
    local bin=$prefix/bin
    mkdir -p "$work/menu" "$work/shell" "$work/fallback" "$work/relative" "$work/home"

    # As the desktop menu starts it: found on the PATH, the data directory missing.
    run_program "$work/menu" "$work/config1" env HOME="$work/home" XDG_DATA_HOME="$work/data/new" \
        PATH="$bin:$PATH" darvik-launch
    expect_clean_end "from the menu"
    expect_day_file "from the menu, in the data directory" "$work/data/new/darvik"
    expect_no_day_file "from the menu, in the folder it was started from" "$work/menu"
    [ "$run_exe" = "$bin/darvik" ] || fail "from the menu, the program that ran is \"$run_exe\""
    local mode
    mode=$(stat -c %a "$work/data/new/darvik" 2>/dev/null)
    [ "$mode" = 700 ] || fail "the data directory the launcher made has mode $mode, not 700"
    [ ! -e "$work/home/.local" ] || fail "with XDG_DATA_HOME set, the launcher made ~/.local"

    # Without XDG_DATA_HOME, or with a relative one (not valid), the data directory is in HOME;
    # started by a relative path, it still runs the program beside it.
    run_program "$work/relative" "$work/config2" env -u XDG_DATA_HOME HOME="$work/home" \
        PATH=/usr/bin:/bin ../prefix/bin/darvik-launch
    expect_clean_end "without XDG_DATA_HOME"
    expect_day_file "without XDG_DATA_HOME, in ~/.local/share/darvik" "$work/home/.local/share/darvik"
    [ "$run_exe" = "$bin/darvik" ] || fail "by a relative path, the program that ran is \"$run_exe\""
    rm -f "$work/home/.local/share/darvik"/darvik.*.txt
    run_program "$work/relative" "$work/config3" env HOME="$work/home" XDG_DATA_HOME=data \
        "$bin/darvik-launch"
    expect_clean_end "with a relative XDG_DATA_HOME"
    expect_day_file "with a relative XDG_DATA_HOME, in ~/.local/share/darvik" "$work/home/.local/share/darvik"
    [ ! -e "$work/relative/data" ] || fail "a relative XDG_DATA_HOME was made in the current folder"

    # Run from a shell, the program counts in the current directory.
    run_program "$work/shell" "$work/config4" env HOME="$work/home" XDG_DATA_HOME="$work/data/shell" \
        "$bin/darvik"
    expect_clean_end "from a shell"
    expect_day_file "from a shell, in the current folder" "$work/shell"
    [ ! -e "$work/data/shell" ] || fail "the program run from a shell made the data directory"

    # A data directory that cannot be made: the launcher says so and starts nothing.
    : >"$work/not-a-folder"
    (cd "$work/fallback" && env -u DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/not-a-folder" \
        XDG_CONFIG_HOME="$work/config5" "$bin/darvik-launch" </dev/null >"$work/bad.out" 2>"$work/bad.err")
    local status=$?
    if [ $status -ne 0 ] && [ -s "$work/bad.err" ] && [ ! -e "$work/config5/darvik.ini" ]; then
        pass "an unusable data directory stops the launcher with a message"
    else
        fail "with an unusable data directory the launcher ended with status $status"
        cat "$work/bad.err" >&2
    fi
    expect_no_day_file "with an unusable data directory, in the folder it was started from" "$work/fallback"
}

check_package() {
    local out=$work/package
    if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1; then
        fail "cpack -G DEB"
        cat "$work/cpack.log" >&2
        return
    fi
    local arch deb
    arch=$(dpkg --print-architecture)
    deb=$out/darvik_${version}_$arch.deb
    if [ ! -f "$deb" ]; then
        fail "no package darvik_${version}_$arch.deb; there: $(ls "$out")"
        return
    fi
    pass "cpack built $(basename "$deb")"

    local field
    for field in Package:darvik "Version:$version" "Architecture:$arch" Section:net Priority:optional; do
        local name=${field%%:*} want=${field#*:} got
        got=$(dpkg-deb --field "$deb" "$name")
        [ "$got" = "$want" ] || fail "the package's $name is \"$got\", not \"$want\""
    done
    for name in Maintainer Description Installed-Size; do
        [ -n "$(dpkg-deb --field "$deb" "$name")" ] || fail "the package has no $name"
    done

    # The libraries' packages, as dpkg-shlibdeps found them: every one is a real package (the
    # build machine has them all), and the toolkit, X11, ncurses, sd-bus (for NetworkManager's
    # metered links) and the C++ runtime are there.
    local depends
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "Depends: $depends"
    local names
    names=$(echo "$depends" | tr ',|' '\n' | sed 's/(.*)//; s/ //g' | grep -v '^$' | LC_ALL=C sort -u)
    for wanted in libc6 libstdc++6 libfltk1.3 libx11-6 libsystemd0 libbpf1; do
        grep -qx "$wanted" <<<"$names" || fail "the package does not depend on $wanted"
    done
    grep -qxE 'libncursesw6|libtinfo6' <<<"$names" || fail "the package depends on no ncurses library"
    local name
    for name in $names; do
        dpkg-query -W "$name" >/dev/null 2>&1 || fail "the dependency $name is no installed package"
    done
    if apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.out" 2>&1 &&
        grep -q '^Inst darvik ' "$work/apt.out"; then
        pass "apt-get would install the package"
    else
        fail "apt-get install --simulate:"
        cat "$work/apt.out" >&2
    fi

    # Its files: those of an install, under /usr, the manual pages and the changelog compressed,
    # owned by root.
    dpkg-deb --contents "$deb" >"$work/contents"
    installed_files .gz | sed 's|^|usr/|' | LC_ALL=C sort >"$work/expected"
    awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" | LC_ALL=C sort >"$work/actual"
    expect_same_files "the package holds exactly the program's files" "$work/expected" "$work/actual"
    if awk '$2 != "root/root" { bad = 1 } END { exit bad }' "$work/contents"; then
        pass "the package's files belong to root"
    else
        fail "the package has files of other owners"
    fi
    [ "$(grep -cE '^-rwxr-xr-x .*\./usr/bin/darvik(-launch|-report)?$' "$work/contents")" -eq 3 ] ||
        fail "the package's programs are not mode 755"

    local root=$work/root
    dpkg-deb -x "$deb" "$root"
    expect "the packaged manual page is gzip" gzip -t "$root/usr/share/man/man1/darvik.1.gz"
    check_manual "$root/usr/share/man/man1/darvik.1.gz"
    check_manual "$root/usr/share/man/man1/darvik-report.1.gz"
    check_manual "$root/usr/share/man/man8/darvik-apps.8.gz"
    check_apps_unit "$root/usr/lib/systemd/system/darvik-apps.service" "$root/usr/libexec/darvik/darvik-apps" \
        /usr/libexec/darvik/darvik-apps
    expect "the packaged service is stripped" bash -c "file -b '$root/usr/libexec/darvik/darvik-apps' | grep -q ', stripped'"
    check_report "$root/usr"
    check_docs "$root/usr" .gz
    expect "the packaged program is stripped" bash -c "file -b '$root/usr/bin/darvik' | grep -q ', stripped'"
    expect "the packaged report is stripped" bash -c "file -b '$root/usr/bin/darvik-report' | grep -q ', stripped'"
    check_unit "$root/usr/lib/systemd/user/darvik.service" "$root/usr/bin/darvik-launch"
    check_lintian "$deb"

    mkdir -p "$work/start"
    run_program "$work/start" "$work/config" env HOME="$work/home" XDG_DATA_HOME="$work/data" \
        "$root/usr/bin/darvik-launch"
    expect_clean_end "the packaged program"
    expect_day_file "the packaged program, in the data directory" "$work/data/darvik"
    [ "$run_exe" = "$root/usr/bin/darvik" ] || fail "the packaged launcher ran \"$run_exe\""
}

# scripts/run from a copy of the scripts it uses, with this build's program where it builds it
# and a cmake that stands in for the build already done: it counts in ~/.local/share/darvik,
# and darvik-report, started anywhere with no option, reads that day file.
check_run() {
    local source top=$work/checkout
    source=$(cd "$(dirname "$0")/../.." && pwd)
    mkdir -p "$top/scripts" "$top/res/linux" "$top/build/program/app" "$work/stub" "$work/home" "$work/cwd"
    cp "$source/scripts/run" "$source/scripts/deps.sh" "$top/scripts/"
    cp "$source/res/linux/darvik-launch.sh" "$top/res/linux/"
    ln -s "$build/app/darvik" "$top/build/program/app/darvik"
    printf '#!/bin/sh\nexit 0\n' >"$work/stub/cmake"
    chmod +x "$work/stub/cmake"

    local data=$work/home/.local/share/darvik
    run_program "$work/cwd" "$work/config" env -u XDG_DATA_HOME HOME="$work/home" \
        PATH="$work/stub:$PATH" "$top/scripts/run"
    expect_clean_end "scripts/run"
    expect_day_file "scripts/run, in ~/.local/share/darvik" "$data"
    expect_no_day_file "scripts/run, in the folder it was started from" "$work/cwd"
    [ "$run_exe" = "$(readlink -f "$build/app/darvik")" ] || fail "scripts/run ran \"$run_exe\""

    local files=("$data"/darvik.????-??-??.txt)
    [ -f "${files[0]}" ] || return
    local day=${files[-1]##*/darvik.}
    day=${day%.txt}
    local found
    found=$(cd "$work/cwd" && env -u XDG_DATA_HOME HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        "$build/report/darvik-report" --json 2>"$work/report.err" | python3 -c '
import json, sys
report = json.load(sys.stdin)
print(report["directory"], " ".join(day["date"] for day in report["period"]["days"]))')
    if [ "$found" = "$data $day" ] && [ ! -s "$work/report.err" ]; then
        pass "darvik-report with no option reads the day file of $day in $data"
    else
        fail "darvik-report with no option gives \"$found\", not the day file of $day in $data"
        cat "$work/report.err" >&2
    fi
}

# darvik_need for a user who is not root and has no sudo, a package missing: it names the
# package, gives the command that installs it as root, and fails without trying sudo.
check_deps() {
    local source
    source=$(cd "$(dirname "$0")/../.." && pwd)
    local bin=$work/bin
    mkdir -p "$bin"
    cp "$source/scripts/deps.sh" "$bin/"
    local tool
    for tool in dpkg-query grep id; do
        ln -s "$(command -v "$tool")" "$bin/$tool"
    done
    chmod 755 "$work" "$bin"
    # As root, the check runs as nobody; anyone else is already not root.
    local as_user=()
    [ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as_user[@]}" env -i PATH="$bin" "$BASH" -c '. "$1" && darvik_need coreutils "$2"' bash \
        "$bin/deps.sh" darvik-no-such-package >"$work/deps.out" 2>"$work/deps.err"
    local status=$?
    local command="apt-get install --no-install-recommends darvik-no-such-package"
    if [ $status -ne 0 ] && grep -q -- "$command$" "$work/deps.err" && ! grep -q 'not found' "$work/deps.err" &&
        [ ! -s "$work/deps.out" ]; then
        pass "without root and sudo, darvik_need gives the command to run as root and fails"
    else
        fail "without root and sudo, darvik_need ended with status $status and said:"
        cat "$work/deps.out" "$work/deps.err" >&2
    fi
}

case $check in
tree) check_tree ;;
launcher) check_launcher ;;
package) check_package ;;
run) check_run ;;
deps) check_deps ;;
*)
    echo "unknown check: $check" >&2
    exit 2
    ;;
esac

if [ $failures -ne 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "all passed"
