#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need, only when missing.
# Every name is a real package, never a virtual one: dpkg never reports a virtual name as
# installed, so one would send every run to apt-get (slow, and it fails without root or network).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-gtk-platformtheme qt6-wayland
    libsimdjson-dev libpng-dev zlib1g-dev libdeflate-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format
    xvfb xauth xdotool xclip x11-apps python3
    libsixel-examples gdk-pixbuf-tests
    librsvg2-bin poppler-utils dpkg-dev file util-linux time
    lintian appstream desktop-file-utils bash-completion weston
    fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Run as root (or install these packages): ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
