#!/usr/bin/env bash
# Runs a program on an X display of its own whose windows openbox frames and places, with a
# panel's room kept free along the top (openbox-rc.xml). The program starts once openbox
# manages the display; openbox and the display end with it.
# Arguments: the screen's size in pixels (WIDTHxHEIGHT), then the program and its arguments.
set -euo pipefail
size=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
pids=()
# Ends openbox before its display, which it would report gone.
stop() {
    local index
    for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
        kill "${pids[index]}" 2>/dev/null || true
        wait "${pids[index]}" 2>/dev/null || true
    done
    pids=()
}
cleanup() {
    stop
    rm -rf "$work"
}
trap cleanup EXIT

# Runs the command until it succeeds; fails once the display or openbox has ended, or at a
# bound for a start that hangs, not a measure.
await() {
    local pid
    for _ in $(seq 400); do
        "$@" >/dev/null 2>&1 && return 0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null || return 1
        done
        sleep 0.05
    done
    return 1
}

# A display on the first free number, and openbox managing it.
start() {
    rm -f "$work/display"
    # No reset when its last client leaves: the checks for openbox come and go before it.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    pids+=($!)
    await test -s "$work/display" || return 1
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    # A home of its own, so that it reads and writes none of the user's files.
    HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
        XDG_DATA_HOME=$work/data openbox --sm-disable --config-file "$here/openbox-rc.xml" \
        >"$work/openbox.log" 2>&1 &
    pids+=($!)
    await wmctrl -m
}

# Started again, up to three times, when the display or openbox ends before openbox manages
# it: one rarely did when several started side by side.
for attempt in 1 2 3; do
    start && break
    echo "The display or openbox did not start (attempt $attempt of 3):" >&2
    cat "$work"/*.log >&2
    stop
    [ "$attempt" -lt 3 ] || exit 1
done

status=0
"$@" || status=$?
exit "$status"
