#!/usr/bin/env python3
"""Runs the picture decoder (pictor_decode_once) and libmpeg2's mpeg2dec
(-o null) over the same elementary streams, interleaved, every process pinned
to one processor, and prints the medians and ranges of the ratios
(mpeg2dec's time / ours: above 1 is faster).

Whole process: processor time (user + system) of each process, start-up
included. Each fixture is repeated into one longer stream (one sequence
after another) of about MEGABYTES, so that start-up is a small part.

With --before OTHER_RUNNER (an older build of the runner) that build is
timed in the same rounds too, for before-and-after ratios from one run.

usage: side_by_side.py RUNNER FIXTURES_DIR [--megabytes M] [--rounds R] [--cpu C]
                       [--before OTHER_RUNNER]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile

STREAMS = [
    ("MPEG-2 720x576", "video/bench_d1.m2v"),
    ("MPEG-2 1920x1080", "video/bench_1080.m2v"),
    ("MPEG-1 352x288", "video/bench_cif.m1v"),
]


def timed(command):
    """Processor seconds (user + system) of one process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stderr.decode(errors="replace"))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def spread(values):
    return "median %5.2f  range %5.2f - %5.2f" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("fixtures")
    parser.add_argument("--megabytes", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--before")
    args = parser.parse_args()
    pin = ["taskset", "-c", str(args.cpu)]
    print("%d rounds, about %d MB of stream a process, processor %d" % (args.rounds, args.megabytes, args.cpu))
    for label, name in STREAMS:
        path = os.path.join(args.fixtures, name)
        if not os.path.exists(path):
            print("%-18s missing: %s (run tools/make-fixtures.sh)" % (label, path))
            continue
        with open(path, "rb") as f:
            one = f.read()
        repeat = max(1, round(args.megabytes * 1e6 / len(one)))
        with tempfile.NamedTemporaryFile(prefix="pictor-bench-", suffix=os.path.splitext(name)[1]) as stream:
            stream.write(one * repeat)
            stream.flush()
            ratios, before_ratios, ours_all, theirs_all = [], [], [], []
            for _ in range(args.rounds):
                # Interleaved: each round times every decoder on the same file.
                ours = timed(pin + [args.runner, stream.name])
                theirs = timed(pin + ["mpeg2dec", "-o", "null", stream.name])
                if args.before:
                    before_ratios.append(theirs / timed(pin + [args.before, stream.name]))
                ratios.append(theirs / ours)
                ours_all.append(ours)
                theirs_all.append(theirs)
        print("%-18s x%-3d  mpeg2dec/ours %s   (ours %.2f s, mpeg2dec %.2f s, medians)" %
              (label, repeat, spread(ratios), statistics.median(ours_all), statistics.median(theirs_all)))
        if before_ratios:
            print("%-18s       mpeg2dec/before %s" % ("", spread(before_ratios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
