#!/usr/bin/env bash
# The relay's figures: its CPU share, its memory per session and the one-way time of a keys
# message through it, with 1, 100 and 1000 sessions at once on loopback, each beside the same
# traffic through a bare UDP forwarder measured in the same run, and through the relay's
# WebSocket side as pages would send it. About two minutes; the report
# goes to standard output, as a Markdown table (docs/performance.md keeps the latest).
#
#   bench/relay_report.sh [SECONDS]     # measured seconds per run (default 10)
#
# The load comes from bench/relay_load.cc: the game's own keys messages (45 bytes) at its rate
# (18.2 ticks a second, two messages a tick a side). Up to 125 sessions per generator process,
# so that no generator is the bottleneck; their times are put together here.
set -euo pipefail
SECONDS_EACH="${1:-10}"
GRALL_BUILD_TARGETS="grall-relay grall_relay_load" \
    source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh" >&2
WORK="$(mktemp -d)"
SERVER=""
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

free_port() {
    python3 -c 'import socket,random
while True:
    p = random.randint(20000, 50000)
    try:
        a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); a.bind(("127.0.0.1", p))
        b = socket.socket(socket.AF_INET, socket.SOCK_STREAM); b.bind(("127.0.0.1", p))
        print(p); break
    except OSError: pass'
}

# run KIND SESSIONS: one line "kind sessions cpu% rss_idle_kb rss_kb p50 p99 sent received".
run() {
    local kind=$1 sessions=$2 port
    port=$(free_port)
    if [ "$kind" != udp ]; then
        "$BUILD/grall-relay" --listen "127.0.0.1:$port" --max-rooms 100000 \
            --max-rooms-per-address 100000 --max-connections-per-address 4095 \
            2>"$WORK/relay.log" &
    else
        "$BUILD/grall_relay_load" --echo-server "$port" &
    fi
    SERVER=$!
    sleep 0.5
    local idle
    idle=$(rss_kb "$SERVER")
    local generators=$(( (sessions + 124) / 125 )) pids=() g
    for ((g = 0; g < generators; g++)); do
        local share=$(( sessions / generators + (g < sessions % generators ? 1 : 0) ))
        local extra=()
        [ "$kind" = udp ] && extra=(--udp --session-base $((g * 1000)))
        [ "$kind" = websocket ] && extra=(--websocket)
        [ "$g" -eq 0 ] && extra+=(--pid "$SERVER")
        "$BUILD/grall_relay_load" --port "$port" --sessions "$share" --seconds "$SECONDS_EACH" \
            --latencies "$WORK/latency.$g" "${extra[@]}" >"$WORK/out.$g" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    kill "$SERVER"; wait "$SERVER" 2>/dev/null || true
    SERVER=""
    python3 - "$kind" "$sessions" "$idle" "$WORK" "$generators" <<'PY'
import sys, re
kind, sessions, idle, work, generators = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
values, sent, received = [], 0, 0
fields = {}
for g in range(generators):
    line = open(f"{work}/out.{g}").read()
    parsed = dict(re.findall(r"(\w+)=(\S+)", line))
    sent += int(parsed["sent"]); received += int(parsed["received"])
    if g == 0: fields = parsed
    values += [int(v) for v in open(f"{work}/latency.{g}")]
values.sort()
pick = lambda f: values[min(len(values) - 1, int(f * len(values)))] if values else -1
print(kind, sessions, fields.get("cpu_percent"), idle, fields.get("rss_kb"), pick(0.5), pick(0.99), sent, received)
PY
}

LOAD=$(cut -d" " -f1 /proc/loadavg)
results=()
for sessions in 1 100 1000; do
    for kind in relay websocket udp; do
        results+=("$(run "$kind" "$sessions")")
        echo "measured: ${results[-1]}" >&2
    done
done

echo "Relay figures of $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), ${SECONDS_EACH} s a run, load average $LOAD at the start:"
echo
echo "| sessions | through | server CPU (% of one core) | memory per session | one-way median | one-way 99th percentile | messages received of sent |"
echo "|---:|---|---:|---:|---:|---:|---:|"
for line in "${results[@]}"; do
    read -r kind sessions cpu idle rss p50 p99 sent received <<<"$line"
    per=$(( (rss - idle) * 1024 / sessions ))
    name="grall-relay (ENet)"
    [ "$kind" = websocket ] && name="grall-relay (WebSocket)"
    [ "$kind" = udp ] && name="bare UDP forwarder"
    echo "| $sessions | $name | $cpu | $per B | ${p50} µs | ${p99} µs | $received of $sent |"
done
