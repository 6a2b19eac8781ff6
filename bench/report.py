"""The benchmark report: every ratio measured in the same run. Started by bench/report.sh, which
builds the program, the benchmarks and the helpers and starts Xvfb; see docs/performance.md.

usage: report.py BUILD_DIR HELPER_DIR
"""

import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD, HELPERS = sys.argv[1], sys.argv[2]
GRALL = os.path.join(BUILD, "grall")
TICKS_PER_SECOND = 1193182 / 65536  # 18.2065
REFRESH_MS = 1000 * 17024541 / 1193182000  # the display's refresh period, 14.268 ms
PACING_SECONDS = 30
CPU_SECONDS = 10

# Leaves the intro with two keys; the title reads its first menu key at tick 66.
INTRO = "seed 1\n0 x y"
# One player: the select screen takes Enter, then any key; the human then stands still while the
# computer walks, so the screen changes every frame. 75 points: the match outlasts the run.
ONE_PLAYER_MATCH = INTRO + " 1\n70 Enter\n72 Space\n"
MATCH_START_TICK = 80
TITLE = INTRO + "\n"
OPTIONS = INTRO + " O\n"
# Keys pressed for the latency: ignored by the match and by the options' first question.
LATENCY_PRESSES = 60
LATENCY_INTERVAL_MS = 150


def bench_ratios():
    out = subprocess.run(
        [os.path.join(BUILD, "grall_bench"),
         "--benchmark_filter=BM_(CopyFrame|ComposedFrame|MatchFrame|TwoFrameCopies|RollbackOf8Ticks)",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = {b["name"].split("/")[0]: b for b in json.loads(out)["benchmarks"]}
    match_ns = runs["BM_MatchFrame"]["per_frame_ns"] * 1e9
    copies_ns = runs["BM_TwoFrameCopies"]["real_time"]
    return {
        "copy_frame": runs["BM_CopyFrame"]["x_memcpy"],
        "copy_frame_target": runs["BM_CopyFrame"]["target"],
        "composed": runs["BM_ComposedFrame"]["x_two_memcpy"],
        "composed_target": runs["BM_ComposedFrame"]["target"],
        "match_ns": match_ns,
        "match_frames": runs["BM_MatchFrame"]["frames"] / runs["BM_MatchFrame"]["iterations"],
        "two_copies_ns": copies_ns,
        # Google Benchmark reports it in the benchmark's unit, microseconds.
        "rollback_us": runs["BM_RollbackOf8Ticks"]["real_time"],
    }


def data_folder():
    folder = tempfile.mkdtemp(prefix="grall-report-")
    for name in os.listdir(os.path.join(BUILD, "data")):
        with open(os.path.join(BUILD, "data", name), "rb") as src:
            with open(os.path.join(folder, name), "wb") as dst:
                dst.write(src.read())
    with open(os.path.join(folder, "Defaults.set"), "wb") as f:
        f.write(b"75,1,75,1,0\r\n")
    return folder


DATA = data_folder()


def keys_file(text):
    path = os.path.join(DATA, "run%d.keys" % len(os.listdir(DATA)))
    with open(path, "w") as f:
        f.write(text)
    return path


def cpu_seconds(pid):
    """Processor time of every thread of the process so far, in seconds."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


PEAK_MEMORY = os.path.join(BUILD, "grall_peak_memory")


def start(args, env_extra=None, **kw):
    env = dict(os.environ)
    env.update(env_extra or {})
    return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, **kw)


def start_game(args, env_extra=None, find_pid=True):
    """The game under grall_peak_memory: a child of this script would count the script's own
    memory in its peak. Its pid is the game's, found as the one child of the wrapper."""
    peak_file = os.path.join(DATA, "peak%d.txt" % len(os.listdir(DATA)))
    proc = start([PEAK_MEMORY, peak_file] + args, env_extra)
    proc.peak_file = proc.game_pid = None
    children = "/proc/%d/task/%d/children" % (proc.pid, proc.pid)
    for _ in range(1000 if find_pid else 0):
        with open(children) as f:
            pids = f.read().split()
        if pids:
            proc.game_pid = int(pids[0])
            break
        time.sleep(0.001)
    proc.peak_file = peak_file
    return proc


def end(proc):
    """Ends a run with SIGTERM (passed on to the game); the game's peak memory in KiB."""
    try:
        os.kill(proc.pid, 15)  # nothing happens to a run that has ended and waits to be reaped
    except ProcessLookupError:
        pass
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    if getattr(proc, "peak_file", None):
        with open(proc.peak_file) as f:
            return int(f.read())
    return usage.ru_maxrss


def bare_loop():
    """A bare loop of 1 ms sleeps, measured beside each state: on a virtual machine the cost of a
    wake-up moves with the load of the whole machine, so each share has its floor next to it."""
    return start([os.path.join(HELPERS, "sleep_loop")])


def idle_share(args, settle, env_extra=None):
    """The share of a core of a run, and of the bare loop, over the same seconds."""
    proc, bare = start_game(args, env_extra), bare_loop()
    time.sleep(settle)
    c0, b0, t0 = cpu_seconds(proc.game_pid), cpu_seconds(bare.pid), time.monotonic()
    time.sleep(CPU_SECONDS)
    c1, b1, t1 = cpu_seconds(proc.game_pid), cpu_seconds(bare.pid), time.monotonic()
    end(proc)
    end(bare)
    return 100 * (c1 - c0) / (t1 - t0), 100 * (b1 - b0) / (t1 - t0)


def window_args(keys):
    return [GRALL, "--data", DATA, "--keys", keys_file(keys)]


def paced_match(env_extra=None, seconds=PACING_SECONDS):
    """A one-player match in the window, its trace read through a pipe: each frame record is
    timestamped as it arrives, which leaves the game as it is."""
    fifo = os.path.join(DATA, "trace%d.fifo" % len(os.listdir(DATA)))
    os.mkfifo(fifo)
    last_tick = MATCH_START_TICK + int(seconds * TICKS_PER_SECOND)
    proc = start_game(window_args(ONE_PLAYER_MATCH) +
                      ["--trace", fifo, "--max-ticks", str(last_tick)], env_extra)
    bare = bare_loop()
    frames = []  # (arrival, tick, processor seconds of the game, of the bare loop)
    with open(fifo) as trace:
        for line in trace:
            if line.startswith('{"event":"frame"'):
                record = json.loads(line)
                frames.append((time.monotonic(), record["tick"], cpu_seconds(proc.game_pid),
                               cpu_seconds(bare.pid)))
    peak = end(proc)
    end(bare)
    os.unlink(fifo)
    return frames, peak


def pacing(frames):
    # The first frames wait for the window to settle; count from the tenth on.
    frames = frames[10:]
    (t0, k0, c0, b0), (t1, k1, c1, b1) = frames[0], frames[-1]
    intervals = [1000 * (b[0] - a[0]) for a, b in zip(frames, frames[1:])]
    ordered = sorted(intervals)
    return {
        "frames": len(frames),
        "ticks_per_second": (k1 - k0) / (t1 - t0),
        "mean_ms": statistics.mean(intervals),
        "sd_ms": statistics.pstdev(intervals),
        "min_ms": ordered[0],
        "p99_ms": ordered[int(0.99 * (len(ordered) - 1))],
        "max_ms": ordered[-1],
        "cpu": 100 * (c1 - c0) / (t1 - t0),
        "bare": 100 * (b1 - b0) / (t1 - t0),
    }


def quantile(values, q):
    ordered = sorted(values)
    return ordered[int(q * (len(ordered) - 1))] if ordered else float("nan")


def latency(keys, settle):
    """Keys pressed through XTest at moments spread over the tick, each set beside the moment it
    reached the game's keyboard buffer, and each picture shown beside the retrace it came with:
    the game writes both moments when GRALL_TIMING_LOG names a file (the SDL backend's own log for
    this report), on the same steady clock as the presses."""
    log = os.path.join(DATA, "timing%d.log" % len(os.listdir(DATA)))
    proc = start_game(window_args(keys), {"GRALL_TIMING_LOG": log})
    time.sleep(settle)
    out = subprocess.run([os.path.join(HELPERS, "press_keys"), str(LATENCY_PRESSES),
                          str(LATENCY_INTERVAL_MS), "x"], capture_output=True, text=True,
                         check=True).stdout
    time.sleep(0.5)
    end(proc)
    sent = [int(line) for line in out.split()]
    typed, shown = [], []
    with open(log) as f:
        for line in f:
            words = line.split()
            if words[0] == "key":
                typed.append(int(words[1]))
            elif words[0] == "shown":
                shown.append((int(words[1]), int(words[2])))
    key_ms = []
    for press in sent:
        after = [t for t in typed if t >= press]
        if after:
            key_ms.append((after[0] - press) / 1e6)
    # The pictures from the first press on, when the screen measured is on.
    shown = [(retrace, at) for retrace, at in shown if sent and at >= sent[0]]
    shown_ms = [(at - retrace) / 1e6 for retrace, at in shown]
    # A frame is shown at the retrace after its tick, as on the PC: 3.85 refreshes fit a tick, so
    # frames come 3 or 4 refreshes apart. What the port adds is how far off that grid they come.
    gaps = [(b[1] - a[1]) / 1e6 for a, b in zip(shown, shown[1:])]
    off_grid = [abs(g - round(g / REFRESH_MS) * REFRESH_MS) for g in gaps]
    return {"keys": len(key_ms), "pressed": len(sent),
            "key_median": quantile(key_ms, 0.5), "key_p99": quantile(key_ms, 0.99),
            "key_max": max(key_ms) if key_ms else float("nan"),
            "shown": len(shown_ms), "shown_median": quantile(shown_ms, 0.5),
            "shown_p99": quantile(shown_ms, 0.99),
            "gaps": sorted({round(g / REFRESH_MS) for g in gaps}),
            "off_grid_p99": quantile(off_grid, 0.99),
            "off_grid_max": max(off_grid) if off_grid else float("nan")}


def paused_share():
    """The title paused with the Pause key: the share of a core while it stands, and how many
    ticks the clock went on meanwhile (none)."""
    digests = os.path.join(DATA, "digests%d.txt" % len(os.listdir(DATA)))
    proc = start_game(window_args(TITLE) + ["--digests", digests])
    bare = bare_loop()
    time.sleep(4)
    subprocess.run([os.path.join(HELPERS, "press_keys"), "1", "0", "Pause"], check=True,
                   capture_output=True)
    time.sleep(1)
    with open(digests) as f:
        ticks_before = sum(1 for _ in f)
    c0, b0, t0 = cpu_seconds(proc.game_pid), cpu_seconds(bare.pid), time.monotonic()
    time.sleep(CPU_SECONDS)
    c1, b1, t1 = cpu_seconds(proc.game_pid), cpu_seconds(bare.pid), time.monotonic()
    with open(digests) as f:
        ticks_after = sum(1 for _ in f)
    end(proc)
    end(bare)
    return 100 * (c1 - c0) / (t1 - t0), 100 * (b1 - b0) / (t1 - t0), ticks_after - ticks_before


def first_picture(env_extra):
    times = []
    for _ in range(3):
        env = dict(os.environ)
        env.update(env_extra)
        out = subprocess.run([os.path.join(HELPERS, "first_picture"), GRALL, "--data", DATA],
                             env=env, capture_output=True, text=True)
        if out.returncode == 0:
            times.append(float(out.stdout.split()[1]))
    return statistics.median(times) if times else float("nan")


def headless_peak():
    keys = keys_file(ONE_PLAYER_MATCH)
    last_tick = MATCH_START_TICK + int(PACING_SECONDS * TICKS_PER_SECOND)
    proc = start_game([GRALL, "--data", DATA, "--video", "none", "--keys", keys,
                       "--max-ticks", str(last_tick)], find_pid=False)
    proc.wait()
    with open(proc.peak_file) as f:
        return int(f.read())


RENDERERS = [("chosen by the game", {}), ("software", {"SDL_RENDER_DRIVER": "software"}),
             ("opengl", {"SDL_RENDER_DRIVER": "opengl"}),
             ("opengles2", {"SDL_RENDER_DRIVER": "opengles2"})]


def main():
    when = datetime.datetime.now().strftime("%d %B %Y, %H:%M")
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    load = os.getloadavg()[0]
    b = bench_ratios()
    frames, window_peak = paced_match()
    pace = pacing(frames)
    title_cpu, title_bare = idle_share(window_args(TITLE), 4)
    options_cpu, options_bare = idle_share(window_args(OPTIONS), 5)
    paused_cpu, paused_bare, paused_ticks = paused_share()
    in_match = latency(ONE_PLAYER_MATCH, 6)
    in_options = latency(OPTIONS, 5)
    renderers = []
    for name, env in RENDERERS:
        match_frames, _ = paced_match(env, CPU_SECONDS + 1)
        share = pacing(match_frames)
        renderers.append((name, first_picture(env), share["cpu"], share["bare"]))
    peak_headless = headless_peak()

    p = print
    p("Grall benchmark report, %s (%s, %d cores, load %.1f at the start)" %
      (when, cpu, os.cpu_count(), load))
    p("")
    p("Frames, headless (Google Benchmark, Release):")
    p("  copyFrame / memcpy of 64000 bytes           %5.2f   (target %.1f)" %
      (b["copy_frame"], b["copy_frame_target"]))
    p("  composed frame / two memcpy calls           %5.2f   (target %.1f)" %
      (b["composed"], b["composed_target"]))
    p("  match frame / two frame copies              %5.2f   (%.0f ns a frame over %d frames, "
      "two copies %.0f ns)" % (b["match_ns"] / b["two_copies_ns"], b["match_ns"],
                               b["match_frames"], b["two_copies_ns"]))
    p("  rollback of 8 ticks online                  %5.1f us (goal: under 1000)" %
      b["rollback_us"])
    p("")
    p("Real-time pacing in the window (Xvfb, a one-player match, %d frames):" % pace["frames"])
    p("  ticks a second                              %7.4f (PC: %.4f, ratio %.4f)" %
      (pace["ticks_per_second"], TICKS_PER_SECOND, pace["ticks_per_second"] / TICKS_PER_SECOND))
    p("  frame interval, ms                          mean %.2f, sd %.2f, min %.2f, 99%% %.2f, "
      "max %.2f (a tick: %.2f)" % (pace["mean_ms"], pace["sd_ms"], pace["min_ms"], pace["p99_ms"],
                                   pace["max_ms"], 1000 / TICKS_PER_SECOND))
    p("")
    p("Processor time per second of real time, share of one core (target under 2%), and beside")
    p("it a bare loop of 1 ms sleeps measured over the same seconds:")
    p("  title screen (attract sequence)             %5.2f%%   (bare loop %.2f%%)" %
      (title_cpu, title_bare))
    p("  one-player match                            %5.2f%%   (bare loop %.2f%%)" %
      (pace["cpu"], pace["bare"]))
    p("  options screen, polling for a key           %5.2f%%   (bare loop %.2f%%)" %
      (options_cpu, options_bare))
    p("  paused (Pause on the title)                 %5.2f%%   (bare loop %.2f%%); the clock "
      "went on %d ticks" % (paused_cpu, paused_bare, paused_ticks))
    p("")
    p("Latency in the window (keys pressed through XTest, %d in each state, at moments spread "
      "over the tick):" % LATENCY_PRESSES)
    for name, run in (("one-player match", in_match), ("options screen, polling", in_options)):
        p("  key to the keyboard buffer, %-24s median %.3f ms, 99%% %.3f ms, max %.3f ms "
          "(%d of %d keys)" % (name, run["key_median"], run["key_p99"], run["key_max"],
                               run["keys"], run["pressed"]))
    p("  retrace to the frame shown, one-player match  median %.3f ms, 99%% %.3f ms (%d frames)" %
      (in_match["shown_median"], in_match["shown_p99"], in_match["shown"]))
    p("  frames shown %s refreshes apart, off that grid by 99%% %.3f ms, max %.3f ms" %
      (" or ".join(str(n) for n in in_match["gaps"]), in_match["off_grid_p99"],
       in_match["off_grid_max"]))
    p("")
    p("Renderers (SDL_RENDER_DRIVER):    first picture   a match (bare loop)")
    for name, first, match_cpu, bare in renderers:
        p("  %-30s %8.0f ms   %6.2f%% (%.2f%%)" % (name, first, match_cpu, bare))
    p("")
    p("Peak memory (ru_maxrss of the game alone):")
    p("  headless, the same match                    %6.1f MiB" % (peak_headless / 1024))
    p("  in the window                               %6.1f MiB" % (window_peak / 1024))


if __name__ == "__main__":
    main()
