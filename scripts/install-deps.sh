#!/usr/bin/env bash
# Installs the Debian packages the project needs that are missing.
# Usage: scripts/install-deps.sh build|test|windows
#   windows: the mingw-w64 cross compilers, wine, and what scripts/windows-deps.sh
#   needs to fetch and build the Windows libraries from Debian's sources.
set -euo pipefail

BUILD_PACKAGES=(
  cmake ninja-build g++ lld pkg-config clang-format clang-tidy
  libfmt-dev libbrotli-dev libsensors-dev libpci-dev libasio-dev
  libcurl4-openssl-dev libsodium-dev iputils-ping
  libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev libayatana-appindicator3-dev
  nodejs npm
  fonts-inter fonts-jetbrains-mono fonts-noto-color-emoji
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev
  chromium xvfb python3-psutil brotli
  matchbox-window-manager openbox xdotool wmctrl python3-pil trayer xclip minisign x11-utils libxdamage-dev stress-ng
  ccache
)
WINDOWS_PACKAGES=(
  cmake ninja-build pkg-config make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64
  dpkg-dev autoconf automake libtool googletest libasio-dev nlohmann-json3-dev ccache
)

case "${1:-build}" in
  build) packages=("${BUILD_PACKAGES[@]}") ;;
  test) packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  windows) packages=("${WINDOWS_PACKAGES[@]}") ;;
  *) echo "usage: $0 build|test|windows" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# The page is built with Node.js and npm; the fonts are the page's own at
# run time. Node.js may come from elsewhere than Debian: a working one (18 or
# newer, with its npm) is enough.
node_works() {
  node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)' >/dev/null 2>&1 &&
    npm --version >/dev/null 2>&1
}
if node_works; then
  filtered=()
  for package in "${missing[@]}"; do
    case "$package" in nodejs|npm) ;; *) filtered+=("$package") ;; esac
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
