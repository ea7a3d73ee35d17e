#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Marbelow need. Idempotent.
set -euo pipefail
# Building and running need these; --tests adds what the test suite drives: GoogleTest, a
# virtual X server with a synthetic mouse, the desktop-file checkers and a headless browser.
packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  file  # cpack's scan of the libraries the package links, beside dpkg-shlibdeps
  qt6-base-dev qt6-translations-l10n libgl-dev
  liblcms2-dev  # colour profiles of the pictures, converted to sRGB
  libjpeg-dev libpng-dev zlib1g-dev libgif-dev
  libxcb1-dev libwayland-dev  # to ask Qt's display connections whether they have broken
)
# Liberation Sans Narrow, the window's font: inside fonts-liberation up to Debian 12, a package
# of its own since Debian 13.
. /etc/os-release
if [[ "${ID:-}" == debian && "${VERSION_ID:-}" == 12 ]]; then
  packages+=(fonts-liberation)
else
  packages+=(fonts-liberation-sans-narrow)
fi
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(
    libgtest-dev
    # Wayland compositor and Qt's plugin for it, a window manager, the Qt styles and themes
    weston qt6-wayland openbox adwaita-qt6 qt6ct qt6-gtk-platformtheme
    xvfb xauth xdotool x11-utils fonts-dejavu-core
    desktop-file-utils appstream chromium
    lintian man-db
    # The fuzzers of tests/fuzz, built with the release's clang and libFuzzer
    clang libclang-rt-dev
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
