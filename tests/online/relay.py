#!/usr/bin/env python3
"""A UDP relay on loopback that makes a bad network between two grall processes.

The joiner connects to the relay's port instead of the host's; every packet either way is held
for DELAY plus or minus JITTER milliseconds (each one drawn on its own, so packets overtake each
other) and dropped with the chance LOSS.

    relay.py --to 127.0.0.1:17495 [--listen 127.0.0.1:0] [--delay 50] [--jitter 10]
             [--loss 0.05] [--seed 1]

The first line on standard output is the address it listens on ("127.0.0.1:40213"); on SIGTERM
or SIGINT it ends, writing one line of figures to standard error.
"""
import argparse
import heapq
import random
import selectors
import signal
import socket
import sys
import time


def loopback_address(text):
    host, _, port = text.rpartition(":")
    if not host.startswith("127."):
        raise argparse.ArgumentTypeError(f"{text}: the relay works on loopback only (127.x.x.x)")
    return host, int(port)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--to", type=loopback_address, required=True, help="the host, HOST:PORT")
    parser.add_argument("--listen", type=loopback_address, default=("127.0.0.1", 0))
    parser.add_argument("--delay", type=float, default=0.0, help="milliseconds each way")
    parser.add_argument("--jitter", type=float, default=0.0, help="plus or minus, milliseconds")
    parser.add_argument("--loss", type=float, default=0.0, help="share of packets dropped")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    outside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # where the joiner sends
    outside.bind(args.listen)
    inside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # towards the host
    inside.bind(("127.0.0.1", 0))
    for s in (outside, inside):
        s.setblocking(False)
    print(f"{outside.getsockname()[0]}:{outside.getsockname()[1]}", flush=True)

    joiner = None
    queue = []  # (due, order, socket, payload, address)
    order = 0
    figures = {"to host": [0, 0], "to joiner": [0, 0]}  # forwarded, dropped
    running = True

    def stop(*_):
        nonlocal running
        running = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    selector = selectors.DefaultSelector()
    selector.register(outside, selectors.EVENT_READ)
    selector.register(inside, selectors.EVENT_READ)

    def hold(sock, payload, address, direction):
        nonlocal order
        if rng.random() < args.loss:
            figures[direction][1] += 1
            return
        figures[direction][0] += 1
        wait = max(0.0, args.delay + rng.uniform(-args.jitter, args.jitter)) / 1000.0
        order += 1
        heapq.heappush(queue, (time.monotonic() + wait, order, sock, payload, address))

    while running:
        timeout = 0.05
        if queue:
            timeout = max(0.0, min(timeout, queue[0][0] - time.monotonic()))
        for key, _ in selector.select(timeout):
            while True:
                try:
                    payload, address = key.fileobj.recvfrom(65536)
                except (BlockingIOError, InterruptedError):
                    break
                except ConnectionRefusedError:
                    continue
                if key.fileobj is outside:
                    joiner = address
                    hold(inside, payload, args.to, "to host")
                elif joiner is not None:
                    hold(outside, payload, joiner, "to joiner")
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, sock, payload, address = heapq.heappop(queue)
            try:
                sock.sendto(payload, address)
            except OSError:
                pass

    print("relay: " + ", ".join(f"{d} {f[0]} forwarded {f[1]} dropped" for d, f in figures.items()),
          file=sys.stderr)


if __name__ == "__main__":
    main()
