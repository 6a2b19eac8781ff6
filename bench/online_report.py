#!/usr/bin/env python3
"""Online play measured: two grall processes on 127.0.0.1, both on the real clock, through the
tests' relay (tests/online/relay.py), for round trips of about 20 ms and 100 ms with 0% and 5%
of the packets lost each way.

    bench/online_report.py [BUILD] [--seconds 45]

Each run plays into a two-player match and on, both players typing a key every few ticks, for
SECONDS of game time; each side writes its --session-figures. Prints one Markdown table: the
input delay chosen, the ticks a second the clock kept (against 18.2065), stalls per 1000 ticks
(ticks the clock was held at least 1 ms for the other side's keys) and the bytes each side sent a
second (UDP payloads with ENet's headers, acknowledgements and pings; each packet also costs 28
bytes of IP and UDP headers, counted apart). Takes about SECONDS x 4 plus half a minute.
"""
import argparse
import json
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TICKS_A_SECOND = 1193182 / 65536
# One way, plus or minus, in milliseconds: round trips of about 20 and 100 ms.
NETWORKS = [("20 ms", 10, 2), ("100 ms", 50, 5)]
LOSSES = [0.0, 0.05]


def scripts(ticks, seed):
    """Into a two-player match, then a key every few ticks from each side (both players walk,
    drop shots and fire specials; "y" plays again after a match, q and Enter take characters)."""
    rng = random.Random(seed)
    host = ["seed 7", "0 x y 2", "68 q", "76 Space"]
    joiner = ["70 Enter"]
    for tick in range(90, ticks):
        if rng.random() < 0.15:
            host.append(f"{tick} {rng.choice('wasdqe')}")
        if rng.random() < 0.15:
            joiner.append(f"{tick} {rng.choice(['Up', 'Down', 'Left', 'Right', 'Enter', 'Space'])}")
        if tick % 200 == 0:
            host.append(f"{tick} y")
    return "\n".join(host) + "\n", "\n".join(joiner) + "\n"


def wait_for_line(path, prefix, limit=20):
    until = time.monotonic() + limit
    while time.monotonic() < until:
        if path.exists():
            for line in path.read_text().splitlines():
                if line.startswith(prefix):
                    return line
        time.sleep(0.02)
    raise SystemExit(f"no line '{prefix}' in {path}")


def measure(program, data, work, delay, jitter, loss, ticks):
    host_keys, joiner_keys = scripts(ticks, int(delay * 100 + loss * 1000))
    (work / "host.keys").write_text(host_keys)
    (work / "joiner.keys").write_text(joiner_keys)
    common = ["--data", data, "--video", "none", "--clock", "real", "--max-ticks", str(ticks)]
    out = open(work / "host.out", "w")
    host = subprocess.Popen([program, *common, "--host", "127.0.0.1:0", "--keys",
                             work / "host.keys", "--session-figures", work / "host.json"],
                            stdout=out, stderr=subprocess.STDOUT)
    port = wait_for_line(work / "host.out", "grall: waiting").split("port ")[1].split()[0]
    relay_out = open(work / "relay.out", "w")
    relay = subprocess.Popen([sys.executable, ROOT / "tests/online/relay.py", "--to",
                              f"127.0.0.1:{port}", "--delay", str(delay), "--jitter",
                              str(jitter), "--loss", str(loss)], stdout=relay_out,
                             stderr=subprocess.DEVNULL)
    address = wait_for_line(work / "relay.out", "127.0.0.1:")
    joiner = subprocess.Popen([program, *common, "--join", address, "--keys", work / "joiner.keys",
                               "--session-figures", work / "joiner.json"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    limit = ticks / TICKS_A_SECOND * 2 + 30
    for process in (joiner, host):
        status = process.wait(limit)
        if status != 3:
            raise SystemExit(f"a side ended with status {status}: {(work / 'host.out').read_text()}")
    relay.terminate()
    relay.wait()
    return [json.loads((work / f"{side}.json").read_text()) for side in ("host", "joiner")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=ROOT / "build", type=Path)
    parser.add_argument("--seconds", type=float, default=45)
    args = parser.parse_args()
    program = args.build / "grall"
    data = args.build / "data"
    ticks = int(args.seconds * TICKS_A_SECOND)
    print(f"Two headless grall processes on the real clock, {ticks} ticks each run, through "
          "tests/online/relay.py; each cell is host / joiner.\n")
    print("| round trip | loss each way | input delay | ticks a second (18.2065) | "
          "stalls per 1000 ticks | time held | bytes sent a second | packets sent a second |")
    print("|---|---|---|---|---|---|---|---|")
    for name, delay, jitter in NETWORKS:
        for loss in LOSSES:
            work = Path(tempfile.mkdtemp(prefix="grall-online-bench."))
            try:
                host, joiner = measure(program, data, work, delay, jitter, loss, ticks)
            finally:
                shutil.rmtree(work)
            def both(key, form):
                return f"{form.format(host[key])} / {form.format(joiner[key])}"
            delays = f"{host['initial_input_delay']}"
            if host["final_input_delay"] != host["initial_input_delay"]:
                delays += f" then {host['final_input_delay']}"
            measured = (f"{host['round_trip_mean_ms']:.0f} ms (max {host['round_trip_max_ms']:.0f})")
            print(f"| {name}: {measured} | {loss:.0%} | {delays} | "
                  f"{both('ticks_per_second', '{:.3f}')} | "
                  f"{both('stalls_per_1000_ticks', '{:.1f}')} | "
                  f"{both('held_seconds', '{:.2f} s')} | "
                  f"{both('bytes_sent_per_second', '{:.0f}')} | "
                  f"{both('packets_sent_per_second', '{:.1f}')} |", flush=True)


if __name__ == "__main__":
    main()
