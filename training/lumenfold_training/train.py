"""Trains one network and exports its blob.

  /usr/bin/python3 -m lumenfold_training.train --network core --tool build/training/tools/lumenfold-features \\
      --out training/weights --work /tmp/lumenfold-training [--clips N --seconds S --steps N ...]

Stops after --steps steps. Deterministic for a given seed and thread count (data, initial
weights, batch order and the closed-loop rounds all follow from --seed): a rerun writes the
same blob byte for byte."""

import argparse
import os
import time

import numpy as np
import torch

from . import cache, data
from .model import Network

BLOB_NAMES = {"core": "core_weights.bin", "net512": "net512_weights.bin", "morvin": "morvin_weights.bin"}


def load_or_build(args, split, seed, clips, what="scenes"):
    """A set of `what` ("scenes", "clean" or "quiet") clips, kept in the work folder."""
    suffix = "" if what == "scenes" else "-" + what
    loud = what == "quiet" and args.quiet_loud_levels is not None
    if loud:
        suffix += "%gto%g" % tuple(args.quiet_loud_levels)
    path = os.path.join(args.work, "%s-%s%s-seed%d-%dx%gs.npz" % (args.network, split, suffix, seed, clips, args.seconds))
    build = {"scenes": data.build, "clean": data.build_clean, "quiet": data.build_quiet}[what]
    extra = {"loud_levels": tuple(args.quiet_loud_levels)} if loud else {}
    return cache.load_or_build(path, lambda: build(args.network, args.tool, seed, clips, args.seconds, jobs=args.jobs, **extra))


def with_ones(args, split, seed, x, y, clips, what):
    """Adds `clips` clips of clean speech or quiet (`what`), all targets 1, to a set."""
    if clips <= 0:
        return x, y
    cx, cy = load_or_build(args, split, seed, clips, what)
    return np.concatenate([x, cx]), np.concatenate([y, cy])


def frozen(name):
    # The lattice controls (core) and the auxiliary controls ("-512") stay exactly 0.
    return "control" in name


def weighted_error(out, target, over_weight):
    """Squared mask error, with errors below the target (cutting more than the target asks)
    counted `over_weight` times: over-suppression colours the wanted speech."""
    err = (out - target) ** 2
    if over_weight != 1.0:
        err = torch.where(out < target, err * over_weight, err)
    return err


def evaluate(net, x, y, w, chunk, over_weight=1.0):
    """Mean weighted error over a set; `w` weighs each clip."""
    with torch.no_grad():
        state = net.initial_state(x.shape[0])
        err, count = 0.0, 0
        for start in range(0, x.shape[1], chunk):
            out, _, state = net(x[:, start: start + chunk], state)
            err += float((weighted_error(out, y[:, start: start + chunk], over_weight) * w[:, None, None]).sum())
            count += out.numel()
    return err / count


def write_blob(net, path):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(net.to_blob())
    os.replace(tmp, path)


def closed_loop_round(args, net, round_index):
    """The current weights run inside feedback loops; what they hear there, with its targets,
    is returned to join the training set."""
    round_blob = os.path.join(args.work, "core-round%d-seed%d.bin" % (round_index, args.seed))
    write_blob(net, round_blob)
    lx, ly, tails = data.build_closed_loop(args.tool, round_blob, args.seed + 100 * round_index, args.loop_clips,
                                           args.seconds, jobs=args.jobs)
    quiet = float(np.mean(np.array(tails) < 1e-3))
    print("core: closed-loop round %d: %d loops, %.0f %% quiet after the talker" % (round_index, len(tails), 100 * quiet), flush=True)
    return torch.from_numpy(lx), torch.from_numpy(ly)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--network", choices=["core", "net512", "morvin"], required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--clips", type=int, default=160)
    ap.add_argument("--valid-clips", type=int, default=16)
    ap.add_argument("--clean-clips", type=int, default=0, help="clean-speech clips added to the training set (a tenth as many to validation)")
    ap.add_argument("--quiet-clips", type=int, default=0, help="clips of digital silence and low-level room noise (targets 1) added to the training set (a tenth as many to validation)")
    ap.add_argument("--quiet-weight", type=float, default=1.0, help="weight of the quiet clips' errors")
    ap.add_argument("--quiet-loud-levels", type=float, nargs=2, metavar=("LOW", "HIGH"),
                    help="half of the quiet clips' room noise from LOW to HIGH dBFS (see scenes.quiet_scene)")
    ap.add_argument("--seconds", type=float, default=4.0)
    ap.add_argument("--steps", type=int, default=2000)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--chunk", type=int, default=64, help="hops per truncated backpropagation window")
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--over-weight", type=float, default=1.0, help="weight of mask errors below the target (over-suppression)")
    ap.add_argument("--loop-rounds", type=int, default=0, help="core: rounds of closed-loop data, spread evenly over the steps")
    ap.add_argument("--loop-clips", type=int, default=0, help="core: clips per closed-loop round")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=4, help="parallel feature-dump processes")
    ap.add_argument("--save-every", type=int, default=200)
    ap.add_argument("--resume", help="start from this exported blob instead of the seeded initial weights")
    ap.add_argument("--order-seed", type=int, help="seed of the batch order (default: --seed)")
    args = ap.parse_args(argv)
    if args.loop_rounds > 0 and (args.network != "core" or args.loop_clips <= 0):
        ap.error("--loop-rounds needs --network core and --loop-clips")

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    t0 = time.time()
    x, y = load_or_build(args, "train", args.seed, args.clips)
    vx, vy = load_or_build(args, "valid", args.seed + 1000, args.valid_clips)
    x, y = with_ones(args, "train", args.seed, x, y, args.clean_clips, "clean")
    vx, vy = with_ones(args, "valid", args.seed + 1000, vx, vy, args.clean_clips // 10, "clean")
    # Quiet clips come last; their errors count --quiet-weight times.
    w = np.ones(len(x) + args.quiet_clips, dtype=np.float32)
    vw = np.ones(len(vx) + args.quiet_clips // 10, dtype=np.float32)
    w[len(x):], vw[len(vx):] = args.quiet_weight, args.quiet_weight
    x, y = with_ones(args, "train", args.seed, x, y, args.quiet_clips, "quiet")
    vx, vy = with_ones(args, "valid", args.seed + 1000, vx, vy, args.quiet_clips // 10, "quiet")
    print("%s: data %s -> %s in %.0f s; target mean %.3f" % (args.network, x.shape, y.shape, time.time() - t0, y.mean()), flush=True)
    x, y, w, vx, vy, vw = map(torch.from_numpy, (x, y, w, vx, vy, vw))

    net = Network(args.network)
    net.initialise(args.seed)
    if args.resume:
        with open(args.resume, "rb") as f:
            net.load_blob(f.read())
    params = [p for n, p in net.named_parameters() if not frozen(n)]
    for n, p in net.named_parameters():
        p.requires_grad_(not frozen(n))
    opt = torch.optim.Adam(params, lr=args.lr)
    rng = np.random.default_rng(args.seed if args.order_seed is None else args.order_seed)
    print("%s: start valid error %.5f (all-ones %.5f)" % (args.network, evaluate(net, vx, vy, vw, args.chunk, args.over_weight),
                                                          float(((1 - vy) ** 2).mean())), flush=True)

    step, hops = 0, x.shape[1]
    best = float("inf")
    blob_path = os.path.join(args.out, BLOB_NAMES[args.network])
    start_time = time.time()
    rounds_done = 0
    done = False
    while not done:
        clips = torch.from_numpy(rng.choice(x.shape[0], size=args.batch, replace=False))
        bx, by, bw = x[clips], y[clips], w[clips]
        state = net.initial_state(args.batch)
        for start in range(0, hops, args.chunk):
            out, _, state = net(bx[:, start: start + args.chunk], state)
            loss = (weighted_error(out, by[:, start: start + args.chunk], args.over_weight) * bw[:, None, None]).mean()
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(params, 1.0)
            opt.step()
            state = [tuple(t.detach() for t in s) if isinstance(s, tuple) else s.detach() for s in state]
            step += 1
            if rounds_done < args.loop_rounds and step >= (rounds_done + 1) * args.steps // (args.loop_rounds + 1):
                # Closed-loop round, spread evenly over the steps. The best blob is chosen anew
                # from here on, since the training set changed.
                rounds_done += 1
                lx, ly = closed_loop_round(args, net, rounds_done)
                x, y, w = torch.cat([x, lx]), torch.cat([y, ly]), torch.cat([w, torch.ones(len(lx))])
                best = float("inf")
            for g in opt.param_groups:
                g["lr"] = args.lr * max(0.1, 1.0 - step / max(args.steps, 1))
            if step % 20 == 0:
                print("%s: step %d loss %.5f (%.1f s)" % (args.network, step, float(loss), time.time() - start_time), flush=True)
            if step % args.save_every == 0 or step >= args.steps:
                v = evaluate(net, vx, vy, vw, args.chunk, args.over_weight)
                print("%s: step %d valid error %.5f" % (args.network, step, v), flush=True)
                if v < best:
                    best = v
                    write_blob(net, blob_path)
            if step >= args.steps:
                done = True
                break
    print("%s: finished at step %d, best valid error %.5f, wrote %s" % (args.network, step, best, blob_path), flush=True)


if __name__ == "__main__":
    main()
