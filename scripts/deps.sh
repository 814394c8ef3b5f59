#!/usr/bin/env bash
# Installs the Debian packages that are missing (through sudo when not root).
set -euo pipefail
PKGS=(build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-image-formats-plugins libqt6svg6 libgl1-mesa-dev
  libsqlite3-dev libsodium-dev nlohmann-json3-dev libzip-dev libexiv2-dev exiv2
  fonts-noto-cjk fonts-noto-color-emoji xvfb xauth dbus-daemon trayer x11-utils
  libreoffice-calc-nogui libreoffice-writer-nogui python3-docx python3-openpyxl
  libimage-exiftool-perl imagemagick webp)
# npm installs the real Claude Code command line for its test; a node.js from elsewhere
# may bring its own npm, which Debian's package would conflict with.
command -v npm >/dev/null 2>&1 || PKGS+=(npm)
PKGS+=("$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "deps.sh: installing ${missing[*]} needs root: run this command as root, or as a user allowed to use sudo (sudo is not installed)." >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
