#!/usr/bin/env bash
# Builds and runs the peer benchmark: ORV EQ's LV2 bundle next to LSP's parametric equaliser, in
# one lilv host process. Installs what it needs from Debian when missing.
# Usage: bench/peers/run.sh [ORV EQ's LV2 directory] [build directory] [rounds]
#   (the LV2 directory may also come from ORVEQ_LV2_DIR)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."

lv2dir="${1:-${ORVEQ_LV2_DIR:-$root/build/ORVEQ_artefacts/Release/LV2}}"
builddir="${2:-$root/build/peers}"
rounds="${3:-21}"
[ -d "$lv2dir/ORV EQ.lv2" ] || { echo "peers: no ORV EQ.lv2 in $lv2dir (build the plug-in first)" >&2; exit 1; }

source "$root/tools/packages.sh"
ensure_packages lsp-plugins-lv2 liblilv-dev lv2-dev pkg-config g++

mkdir -p "$builddir"
# shellcheck disable=SC2046 # pkg-config's flags are meant to split
g++ -O2 -std=c++17 -Wall -Wextra "$here/PeerBench.cpp" $(pkg-config --cflags --libs lilv-0) -o "$builddir/peer_bench"

# Two cores: a compiler running beside the benchmark would be measured too.
if pgrep -x cc1plus >/dev/null; then
    echo "peers: waiting for the running compilers to finish" >&2
    while pgrep -x cc1plus >/dev/null; do sleep 10; done
fi

LV2_PATH="$(cd "$lv2dir" && pwd):/usr/lib/lv2" "$builddir/peer_bench" "$rounds"
