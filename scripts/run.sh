#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ostrel_ensure_packages "${OSTREL_CORE_PACKAGES[@]}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF \
    -DOSTREL_BUILD_BENCH=OFF
cmake --build "$build"
echo "Built the core library ($build/Core/libBravikOstrelCore.so)."
echo "The application is not built yet: only the core library exists so far."
