#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (only those missing),
# and generates the de_DE.UTF-8 locale that the number-formatting tests run under.
# Idempotent; run as root. Asks nothing.
set -euo pipefail

packages=(
  # build (make too: cmake only recommends its default generator, and recommendations are
  # not installed, so a minimal Debian 12 would have cmake without a build program)
  cmake g++ pkg-config make
  # libraries
  qtbase5-dev libglew-dev liblua5.4-dev libfreetype-dev libstb-dev libspdlog-dev libfmt-dev
  nlohmann-json3-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libudev-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri ffmpeg locales
  # the window closer of the program's own tests (libX11)
  libx11-dev
  # opening the help document and overlay scripts in the programs the desktop sets up for them
  # (xdg-open); without a browser or editor set up, the program says so in a box
  xdg-utils
  # fonts copied into data/ at build time
  fonts-open-sans fonts-liberation2
  # Chinese, Japanese and Korean glyphs (kana, Hangul, Han) for the window in those languages,
  # found through Qt's font fallback; without it their texts show as empty boxes
  fonts-wqy-microhei
  # fuzz targets (scripts/fuzz.sh): clang only recommends the run-time package that holds
  # libFuzzer, AddressSanitizer and UBSan, so it is named here
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests that check number formatting also run under a German locale. grep reads the whole
# list (no -q): stopping at the first match would kill a long listing with SIGPIPE, which
# pipefail reports as "missing".
if ! locale -a 2>/dev/null | grep -i '^de_DE\.utf-\?8$' >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the de_DE.UTF-8 locale is missing and generating it needs root" >&2
    exit 1
  fi
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale-gen
fi
