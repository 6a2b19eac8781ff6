#!/usr/bin/env python3
"""Online sessions end to end, on 127.0.0.1 only, one case per run:

    online_test.py CASE --program GRALL --data DATA --fake-peer FAKE_PEER --replays REPLAYS

Two-player series are the golden replays' own key scripts, split between the two players: the host
types player 1's keys and the menu keys, the joiner player 2's. Since a key script's keys go to
the tick they are written for, the merged stream is the golden script itself, and every trace and
digest must equal those of the script run in one process. Exit status 0 when the case holds, 1
with what failed; files of a failed case are kept and their folder printed.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PROCESS_LIMIT = 120  # seconds any one process may take
SERIES = "two-player-series-hidden-characters"
PLAYER2_KEYS = {"Right", "Left", "Up", "Down", "Enter", "Space", "Backspace", "9", "m", "M"}
# The other player's set, as each side may type it in a two-player select and match.
HOST_TYPES = {"a": "Left", "d": "Right", "s": "Down", "w": "Up", "q": "Enter", "e": "Space",
              "Tab": "Backspace", "z": "M", "8": "9"}
JOINER_TYPES = {"Right": "d", "Left": "a", "Up": "w", "Down": "s", "Enter": "q", "Space": "e",
                "9": "8"}


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Run:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.processes = []

    def data_folder(self, name, settings=None):
        folder = self.work / name
        if not folder.exists():
            shutil.copytree(self.args.data, folder)
        if settings is not None:
            (folder / "Defaults.set").write_bytes(settings)
        return folder

    def start(self, name, options, env=None):
        out = open(self.work / f"{name}.out", "w")
        err = open(self.work / f"{name}.err", "w")
        process = subprocess.Popen([self.args.program, "--video", "none", *map(str, options)],
                                   stdout=out, stderr=err, cwd=self.work,
                                   env={**os.environ, **(env or {})})
        process.name = name
        self.processes.append(process)
        return process

    def start_fake(self, name, options):
        out = open(self.work / f"{name}.out", "w")
        process = subprocess.Popen([self.args.fake_peer, *map(str, options)], stdout=out,
                                   stderr=subprocess.STDOUT, cwd=self.work)
        process.name = name
        self.processes.append(process)
        return process

    def output(self, name, stream="err"):
        return (self.work / f"{name}.{stream}").read_text()

    def wait_for_line(self, name, prefix, stream="out", limit=20):
        """The first line of a process's output that starts with prefix."""
        until = time.monotonic() + limit
        while time.monotonic() < until:
            path = self.work / f"{name}.{stream}"
            if path.exists():
                for line in path.read_text().splitlines():
                    if line.startswith(prefix):
                        return line
            time.sleep(0.02)
        raise Failure(f"{name} never wrote a line starting '{prefix}'")

    def host_port(self, name):
        line = self.wait_for_line(name, "grall: waiting for a player on UDP port ")
        return int(line.split("port ")[1].split()[0])

    def fake_port(self, name):
        return int(self.wait_for_line(name, "port ").split()[1])

    def wait(self, process, limit=PROCESS_LIMIT):
        try:
            return process.wait(limit)
        except subprocess.TimeoutExpired:
            raise Failure(f"{process.name} did not end within {limit} s")

    def stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()

    def single(self, name, data, keys, options=(), expected_status=0):
        """The program in one process, typing the key script."""
        process = self.start(name, ["--data", data, "--keys", keys, "--trace", f"{name}.trace",
                                    "--digests", f"{name}.digests", *options])
        status = self.wait(process)
        check(status == expected_status, f"{name} ended with status {status}: {self.output(name)}")
        return (self.work / f"{name}.trace").read_bytes(), (self.work / f"{name}.digests").read_bytes()

    def relay(self, to_port, delay, jitter, loss):
        out = open(self.work / "relay.out", "w")
        err = open(self.work / "relay.err", "w")
        process = subprocess.Popen([sys.executable, HERE / "relay.py", "--to", f"127.0.0.1:{to_port}",
                                    "--delay", str(delay), "--jitter", str(jitter), "--loss",
                                    str(loss)], stdout=out, stderr=err)
        process.name = "relay"
        self.processes.append(process)
        host, port = self.wait_for_line("relay", "127.0.0.1:").split(":")
        return int(port)

    def room_relay(self, options=(), name="room-relay"):
        """grall-relay on 127.0.0.1 at a port free for both UDP and TCP; returns its port."""
        for attempt in range(20):
            port = free_port()
            err = open(self.work / f"{name}.err", "w")
            process = subprocess.Popen([self.args.relay_program, "--listen", f"127.0.0.1:{port}",
                                        *map(str, options)], stdout=subprocess.DEVNULL,
                                       stderr=err)
            process.name = name
            until = time.monotonic() + 20
            while time.monotonic() < until and process.poll() is None:
                if "grall-relay: listening on UDP" in (self.work / f"{name}.err").read_text():
                    self.processes.append(process)
                    return process, port
                time.sleep(0.02)
            if process.poll() is None:
                process.kill()
            process.wait()
        raise Failure(f"grall-relay did not start: {(self.work / f'{name}.err').read_text()!r}")

    def room_code(self, name):
        """The room a host opened at a relay, from its line."""
        line = self.wait_for_line(name, "grall: room ")
        found = re.fullmatch(r"grall: room ([2-9A-HJKMNP-Z]{6}) at (\S+); the other player joins "
                             r"with: grall --join \1@\2", line)
        check(found is not None, f"the room's line is not as documented: {line!r}")
        return found.group(1)


def free_port():
    """A port of 127.0.0.1 that neither TCP nor UDP uses just now."""
    while True:
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            udp.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            tcp.close()
            udp.close()


def split_script(path, translate=False):
    """The host's and the joiner's scripts from one two-player script."""
    host, joiner = [], []
    for line in Path(path).read_text().splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "seed":
            host.append(line)
            continue
        tick, keys = words[0], words[1:]
        # The title's, the result's and the letter sequence's keys belong to nobody.
        mine = [k for k in keys if k not in PLAYER2_KEYS]
        theirs = [k for k in keys if k in PLAYER2_KEYS]
        if translate:
            mine = [HOST_TYPES.get(k, k) for k in mine] if int(tick) > 0 else mine
            theirs = [JOINER_TYPES.get(k, k) for k in theirs]
        if mine:
            host.append(f"{tick} {' '.join(mine)}")
        if theirs:
            joiner.append(f"{tick} {' '.join(theirs)}")
    return "\n".join(host) + "\n", "\n".join(joiner) + "\n"


def key_lines(recording):
    return [line for line in recording.splitlines() if not line.startswith("#")]


def play_series(run, translate=False, relay=None, joiner_settings=None, replay=SERIES,
                room_relay=False):
    script = run.args.replays / replay / "keys"
    settings = (run.args.replays / replay / "Defaults.set").read_bytes()
    host_keys, joiner_keys = split_script(script, translate)
    (run.work / "host.keys").write_text(host_keys)
    (run.work / "joiner.keys").write_text(joiner_keys)
    host_data = run.data_folder("host-data", settings)
    joiner_data = run.data_folder("joiner-data", joiner_settings or settings)
    joiner_file = (joiner_data / "Defaults.set").read_bytes()

    def options(side):
        return ["--keys", f"{side}.keys", "--record", f"{side}.record", "--trace",
                f"{side}.trace", "--digests", f"{side}.digests"]

    if room_relay:
        # Both sides connect outward to grall-relay; the joiner names the host's room.
        _, relay_port = run.room_relay()
        host = run.start("host", ["--data", host_data, "--host", "--relay",
                                  f"127.0.0.1:{relay_port}", *options("host")])
        code = run.room_code("host")
        port = run.relay(relay_port, *relay) if relay else relay_port
        target = f"{code.lower()}@127.0.0.1:{port}"
    else:
        host = run.start("host", ["--data", host_data, "--host", "127.0.0.1:0", *options("host")])
        port = run.host_port("host")
        if relay:
            port = run.relay(port, *relay)
        target = f"127.0.0.1:{port}"
    joiner = run.start("joiner", ["--data", joiner_data, "--join", target, *options("joiner")])
    for process in (joiner, host):
        status = run.wait(process)
        check(status == 0, f"{process.name} ended with status {status}: {run.output(process.name)}")
        check(run.output(process.name) == "", f"{process.name} wrote {run.output(process.name)!r}")
    traces = {side: (run.work / f"{side}.trace").read_bytes() for side in ("host", "joiner")}
    digests = {side: (run.work / f"{side}.digests").read_bytes() for side in ("host", "joiner")}
    check(traces["host"] == traces["joiner"], "the two sides' traces differ")
    check(digests["host"] == digests["joiner"], "the two sides' screen digests differ")
    check(len(traces["host"].splitlines()) > 100, "the series played too few frames")
    recordings = {side: (run.work / f"{side}.record").read_text() for side in ("host", "joiner")}
    check(key_lines(recordings["host"]) == key_lines(recordings["joiner"]),
          "the two sides recorded different keys")
    # Either recording replays the session in one process, with the host's settings.
    for side in ("host", "joiner"):
        trace, digest = run.single(f"replay-{side}", host_data, f"{side}.record")
        check(trace == traces["host"], f"the replay of the {side}'s recording has another trace")
        check(digest == digests["host"], f"the replay of the {side}'s recording shows other pictures")
    # And the golden script in one process plays the same series.
    trace, digest = run.single("golden", host_data, script)
    check(trace == traces["host"], "the session's trace is not the golden script's")
    check(digest == digests["host"], "the session's pictures are not the golden script's")
    check((joiner_data / "Defaults.set").read_bytes() == joiner_file,
          "the joiner's own Defaults.set changed")
    return recordings


# A limit of the session (10 s for the handshake, 10 s held, 5 s silent) ends it this soon after a
# hostile stream began, however busy the machine.
STREAM_LIMIT = 14


def check_fake_says(run, fake_says):
    out = run.output("fake", "out")
    check(fake_says in out, f"the fake peer did not see '{fake_says}': {out!r}")
    if "gone during the stream after " in out:
        seconds = int(out.split("gone during the stream after ")[1].split()[0])
        check(seconds <= STREAM_LIMIT, f"the stream held grall for {seconds} s")


def typed_scripts():
    """The host's and the joiner's scripts for a match typed live (--type-keys) at the worst
    moments: the joiner turns every tick and types bursts, the host turns every other tick, and
    the joiner's Esc ends the match and the run."""
    host = ["seed 5", "0 x y 2", "69 a", "70 d", "73 d", "74 Tab", "80 Space"]
    joiner = ["68 Right", "71 Left", "72 Left", "76 Enter"]
    turns, hand = ["Up", "Right", "Down", "Left"], ["w", "d", "s", "a"]
    for tick in range(100, 300):
        keys = [turns[tick % 4]]
        if tick % 17 == 0:
            keys += ["Enter", "Space", "Left", "Up", "Right"]
        joiner.append(f"{tick} {' '.join(keys)}")
        if tick % 2 == 0:
            host.append(f"{tick} {hand[(tick // 2) % 4]}" + (" q e" if tick % 23 == 0 else ""))
    joiner.append("320 Esc")
    return "\n".join(host) + "\n", "\n".join(joiner) + "\n"


def play_typed(run, relay=None, max_ticks=None):
    """Both sides type their keys live: the other side's are predicted and, where they came
    otherwise, the frames since are played again. Both traces must be one, and the one-process
    replay of the host's recording. With max_ticks both stop at that tick, in the match."""
    host_keys, joiner_keys = typed_scripts()
    (run.work / "host.keys").write_text(host_keys)
    (run.work / "joiner.keys").write_text(joiner_keys)
    settings = b"50,1,50,1,0\r\n"
    host_data = run.data_folder("host-data", settings)
    joiner_data = run.data_folder("joiner-data", settings)

    def options(side):
        # A screenshot in the match, taken in a frame that may be played again.
        return ["--type-keys", f"{side}.keys", "--record", f"{side}.record", "--trace",
                f"{side}.trace", "--digests", f"{side}.digests", "--session-figures",
                f"{side}.json", "--max-ticks", str(max_ticks or 5000), "--screenshot",
                f"200={side}.png"]

    host = run.start("host", ["--data", host_data, "--host", "127.0.0.1:0", *options("host")])
    port = run.host_port("host")
    if relay:
        port = run.relay(port, *relay)
    joiner = run.start("joiner", ["--data", joiner_data, "--join", f"127.0.0.1:{port}",
                                  *options("joiner")])
    expected_status = 3 if max_ticks else 0
    for process in (joiner, host):
        status = run.wait(process)
        check(status == expected_status,
              f"{process.name} ended with status {status}: {run.output(process.name)}")
    traces = {side: (run.work / f"{side}.trace").read_bytes() for side in ("host", "joiner")}
    digests = {side: (run.work / f"{side}.digests").read_bytes() for side in ("host", "joiner")}
    check(traces["host"] == traces["joiner"], "the two sides' traces differ")
    check(digests["host"] == digests["joiner"], "the two sides' screen digests differ")
    frames = [line for line in traces["host"].splitlines() if b'"event":"frame"' in line]
    check(len(frames) > (100 if max_ticks else 150), f"the match played only {len(frames)} frames")
    last = traces["host"].splitlines()[-1]
    if max_ticks:
        check(b'"event":"frame"' in last, "the run did not stop in the match")
        check(digests["host"].splitlines()[-2].startswith(str(max_ticks).encode() + b" "),
              "the digests do not reach the tick limit")
    else:
        check(b'"winner":null' in last, "the match did not end with Esc")
    figures = {side: json.loads((run.work / f"{side}.json").read_text())
               for side in ("host", "joiner")}
    for side, f in figures.items():
        print(f"{side}: {f['rollbacks']} rollbacks, {f['ticks_replayed']} ticks replayed, "
              f"{f['stalls']} stalls, own key delay {f['own_key_delay_ticks']}")
        check(f["own_key_delay_ticks"] == 1, f"the {side}'s own keys waited: {f}")
    check(sum(f["rollbacks"] for f in figures.values()) > 0, "no prediction was ever wrong")
    limit = ["--max-ticks", str(max_ticks)] if max_ticks else []
    for side in ("host", "joiner"):
        trace, digest = run.single(f"replay-{side}", host_data, f"{side}.record",
                                   [*limit, "--screenshot", f"200=replay-{side}.png"],
                                   expected_status)
        check((run.work / f"{side}.png").read_bytes() ==
              (run.work / f"replay-{side}.png").read_bytes(),
              f"the {side}'s screenshot in the match is not the replay's")
        check(trace == traces["host"], f"the replay of the {side}'s recording has another trace")
        check(digest == digests["host"], f"the replay of the {side}'s recording shows other pictures")


def expect_refusal(run, process, says):
    status = run.wait(process)
    err = run.output(process.name)
    check(status == 1, f"{process.name} ended with status {status}, not 1: {err!r}")
    check(err.startswith("grall: ") and err.count("\n") == 1, f"not one line: {err!r}")
    for words in says:
        check(words in err, f"{process.name} does not say '{words}': {err!r}")
    print(f"{process.name} (status 1): {err.strip()}")
    return err


def refused(run, joiner_data=None, joiner_options=(), joiner_env=None, says=()):
    host = run.start("host", ["--data", run.data_folder("host-data"), "--host", "127.0.0.1:0"])
    port = run.host_port("host")
    joiner = run.start("joiner", ["--data", joiner_data or run.data_folder("joiner-data"),
                                  "--join", f"127.0.0.1:{port}", *joiner_options], env=joiner_env)
    lines = [expect_refusal(run, p, says) for p in (joiner, host)]
    check(lines[0] == lines[1], f"the two sides say different things: {lines}")


def against_fake_joiner(run, scenario, says, fake_says=None, host_options=(), began=True):
    """began: whether the handshake ended and the game began, so that the host keeps its
    recording; a run that never began leaves no empty recording or trace."""
    data = run.data_folder("host-data")
    host = run.start("host", ["--data", data, "--host", "127.0.0.1:0", "--record", "host.record",
                              "--trace", "host.trace", *host_options])
    port = run.host_port("host")
    fake = run.start_fake("fake", ["join", f"127.0.0.1:{port}", data, scenario])
    peak = 0
    while host.poll() is None:
        try:
            status = Path(f"/proc/{host.pid}/status").read_text()
            peak = max(peak, int(status.split("VmHWM:")[1].split()[0]))
        except (FileNotFoundError, IndexError, ProcessLookupError):
            pass
        time.sleep(0.05)
        if time.monotonic() - run.started > PROCESS_LIMIT:
            raise Failure("the host did not end")
    expect_refusal(run, host, says)
    run.wait(fake)
    if fake_says:
        check_fake_says(run, fake_says)
    for kept in ("host.record", "host.trace"):
        check((run.work / kept).exists() == began,
              f"{kept} is {'gone' if began else 'left, though no game began'}")
    print(f"the host's peak resident memory: {peak} kB")
    return peak


def against_fake_host(run, scenario, says, fake_says=None, began=None):
    """began, when given: whether the joiner's game began, and so whether it keeps its recording
    and trace."""
    data = run.data_folder("joiner-data")
    fake = run.start_fake("fake", ["host", data, scenario])
    port = run.fake_port("fake")
    joiner = run.start("joiner", ["--data", data, "--join", f"127.0.0.1:{port}", "--record",
                                  "joiner.record", "--trace", "joiner.trace"])
    err = expect_refusal(run, joiner, [words.replace("{port}", str(port)) for words in says])
    run.wait(fake)
    if fake_says:
        check_fake_says(run, fake_says)
    if began is not None:
        for kept in ("joiner.record", "joiner.trace"):
            check((run.work / kept).exists() == began,
                  f"{kept} is {'gone' if began else 'left, though no game began'}")
    return err


def killed(run, victim):
    """Both sides on the real clock in an endless match; one is killed in mid-match."""
    (run.work / "host.keys").write_text("0 x y 2\n68 q\n76 Space\n")
    (run.work / "joiner.keys").write_text("70 Enter\n")
    data = run.data_folder("data")
    common = ["--data", data, "--clock", "real"]
    host = run.start("host", [*common, "--host", "127.0.0.1:0", "--keys", "host.keys",
                              "--record", "host.record", "--trace", "host.trace"])
    port = run.host_port("host")
    joiner = run.start("joiner", [*common, "--join", f"127.0.0.1:{port}", "--keys", "joiner.keys",
                                  "--record", "joiner.record", "--trace", "joiner.trace"])
    run.wait_for_line("host", '{"event":"frame","match":1,"frame":20', "trace", limit=60)
    dead, survivor = (joiner, host) if victim == "joiner" else (host, joiner)
    dead.send_signal(signal.SIGKILL)
    killed_at = time.monotonic()
    expect_refusal(run, survivor, ["gone"] if survivor is host else ["gone"])
    print(f"the {survivor.name} ended {time.monotonic() - killed_at:.1f} s after the {dead.name} "
          "was killed")
    recording = (run.work / f"{survivor.name}.record").read_text()
    check("seed " in recording and len(key_lines(recording)) >= 3,
          f"the {survivor.name}'s recording is not kept: {recording!r}")


def killed_relay(run):
    """Both sides in an endless match through grall-relay, which is killed in mid-match: each side
    ends with one line and keeps its recording."""
    (run.work / "host.keys").write_text("0 x y 2\n68 q\n76 Space\n")
    (run.work / "joiner.keys").write_text("70 Enter\n")
    data = run.data_folder("data")
    relay, port = run.room_relay()
    common = ["--data", data, "--clock", "real"]
    host = run.start("host", [*common, "--host", "--relay", f"127.0.0.1:{port}", "--keys",
                              "host.keys", "--record", "host.record"])
    code = run.room_code("host")
    joiner = run.start("joiner", [*common, "--join", f"{code}@127.0.0.1:{port}", "--keys",
                                  "joiner.keys", "--record", "joiner.record", "--trace",
                                  "joiner.trace"])
    run.wait_for_line("joiner", '{"event":"frame","match":1,"frame":20', "trace", limit=60)
    relay.send_signal(signal.SIGKILL)
    for side in (host, joiner):
        expect_refusal(run, side, ["gone"])
        recording = (run.work / f"{side.name}.record").read_text()
        check("seed " in recording and len(key_lines(recording)) >= 2,
              f"the {side.name}'s recording is not kept: {recording!r}")


def relay_refusals(run):
    """Each refusal of grall-relay is one line on the game's side, status 1."""
    data = run.data_folder("data")
    _, port = run.room_relay(["--max-rooms", "1"])
    at = f"127.0.0.1:{port}"
    # No room has this code.
    stranger = run.start("stranger", ["--data", data, "--join", f"22222Z@{at}"])
    expect_refusal(run, stranger, [f"cannot join room 22222Z at {at}: ", "unknown or has expired"])
    # The one room the relay holds is taken: a second host is turned away.
    host = run.start("host", ["--data", data, "--host", "--relay", at, "--clock", "real"])
    code = run.room_code("host")
    second = run.start("second", ["--data", data, "--host", "--relay", at])
    expect_refusal(run, second, [f"cannot open a room at the relay {at}: ", "no room left"])
    # The room's joiner is in; a third peer with the same code is not.
    joiner = run.start("joiner", ["--data", data, "--join", f"{code}@{at}", "--clock", "real"])
    run.wait_for_line("joiner", "grall: playing with ")
    third = run.start("third", ["--data", data, "--join", f"{code}@{at}"])
    expect_refusal(run, third, [f"cannot join room {code} at {at}: "])
    check(host.poll() is None and joiner.poll() is None, "the room's session did not play on")


def ipv6_refused(run):
    """Debian's ENet reaches IPv4 only: an IPv6 address is one clear line, never a try."""
    data = run.data_folder("data")
    cases = [
        ("join-direct", ["--join", "[::1]:17495"], ["cannot join [::1]:17495", "IPv4"]),
        ("join-relay", ["--join", "ABC234@[::1]:17496"], ["room ABC234 at [::1]:17496", "IPv4"]),
        ("host-direct", ["--host", "[::]:0"], ["cannot wait on the IPv6 address [::]", "IPv4"]),
        ("host-relay", ["--host", "--relay", "[::1]"], ["[::1]:17496", "IPv4"]),
    ]
    for name, options, says in cases:
        expect_refusal(run, run.start(name, ["--data", data, *options]), says)
    # Bracketed addresses are read everywhere: a bad one is a usage error naming the option.
    for name, options in [("bad-bracket", ["--join", "[::1:17495"]),
                          ("bare-ipv6-port", ["--host", "::1:80"]),
                          ("empty-brackets", ["--join", "[]:17495"])]:
        process = run.start(name, ["--data", data, *options])
        status = run.wait(process)
        check(status == 2 and options[0] in run.output(name),
              f"{name}: status {status}, {run.output(name)!r}")


def goodbye_by_escape(run):
    """The joiner's player presses Esc in a match through the relay: both games end with status 0,
    and the host, whose player did not, says the other player left."""
    (run.work / "host.keys").write_text("0 x y 2\n68 q\n76 Space\n")
    (run.work / "joiner.keys").write_text("70 Enter\n200 Esc\n")
    data = run.data_folder("data")
    _, port = run.room_relay()
    host = run.start("host", ["--data", data, "--host", "--relay", f"127.0.0.1:{port}", "--keys",
                              "host.keys", "--trace", "host.trace"])
    code = run.room_code("host")
    joiner = run.start("joiner", ["--data", data, "--join", f"{code}@127.0.0.1:{port}", "--keys",
                                  "joiner.keys", "--trace", "joiner.trace"])
    for process in (joiner, host):
        status = run.wait(process)
        check(status == 0, f"{process.name} ended with status {status}: {run.output(process.name)}")
    check(re.fullmatch(r"grall: the other player left at tick \d+\n", run.output("host")),
          f"the host says {run.output('host')!r}")
    check(run.output("joiner") == "", f"the joiner, whose player left, says {run.output('joiner')!r}")
    check((run.work / "host.trace").read_bytes() == (run.work / "joiner.trace").read_bytes(),
          "the two sides' traces differ")
    print(run.output("host").strip())


def against_fake_relay(run):
    """A relay that answers wrongly: the host and the joiner each end with one line naming it."""
    data = run.data_folder("data")
    cases = [
        ("broken_control", ["--host", "--relay"], ["cannot open a room at the relay",
                                                   "broken control message"]),
        ("room_twice", ["--host", "--relay"], ["cannot open a room", "room code out of turn"]),
        ("refused", ["--join", "ABC234@"], ["cannot join room ABC234 at", "too many messages"]),
        ("silent", ["--host", "--relay"], ["no answer within 5 seconds", "grall-relay"]),
        ("silent", ["--join", "ABC234@"], ["no answer within 5 seconds", "grall-relay"]),
    ]
    for number, (scenario, option, says) in enumerate(cases):
        fake = run.start_fake(f"fake-{number}", ["relay", scenario])
        port = int(run.wait_for_line(f"fake-{number}", "port ").split()[1])
        where = f"127.0.0.1:{port}"
        options = [option[0], option[1] + where] if option[0] == "--join" else [*option, where]
        expect_refusal(run, run.start(f"game-{number}", ["--data", data, *options]), says)
        run.wait(fake)


def options_session(run, host_options=(), joiner_options=()):
    """A short session: the options replay's keys, the host's and the joiner's taken in turn.
    Returns both processes, both data folders and the settings the host must save."""
    script = run.args.replays / "options-5-numbers-never-on"
    lines = [l for l in (script / "keys").read_text().splitlines() if l and not l.startswith("#")]
    (run.work / "host.keys").write_text("\n".join([lines[0]] + lines[1::2]) + "\n")
    (run.work / "joiner.keys").write_text("\n".join(lines[2::2]) + "\n")
    host_data = run.data_folder("host-data", (script / "Defaults.set").read_bytes())
    joiner_data = run.data_folder("joiner-data", b"20,1,150,0,0\r\n")
    host = run.start("host", ["--data", host_data, "--host", "127.0.0.1:0", "--keys",
                              "host.keys", "--trace", "host.trace", *host_options])
    port = run.host_port("host")
    joiner = run.start("joiner", ["--data", joiner_data, "--join", f"127.0.0.1:{port}",
                                  "--keys", "joiner.keys", "--trace", "joiner.trace",
                                  *joiner_options])
    return host, joiner, host_data, joiner_data, (script / "expected" / "Defaults.set").read_bytes()


def case(run, name):
    data = lambda: run.data_folder("joiner-data")  # noqa: E731
    if name == "series":
        play_series(run)
    elif name == "series_translated":
        recordings = play_series(run, translate=True)
        # The joiner typed W, A, Q...; the buffer got player 2's keys.
        check("Up" in recordings["host"], "the joiner's W did not become Up")
    elif name == "series_relay":
        play_series(run, relay=(100, 30, 0.10))
        print(open(run.work / "relay.err").read().strip() if (run.work / "relay.err").exists()
              else "")
    elif name == "room_relay_series":
        play_series(run, room_relay=True)
        print(run.output("room-relay").strip())
    elif name == "room_relay_series_bad_network":
        play_series(run, room_relay=True, relay=(100, 30, 0.10))
    elif name == "room_relay_refusals":
        relay_refusals(run)
    elif name == "room_relay_killed":
        killed_relay(run)
    elif name == "room_relay_goodbye":
        goodbye_by_escape(run)
    elif name == "room_relay_hostile":
        against_fake_relay(run)
    elif name == "ipv6_refused":
        ipv6_refused(run)
    elif name == "typed_keys":
        play_typed(run)
    elif name == "typed_keys_relay":
        play_typed(run, relay=(120, 40, 0.10))
    elif name == "typed_keys_tick_limit":
        play_typed(run, max_ticks=230)
    elif name == "different_settings":
        play_series(run, joiner_settings=b"75,0,1,0,0\r\n")
    elif name == "options_saved_by_the_host":
        host, joiner, host_data, joiner_data, expected = options_session(run)
        for p in (joiner, host):
            check(run.wait(p) == 0, f"{p.name} did not end with status 0: {run.output(p.name)}")
        check((host_data / "Defaults.set").read_bytes() == expected,
              "the host did not save the options answered")
        check((joiner_data / "Defaults.set").read_bytes() == b"20,1,150,0,0\r\n",
              "the joiner's own Defaults.set changed")
        check((run.work / "host.trace").read_bytes() == (run.work / "joiner.trace").read_bytes(),
              "the two sides' traces differ")
    elif name == "session_figures":
        # The host's figures are written; the joiner's cannot be, which fails its run.
        host, joiner, _, _, _ = options_session(
            run, host_options=["--session-figures", "host.json"],
            joiner_options=["--session-figures", "/dev/full"])
        check(run.wait(host) == 0, f"the host did not end with status 0: {run.output('host')}")
        figures = json.loads((run.work / "host.json").read_text())
        check(figures["side"] == "host" and figures["ticks"] > 0, f"the host's figures: {figures}")
        expect_refusal(run, joiner, ["cannot write session figures /dev/full:", "No space left"])
    elif name == "refused_data":
        folder = data()
        sheet = next(p for p in sorted(folder.iterdir()) if p.suffix.lower() == ".spr")
        sheet.write_bytes(sheet.read_bytes()[:-1] + bytes([sheet.read_bytes()[-1] ^ 1]))
        refused(run, joiner_data=folder, says=["sprite sheets"])
    elif name == "refused_version":
        refused(run, joiner_env={"GRALL_FAKE_VERSION": "grall 1.0.0-other"},
                says=["the joiner grall 1.0.0-other, protocol 1", "same version"])
    elif name == "refused_font":
        (run.work / "font.bin").write_bytes(bytes(range(256)) * 4)
        refused(run, joiner_options=["--font", run.work / "font.bin"], says=["--font"])
    elif name == "refused_settings":
        against_fake_host(run, "wrong_settings", ["Defaults.set did not arrive as sent"],
                          "refused 8")
    elif name == "refused_protocol_joiner":
        against_fake_joiner(run, "foreign_protocol", ["protocol 99"], "refused 1", began=False)
    elif name == "refused_protocol_host":
        against_fake_host(run, "foreign_host", ["protocol 99"])
    elif name == "no_host":
        fake = run.start_fake("fake", ["host", data(), "silent_host"])
        port = run.fake_port("fake")
        fake.kill()
        fake.wait()
        began = time.monotonic()
        joiner = run.start("joiner", ["--data", data(), "--join", f"127.0.0.1:{port}"])
        expect_refusal(run, joiner, ["no answer within 5 seconds", f"UDP port {port}"])
        print(f"the joiner gave up after {time.monotonic() - began:.1f} s")
    elif name == "host_never_answers":
        against_fake_host(run, "silent_host", ["did not finish the handshake"])
    elif name == "joiner_killed":
        killed(run, "joiner")
    elif name == "host_killed":
        killed(run, "host")
    elif name == "hostile_not_grall":
        against_fake_joiner(run, "not_grall", ["not a grall player"], began=False)
    elif name == "hostile_malformed":
        against_fake_joiner(run, "malformed", ["sent a broken packet", "ends inside"])
    elif name == "hostile_far_future":
        against_fake_joiner(run, "far_future", ["far ahead"], "goodbye 5")
    elif name == "hostile_far_past":
        against_fake_joiner(run, "far_past", ["long past"], "goodbye 5")
    elif name == "hostile_many_keys":
        against_fake_joiner(run, "many_keys", ["holds 255 keys"], "goodbye 5")
    elif name == "hostile_flood":
        peak = against_fake_joiner(run, "flood", ["gone"], "played on after the flood")
        check(peak < 128 * 1024, f"the host grew to {peak} kB")
    elif name == "hostile_second_handshake":
        against_fake_joiner(run, "second_handshake", ["second handshake"], "goodbye 5")
    elif name == "hostile_silence":
        against_fake_joiner(run, "silence", ["has sent nothing for 5 seconds"])
    elif name == "hostile_silent_handshake":
        against_fake_joiner(run, "silent_handshake", ["did not finish the handshake"], began=False)
    elif name == "hostile_handshake_stream":
        # The handshake's time limit holds whatever arrives meanwhile.
        against_fake_joiner(run, "handshake_stream",
                            ["did not finish the handshake within 10 seconds"],
                            "gone during the stream", began=False)
    elif name == "hostile_forged_echoes":
        against_fake_joiner(run, "forged_echoes", ["did not finish the handshake within 10 seconds"],
                            "disconnected", began=False)
    elif name == "hostile_keepalive":
        against_fake_joiner(run, "keepalive",
                            ["held the game at tick", "for 10 seconds without sending its keys"],
                            "goodbye 4")
    elif name == "hostile_echoes":
        against_fake_joiner(run, "echoes", ["has sent nothing for 5 seconds"],
                            "gone during the stream")
    elif name == "hostile_probe_stream":
        against_fake_host(run, "probe_stream", ["did not finish the handshake within 10 seconds"],
                          "gone during the stream", began=False)
    elif name == "hostile_goodbye_in_handshake":
        against_fake_host(run, "goodbye_in_handshake",
                          ["the host at 127.0.0.1:{port} ended the session during the handshake"],
                          began=False)
    elif name == "host_settings_refused":
        # The host's settings are at fault, not the joiner's own file.
        against_fake_host(run, "zero_points", ["bad Defaults.set from the host at 127.0.0.1:{port}:",
                                               "the points to win must be above 0, not 0"])
    elif name == "hostile_fragments":
        # The first fragments of 14,000 packets that never get the rest: ENet's cap on waiting
        # data holds, and the handshake's limit too.
        peak = against_fake_joiner(run, "fragments", ["did not finish the handshake within 10 seconds"],
                                   "fragments sent", began=False)
        check(peak < 64 * 1024, f"the host grew to {peak} kB")
        taken = int(run.output("fake", "out").split("fragments sent, ")[1].split()[0])
        # 256 KiB of waiting data: 32 packets of 8192 bytes, and the one that reaches the cap.
        check(0 < taken <= 33, f"the host took {taken} packets' first fragments")
        print(f"the host took {taken} first fragments of the 14000")
    elif name == "hostile_half_open":
        # Strangers' connects that never become connections leave room for a real joiner.
        data = run.data_folder("data")
        run.start("host", ["--data", data, "--host", "127.0.0.1:0", "--max-ticks", "40"])
        port = run.host_port("host")
        run.start_fake("stranger", ["stranger", f"127.0.0.1:{port}"])
        run.wait_for_line("stranger", "connects begun")
        run.start("joiner", ["--data", data, "--join", f"127.0.0.1:{port}", "--max-ticks", "40"])
        run.wait_for_line("joiner", "grall: playing with", limit=30)
    elif name == "hostile_vanish":
        against_fake_joiner(run, "vanish", ["gone"])
    elif name == "hostile_wrong_digest":
        against_fake_joiner(run, "wrong_digest", ["went apart at tick 0", "host.record"],
                            "goodbye 3")
    else:
        raise Failure(f"unknown case {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case")
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--data", type=Path, required=True)
    parser.add_argument("--fake-peer", type=Path, required=True)
    parser.add_argument("--replays", type=Path, required=True)
    parser.add_argument("--relay-program", type=Path, required=True)
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix=f"grall-online-{args.case}."))
    run = Run(args, work)
    run.started = time.monotonic()
    try:
        case(run, args.case)
    except Failure as failure:
        run.stop_all()
        print(f"FAILED: {failure}\nFiles: {work}")
        return 1
    run.stop_all()
    shutil.rmtree(work)
    print(f"passed in {time.monotonic() - run.started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
