#!/usr/bin/env bash
# Installs the Debian packages given as arguments when any of them is missing.
# Sourced by the build and test scripts so that a fresh Debian 12 machine needs nothing by hand.
set -euo pipefail

ostrel_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Everything that building the core library, its tests and its test peers needs.
OSTREL_CORE_PACKAGES=(
    build-essential cmake ninja-build pkg-config ca-certificates
    libsqlite3-dev uuid-dev libicu-dev nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev
    libsecret-1-dev libcpp-httplib-dev libgtest-dev libgmock-dev
    git util-linux dbus dbus-daemon gnome-keyring libsecret-tools
)

# Everything that building and running the application needs besides: Qt 6 with its SVG icon
# engine, QCoro, spdlog, libvterm, the X library that hears of a window's frame, the Adwaita
# icons and a font.
OSTREL_APP_PACKAGES=(
    qt6-base-dev libqt6svg6 qcoro-qt6-dev libspdlog-dev libvterm-dev libxcb1-dev
    adwaita-icon-theme fonts-dejavu-core
)

# The programs the benchmarks compare with, besides util-linux's script and sed: ansi2txt and
# Python's json module (the test command runs each benchmark once on a tiny input).
OSTREL_BENCH_PACKAGES=(
    colorized-logs python3
)

# What the application's tests need besides: a virtual X display for real windows, a window
# manager to frame them with the tool that tells when it runs, and the desktop entry's
# validator.
OSTREL_APP_TEST_PACKAGES=(
    xvfb xauth openbox wmctrl desktop-file-utils
)
