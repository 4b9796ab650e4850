#!/bin/sh
# Starts Darvik in the user's data directory, where it keeps its day files:
# $XDG_DATA_HOME/darvik, else ~/.local/share/darvik, made when missing. The desktop menu
# entry and the systemd user unit start the program through this; from a shell, run
# "darvik" itself to count into the current directory instead.
set -eu

# The program beside this script, else the one on the PATH; found before the directory changes.
program=darvik
case $0 in
*/*)
    here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
    if [ -x "$here/darvik" ]; then
        program=$here/darvik
    fi
    ;;
esac

# A relative XDG_DATA_HOME is not valid and is ignored, as the base directory rules say.
case ${XDG_DATA_HOME:-} in
/*) data=$XDG_DATA_HOME ;;
*)
    if [ -z "${HOME:-}" ]; then
        echo "darvik-launch: neither XDG_DATA_HOME nor HOME is set" >&2
        exit 1
    fi
    data=$HOME/.local/share
    ;;
esac
dir=$data/darvik

# Directories made here are the user's alone; the day files keep the usual permissions.
(umask 077 && mkdir -p -- "$dir")
cd -- "$dir"
exec "$program"
