#!/bin/bash
# The cost of the panel icon: the program as a service with its icon shown in a real
# xfce4-panel (on an X server and a private session bus of their own) beside the same program
# without a session bus, both running at the same time. Measured twice: with the figures
# standing still (no counted link carries anything) and with them changing (a network
# namespace whose tun link carries steady traffic, bench_rig). Prints the main thread's CPU
# (from /proc/PID/task/PID/schedstat, kernel time included) and wakeups (its voluntary context
# switches: each time it slept and was woken; preemptions, which a busy machine adds, are left
# out) per second over SECONDS after a warm-up, for each of ROUNDS rounds, and beside them its
# preemptions a second (involuntary context switches: a message sent wakes the bus daemon,
# which may take the CPU from the sender, at the cost of two more switches). Goals: main thread
# CPU ratio <= 1.05, at most one extra wakeup a second while the figures change and none while
# they stand still. Needs root, Xvfb and xfce4-panel.
#
# Beside them, in the same panel at the same time, runs the protocol's floor (bench_panel_floor: a
# bare item whose tooltip changes once a second, the least any program showing live figures there
# pays), with the bus and without it: "floor ms" is what the item adds to the bare loop, and
# "least" the ratio the program would have if its item cost no more than that floor.
#
#   bench/panel.sh [build-dir] [seconds] [rounds]
set -eu
build=$(realpath "${1:-build/release}")
seconds=${2:-30}
rounds=${3:-3}
warmup=4
xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd

if [ "${DARVIK_PANEL_PHASE:-}" = "" ]; then
    for tool in Xvfb xfce4-panel dbus-daemon "$xfconfd"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
    done
    [ "$(id -u)" = 0 ] || { echo "needs root: a network namespace with a tun link" >&2; exit 1; }
    echo "main thread over $seconds s: with the icon in xfce4-panel beside no session bus"
    printf '%-9s %5s %9s %9s %6s %9s %9s %9s %9s %9s %9s %6s\n' figures round "icon ms" "none ms" ratio "icon w/s" \
        "none w/s" "extra w/s" "icon p/s" "none p/s" "floor ms" "least"
    DARVIK_PANEL_PHASE=still "$0" "$build" "$seconds" "$rounds"
    exec env DARVIK_PANEL_PHASE=changing "$build/bench/bench_rig" "$(realpath "$0")" "$build" "$seconds" "$rounds"
fi

program=$build/app/darvik
floor=$build/bench/bench_panel_floor
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The desktop: a bus, the panel's settings daemon and the panel with its status tray alone, all
# with a home of their own.
mkdir -p "$work/home" "$work/config/xfce4/xfconf/xfce-perchannel-xml" "$work/icon/config" "$work/none/config"
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$work/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/></policy></busconfig>
CONF
cat >"$work/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'CONF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
CONF
export HOME=$work/home XDG_CONFIG_HOME=$work/config NO_AT_BRIDGE=1
unset SESSION_MANAGER
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/address" >/dev/null 2>&1 &
pids+=($!)
Xvfb -displayfd 4 -noreset -nolisten tcp -screen 0 1024x200x24 4>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do
    [ -s "$work/address" ] && [ -s "$work/display" ] && break
    sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
display=:$(head -n1 "$work/display")
"$xfconfd" >/dev/null 2>&1 &
pids+=($!)
DISPLAY=$display xfce4-panel --disable-wm-check >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && break
    sleep 0.1
done

# main PID: "ns wakeups preemptions" of the process's main thread
main() {
    printf '%s %s' "$(cut -d' ' -f1 "/proc/$1/task/$1/schedstat")" \
        "$(awk '/^voluntary_ctxt_switches:/ { w = $2 } /^nonvoluntary_ctxt_switches:/ { p = $2 } END { print w, p }' \
            "/proc/$1/task/$1/status")"
}

for round in $(seq "$rounds"); do
    rm -f "$work"/icon/darvik.* "$work"/none/darvik.*
    printf '[Init]\nFirstDay=1\n' >"$work/icon/config/darvik.ini"
    printf '[Init]\nFirstDay=1\n' >"$work/none/config/darvik.ini"
    (cd "$work/icon" && exec env -u DISPLAY XDG_CONFIG_HOME="$work/icon/config" "$program" </dev/null >/dev/null 2>&1) &
    icon=$!
    (cd "$work/none" && exec env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=/nonexistent \
        XDG_CONFIG_HOME="$work/none/config" "$program" </dev/null >/dev/null 2>&1) &
    none=$!
    "$floor" "$DARVIK_PANEL_PHASE" </dev/null >/dev/null 2>&1 &
    floor_icon=$!
    env -u DBUS_SESSION_BUS_ADDRESS "$floor" "$DARVIK_PANEL_PHASE" </dev/null >/dev/null 2>&1 &
    floor_none=$!
    sleep "$warmup"
    read -r i0 iw0 ip0 <<<"$(main "$icon")"
    read -r n0 nw0 np0 <<<"$(main "$none")"
    read -r fi0 _ <<<"$(main "$floor_icon")"
    read -r fn0 _ <<<"$(main "$floor_none")"
    sleep "$seconds"
    read -r i1 iw1 ip1 <<<"$(main "$icon")"
    read -r n1 nw1 np1 <<<"$(main "$none")"
    read -r fi1 _ <<<"$(main "$floor_icon")"
    read -r fn1 _ <<<"$(main "$floor_none")"
    kill -TERM "$icon" "$none" "$floor_icon" "$floor_none"
    wait "$icon" "$none" "$floor_icon" "$floor_none" 2>/dev/null || true
    awk -v phase="$DARVIK_PANEL_PHASE" -v round="$round" -v s="$seconds" -v i=$((i1 - i0)) -v n=$((n1 - n0)) \
        -v iw=$((iw1 - iw0)) -v nw=$((nw1 - nw0)) -v ip=$((ip1 - ip0)) -v np=$((np1 - np0)) \
        -v fi=$((fi1 - fi0)) -v fn=$((fn1 - fn0)) 'BEGIN {
        printf "%-9s %5s %9.1f %9.1f %6.3f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %6.3f\n", phase, round, i / 1e6,
            n / 1e6, i / n, iw / s, nw / s, (iw - nw) / s, ip / s, np / s, (fi - fn) / 1e6, (n + fi - fn) / n }'
done
