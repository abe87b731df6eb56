#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools
  qt6-multimedia-dev qt6-pdf-dev qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev
  qt6-l10n-tools libqt6svg6 qt6-qpa-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev libqrencode-dev
  libgl-dev libxcb1-dev
  xvfb xdotool x11-utils imagemagick zbar-tools
  dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-noto-core fonts-noto-color-emoji
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine wine64 fonts-wine
  qt6-translations-l10n
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav pulseaudio
  libgstreamer1.0-dev
  clang-14 libclang-rt-14-dev llvm-14
  protobuf-compiler libprotobuf-dev
)

# Debian's npm, unless the machine already has npm of its own.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The LiveKit client library and its field tables, at the versions of the lock file.
livekit_npm="$(cd "$(dirname "$0")/.." && pwd)/src/platform/livekit/npm"
if ! cmp -s "$livekit_npm/package-lock.json" "$livekit_npm/node_modules/.installed-lock.json" 2>/dev/null; then
  # --force: the Windows library is installed too, beside the Linux one.
  npm ci --prefix "$livekit_npm" --force --ignore-scripts --no-audit --no-fund --loglevel=error
  cp "$livekit_npm/package-lock.json" "$livekit_npm/node_modules/.installed-lock.json"
fi
