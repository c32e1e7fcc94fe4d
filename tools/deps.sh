#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need. This is the only
# place where the project's dependencies are named. Quiet when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3 ccache
  libpcre2-dev
  libgtest-dev libgmock-dev
  zlib1g-dev libbz2-dev bzip2
  libspdlog-dev
  libpugixml-dev
  libpng-dev libjpeg62-turbo-dev
  libsqlite3-dev
  lua5.4
  xdelta3
  libsodium-dev
  libmicrohttpd-dev
  libsystemd-dev
  libcurl4-openssl-dev
  libsdl2-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core xvfb xauth libx11-dev libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
