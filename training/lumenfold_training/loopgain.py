"""Largest stable loop gain of a core blob with the processor inside feedback loops made from
a seed (never the benchmark's held-out seed), to check training runs without rebuilding the
program. A loop counts as stable when the microphone is below -60 dBFS RMS over the last
second, which is silence after the talker stops.

  /usr/bin/python3 -m lumenfold_training.loopgain --tool <lumenfold-features> --blob core.bin [--seed 4242 --loops 6]"""

import argparse

import numpy as np

from . import features, scenes


def maximum_stable_gains(tool, blob, loops, lo=-6.0, hi=24.0, resolution=0.5, jobs=6):
    """Per (talker, path) loop: the largest stable gain in dB (bisection, all loops at once)."""
    lows, highs = np.full(len(loops), lo), np.full(len(loops), hi)
    while np.max(highs - lows) > resolution:
        mids = 0.5 * (lows + highs)
        _, tails = features.run_loops(tool, blob, [(t, p, g) for (t, p), g in zip(loops, mids)], jobs=jobs)
        stable = np.array(tails) < 1e-3
        lows = np.where(stable, mids, lows)
        highs = np.where(stable, highs, mids)
    return lows


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--blob", action="append", required=True)
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--loops", type=int, default=6)
    ap.add_argument("--seconds", type=float, default=4.5)
    ap.add_argument("--jobs", type=int, default=6)
    args = ap.parse_args(argv)
    rng = np.random.default_rng([args.seed, 0, 13])
    loops = [scenes.closed_loop_scene(rng, args.seconds, silence=1.5)[:2] for _ in range(args.loops)]
    for blob in args.blob:
        gains = maximum_stable_gains(args.tool, blob, loops, jobs=args.jobs)
        print("%s: stable up to %s dB, mean %.2f dB" % (blob, " ".join("%.1f" % g for g in gains), gains.mean()), flush=True)


if __name__ == "__main__":
    main()
