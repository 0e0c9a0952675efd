# Shared by scripts/run, scripts/test and scripts/fuzz.
# shellcheck shell=bash

KORVEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Packages the build and the tests need, from Debian. Qt's lupdate and
# lrelease come in qt6-l10n-tools, their CMake package (Qt6LinguistTools) in
# qt6-tools-dev.
KORVEL_BUILD_PACKAGES=(g++ cmake make pkg-config qt6-base-dev libgl-dev
                       libturbojpeg0-dev libjpeg62-turbo-dev libxcb-xkb-dev
                       libpng-dev libwebp-dev libtiff-dev
                       qt6-l10n-tools qt6-tools-dev)
# What the window needs at run time besides the libraries: Chinese glyphs for
# the interface texts, and Qt's own translations so its standard dialogs and
# buttons speak Chinese too.
KORVEL_RUN_PACKAGES=(fonts-noto-cjk qt6-translations-l10n)
# clang and its libFuzzer runtime, for scripts/fuzz only.
KORVEL_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# What building the Debian package needs: dpkg-shlibdeps (dpkg-dev) and file
# find the library packages the programs depend on.
KORVEL_PACKAGE_PACKAGES=(dpkg-dev file)
# Xvfb for the real-display smoke test;
# the package test builds the package and checks its desktop entry and
# AppStream data with the desktop's own validators; the pyramid's viewer page
# is opened in headless Chromium, printed pages are read back with poppler's
# pdfinfo and pdftoppm.
KORVEL_TEST_PACKAGES=("${KORVEL_RUN_PACKAGES[@]}" xvfb xauth "${KORVEL_PACKAGE_PACKAGES[@]}" desktop-file-utils appstream
                      chromium poppler-utils)

# ensure_packages PKG...: installs whatever is missing, with one apt-get update.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build BUILD_DIR [cmake args...] [-- TARGET...]
# Builds the named targets only, or everything when none are named, with
# KORVEL_JOBS compilers at once (default: one per core).
configure_and_build() {
    local dir=$1; shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && shift && targets=("$@")
    local launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$KORVEL_ROOT" -B "$dir" "${launcher[@]}" "${args[@]}" >/dev/null
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" --parallel "${KORVEL_JOBS:-$(nproc)}" --target "${targets[@]}"
    else
        cmake --build "$dir" --parallel "${KORVEL_JOBS:-$(nproc)}"
    fi
}
