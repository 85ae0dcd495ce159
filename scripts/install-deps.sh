#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: a
# package that dpkg already knows as installed is skipped, and apt-get runs
# only when something is missing.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config git clang-format
  clang libclang-rt-14-dev lld
  # libraries
  libssl-dev libsodium-dev libargon2-dev nlohmann-json3-dev
  libicu-dev libbrotli-dev libboost-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6opengl6-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openssl xclip desktop-file-utils iproute2 libx11-dev libxext-dev
  # the Debian package: dpkg-shlibdeps finds its dependencies, file tells
  # CPack which of its files are programs, xwininfo sees its window
  dpkg-dev file x11-utils
  # front end
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    # Node.js and npm may come from outside Debian's packages; a working
    # node and npm on the path are as good as the packages.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
