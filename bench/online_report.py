#!/usr/bin/env python3
"""Online play measured: two grall processes on 127.0.0.1, both on the real clock, through the
tests' relay (tests/online/relay.py), for round trips of 0 to 250 ms, each once with the match
played ahead of the other side's keys (rollback, as players play) and once with the match in the
lockstep that plays outside matches (GRALL_LOCKSTEP_MATCHES=1), for the comparison.

    bench/online_report.py [BUILD] [--seconds 30] [--round-trips 0,25,50,100,150,250]

Each run plays into a two-player match and on, both players typing live (--type-keys) a key
every few ticks, for SECONDS of game time; each side writes its --session-figures. Prints one
Markdown table a round trip and mode: a side's own key to its picture (from typed to the end of
the tick the key acts in) against one keyboard's (the end of the tick after the one typed in, as
a clock without holds goes on), the other side's key to the picture here (the two sides' steady
clocks are the machine's one), rollbacks a minute and the ticks each played again, the time a
rollback took, stalls per 1000 ticks (ticks the clock was held at least 1 ms) and the ticks a
second the clock kept (against 18.2065). Takes about SECONDS x 2.2 a row plus a few seconds.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TICKS_A_SECOND = 1193182 / 65536
# The round trips measured (ms); the relay holds each packet half of it each way, plus or minus a
# tenth of that.
ROUND_TRIPS = [0, 25, 50, 100, 150, 250]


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


def measure(program, data, work, delay, jitter, loss, ticks, lockstep):
    host_keys, joiner_keys = scripts(ticks, int(delay * 100 + loss * 1000))
    (work / "host.keys").write_text(host_keys)
    (work / "joiner.keys").write_text(joiner_keys)
    common = ["--data", data, "--video", "none", "--clock", "real", "--max-ticks", str(ticks)]
    env = {**os.environ, "GRALL_LOCKSTEP_MATCHES": "1" if lockstep else ""}
    out = open(work / "host.out", "w")
    host = subprocess.Popen([program, *common, "--host", "127.0.0.1:0", "--type-keys",
                             work / "host.keys", "--session-figures", work / "host.json"],
                            stdout=out, stderr=subprocess.STDOUT, env=env)
    port = wait_for_line(work / "host.out", "grall: waiting").split("port ")[1].split()[0]
    relay_out = open(work / "relay.out", "w")
    relay = subprocess.Popen([sys.executable, ROOT / "tests/online/relay.py", "--to",
                              f"127.0.0.1:{port}", "--delay", str(delay), "--jitter",
                              str(jitter), "--loss", str(loss)], stdout=relay_out,
                             stderr=subprocess.DEVNULL)
    address = wait_for_line(work / "relay.out", "127.0.0.1:")
    joiner = subprocess.Popen([program, *common, "--join", address, "--type-keys",
                               work / "joiner.keys", "--session-figures", work / "joiner.json"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, env=env)
    limit = ticks / TICKS_A_SECOND * 2 + 30
    for process in (joiner, host):
        status = process.wait(limit)
        if status != 3:
            raise SystemExit(f"a side ended with status {status}: {(work / 'host.out').read_text()}")
    relay.terminate()
    relay.wait()
    return [json.loads((work / f"{side}.json").read_text()) for side in ("host", "joiner")]


def other_key_ms(typed_by, shown_at):
    """The mean time from the keys of a tick typed on one side to their picture on the other."""
    typed = dict(typed_by["own_keys_typed"])
    gaps = [(ns - typed[tick]) / 1e6 for tick, ns in shown_at["other_keys_shown"] if tick in typed]
    return sum(gaps) / len(gaps) if gaps else float("nan"), len(gaps)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=ROOT / "build", type=Path)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--round-trips", default=",".join(map(str, ROUND_TRIPS)))
    parser.add_argument("--loss", type=float, default=0.0, help="of the packets, each way")
    args = parser.parse_args()
    program = args.build / "grall"
    data = args.build / "data"
    ticks = int(args.seconds * TICKS_A_SECOND)
    print(f"Two headless grall processes on the real clock, {ticks} ticks each run, through "
          f"tests/online/relay.py, {args.loss:.0%} lost each way; each cell is host / joiner.\n")
    print("| round trip | match | input delay | own key to picture (one keyboard) | "
          "other side's key to picture | rollbacks a minute | ticks a rollback | "
          "rollback time, mean / max | stalls per 1000 ticks | ticks a second (18.2065) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for round_trip in map(float, args.round_trips.split(",")):
        for lockstep in (False, True):
            work = Path(tempfile.mkdtemp(prefix="grall-online-bench."))
            try:
                host, joiner = measure(program, data, work, round_trip / 2, round_trip / 20,
                                       args.loss, ticks, lockstep)
            finally:
                shutil.rmtree(work)

            def both(key, form):
                return f"{form.format(host[key])} / {form.format(joiner[key])}"
            minutes = host["seconds"] / 60
            rollbacks = [side["rollbacks"] for side in (host, joiner)]
            replayed = [side["ticks_replayed"] / max(side["rollbacks"], 1) for side in (host, joiner)]
            to_joiner, _ = other_key_ms(host, joiner)
            to_host, _ = other_key_ms(joiner, host)
            measured = f"{host['round_trip_mean_ms']:.1f} ms"
            print(f"| {round_trip:.0f} ms ({measured}) | {'lockstep' if lockstep else 'rollback'} | "
                  f"{host['final_input_delay']}, own {host['own_key_delay_ticks']} | "
                  f"{host['own_key_to_picture_ms']:.1f} ({host['one_keyboard_key_to_picture_ms']:.1f}) / "
                  f"{joiner['own_key_to_picture_ms']:.1f} ({joiner['one_keyboard_key_to_picture_ms']:.1f}) ms | "
                  f"{to_host:.1f} / {to_joiner:.1f} ms | "
                  f"{rollbacks[0] / minutes:.0f} / {rollbacks[1] / minutes:.0f} | "
                  f"{replayed[0]:.1f} / {replayed[1]:.1f} | "
                  f"{host['rollback_mean_ms']:.3f} / {host['rollback_max_ms']:.3f} ms | "
                  f"{both('stalls_per_1000_ticks', '{:.1f}')} | "
                  f"{both('ticks_per_second', '{:.3f}')} |", flush=True)


if __name__ == "__main__":
    main()
