#!/usr/bin/env bash
# Starts every peer the client talks to on 127.0.0.1, from a built program folder:
# the development platform (HTTP and HTTPS, with its BitTorrent tracker and the
# seeding session of the demo games) and the chat server (prosody, TLS with the
# platform's test CA, the demo accounts registered). scripts/run.sh calls it
# before the client; tests call it without the client.
#
#   scripts/run-platform.sh --bin DIR --run DIR [--games small|all] [--im-port N]
#                           [--tracker-port N] [--parent-pid PID] [--quiet]
#     --bin DIR         the program folder holding devplatform
#     --run DIR         the run folder: servers' data, configuration and logs (logs/)
#     --games SET       demo games seeded: small (all but the big one) or all (default)
#     --im-port N       the chat server's port (default 15222)
#     --tracker-port N  the demo games' tracker port (default 16969; 0: a free one).
#                       A fixed port keeps the seeds a client holds from an
#                       earlier run announcing to a tracker that is there.
#     --parent-pid PID  end everything when that process ends
#     --update-type T   what the platform's version check answers (default NoUpdate;
#                       ManualUpdate, Silence, Force, Upgrade offer an update)
#     --quiet           print no summary
#
# Once everything listens it writes DIR/settings.ini (the client's settings for
# these servers), DIR/platform.env (the addresses, KEY=VALUE) and then
# DIR/platform.ready, prints the summary and waits. SIGTERM or SIGINT (or the end
# of the parent) stops the chat server and the platform.
#
# One script per run folder: while one runs, a second one with the same --run
# says so and ends without touching the folder. What the platform issued (login
# tokens, user sessions, registered devices) and the chat accounts stay in the
# run folder for the next start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

bin="" run="" games=all im_port=15222 tracker_port=16969 parent=0 quiet=0 update_type=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --run) run=$2; shift 2 ;;
    --games) games=$2; shift 2 ;;
    --im-port) im_port=$2; shift 2 ;;
    --tracker-port) tracker_port=$2; shift 2 ;;
    --parent-pid) parent=$2; shift 2 ;;
    --update-type) update_type=$2; shift 2 ;;
    --quiet) quiet=1; shift ;;
    *) echo "run-platform.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$bin" ] || [ -z "$run" ]; then
  echo "run-platform.sh: --bin and --run are required" >&2
  exit 2
fi
case "$games" in small|all) ;; *) echo "run-platform.sh: --games is small or all" >&2; exit 2 ;; esac
for program in devplatform; do
  [ -x "$bin/$program" ] || { echo "run-platform.sh: $bin/$program was not built" >&2; exit 1; }
done
for program in prosody prosodyctl openssl; do
  command -v "$program" >/dev/null || { echo "run-platform.sh: $program is not installed" >&2; exit 1; }
done

mkdir -p "$run"
run=$(cd "$run" && pwd)
# Held on descriptor 8 while this script runs; the servers get it closed (8>&-).
# Opened without truncating, so the running script's process id stays readable.
lock="$run/platform.lock"
exec 8<>"$lock"
if ! flock -n 8; then
  echo "run-platform.sh: the platform of $run runs already (process $(head -c 20 "$lock" | tr -cd 0-9)); nothing was changed" >&2
  exit 1
fi
rm -f "$run/devplatform.info" "$run/platform.ready"
echo $$ >"$lock"
# A port another program holds: the server would fail, or a client would reach
# that other program instead.
for port in "$im_port" "$tracker_port"; do
  if [ "$port" != 0 ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run-platform.sh: port $port of 127.0.0.1 is in use (another platform?); choose others with --im-port and --tracker-port" >&2
    exit 1
  fi
done
logs="$run/logs"
data="$run/devplatform-data"
chat="$run/prosody"
info="$run/devplatform.info"
mkdir -p "$logs" "$data" "$chat/data"
rm -f "$info" "$run/platform.ready"

server="" prosody_pid=""
stop_all() {
  if [ -n "$prosody_pid" ]; then
    kill "$prosody_pid" 2>/dev/null || true
    wait "$prosody_pid" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -f "$run/platform.ready"
}
trap stop_all EXIT
trap 'exit 0' TERM INT HUP

fail() {
  echo "run-platform.sh: $1" >&2
  exit 1
}

# Waits up to $2 tenths of a second for the command $1 to succeed while the
# process $3 lives.
wait_for() {
  local check=$1 tenths=$2 pid=$3
  for _ in $(seq 1 "$tenths"); do
    eval "$check" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# --- the development platform and its demo games' swarm
# With an update type that offers one, the platform first packs its program
# folder into the update package, which takes many seconds for a build with
# debug information: say so before it starts, and pass on its line when the
# package is made or cannot be (the log is emptied first: the line of an
# earlier start must not pass for this one's).
packing=0
: >"$logs/devplatform.log"
if [ -n "$update_type" ] && [ "$update_type" != NoUpdate ]; then
  packing=1
  [ "$quiet" = 1 ] ||
    echo "   update package ($update_type): the platform packs its program folder $bin into $data/update/TvrUpdatePackage.zip ..."
fi
show_packing() {
  [ "$packing" = 1 ] || return 0
  local line
  line=$(grep -a -m1 -E '^devplatform: update package: (made|none)' "$logs/devplatform.log" 2>/dev/null) || return 0
  packing=0
  [ "$quiet" = 1 ] || echo "   update package ($update_type): ${line#devplatform: update package: }"
}
"$bin/devplatform" --http-port 0 --https-port 0 --data "$data" --info-file "$info" \
  --demo-games "$games" --tracker-port "$tracker_port" ${update_type:+--update-type "$update_type"} \
  --parent-pid $$ >"$logs/devplatform.log" 2>&1 8>&- &
server=$!
# The first start generates the demo games (the big one takes a few seconds).
wait_for 'show_packing; [ -s "$info" ]' 3000 "$server" ||
  fail "the development platform did not start; see $logs/devplatform.log"
show_packing
field() { sed -n "s/.*\"$1\" *: *\"\\{0,1\\}\\([^\",}]*\\)\"\\{0,1\\}[,}].*/\\1/p" "$info"; }
http=$(field http_url)
https=$(field https_url)
ca=$(field ca_file)
tracker=$(field tracker_url)
tls="$(dirname "$ca")"

# --- the chat server: prosody with a certificate for localhost from the platform's CA
if [ ! -s "$chat/localhost.crt" ] || ! openssl verify -CAfile "$ca" "$chat/localhost.crt" >/dev/null 2>&1 ||
   ! openssl x509 -checkend 86400 -noout -in "$chat/localhost.crt" >/dev/null 2>&1; then
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$chat/ext.cnf"
  (umask 077
   openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$chat/localhost.key" \
     -out "$chat/localhost.csr" -subj /CN=localhost &&
   openssl x509 -req -in "$chat/localhost.csr" -CA "$ca" -CAkey "$tls/ca.key" -CAcreateserial \
     -out "$chat/localhost.crt" -days 30 -extfile "$chat/ext.cnf") >>"$logs/prosody-setup.log" 2>&1 ||
    fail "openssl could not make the chat server's certificate; see $logs/prosody-setup.log"
fi
# The whole chain, up to the CA, so a client sees where it ends.
cat "$chat/localhost.crt" "$ca" >"$chat/chain.crt"
config="$chat/prosody.cfg.lua"
cat >"$config" <<CONFIG
-- Written by scripts/run-platform.sh: the chat server of the development platform.
pidfile = "$chat/prosody.pid"
data_path = "$chat/data"
certificates = "$chat"
run_as_root = true
interfaces = { "127.0.0.1" }
c2s_ports = { $im_port }
modules_enabled = { "roster"; "saslauth"; "tls"; "disco"; "ping"; "offline" }
modules_disabled = { "s2s" }
authentication = "internal_hashed"
c2s_require_encryption = true
ssl = { certificate = "$chat/chain.crt"; key = "$chat/localhost.key" }
log = { { levels = { min = "info" }, to = "file", filename = "$logs/prosody.log" } }
VirtualHost "localhost"
CONFIG

# The demo account (the platform's demo data) and the platform's own sender.
# The client signs in to chat with the account's user id as its password
# (the demo account's is 10001).
demo_user=demo demo_password=demo123 demo_chat_password=10001
if [ ! -s "$chat/sender.password" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$chat/sender.password")
fi
sender_password=$(cat "$chat/sender.password")
prosodyctl --config "$config" register "$demo_user" localhost "$demo_chat_password" >>"$logs/prosody-setup.log" 2>&1 ||
  fail "prosodyctl could not register $demo_user; see $logs/prosody-setup.log"
prosodyctl --config "$config" register platform localhost "$sender_password" >>"$logs/prosody-setup.log" 2>&1 ||
  fail "prosodyctl could not register the platform's sender; see $logs/prosody-setup.log"

prosody --config "$config" -F >"$logs/prosody.out" 2>&1 </dev/null 8>&- &
prosody_pid=$!
wait_for "(exec 3<>/dev/tcp/127.0.0.1/$im_port) 2>/dev/null" 300 "$prosody_pid" ||
  fail "the chat server did not listen on 127.0.0.1:$im_port; see $logs/prosody.log and $logs/prosody.out"

# The platform pushes chat messages as its sender (POST /__dev/chat/send).
(umask 077
 printf '{"host":"localhost","port":%s,"sender":"platform","password":"%s","ca_file":"%s"}\n' \
   "$im_port" "$sender_password" "$ca" >"$data/chat.json")

# --- the client's settings: every host over the platform's HTTPS address
cat >"$run/settings.ini" <<SETTINGS
# Written by scripts/run-platform.sh: the development platform at $https.
PortalDomain=tolvaren.local
StoreHost=$https
RegistrationHost=$https
InterfaceHost=$https
TradeHost=$https
FaqPageAddress=$https/faq
AccountHost=$https
UserCenterHost=$https
PassportHost=$https
IMServerHost=localhost:$im_port
CaFile=$ca
# Games come from the development platform's seeds: no DHT, local discovery,
# UPnP or NAT-PMP beyond this machine.
BtPeerDiscovery=0
BtListenAddress=127.0.0.1
# The key of saved passwords and tokens, as shipped in runtime/host/settings.ini.
$(grep "^PasswordKey=" "$here/runtime/host/settings.ini")
SETTINGS

cat >"$run/platform.env" <<ENV
HTTP_URL=$http
HTTPS_URL=$https
CA_FILE=$ca
TRACKER_URL=$tracker
IM_HOST=localhost
IM_PORT=$im_port
DEMO_USER=$demo_user
DEMO_PASSWORD=$demo_password
DEMO_CHAT_PASSWORD=$demo_chat_password
SETTINGS_FILE=$run/settings.ini
LOG_DIR=$logs
ENV
touch "$run/platform.ready"

if [ "$quiet" != 1 ]; then
  # With a parent the run is the parent's: its end ends the servers, and ending
  # these alone would leave it running without them.
  if [ "$parent" != 0 ]; then
    ending="Ctrl+C here (or kill $parent, which ends the whole run)"
  else
    ending="Ctrl+C here (or kill $$)"
  fi
  cat <<SUMMARY
== the platform listens on 127.0.0.1
   demo account      $demo_user / $demo_password
   store page        $https/        (also $http/)
   seeds of the demo games  $https/__dev/seeds  (tracker $tracker)
   chat server       localhost:$im_port (prosody, TLS)
   push a chat message to the demo user:
     curl --cacert $ca -d '{"text":"Hello"}' $https/__dev/chat/send
   logs              $logs/ (devplatform.log, prosody.log, demo-games.log)
   to end it         $ending
SUMMARY
fi

# True while pid runs; once it has ended, exits this script when it ended with
# 0, else false with its exit status in code.
running_or_stopped() {
  kill -0 "$1" 2>/dev/null && return 0
  code=0
  wait "$1" || code=$?
  [ "$code" = 0 ] && exit 0
  return 1
}

# Runs until told to stop, or until the parent ends.
while :; do
  if [ "$parent" != 0 ] && ! kill -0 "$parent" 2>/dev/null; then
    exit 0
  fi
  # Ctrl+C in the terminal reaches the servers too (this script, started in the
  # background, does not see it): a server that stopped on a signal ends with 0,
  # and then this script ends quietly.
  running_or_stopped "$server" || fail "the development platform ended with $code; see $logs/devplatform.log"
  running_or_stopped "$prosody_pid" || fail "the chat server ended with $code; see $logs/prosody.log"
  sleep 1 8>&- &
  wait $! || true
done
