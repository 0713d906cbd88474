"""Smoke run of the clean engine's pipeline for the test suite: a tiny set of scenes -> the
engine's own network inputs -> a few training steps -> export of the three tables -> the
table generator enciphers them into the containers the engine loads -> parity of the tables
between PyTorch and the engine over 200 hops.

  /usr/bin/python3 -m lumenfold_training.engine_smoke --tool <lumenfold-engine> --datagen <lumenfold-datagen> --work <folder>"""

import argparse
import os
import shutil
import subprocess
import sys

from . import engine_parity, engine_train


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="lumenfold-engine")
    ap.add_argument("--datagen", required=True, help="lumenfold-datagen")
    ap.add_argument("--work", required=True)
    args = ap.parse_args(argv)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    out = os.path.join(args.work, "tables")
    engine_train.main(["--tool", args.tool, "--out", out, "--work", os.path.join(args.work, "data"), "--seed", "5",
                       "--noise-clips", "2", "--reverb-clips", "1", "--clean-clips", "1", "--valid-clips", "3",
                       "--seconds", "1.5", "--steps", "3", "--batch", "2", "--chunk", "32", "--threads", "1", "--jobs", "2",
                       "--save-every", "3"])
    containers = os.path.join(args.work, "containers")
    os.makedirs(containers)
    subprocess.run([args.datagen, "tables", containers, out], check=True)
    sizes = {name: os.path.getsize(os.path.join(containers, name + ".olf1")) for name in ("runtime0", "runtime1", "active")}
    if sizes != {"runtime0": 2299552, "runtime1": 211072, "active": 813028}:
        print("containers of the wrong size: %s" % sizes)
        return 1
    return 0 if engine_parity.check(args.tool, out, hops=200, seed=99, tolerance=1e-4) else 1


if __name__ == "__main__":
    sys.exit(main())
