#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what the installation holds, and starts the
# installed program as its desktop entry names it: offscreen, with data, settings and home folders
# of its own and no session bus, so that it touches none of the user's files or keyring. The
# program must show its window and find its instruction files; it is ended then.
# Arguments: the build folder, then the installation's program, library and data folders
# relative to the prefix.
set -euo pipefail
build=$1 bindir=$2 libdir=$3 datadir=$4

work=$(cd "$(mktemp -d)" && pwd -P)
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    printf 'FAIL: %b\n' "$*" >&2
    exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# What the program needs, and nothing of the tests, the test peers or the benchmarks.
resources=$datadir/BravikOstrel/Resources
expected=$(printf '%s\n' "$bindir/BravikOstrel" "$libdir/libBravikOstrelCore.so" \
    "$resources/COMPLETE.md" "$resources/INVESTIGATE.md" "$resources/REPRODUCE.md" \
    "$datadir/applications/com.bravik.BravikOstrel.desktop" \
    "$datadir/icons/hicolor/scalable/apps/com.bravik.BravikOstrel.svg" | sort)
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "the installation holds\n$installed\ninstead of\n$expected"

program=$prefix/$bindir/BravikOstrel
runpath=$(readelf -d "$program" | sed -n -E 's/.*\((RUN)?PATH\).*\[(.*)\]$/\2/p')
IFS=: read -ra runpath_entries <<<"$runpath"
for entry in "${runpath_entries[@]}"; do
    # shellcheck disable=SC2016 # the literal $ORIGIN of the dynamic loader
    [[ $entry == '$ORIGIN'* ]] || fail "the program's run path \"$runpath\" is not relative to it"
done

desktop_entry=$prefix/$datadir/applications/com.bravik.BravikOstrel.desktop
desktop-file-validate "$desktop_entry"
exec_line=$(sed -n 's/^Exec=//p' "$desktop_entry")
[ "$exec_line" = "\"$program\"" ] || fail "the desktop entry runs $exec_line, not $program"

mkdir "$work/home" "$work/config" "$work/data" "$work/ostrel"
env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/home/.cache" BRAVIK_OSTREL_HOME="$work/ostrel" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    "$program" >"$work/output" 2>&1 &
program_pid=$!

# A bound for a program that hangs, not a measure: it is reached only on failure.
for _ in $(seq 1200); do
    grep -q "Bravik Ostrel launched" "$work/output" && break
    kill -0 "$program_pid" 2>/dev/null ||
        fail "the installed program ended before showing its window:\n$(cat "$work/output")"
    sleep 0.1
done
grep -q "Bravik Ostrel launched" "$work/output" ||
    fail "the installed program showed no window:\n$(cat "$work/output")"
grep -qF "Instruction files found in $prefix/$resources" "$work/output" ||
    fail "the installed program did not find its instruction files:\n$(cat "$work/output")"
grep -qF "$prefix/$libdir/libBravikOstrelCore.so" "/proc/$program_pid/maps" ||
    fail "the installed program runs without the installed core library"
echo "The installed program started and found its instruction files."
