#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ostrel_ensure_packages "${OSTREL_CORE_PACKAGES[@]}" "${OSTREL_APP_PACKAGES[@]}"

build=build/release
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF \
    -DOSTREL_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$build" --target BravikOstrel
exec "$build/BravikOstrel/BravikOstrel"
