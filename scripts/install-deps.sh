#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache python3
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev zlib1g-dev libpng-dev libglib2.0-dev
  libvterm-dev libtsm-dev
  nlohmann-json3-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
  libgdk-pixbuf-2.0-dev librsvg2-common webp-pixbuf-loader
  fonts-dejavu-core fonts-noto-color-emoji
  fonts-noto-cjk  # the program's Chinese, Japanese and Korean text: the language pop-up offers 中文
  libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri  # the GPU path; Mesa's llvmpipe in tests
  curl wget  # the hook commands post with curl, else wget (tests run them through the fake assistant)
  libpango1.0-dev  # interface text; the program's own fonts are announced to Pango
  fonts-inter fonts-jetbrains-mono  # the fonts the program carries (copied at build time)
  desktop-file-utils  # the install check validates the desktop entry
  dbus gsettings-desktop-schemas  # desktop-settings tests: a private session bus, the interface schema
  libgtk-3-dev  # the real window: GTK 3 under platform/ui/gtk
  libxkbcommon-dev  # keyboard layouts as the desktop compiles them, for the shortcut tests
  libx11-dev libwayland-dev  # the clipboard asks the X server for its owner; on Wayland it has a data device of its own
  libwebkit2gtk-4.1-dev  # the reader's web view (optional at build time)
  shared-mime-info  # content types of linked files: one that would run when opened is only shown in its folder
  xvfb xdotool x11-utils imagemagick openbox  # the window smoke tests run a real window on Xvfb
  xsettingsd x11-xserver-utils  # a desktop's font resolution as XSETTINGS and the X resources say it
  iproute2  # a network of the test's own whose loopback has no 127.0.0.1
  sway wl-clipboard libwayland-bin xkb-data util-linux  # the Wayland clipboard test: headless sway, wl-paste, wayland-scanner, setpriv
  locales  # de_DE.UTF-8 for the tests of what is written under a comma locale
  bc  # a calculator with a line editor, behind a wrapper, in the Ctrl+C tests
  greybird-gtk-theme blackbird-gtk-theme arc-theme breeze-gtk-theme yaru-theme-gtk  # the desktops' GTK themes the look is checked over
  fish zsh  # the shells users have, beside bash: their prompts' helpers and their pastes in the terminal tests
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale that writes decimals with a comma (the tests build the style sheets under it), a
# Chinese one, whose toolkit takes X's own input method where none runs, and a Hebrew one, which
# the toolkit reads right to left.
generate=()
for wanted in de_DE zh_CN he_IL; do
  locale -a 2>/dev/null | grep -qix "$wanted.utf8" || generate+=("$wanted")
done
if [ ${#generate[@]} -ne 0 ]; then
  echo "install-deps: generating ${generate[*]/%/.UTF-8}"
  for wanted in "${generate[@]}"; do
    $sudo sed -i -E "s/^# *($wanted\.UTF-8 UTF-8)/\1/" /etc/locale.gen
    grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen || echo "$wanted.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen >/dev/null
fi
