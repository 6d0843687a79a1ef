#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test: inside a private
# D-Bus session with an unlocked keyring, on a virtual X display.
# Extra arguments are passed to ctest (for example: -L store).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ostrel_ensure_packages "${OSTREL_CORE_PACKAGES[@]}" "${OSTREL_APP_PACKAGES[@]}" \
    "${OSTREL_APP_TEST_PACKAGES[@]}" "${OSTREL_BENCH_PACKAGES[@]}"

build=build/sanitize
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_WERROR=ON \
    "${launcher[@]}"
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
xvfb-run -a scripts/with-keyring.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
