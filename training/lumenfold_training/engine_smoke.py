"""Smoke run of the clean engine's pipeline for the test suite: a tiny set of scenes -> the
engine's own network inputs -> a few training steps -> export of the three tables (and a
second stage started from them scores what they scored, and a stage judged by the output
through the modelled bells runs) -> the table generator enciphers them into the containers the
engine loads -> parity of the tables between PyTorch and the engine over 200 hops; and the
bell model against the engine's own output.

  /usr/bin/python3 -m lumenfold_training.engine_smoke --tool <lumenfold-engine> --datagen <lumenfold-datagen> --work <folder>"""

import argparse
import os
import shutil
import subprocess
import sys

import torch

from . import engine_bells, engine_model, engine_parity, engine_train


def saturation_measure_works():
    """The GRU's saturation measure is 0 while the pre-activations stay inside their ranges,
    grows beyond them, and its gradient pulls the weights back."""
    torch.manual_seed(3)
    gru = engine_model.Gru(6, 4)
    with torch.no_grad():
        for w in (gru.w_ih, gru.w_hh):
            w.uniform_(-0.3, 0.3)
    lut = torch.from_numpy(engine_model.logistic_lut())
    x = torch.rand(2, 5, 6)
    gru(x, torch.zeros(2, 4), lut)
    inside = float(gru.saturation)
    with torch.no_grad():
        gru.w_ih.mul_(100.0)
    gru(x, torch.zeros(2, 4), lut)
    beyond = gru.saturation
    beyond.backward()
    with torch.no_grad():
        gru.w_ih.sub_(0.1 * gru.w_ih.grad)
    gru(x, torch.zeros(2, 4), lut)
    ok = inside == 0.0 and float(beyond) > 0.0 and float(gru.saturation) < float(beyond)
    if not ok:
        print("saturation measure: inside %g, beyond %g, after a step %g" % (inside, float(beyond), float(gru.saturation)))
    return ok


def weight_average_works():
    """The running average is d * average + (1 - d) * weights from the starting values; inside
    swapped_in() the parameters hold it, and afterwards the trained values come back exactly,
    also when the block fails."""
    a, b = torch.nn.Parameter(torch.tensor([1.0, -2.0])), torch.nn.Parameter(torch.tensor([[0.5]]))
    average = engine_train.WeightAverage([a, b], 0.75)
    with torch.no_grad():
        a.copy_(torch.tensor([5.0, 2.0]))
        b.copy_(torch.tensor([[4.5]]))
    average.update()
    with torch.no_grad():
        a.copy_(torch.tensor([1.0, 6.0]))
    average.update()
    # a: 0.75 * (0.75 * 1 + 0.25 * 5) + 0.25 * 1 = 1.75, 0.75 * (0.75 * -2 + 0.25 * 2) + 0.25 * 6 = 0.75
    # b: 0.75 * (0.75 * 0.5 + 0.25 * 4.5) + 0.25 * 4.5 = 2.25
    with average.swapped_in():
        inside = a.tolist(), b.tolist()
    try:
        with average.swapped_in():
            raise RuntimeError
    except RuntimeError:
        pass
    after = a.tolist(), b.tolist()
    ok = inside == ([1.75, 0.75], [[2.25]]) and after == ([1.0, 6.0], [[4.5]])
    if not ok:
        print("weight average: inside %s, after %s" % (inside, after))
    return ok


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="lumenfold-engine")
    ap.add_argument("--datagen", required=True, help="lumenfold-datagen")
    ap.add_argument("--work", required=True)
    args = ap.parse_args(argv)
    if not saturation_measure_works() or not weight_average_works() or not engine_bells.check(args.tool):
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    out = os.path.join(args.work, "tables")
    data = ["--tool", args.tool, "--work", os.path.join(args.work, "data"), "--seed", "5",
            "--noise-clips", "2", "--reverb-clips", "1", "--clean-clips", "1", "--valid-clips", "3", "--seconds", "1.5",
            "--target-power", "0.5", "--saturation-weight", "1", "--batch", "2", "--chunk", "32", "--threads", "1", "--jobs", "2"]
    trained = engine_train.main(data + ["--out", out, "--steps", "3", "--save-every", "3"])
    # A later stage starts from these tables: at learning rate 0 it must score exactly what
    # they scored on the same clips.
    resumed = engine_train.main(data + ["--out", os.path.join(args.work, "resumed"), "--init", out, "--lr", "0",
                                        "--steps", "1", "--save-every", "1"])
    if resumed != trained:
        print("a stage started from the tables scores %g, the tables scored %g" % (resumed, trained))
        return 1
    # A stage judged by the output through the modelled bells (mixture filtered against clean
    # speech, in the scale of the mixture's own error) must lower that error in two steps.
    judged = data + ["--init", out, "--output-weight", "1", "--save-every", "2"]
    still = engine_train.main(judged + ["--out", os.path.join(args.work, "output-still"), "--lr", "0", "--steps", "2"])
    output = engine_train.main(judged + ["--out", os.path.join(args.work, "output"), "--steps", "2", "--average", "0.5"])
    if not output < still:
        print("a stage judged by the output scores %g after two steps, %g standing still" % (output, still))
        return 1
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
