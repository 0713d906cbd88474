"""Smoke run of the whole pipeline for the test suite: for each network, a tiny set of
scenes -> the processor's features -> a few training steps (the core's with a closed-loop
round, the processor running inside feedback loops) -> blob export -> parity of the blob
between PyTorch and the plug-in's inference over 200 hops.

  /usr/bin/python3 -m lumenfold_training.smoke --tool <lumenfold-features> --work <folder>"""

import argparse
import os
import shutil
import sys

from . import parity, train
from .model import KINDS


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args(argv)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    failed = []
    for kind in sorted(KINDS):
        out = os.path.join(args.work, "weights")
        loop = ["--loop-rounds", "1", "--loop-clips", "2"] if kind == "core" else []
        train.main(["--network", kind, "--tool", args.tool, "--out", out, "--work", os.path.join(args.work, "data"),
                    "--clips", "2", "--valid-clips", "1", "--seconds", "1.5", "--steps", "3", "--batch", "2",
                    "--chunk", "32", "--threads", "1", "--jobs", "2", "--save-every", "3", "--seed", "5",
                    "--clean-clips", "1", "--over-weight", "2"] + loop)
        blob = os.path.join(out, train.BLOB_NAMES[kind])
        if not parity.check(args.tool, kind, blob, hops=200, seed=99, tolerance=1e-4):
            failed.append(kind)
    if failed:
        print("parity failed for: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
