#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, then
# configures and builds one CMake preset.  Usage: scripts/setup.sh [PRESET...]
# Without a preset it only installs packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# One package a line, so that changes merge cleanly.
PACKAGES=(
    build-essential
    cmake
    ninja-build
    pkg-config
    qt6-base-dev
    qt6-svg-dev
    poppler-utils
    qt6-translations-l10n
    libgl-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libhwy-dev
    libnlopt-cxx-dev
    libtomlplusplus-dev
    fonts-dejavu-core
    emf2svg
    librsvg2-bin
    imagemagick
    locales
    libc-l10n
    gettext
    clang
    libclang-rt-14-dev
    llvm
    pybind11-dev
    python3-dev
    python3-numpy
    python3-pytest
    python3-distributed
    python3-matplotlib
    python3-scipy
    python3-setuptools
    python3-wheel
    python3-pip
    python3-venv
    python3-xarray
    python3-pandas
    python3-tqdm
    python3-nbclient
    python3-nbformat
    python3-ipykernel
    desktop-file-utils
    dpkg-dev
    file
    man-db
    lintian
    xvfb
    openbox
    x11-utils
    emscripten
    chromium
    chromium-driver
    python3-selenium
)

missing=()
for p in "${PACKAGES[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q "${missing[@]}"
fi

# The tests also run under a locale with the decimal comma (ru_RU.UTF-8, whose
# glibc texts also give the system's reasons of file errors in Russian) and
# under an English one (man finds the English manual page only under a locale
# that exists).  Each is enabled in /etc/locale.gen too: locale-gen, which an
# upgrade of the locales package runs, rebuilds the archive from that list alone.
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
for loc in ru_RU en_US; do
    if [ -f /etc/locale.gen ] && ! grep -q "^$loc\.UTF-8 UTF-8" /etc/locale.gen; then
        echo "setup: enabling $loc.UTF-8 in /etc/locale.gen" >&2
        if grep -q "^# *$loc\.UTF-8 UTF-8" /etc/locale.gen; then
            $SUDO sed -i "s/^# *\($loc\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
        else
            echo "$loc.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
        fi
    fi
    if ! locale -a 2>/dev/null | grep -qi "^$loc\.utf-\?8\$"; then
        echo "setup: generating the $loc.UTF-8 locale" >&2
        $SUDO localedef -i $loc -f UTF-8 $loc.UTF-8
    fi
done

for preset in "$@"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
