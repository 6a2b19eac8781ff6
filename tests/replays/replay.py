#!/usr/bin/env python3
"""Golden replays: key scripts whose trace, per-tick screen digests, saved settings and exit status
are pinned by the expected files beside them.

    replay.py check [NAME ...]    runs replays and compares them with their expected files
    replay.py update [NAME ...]   writes the expected files anew and says what changed
    replay.py list                the replays, one name a line

Options (before or after the command): --program (default build/grall), --data (the built sheets,
default build/data), --out (where runs and pictures go, default build/replays).

A replay is a folder of tests/replays holding
    keys           the key script, seed first
    Defaults.set   the settings it starts with
    max-ticks      optional: the tick at which the run is stopped (exit status 3)
    expected/      trace.txt, digests.txt, Defaults.set and status, as `update` wrote them

trace.txt is the match trace in a reviewable form: a line for every trace record, the state of
each frame given only by the fields that changed since the record before. When a replay differs,
`check` names the first tick that differs and writes, in OUT/NAME, the picture the program shows
at that tick (actual-TICK.png), the one it showed when the expected files were written
(expected-TICK.png, from the program of the commit that last wrote them, built once in
OUT/reference), and both side by side with the differing pixels marked (compare-TICK.png).
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
EXPECTED_FILES = ("trace.txt", "digests.txt", "Defaults.set", "status")


# ---- running a replay --------------------------------------------------------------------------


def replay_names():
    return sorted(p.parent.name for p in HERE.glob("*/keys"))


def sheets_of(data):
    return [p for p in Path(data).iterdir() if p.suffix.lower() == ".spr"]


def run_program(program, data, replay, out, screenshots=(), outputs=True):
    """Runs one replay headless in a fresh data folder; returns the run's outputs as text, or only
    takes the screenshots (a reference program may be older than the outputs)."""
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="grall-replay-") as folder:
        folder = Path(folder)
        for sheet in sheets_of(data):
            shutil.copyfile(sheet, folder / sheet.name)
        shutil.copyfile(replay / "Defaults.set", folder / "Defaults.set")
        args = [str(program), "--data", str(folder), "--video", "none",
                "--keys", str(replay / "keys")]
        if outputs:
            args += ["--trace", str(out / "trace.jsonl"), "--digests", str(out / "digests.txt")]
        max_ticks = replay / "max-ticks"
        if max_ticks.exists():
            args += ["--max-ticks", max_ticks.read_text().strip()]
        for tick, file in screenshots:
            args += ["--screenshot", f"{tick}={file}"]
        run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=600)
        settings = (folder / "Defaults.set").read_bytes()
    if not outputs:
        return None
    return {
        "trace.txt": trace_text((out / "trace.jsonl").read_text()),
        "digests.txt": (out / "digests.txt").read_text(),
        "Defaults.set": settings,
        "status": f"{run.returncode}\n",
        "stderr": run.stderr,
    }


# ---- the trace in reviewable form --------------------------------------------------------------


def flatten(value, prefix=""):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from flatten(item, f"{prefix}{key}.")
    elif isinstance(value, list):
        # Tables count from 1, as the game does.
        for index, item in enumerate(value, 1):
            yield from flatten(item, f"{prefix}{index}.")
    else:
        yield prefix[:-1], json.dumps(value)


HEADER_FIELDS = ("match", "players", "seed", "frame", "tick", "key", "draws", "winner")


def trace_text(jsonl):
    lines, previous = [], {}
    for record in map(json.loads, jsonl.splitlines()):
        event = record["event"]
        header = " ".join(f"{k}={json.dumps(record[k])}" for k in HEADER_FIELDS if k in record)
        state = dict(flatten(record.get("state", {})))
        if event == "match_start":
            changed = state
        else:
            changed = {k: v for k, v in state.items() if previous.get(k) != v}
        if state:
            previous = state
        body = " ".join(f"{k}={v}" for k, v in changed.items())
        lines.append(f"{event} {header}" + (f" | {body}" if body else ""))
    return "\n".join(lines) + "\n" if lines else ""


def line_fields(line):
    """The fields of a trace.txt line, for naming what differs."""
    fields = {}
    for word in line.replace(" | ", " ").split(" ")[1:]:
        key, _, value = word.partition("=")
        fields[key] = value
    return fields


def line_tick(line, kind):
    if kind == "digests.txt":
        first = line.split(" ")[0]
        return int(first) if first.isdigit() else None
    tick = line_fields(line).get("tick")
    return int(tick) if tick and tick.isdigit() else None


# ---- comparing ----------------------------------------------------------------------------------


def first_difference(expected, actual, kind):
    """(line number, tick, description) of the first line that differs, or None."""
    a, b = expected.splitlines(), actual.splitlines()
    for number, (old, new) in enumerate(zip(a, b), 1):
        if old != new:
            tick = line_tick(old, kind)
            if tick is None:
                tick = line_tick(new, kind)
            if kind == "trace.txt":
                was, now = line_fields(old), line_fields(new)
                fields = [k for k in dict.fromkeys([*was, *now]) if was.get(k) != now.get(k)]
                what = "; ".join(f"{k}: expected {was.get(k, '(none)')}, got {now.get(k, '(none)')}"
                                 for k in fields[:8])
            else:
                what = f"expected '{old}', got '{new}'"
            return number, tick, what
    if len(a) != len(b):
        number = min(len(a), len(b)) + 1
        longer = a if len(a) > len(b) else b
        tick = line_tick(longer[number - 1], kind)
        what = (f"the run ends early: expected '{a[number - 1]}'" if len(a) > len(b)
                else f"the run goes on: got '{b[number - 1]}'")
        return number, tick, what
    return None


def expected_of(replay):
    folder = replay / "expected"
    result = {}
    for name in EXPECTED_FILES:
        path = folder / name
        if path.exists():
            result[name] = path.read_bytes() if name == "Defaults.set" else path.read_text()
    return result


def compare(replay, expected, actual):
    """A list of (tick, message) for every output that differs; ticks may be None."""
    faults = []
    for kind in ("digests.txt", "trace.txt"):
        if kind not in expected:
            faults.append((None, f"{kind}: no expected file (run `replay.py update {replay.name}`)"))
            continue
        found = first_difference(expected[kind], actual[kind], kind)
        if found:
            number, tick, what = found
            at = f"tick {tick}" if tick is not None else "the end"
            faults.append((tick, f"{kind} line {number} ({at}): {what}"))
    if expected.get("Defaults.set") != actual["Defaults.set"]:
        faults.append((None, f"Defaults.set at the end: expected {expected.get('Defaults.set')!r}, "
                             f"got {actual['Defaults.set']!r}"))
    if expected.get("status") != actual["status"]:
        faults.append((None, f"exit status: expected {str(expected.get('status')).strip()}, got "
                             f"{actual['status'].strip()} {actual['stderr'].strip()}"))
    return faults


# ---- pictures of the first difference -----------------------------------------------------------


def png_chunks(data):
    position = 8
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        yield kind, data[position + 8:position + 8 + length]
        position += 12 + length


def read_screenshot(path):
    """(pixels as rows of RGB tuples) of an 8-bit palette PNG as the program writes them."""
    data = Path(path).read_bytes()
    palette, compressed, width, height = [], b"", 0, 0
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            compressed += body
    raw, rows, previous = zlib.decompress(compressed), [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width):
            left = row[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([palette[i] for i in row])
        previous = row
    return rows


def write_rgb_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" +
                           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def compare_pictures(expected_png, actual_png, out_png):
    """Expected, actual and a map of the differing pixels (in red over a dimmed picture), each
    doubled in size; returns a description of where they differ."""
    expected, actual = read_screenshot(expected_png), read_screenshot(actual_png)
    marks, box, count = [], None, 0
    for y, (old, new) in enumerate(zip(expected, actual)):
        row = []
        for x, (a, b) in enumerate(zip(old, new)):
            if a != b:
                count += 1
                box = (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)) if box else (x, y, x, y)
                row.append((255, 0, 0))
            else:
                row.append(tuple(c // 4 for c in a))
        marks.append(row)
    gap = [(40, 40, 40)] * 4
    rows = [old + gap + new + gap + mark for old, new, mark in zip(expected, actual, marks)]
    doubled = []
    for row in rows:
        wide = [pixel for pixel in row for _ in (0, 1)]
        doubled += [wide, wide]
    write_rgb_png(out_png, doubled)
    if not count:
        return "the pictures are the same (the difference lies in the palette or between ticks)"
    return f"{count} pixels differ, within x {box[0]}..{box[2]}, y {box[1]}..{box[3]}"


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def reference_program(replay, out):
    """The program and data of the commit that last wrote this replay's expected files, built once
    into OUT/reference/COMMIT; (program, data) or (None, reason)."""
    if os.environ.get("GRALL_REPLAY_NO_REFERENCE"):
        return None, "GRALL_REPLAY_NO_REFERENCE is set"
    log = git("log", "-1", "--format=%H", "--", str(replay / "expected"))
    commit = log.stdout.strip() or git("rev-parse", "HEAD").stdout.strip()
    if log.returncode != 0 or not commit:
        return None, "this is not a git checkout with history"
    folder = out / "reference" / commit
    program, data = folder / "build" / "grall", folder / "build" / "data"
    if program.exists() and data.exists():
        return (program, data), None
    source = folder / "source"
    shutil.rmtree(folder, ignore_errors=True)
    source.mkdir(parents=True)
    archive = subprocess.run(f"git -C '{ROOT}' archive {commit} | tar -x -C '{source}'",
                             shell=True, stderr=subprocess.PIPE, text=True)
    if archive.returncode != 0:
        return None, f"cannot take commit {commit[:12]} out of git: {archive.stderr.strip()}"
    print(f"building the program of commit {commit[:12]} for the expected pictures ...",
          file=sys.stderr)
    build = folder / "build"
    for step in (["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                  "-DGRALL_BENCH=OFF"],
                 ["cmake", "--build", str(build), "--target", "grall", "grall_data", "-j",
                  str(os.cpu_count() or 2)]):
        made = subprocess.run(step, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if made.returncode != 0:
            return None, f"cannot build commit {commit[:12]}: {made.stderr.strip()[-300:]}"
    return (program, data), None


def show_first_difference(args, replay, tick, out):
    """Writes the pictures of this tick; returns lines for the report."""
    actual_png, expected_png = out / f"actual-{tick}.png", out / f"expected-{tick}.png"
    for stale in out.glob("*-*.png"):
        stale.unlink()
    run_program(args.program, args.data, replay, out / "actual", [(tick, actual_png)], False)
    report = [f"  the picture at tick {tick}: {actual_png}"]
    reference, why = reference_program(replay, Path(args.out))
    if reference:
        run_program(reference[0], reference[1], replay, out / "expected", [(tick, expected_png)],
                    False)
    if reference and expected_png.exists() and actual_png.exists():
        compare_png = out / f"compare-{tick}.png"
        where = compare_pictures(expected_png, actual_png, compare_png)
        report += [f"  as it was expected: {expected_png}",
                   f"  side by side (expected, actual, differences in red): {compare_png}",
                   f"  {where}"]
    else:
        report.append(f"  no expected picture: {why or 'the reference run took none'}")
    return report


# ---- commands -----------------------------------------------------------------------------------


def check(args, names):
    failed = 0
    for name in names:
        replay, out = HERE / name, Path(args.out) / name
        actual = run_program(args.program, args.data, replay, out / "run")
        faults = compare(replay, expected_of(replay), actual)
        if not faults:
            print(f"replay {name}: the same")
            continue
        failed += 1
        ticks = [t for t, _ in faults if t is not None]
        first = min(ticks) if ticks else None
        print(f"replay {name}: DIFFERS" + (f", first at tick {first}" if first is not None else ""))
        for _, message in faults:
            print(f"  {message}")
        if first is not None:
            print("\n".join(show_first_difference(args, replay, first, out)))
        print(f"  if the change is intended: tests/replays/replay.py update {name}, then review "
              f"git diff tests/replays/{name}")
    return 1 if failed else 0


def update(args, names):
    for name in names:
        replay, out = HERE / name, Path(args.out) / name
        actual = run_program(args.program, args.data, replay, out / "run")
        expected = expected_of(replay)
        faults = compare(replay, expected, actual) if expected else [(None, "new")]
        folder = replay / "expected"
        folder.mkdir(exist_ok=True)
        for file in EXPECTED_FILES:
            content = actual[file]
            (folder / file).write_bytes(content if isinstance(content, bytes) else content.encode())
        if not faults:
            print(f"replay {name}: unchanged")
            continue
        print(f"replay {name}: written anew")
        for _, message in faults:
            print(f"  {message}")
    print(f"review the change: git diff --stat {HERE.relative_to(ROOT)}; git diff "
          f"{HERE.relative_to(ROOT)}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=("check", "update", "list"))
    parser.add_argument("names", nargs="*", help="replays (default: all)")
    parser.add_argument("--program", default=str(ROOT / "build" / "grall"))
    parser.add_argument("--data", default=str(ROOT / "build" / "data"))
    parser.add_argument("--out", default=str(ROOT / "build" / "replays"))
    args = parser.parse_args()
    args.program, args.data = Path(args.program).resolve(), Path(args.data).resolve()
    known = replay_names()
    if args.command == "list":
        print("\n".join(known))
        return 0
    unknown = [n for n in args.names if n not in known]
    if unknown:
        print(f"replay.py: no replay named {', '.join(unknown)} in {HERE}", file=sys.stderr)
        return 2
    names = args.names or known
    return check(args, names) if args.command == "check" else update(args, names)


if __name__ == "__main__":
    sys.exit(main())
