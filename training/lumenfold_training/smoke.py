"""Smoke run of the whole pipeline for the test suite: for each network, a tiny set of
scenes -> the processor's features -> a few training steps (the core's with a closed-loop
round, the processor running inside feedback loops) -> blob export -> parity of the blob
between PyTorch and the plug-in's inference over 200 hops.

  /usr/bin/python3 -m lumenfold_training.smoke --tool <lumenfold-features> --work <folder>"""

import argparse
import os
import shutil
import sys

import numpy as np

from . import cache, features, parity, train
from .model import KINDS


def loop_runs_the_feedback(tool, core_blob):
    """The tool's closed loop must feed the loudspeaker back: with a flat path (one tap, 0 dB
    at every frequency) a burst dies away at -20 dB of loop gain and howls on at +20 dB,
    which no band gain of a barely trained core can stop. Returns a failure message or None."""
    rng = np.random.default_rng(3)
    talker = np.zeros(96000)
    talker[:9600] = 0.05 * rng.standard_normal(9600)
    path = np.zeros(400)
    path[300] = 1.0
    records, tails = features.run_loops(tool, core_blob, [(talker, path, -20.0), (talker, path, 20.0)], jobs=1)
    if any(r.shape != (96000 // features.HOP, features.RECORD) for r in records):
        return "closed loop: wrong record shape %s" % [r.shape for r in records]
    if not (tails[0] < 1e-4 and tails[1] > 1e-2):
        return "closed loop: microphone RMS over the last second %.3g at -20 dB and %.3g at +20 dB" % tuple(tails)
    return None


def failed_write_leaves_nothing(folder):
    """A set whose writing fails half-way (its second array cannot be stored) must leave
    neither a file for the next run to load nor its temporary file. Returns a failure message
    or None."""
    path = os.path.join(folder, "unwritable.npz")
    unwritable = np.array([lambda: None], dtype=object)
    try:
        cache.load_or_build(path, lambda: (np.zeros(4096, dtype=np.float32), unwritable))
        return "set cache: a set that cannot be written was reported as stored"
    except Exception:
        pass
    left = os.listdir(folder)
    return "set cache: a failed write left %s" % left if left else None


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args(argv)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    failed = []
    os.makedirs(os.path.join(args.work, "cache"))
    problem = failed_write_leaves_nothing(os.path.join(args.work, "cache"))
    if problem:
        print(problem)
        failed.append("set cache")
    problem = features.layout_mismatch(args.tool)
    if problem:
        print("record layout: " + problem)
        failed.append("record layout")
    for kind in sorted(KINDS):
        out = os.path.join(args.work, "weights")
        loop = ["--loop-rounds", "1", "--loop-clips", "2", "--quiet-clips", "1", "--quiet-weight", "10"] if kind == "core" else []
        train.main(["--network", kind, "--tool", args.tool, "--out", out, "--work", os.path.join(args.work, "data"),
                    "--clips", "2", "--valid-clips", "1", "--seconds", "1.5", "--steps", "3", "--batch", "2",
                    "--chunk", "32", "--threads", "1", "--jobs", "2", "--save-every", "3", "--seed", "5",
                    "--clean-clips", "1", "--over-weight", "2"] + loop)
        blob = os.path.join(out, train.BLOB_NAMES[kind])
        if not parity.check(args.tool, kind, blob, hops=200, seed=99, tolerance=1e-4, require_limits=False):
            failed.append(kind)
        if kind == "core":
            problem = loop_runs_the_feedback(args.tool, blob)
            if problem:
                print(problem)
                failed.append("core closed loop")
    if failed:
        print("failed: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
