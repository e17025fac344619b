#!/usr/bin/env bash
# Builds for 64-bit ARM Linux on an x86 Debian machine: installs Debian's cross compiler,
# qemu-user and the arm64 libraries the build needs (multiarch), runs the signal path's tests
# for arm64 under qemu (build-arm64-dsp), then builds the VST3, LV2 and Standalone for arm64
# (build-arm64) and checks that each binary is AArch64.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
    g++-aarch64-linux-gnu qemu-user file
    libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64
    libfreetype-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
    libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64 libasound2-dev:arm64
)
update=false
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
    update=true
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    update=true
fi
if $update; then
    $SUDO apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Object files are shared between checkouts through ccache (see tools/setup.sh).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
toolchain="$PWD/cmake/aarch64-linux-gnu.cmake"
# Debian's JUCE package is the build machine's: its CMake files and its juceaide run here.
juce_dir=$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$')")

echo "== the signal path's tests for arm64, under qemu"
cmake -S . -B build-arm64-dsp -DCMAKE_BUILD_TYPE=Release -DORVEQ_DSP_ONLY=ON -DCMAKE_TOOLCHAIN_FILE="$toolchain"
cmake --build build-arm64-dsp -j"$(nproc)"
ctest --test-dir build-arm64-dsp --output-on-failure

echo "== the plug-in for arm64"
start=$(date +%s)
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DJUCE_DIR="$juce_dir"
cmake --build build-arm64 -j"$(nproc)" --target ORVEQ_VST3 ORVEQ_LV2 ORVEQ_Standalone
echo "plug-in cross build: $(($(date +%s) - start)) s"

artefacts="build-arm64/ORVEQ_artefacts/Release"
status=0
for binary in "$artefacts/VST3/ORV EQ.vst3/Contents/aarch64-linux/ORV EQ.so" \
              "$artefacts/LV2/ORV EQ.lv2/libORV EQ.so" \
              "$artefacts/Standalone/ORV EQ"; do
    description=$(file -b "$binary" 2>&1 || true)
    echo "$binary: $description"
    grep -q "ARM aarch64" <<<"$description" || status=1
done
exit $status
