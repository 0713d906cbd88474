"""Parity of the clean engine's network tables: the same inputs through the PyTorch model (double
precision, tables read back from their payloads) and through the engine itself
(lumenfold-engine run); every band value of every hop must agree within the tolerance.

  /usr/bin/python3 -m lumenfold_training.engine_parity --tool <lumenfold-engine> \\
      --tables training/weights [--hops 200 --seed 4242 --tolerance 1e-4]

The inputs are the engine's own network inputs of a noisy scene made from --seed, with a
stretch of hops driven far louder than any signal (the inputs times 1000), so that gate
pre-activations pass the activation table's clamps at -7 and 7; the check fails if none did."""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import torch

from . import engine_data, engine_model
from .engine_model import EngineNetworks
from .engine_train import TABLE_NAMES, read_tables


def engine_outputs(tool, table_paths, inputs):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
        inputs.astype("<f4").tofile(src)
        subprocess.run([tool, "run"] + list(table_paths) + [src, dst], check=True)
        return np.fromfile(dst, dtype="<f4").reshape(len(inputs), engine_data.BANDS)


def model_outputs(tables, inputs):
    net = EngineNetworks().double()
    net.load_tables(*tables)
    engine_model.CLAMPS.update(track=True, below=0, above=0)
    try:
        with torch.no_grad():
            out, _ = net(torch.from_numpy(inputs.astype(np.float64))[None], net.initial_state(1, torch.float64))
    finally:
        engine_model.CLAMPS["track"] = False
    return out[0].numpy(), engine_model.CLAMPS["below"], engine_model.CLAMPS["above"]


def parity_inputs(tool, hops, seed):
    rng = np.random.default_rng([seed, 5])
    mic, _ = engine_data.noisy_scene(rng, (hops + 2) * engine_data.HOP / 48000.0)
    inputs = engine_data.run_inputs(tool, [mic], jobs=1)[0][:hops].copy()
    loud = slice(hops // 2, hops // 2 + max(1, hops // 5))
    inputs[loud] *= 1000.0
    return inputs


def check(tool, folder, hops, seed, tolerance):
    paths = [os.path.join(folder, name) for name in TABLE_NAMES]
    tables = read_tables(folder)
    inputs = parity_inputs(tool, hops, seed)
    if inputs.shape != (hops, engine_data.INPUTS):
        raise RuntimeError("the engine gave inputs of shape %s" % (inputs.shape,))
    reference, below, above = model_outputs(tables, inputs)
    engine = engine_outputs(tool, paths, inputs)
    worst = float(np.max(np.abs(reference - engine)))
    print("engine parity over %d hops x %d band values: largest difference %.3g (tolerance %g; values spread %.3g); "
          "gate pre-activations below -7: %d, above 7: %d" % (hops, engine.shape[1], worst, tolerance, float(np.std(reference)), below, above))
    if below == 0 or above == 0:
        print("the inputs did not drive the activation table's clamps")
        return False
    return worst <= tolerance


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="lumenfold-engine")
    ap.add_argument("--tables", required=True, help="folder of engine_runtime0.bin, engine_runtime1.bin, engine_active.bin")
    ap.add_argument("--hops", type=int, default=200)
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--tolerance", type=float, default=1e-4)
    args = ap.parse_args(argv)
    torch.set_num_threads(1)
    return 0 if check(args.tool, args.tables, args.hops, args.seed, args.tolerance) else 1


if __name__ == "__main__":
    sys.exit(main())
