#!/usr/bin/env python3
"""Runs the splitter (sieve_demux_run) and ffmpeg's stream copy over the same
files, interleaved, every process pinned to one processor, and prints the
medians and ranges of the ratios (ffmpeg's time / ours: above 1 is faster).

Whole process: processor time (user + system) of each process, start-up
included, for as many passes over the file as make about MEGABYTES of input.
Per pass: the difference between those passes and one pass, over the passes
less one, which leaves the start-ups out.

usage: side_by_side.py RUNNER STREAMS_DIR [--megabytes M] [--rounds R] [--cpu C]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

FILES = [
    ("program stream", "ps_mpeg2_ac3.mpg"),
    ("transport stream", "ts_mpeg2_ac3.ts"),
    ("MPEG-1 system stream", "ss_mpeg1_mp2.mpg"),
]


def timed(command):
    """Processor seconds (user + system) and wall seconds of one process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stderr.decode(errors="replace"))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def ours(runner, path, loops, cpu):
    return timed(["taskset", "-c", str(cpu), runner, path, str(loops)])


def ffmpeg(path, loops, cpu):
    return timed(["taskset", "-c", str(cpu), "ffmpeg", "-nostdin", "-v", "fatal", "-threads", "1",
                  "-stream_loop", str(loops - 1), "-i", path, "-c", "copy", "-f", "null", "-"])


def spread(values):
    return "median %5.2f  range %5.2f - %5.2f" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("streams")
    parser.add_argument("--megabytes", type=int, default=400)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    args = parser.parse_args()
    print("%d rounds, about %d MB of input a process, processor %d" % (args.rounds, args.megabytes, args.cpu))
    for label, name in FILES:
        path = os.path.join(args.streams, name)
        size = os.path.getsize(path)
        loops = max(2, round(args.megabytes * 1e6 / size))
        whole, per_pass, ours_rate, ff_rate = [], [], [], []
        for _ in range(args.rounds):
            # Interleaved: each round times both, the long runs and the one-pass runs.
            o_long, _ = ours(args.runner, path, loops, args.cpu)
            f_long, _ = ffmpeg(path, loops, args.cpu)
            o_one, _ = ours(args.runner, path, 1, args.cpu)
            f_one, _ = ffmpeg(path, 1, args.cpu)
            whole.append(f_long / o_long)
            o_pass = max(o_long - o_one, 1e-6) / (loops - 1)
            f_pass = max(f_long - f_one, 1e-6) / (loops - 1)
            per_pass.append(f_pass / o_pass)
            ours_rate.append(size / o_pass / 1e6)
            ff_rate.append(size / f_pass / 1e6)
        print("%-22s %d passes" % (label, loops))
        print("%-22s whole process  %s" % ("", spread(whole)))
        print("%-22s per pass       %s   (ours %.0f MB/s, ffmpeg %.0f MB/s, medians)" %
              ("", spread(per_pass), statistics.median(ours_rate), statistics.median(ff_rate)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
