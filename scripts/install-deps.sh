#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Corvid Mail needs.
# Options: --with-test-servers (the servers of the live tests), --with-bench-peers (the
# indexers the peer benchmark compares against). Works as root or through sudo; safe to run again.
set -euo pipefail

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo -E)
fi

export DEBIAN_FRONTEND=noninteractive

# Build tools and the libraries the code links.
BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config git
  clang-14 lld-14
  libsqlite3-dev libssl-dev libgmime-3.0-dev libglib2.0-dev libasio-dev libfmt-dev
  libgumbo-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  libsdl2-dev libgl-dev libimgui-dev libfreetype-dev libx11-dev libxcursor-dev libxft-dev
  libsystemd-dev libcanberra-dev libxrandr-dev liblitehtml-dev libstb-dev libfontconfig-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-symbola fonts-material-design-icons-iconfont
  fonts-noto-color-emoji zenity ccache
  # The window's fallback fonts for the scripts DejaVu lacks: Chinese, Japanese
  # and Korean, and the Noto families of the other common scripts.
  fonts-noto-cjk fonts-noto-core
)

# Servers and tools the live tests start on loopback.
TEST_PKGS=(
  dovecot-core dovecot-imapd dovecot-pop3d dovecot-lmtpd postfix openssl sqlite3 python3
  dnsmasq iproute2 procps
  xvfb xauth xdotool openbox wmctrl libgl1-mesa-dri
  dbus-daemon xdg-utils desktop-file-utils libglib2.0-bin xclip x11-xserver-utils
  clamav-daemon stress-ng
)

# The peers the benchmarks compare against: the mail indexers of bench_vs_peers
# and the IMAP synchroniser mbsync (isync) of bench_imap_sync; benchmarks only,
# never needed by a build or a test. GNU time gives bench_imap_sync each
# process's own peak memory.
BENCH_PEER_PKGS=(notmuch maildir-utils isync time)

want=("${BUILD_PKGS[@]}")
for arg in "$@"; do
  case "$arg" in
    --with-test-servers) want+=("${TEST_PKGS[@]}") ;;
    --with-bench-peers) want+=("${BENCH_PEER_PKGS[@]}") ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  # Postfix asks questions on install; answer them for a local-only set-up.
  echo "postfix postfix/main_mailer_type select Local only" | "${SUDO[@]}" debconf-set-selections
  echo "postfix postfix/mailname string localhost" | "${SUDO[@]}" debconf-set-selections
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
