#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds everything in Release and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
    build-essential cmake ccache pkg-config
    juce-modules-source libfreetype-dev libpng-dev libjpeg-dev libxrandr-dev libxinerama-dev libxcursor-dev libasound2-dev
    libgtest-dev libbenchmark-dev
    lilv-utils liblilv-dev lv2-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

build/bench/engine_bench --benchmark_min_time=0.5
