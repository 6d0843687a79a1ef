#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked Secret Service
# (gnome-keyring), with HOME and XDG_RUNTIME_DIR in a temporary folder that is removed afterwards.
set -euo pipefail

scratch=$(mktemp -d /tmp/ostrel-keyring.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
unset DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- bash -c '
    echo -n "ostrel-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"
' ostrel-keyring "$@"
