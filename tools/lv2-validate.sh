#!/usr/bin/env bash
# Checks the LV2 bundle's description against the LV2 vocabularies Debian installs
# (lv2_validate from lv2-dev, on sord_validate from sordi); any error fails.
# Usage: tools/lv2-validate.sh BUNDLE
set -euo pipefail
bundle="$1"
# lv2_validate passes its arguments on unquoted: the files go where their names have no spaces.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$bundle"/*.ttl "$work/"
cd "$work"
if ! lv2_validate ./*.ttl >"$work/report" 2>&1 || grep -q "error:" "$work/report"; then
    grep -v "^Loading\|^Skipping" "$work/report" >&2
    exit 1
fi
grep "^Found" "$work/report"
