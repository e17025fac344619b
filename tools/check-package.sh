#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks its metadata and file list.
# usage: tools/check-package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$build/package"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)

deb=$(ls "$out"/orveq_1.0.0_*.deb)
arch=$(dpkg --print-architecture)
passes=0 fails=0
check() { # description, then a command that must succeed
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; passes=$((passes + 1)); else echo "FAILED: $what"; fails=$((fails + 1)); fi
}
field() { dpkg-deb --field "$deb" "$1"; }

check "the file is named for version 1.0.0 and $arch" test "$(basename "$deb")" = "orveq_1.0.0_$arch.deb"
check "Package: orveq" test "$(field Package)" = orveq
check "Version: 1.0.0" test "$(field Version)" = 1.0.0
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Depends computed from the binaries (libc6, libfreetype6)" \
    sh -c "dpkg-deb --field '$deb' Depends | grep -q 'libc6 (>=' && dpkg-deb --field '$deb' Depends | grep -q libfreetype6"
check "Depends names GSL, the shared library the match's fit uses" \
    sh -c "dpkg-deb --field '$deb' Depends | grep -q libgsl27"
check "Description names the plug-in" sh -c "dpkg-deb --field '$deb' Description | grep -q 'parametric equaliser'"
check "Section: sound" test "$(field Section)" = sound

contents=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
machine=$(uname -m)
for path in \
    "./usr/lib/vst3/ORV EQ.vst3/Contents/$machine-linux/ORV EQ.so" \
    "./usr/lib/lv2/ORV EQ.lv2/libORV EQ.so" \
    "./usr/lib/lv2/ORV EQ.lv2/manifest.ttl" \
    "./usr/lib/lv2/ORV EQ.lv2/dsp.ttl" \
    "./usr/lib/lv2/ORV EQ.lv2/ui.ttl" \
    "./usr/bin/orveq" \
    "./usr/bin/orveq-render" \
    "./usr/share/applications/orveq.desktop" \
    "./usr/share/icons/hicolor/scalable/apps/orveq.svg" \
    "./usr/share/doc/orveq/copyright" \
    "./usr/share/doc/orveq/changelog.gz"; do
    check "holds $path" grep -qxF "$path" <<<"$contents"
done
outside() { grep -v '^\./usr/\|^\./$' <<<"$contents" | grep -q .; }
check "installs nothing outside /usr" eval '! outside'

# The installed render tool finds the installed bundle beside it.
root="$out/root"
rm -rf "$root"
dpkg-deb --extract "$deb" "$root"
render="$root/usr/bin/orveq-render"
check "the packaged orveq-render loads the packaged VST3 by default" \
    sh -c "'$render' --help | grep -qF '$root/usr/lib/vst3/ORV EQ.vst3'"
check "the packaged orveq-render renders a preset" \
    sh -c "'$render' --test-signal '$out/in.wav' >/dev/null && '$render' --preset 'Old Radio' '$out/in.wav' '$out/out.wav' >/dev/null && test -s '$out/out.wav'"

# FFTW is linked in statically and kept inside: a host may load its own.
for plugin in "$root/usr/lib/vst3/ORV EQ.vst3/Contents/$machine-linux/ORV EQ.so" "$root/usr/lib/lv2/ORV EQ.lv2/libORV EQ.so"; do
    check "$(basename "$(dirname "$plugin")") exports no FFTW symbol" sh -c "! nm -D --defined-only '$plugin' | grep -qi fftw"
done

echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
