#!/usr/bin/env bash
# Builds for 64-bit ARM Linux on an x86 Debian machine: installs Debian's cross compiler,
# qemu-user and the arm64 libraries the build needs (multiarch), runs the signal path's tests
# for arm64 under qemu (build-arm64-dsp), then builds the VST3, LV2 and Standalone for arm64
# (build-arm64), checks that each binary is AArch64, and renders factory presets through the arm64
# LV2 under qemu and through the x86 LV2 (build, made before) in a small lilv host, to compare.
set -euo pipefail
cd "$(dirname "$0")/.."

# The arm64 LV2's renders are compared with the x86 LV2's, which this machine's build made.
x86_lv2="$PWD/build/ORVEQ_artefacts/Release/LV2"
if [ ! -d "$x86_lv2/ORV EQ.lv2" ]; then
    echo "cross-arm64: no $x86_lv2/ORV EQ.lv2; build for this machine first (tools/setup.sh)" >&2
    exit 1
fi

packages=(
    g++-aarch64-linux-gnu qemu-user file
    libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64 libfftw3-dev:arm64 libgsl27:arm64 libgslcblas0:arm64 libflac-dev:arm64
    libfreetype-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
    libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64
    liblilv-dev liblilv-dev:arm64 pkg-config
)
# libgsl-dev is not co-installable across architectures: the arm64 build takes the arm64 shared
# libraries and the headers the build machine's libgsl-dev installed.
# A newly added architecture leaves its packages missing, so the lists are fetched again.
source tools/packages.sh
dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
ensure_packages "${packages[@]}"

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

echo "== the arm64 LV2 under qemu against the x86 one, hosted through lilv"
start=$(date +%s)
hostdir="build-arm64/lv2host"
mkdir -p "$hostdir"
render=tools/lv2host/RenderPreset.cpp
# No fused multiply-adds, so that both builds make the same test signal.
flags=(-O2 -std=c++17 -Wall -Wextra -Werror -ffp-contract=off)
# shellcheck disable=SC2046 # pkg-config's flags are meant to split
g++ "${flags[@]}" "$render" $(pkg-config --cflags --libs lilv-0) -o "$hostdir/orveq-lv2-render"
# shellcheck disable=SC2046
aarch64-linux-gnu-g++ "${flags[@]}" "$render" \
    $(PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig pkg-config --cflags --libs lilv-0) \
    -o "$hostdir/orveq-lv2-render-arm64"
for preset in "Vocal Clarity" "Old Radio"; do
    raw="$hostdir/${preset// /-}"
    LV2_PATH="$x86_lv2" "$hostdir/orveq-lv2-render" "$preset" "$raw.x86_64.raw"
    LV2_PATH="$PWD/$artefacts/LV2" cmake/qemu-aarch64.sh "$hostdir/orveq-lv2-render-arm64" "$preset" "$raw.arm64.raw"
    echo -n "$preset, arm64 against x86: "
    "$hostdir/orveq-lv2-render" --compare "$raw.arm64.raw" "$raw.x86_64.raw" || status=1
done
echo "LV2 renders compared: $(($(date +%s) - start)) s"
exit $status
