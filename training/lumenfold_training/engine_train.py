"""Trains the clean engine's runtimes and combiner and exports the three tables.

  /usr/bin/python3 -m lumenfold_training.engine_train --tool build/training/tools/lumenfold-engine \\
      --out training/weights --work /tmp/lumenfold-engine-training [--noise-clips N --steps N ...]

Writes engine_runtime0.bin, engine_runtime1.bin and engine_active.bin (the plain payloads of
the tables runtime0, runtime1 and active) whenever the validation error improves. The learning
rate falls over --lr-steps steps whatever --steps is, and the run stops after exactly --steps
steps; deterministic for a given seed and thread count (data, initial weights and batch order
follow from --seed), so a rerun writes the same tables byte for byte, and a run with a smaller
--steps (a multiple of --save-every) writes what a longer one had written by then.

--init <folder> starts from the tables in that folder (a finished run's --out) instead of the
seeded initial weights: a later stage of a recipe, on new data from its own --seed."""

import argparse
import os
import time

import numpy as np
import torch

from . import cache, engine_data
from .engine_model import EngineNetworks

TABLE_NAMES = ("engine_runtime0.bin", "engine_runtime1.bin", "engine_active.bin")


def load_or_build(args, split, seed, counts):
    power = "" if args.target_power == 1.0 else "-power%g" % args.target_power
    name = "engine-%s-seed%d-%s-%gs%s.npz" % (split, seed, "-".join("%s%d" % kv for kv in sorted(counts.items())), args.seconds, power)
    path = os.path.join(args.work, name)
    return cache.load_or_build(path, lambda: engine_data.build(args.tool, seed, counts, args.seconds, jobs=args.jobs,
                                                               power=args.target_power))


def weighted_error(out, target, over_weight):
    """Squared error of the band values, errors below the target (cutting more than the
    target asks) counted `over_weight` times: over-suppression colours the wanted speech."""
    err = (out - target) ** 2
    if over_weight != 1.0:
        err = torch.where(out < target, err * over_weight, err)
    return err


def detached(state):
    if isinstance(state, torch.Tensor):
        return state.detach()
    return type(state)(detached(s) for s in state)


def evaluate(net, x, y, chunk, over_weight, batch=8):
    err, count = 0.0, 0
    with torch.no_grad():
        for start_clip in range(0, x.shape[0], batch):
            bx, by = x[start_clip: start_clip + batch], y[start_clip: start_clip + batch]
            state = net.initial_state(bx.shape[0])
            for start in range(0, x.shape[1], chunk):
                out, state = net(bx[:, start: start + chunk], state)
                err += float(weighted_error(out, by[:, start: start + chunk], over_weight).sum())
                count += out.numel()
    return err / count


def read_tables(folder):
    """The three table payloads of a folder (write_tables' files), in TABLE_NAMES order."""
    tables = []
    for name in TABLE_NAMES:
        with open(os.path.join(folder, name), "rb") as f:
            tables.append(f.read())
    return tables


def write_tables(net, folder):
    for name, blob in zip(TABLE_NAMES, net.table_bytes()):
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(blob)
        os.replace(path + ".tmp", path)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="lumenfold-engine")
    ap.add_argument("--out", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seed", type=int, default=29)
    ap.add_argument("--noise-clips", type=int, default=240)
    ap.add_argument("--reverb-clips", type=int, default=120)
    ap.add_argument("--clean-clips", type=int, default=80)
    ap.add_argument("--valid-clips", type=int, default=24, help="validation clips, split like the training set")
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--steps", type=int, default=2000)
    ap.add_argument("--lr-steps", type=int, help="steps over which the learning rate falls to a tenth (default: --steps)")
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--chunk", type=int, default=48, help="hops per truncated backpropagation window")
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--over-weight", type=float, default=2.0)
    ap.add_argument("--target-power", type=float, default=1.0,
                    help="target gains sqrt(E_clean / E_input) raised to this power (0.5 halves every cut in dB)")
    ap.add_argument("--saturation-weight", type=float, default=0.0,
                    help="weight of the GRUs' pre-activations beyond their useful range in the loss")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=4, help="parallel engine processes for the inputs")
    ap.add_argument("--save-every", type=int, default=200)
    ap.add_argument("--init", help="folder whose three tables are the starting weights")
    args = ap.parse_args(argv)
    lr_steps = args.steps if args.lr_steps is None else args.lr_steps

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    t0 = time.time()
    counts = {"noise": args.noise_clips, "reverb": args.reverb_clips, "clean": args.clean_clips}
    total = sum(counts.values())
    valid_counts = {k: max(1, round(args.valid_clips * v / total)) for k, v in counts.items() if v > 0}
    x, y = load_or_build(args, "train", args.seed, {k: v for k, v in counts.items() if v > 0})
    vx, vy = load_or_build(args, "valid", args.seed + 1000, valid_counts)
    print("engine: data %s -> %s in %.0f s; target mean %.3f" % (x.shape, y.shape, time.time() - t0, y.mean()), flush=True)
    x, y, vx, vy = map(torch.from_numpy, (x, y, vx, vy))

    net = EngineNetworks()
    if args.init:
        net.load_tables(*read_tables(args.init))
    else:
        net.initialise(args.seed)
    params = list(net.parameters())
    opt = torch.optim.Adam(params, lr=args.lr)
    rng = np.random.default_rng(args.seed)
    print("engine: start valid error %.5f (all-ones %.5f)" % (evaluate(net, vx, vy, args.chunk, args.over_weight),
                                                              float(((1 - vy) ** 2).mean())), flush=True)

    step, hops = 0, x.shape[1]
    best = float("inf")
    start_time = time.time()
    done = False
    while not done:
        clips = torch.from_numpy(rng.choice(x.shape[0], size=min(args.batch, x.shape[0]), replace=False))
        bx, by = x[clips], y[clips]
        state = net.initial_state(len(clips))
        for start in range(0, hops, args.chunk):
            out, state = net(bx[:, start: start + args.chunk], state)
            loss = weighted_error(out, by[:, start: start + args.chunk], args.over_weight).mean()
            if args.saturation_weight > 0:
                loss = loss + args.saturation_weight * net.saturation()
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(params, 1.0)
            opt.step()
            state = detached(state)
            step += 1
            for g in opt.param_groups:
                g["lr"] = args.lr * max(0.1, 1.0 - step / max(lr_steps, 1))
            if step % 20 == 0:
                print("engine: step %d loss %.5f (%.1f s)" % (step, float(loss), time.time() - start_time), flush=True)
            if step % args.save_every == 0 or step >= args.steps:
                v = evaluate(net, vx, vy, args.chunk, args.over_weight)
                print("engine: step %d valid error %.5f" % (step, v), flush=True)
                if v < best:
                    best = v
                    write_tables(net, args.out)
            if step >= args.steps:
                done = True
                break
    print("engine: finished at step %d, best valid error %.5f, wrote %s" % (step, best, args.out), flush=True)
    return best


if __name__ == "__main__":
    main()
