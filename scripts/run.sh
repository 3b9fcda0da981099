#!/usr/bin/env bash
# Sets up the machine, builds the client, starts the development platform server
# on 127.0.0.1 and runs the client against it.
#   scripts/run.sh [client arguments...]     e.g. scripts/run.sh -autorun
#   TVR_SKIP_DEPS=1 scripts/run.sh           skip the package step (it also skips
#                                            apt-get by itself when every package is there)
#   TVR_RUN_BUILD=<folder>                   build folder (default build/run)
# The server's settings (hosts, its test CA) are written to settings.ini in the
# program folder; a settings.ini in the user's configuration folder still wins.
# The server stops when the client ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${TVR_RUN_BUILD:-build/run}

if [ "${TVR_SKIP_DEPS:-0}" != 1 ]; then
  bash scripts/install-deps.sh
fi

echo "== build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVR_BUILD_TESTS=OFF -DTVR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
bin="$here/$build/bin"
for program in TVR devplatform; do
  if [ ! -x "$bin/$program" ]; then
    echo "run.sh: $bin/$program was not built" >&2
    exit 1
  fi
done

echo "== development platform"
data="$here/$build/devplatform-data"
info="$here/$build/devplatform.info"
mkdir -p "$data"
rm -f "$info"
"$bin/devplatform" --http-port 0 --https-port 0 --data "$data" --info-file "$info" \
  --parent-pid $$ >"$here/$build/devplatform.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do
  [ -s "$info" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "run.sh: the development platform did not start; see $build/devplatform.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$info" ]; then
  echo "run.sh: the development platform did not get ready in 30 s" >&2
  exit 1
fi
field() { sed -n "s/.*\"$1\" *: *\"\\([^\"]*\\)\".*/\\1/p" "$info"; }
http=$(field http_url)
https=$(field https_url)
ca=$(field ca_file)
echo "   HTTP  $http"
echo "   HTTPS $https"

cat >"$bin/settings.ini" <<SETTINGS
# Written by scripts/run.sh: the development platform at $http and $https.
PortalDomain=tolvaren.local
StoreHost=$http
RegistrationHost=$http
InterfaceHost=$http
TradeHost=$http
FaqPageAddress=$http/faq
AccountHost=$https
IMServerHost=127.0.0.1
CaFile=$ca
# Games come from the development platform's seeds: no DHT, local discovery,
# UPnP or NAT-PMP beyond this machine.
BtPeerDiscovery=0
BtListenAddress=127.0.0.1
# The key of saved passwords and tokens, as shipped in runtime/host/settings.ini.
$(grep "^PasswordKey=" "$here/runtime/host/settings.ini")
SETTINGS

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "   no display: the client runs with QT_QPA_PLATFORM=offscreen"
  export QT_QPA_PLATFORM=offscreen
fi
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

echo "== client"
status=0
"$bin/TVR" "$@" || status=$?
echo "== the client ended with $status"
exit $status
