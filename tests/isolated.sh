#!/usr/bin/env bash
# Runs a test command in a home of its own: HOME and the XDG data, config, cache and state
# folders in a fresh temporary folder (removed afterwards), so that concurrent tests share no
# web view cache, shader cache or preferences; and fonts only from the packages that
# scripts/install-deps installs, so that what a test measures on the screen does not depend on
# the other fonts a machine happens to have.
set -euo pipefail
FONT_PACKAGES=(fonts-dejavu-core fonts-liberation)

root=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-test-XXXXXX")
cleanup() { rm -rf "$root" 2>/dev/null || { sleep 1; rm -rf "$root" 2>/dev/null; } || true; }
trap cleanup EXIT
mkdir -p "$root/data" "$root/config" "$root/cache" "$root/state" "$root/fonts"

for package in "${FONT_PACKAGES[@]}"; do
  while IFS= read -r font; do
    case "$font" in *.ttf | *.otf) ln -sf "$font" "$root/fonts/" ;; esac
  done < <(dpkg-query -L "$package")
done
cat >"$root/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$root/fonts</dir>
  <cachedir>$root/cache/fontconfig</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF

export HOME="$root" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" FONTCONFIG_FILE="$root/fonts.conf"
"$@"
