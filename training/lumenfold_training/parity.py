"""Parity of an exported blob: the same input sequence through the PyTorch model (double
precision, weights read back from the blob) and through the plug-in's inference
(lumenfold-features run); every output of every hop must agree within the tolerance.

  /usr/bin/python3 -m lumenfold_training.parity --tool <lumenfold-features> --network core \\
      --blob training/weights/core_weights.bin [--hops 400 --seed 4242 --tolerance 1e-4]

The inputs are the processor's own features of a scene made from --seed, then two stretches
that drive the heads' outputs against their limits (down below the masks' 0.05 floor, then up
to 1)."""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import torch

from . import data
from .model import KINDS, Network


def plugin_outputs(tool, kind, blob_path, inputs):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
        inputs.astype("<f4").tofile(src)
        subprocess.run([tool, "run", kind, blob_path, src, dst], check=True)
        return np.fromfile(dst, dtype="<f4").reshape(len(inputs), -1)


def model_outputs(kind, blob, inputs):
    net = Network(kind).double()
    net.load_blob(blob)
    with torch.no_grad():
        x = torch.from_numpy(inputs.astype(np.float64))[None]
        main, controls, _ = net(x, net.initial_state(1, torch.float64))
    out = main[0] if controls is None else torch.cat([main[0], controls[0]], dim=-1)
    return out.numpy()


def driven_inputs(kind, blob, hops=32, steps=60, bound=4.0):
    """Two stretches of `hops` constant input vectors (within +-`bound`) found by gradient
    steps on the PyTorch model from its initial state: the first pushes the main outputs
    down as far as it can, the second up to 1."""
    net = Network(kind)
    net.load_blob(blob)
    for p in net.parameters():
        p.requires_grad_(False)
    n = KINDS[kind][0]
    stretches = []
    for sign in (1.0, -1.0):
        raw = torch.zeros(n, requires_grad=True)
        opt = torch.optim.Adam([raw], lr=0.2)
        for _ in range(steps):
            out, _, _ = net((bound * torch.tanh(raw)).expand(1, hops, n), net.initial_state(1), clamp=False)
            loss = sign * torch.logit(out.clamp(1e-6, 1.0 - 1e-6)).mean()
            opt.zero_grad()
            loss.backward()
            opt.step()
        stretches.append((bound * torch.tanh(raw)).detach().expand(hops, n).numpy())
    return np.concatenate(stretches).astype(np.float32)


def reaches_limits(kind, blob, inputs, hops):
    """Whether the first of the two closing stretches of `hops` takes outputs below the 0.05
    floor and the second above 0.999 (the unclamped outputs of the PyTorch model)."""
    net = Network(kind).double()
    net.load_blob(blob)
    with torch.no_grad():
        out, _, _ = net(torch.from_numpy(inputs.astype(np.float64))[None], net.initial_state(1, torch.float64), clamp=False)
    out = out[0].numpy()
    low, high = float(np.mean(out[-2 * hops: -hops] < 0.05)), float(np.mean(out[-hops:] > 0.999))
    print("%s parity: %.0f %% of the outputs below 0.05 in the first stretch, %.0f %% above 0.999 in the second"
          % (kind, 100 * low, 100 * high))
    return low > 0.0 and high > 0.0


def check(tool, kind, blob_path, hops, seed, tolerance, driven_hops=32, require_limits=True):
    """Parity of a blob; with `require_limits`, the driven stretches must also reach the
    heads' limits (a barely trained blob of the smoke run cannot: its heads start open with
    tiny weights)."""
    with open(blob_path, "rb") as f:
        blob = f.read()
    seconds = (hops + 2) * 256 / 48000.0
    x, _ = data.build(kind, tool, seed, 1, seconds, jobs=1)
    inputs = x[0][:hops]
    if len(inputs) < hops or inputs.shape[1] != KINDS[kind][0]:
        raise RuntimeError("the feature dump gave %s values" % (inputs.shape,))
    # The driven stretches come after the features: inputs at the edge of the range leave the
    # recurrent state where the float32 and float64 sums part more than the tolerance.
    inputs = np.concatenate([inputs, driven_inputs(kind, blob, driven_hops)])
    if not reaches_limits(kind, blob, inputs, driven_hops) and require_limits:
        print("%s parity: the driven inputs do not reach the outputs' limits" % kind)
        return False
    reference = model_outputs(kind, blob, inputs)
    plugin = plugin_outputs(tool, kind, blob_path, inputs)
    worst = float(np.max(np.abs(reference - plugin)))
    spread = float(np.std(reference[:, : plugin.shape[1]]))
    print("%s parity over %d hops x %d outputs: largest difference %.3g (tolerance %g; outputs spread %.3g)"
          % (kind, len(inputs), plugin.shape[1], worst, tolerance, spread))
    return worst <= tolerance


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--network", choices=sorted(KINDS), required=True)
    ap.add_argument("--blob", required=True)
    ap.add_argument("--hops", type=int, default=400)
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--tolerance", type=float, default=1e-4)
    args = ap.parse_args(argv)
    torch.set_num_threads(1)
    ok = check(args.tool, args.network, args.blob, args.hops, args.seed, args.tolerance)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
