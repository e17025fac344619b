#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds everything in Release, installs the plug-ins
# where hosts look for them and renders a demo through a factory preset.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/packages.sh

packages=(
    build-essential cmake ccache pkg-config
    juce-modules-source libfreetype-dev libpng-dev libjpeg-dev libxrandr-dev libxinerama-dev libxcursor-dev libasound2-dev libjack-jackd2-dev
    libgtest-dev libbenchmark-dev
    libfftw3-dev libgsl-dev libflac-dev
    alsa-utils supercollider-common
    lilv-utils liblilv-dev lv2-dev sordi lv2file jalv
    jackd2 xvfb x11-utils x11-apps netpbm openbox xdotool
)
# npm fetches the embedded typefaces at configure time; any recent npm will do.
command -v npm >/dev/null || packages+=(npm)
ensure_packages "${packages[@]}"

# Object files are shared between checkouts through ccache: paths inside them are made relative
# and the working directory is left out of the hash (debug info only names files).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

artefacts="build/ORVEQ_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/ORV EQ.vst3" "$HOME/.lv2/ORV EQ.lv2"
cp -r "$artefacts/VST3/ORV EQ.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/ORV EQ.lv2" "$HOME/.lv2/"
echo "VST3 installed:  $HOME/.vst3/ORV EQ.vst3"
echo "LV2 installed:   $HOME/.lv2/ORV EQ.lv2"
echo "Standalone:      $PWD/$artefacts/Standalone/ORV EQ"

mkdir -p build/demo
build/tools/orveq-render --test-signal build/demo/test-signal.wav
build/tools/orveq-render --preset "Vocal Clarity" build/demo/test-signal.wav build/demo/vocal-clarity.wav
