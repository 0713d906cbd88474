"""Trains the clean engine's runtimes and combiner and exports the three tables.

  /usr/bin/python3 -m lumenfold_training.engine_train --tool build/training/tools/lumenfold-engine \\
      --out training/weights --work /tmp/lumenfold-engine-training [--noise-clips N --steps N ...]

Writes engine_runtime0.bin, engine_runtime1.bin and engine_active.bin (the plain payloads of
the tables runtime0, runtime1 and active) whenever the validation error improves. The learning
rate falls over --lr-steps steps whatever --steps is, and the run stops after exactly --steps
steps; deterministic for a given seed and thread count (data, initial weights and batch order
follow from --seed), so a rerun writes the same tables byte for byte, and a run with a smaller
--steps (a multiple of --save-every) writes what a longer one had written by then (with
--average: the average the longer one validated at that step).

--init <folder> starts from the tables in that folder (a finished run's --out) instead of the
seeded initial weights: a later stage of a recipe, on new data from its own --seed. Those
tables are written first and count as the best so far.

--output-weight w adds w times the error of the engine's output through a differentiable model
of its bells (engine_bells.py): per clip, how far the mixture filtered by the modelled cascade
stays from the clean speech at the best overall gain, as SI-SDR measures it, relative to the
unprocessed mixture's. The validation then picks the tables by that error instead of the
band-value error.

--average d keeps a running average of the weights (each step: average = d * average + (1 - d)
* weights, from the starting weights) and validates that average instead of the weights of the
last step. With a few clips per step the weights wander from step to step about as far as a
whole stage improves them; the average keeps what the steps share. The stage then writes the
average of its last step, unless its validation error is worse than that of the starting
tables (with --init), which then stay; the checks before are printed only."""

import argparse
import contextlib
import os
import time

import numpy as np
import torch

from . import cache, engine_bells, engine_data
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


OUTPUT_FLOOR = 0.01  # of a clip's speech energy, beside its input error (clean clips have none)


class OutputTarget:
    """The spectra a clip set's outputs are judged against, as SI-SDR judges them: the error
    left after the best gain is applied to the whole clip's output (the engine's overall level
    is its own). Holds the mixtures' and the clean speech's spectra (clips, hops, bins) and
    each clip's scale: that error of the unprocessed mixture plus OUTPUT_FLOOR of the speech
    energy, so an engine that leaves a noisy clip as it is scores about 1."""

    def __init__(self, bells, mics, refs, hops):
        self.bells = bells
        with torch.no_grad():
            parts = max(1, len(mics) // 32)
            self.mic = torch.cat([bells.spectra(torch.from_numpy(m), hops) for m in np.array_split(mics, parts)])
            self.ref = torch.cat([bells.spectra(torch.from_numpy(r), hops) for r in np.array_split(refs, parts)])
            speech = self.ref.abs().pow(2).sum(dim=(1, 2))
            self.scale = self.least_error(torch.arange(len(mics)), *self.sums(torch.arange(len(mics)), 0, self.mic)) \
                + OUTPUT_FLOOR * speech

    def outputs(self, clips, start, out, state):
        """The modelled output spectra of a chunk of band values (clips, hops, 128)."""
        h, state = self.bells.responses(out, state)
        return h * self.mic[clips, start: start + out.shape[1]], state

    def sums(self, clips, start, y):
        """Per clip, the chunk's output energy and its real inner product with the speech."""
        return y.abs().pow(2).sum(dim=(1, 2)), (y * self.ref[clips, start: start + y.shape[1]].conj()).real.sum(dim=(1, 2))

    def least_error(self, clips, energy, inner):
        """Per clip, the error energy left at the best gain (inner / energy) of its output."""
        return (self.ref[clips].abs().pow(2).sum(dim=(1, 2)) - inner * inner / energy.clamp_min(1e-20)).clamp_min(0.0)

    def error(self, clips, start, y, gain):
        """Mean over the clips of a chunk's error at the clip's best gain, in the clip's scale;
        over all chunks of a clip it sums to least_error / scale."""
        err = (gain[:, None, None] * y - self.ref[clips, start: start + y.shape[1]]).abs().pow(2).sum(dim=(1, 2))
        return (err / self.scale[clips]).mean()

    def best_gains(self, net, x, clips, chunk):
        """The best gain of each clip's whole output (no gradient: at the best gain the error's
        derivative by the gain is zero)."""
        with torch.no_grad():
            state, bell_state = net.initial_state(len(clips)), self.bells.initial_state(len(clips))
            energy = inner = 0.0
            for start in range(0, x.shape[1], chunk):
                out, state = net(x[:, start: start + chunk], state)
                y, bell_state = self.outputs(clips, start, out, bell_state)
                e, i = self.sums(clips, start, y)
                energy, inner = energy + e, inner + i
        return inner / energy.clamp_min(1e-20)


class WeightAverage:
    """A running average of the parameters, from their values at construction."""

    def __init__(self, params, decay):
        self.params, self.decay = params, decay
        self.values = [p.detach().clone() for p in params]

    def update(self):
        with torch.no_grad():
            for a, p in zip(self.values, self.params):
                a.mul_(self.decay).add_(p, alpha=1.0 - self.decay)

    @contextlib.contextmanager
    def swapped_in(self):
        """The average in the parameters for the block; the trained values back afterwards."""
        kept = [p.detach().clone() for p in self.params]
        with torch.no_grad():
            for p, a in zip(self.params, self.values):
                p.copy_(a)
        try:
            yield
        finally:
            with torch.no_grad():
                for p, k in zip(self.params, kept):
                    p.copy_(k)


def detached(state):
    if isinstance(state, torch.Tensor):
        return state.detach()
    return type(state)(detached(s) for s in state)


def evaluate(net, x, y, chunk, over_weight, batch=8, target=None):
    """The band-value error of a clip set, and the output error (OutputTarget.least_error in the
    clip's scale, mean over the clips) when there is a target, else None."""
    err, count, output = 0.0, 0, 0.0
    with torch.no_grad():
        for start_clip in range(0, x.shape[0], batch):
            bx, by = x[start_clip: start_clip + batch], y[start_clip: start_clip + batch]
            clips = torch.arange(start_clip, start_clip + bx.shape[0])
            state = net.initial_state(bx.shape[0])
            bell_state = target.bells.initial_state(bx.shape[0]) if target else None
            energy = inner = 0.0
            for start in range(0, x.shape[1], chunk):
                out, state = net(bx[:, start: start + chunk], state)
                err += float(weighted_error(out, by[:, start: start + chunk], over_weight).sum())
                count += out.numel()
                if target:
                    yc, bell_state = target.outputs(clips, start, out, bell_state)
                    e, i = target.sums(clips, start, yc)
                    energy, inner = energy + e, inner + i
            if target:
                output += float((target.least_error(clips, energy, inner) / target.scale[clips]).sum())
    return err / count, (output / x.shape[0] if target else None)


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
    ap.add_argument("--output-weight", type=float, default=0.0,
                    help="weight of the output error through the modelled bells in the loss")
    ap.add_argument("--average", type=float, default=0.0,
                    help="decay per step of the running weight average that is validated and written (0: none)")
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
    counts = {k: v for k, v in counts.items() if v > 0}
    x, y = load_or_build(args, "train", args.seed, counts)
    vx, vy = load_or_build(args, "valid", args.seed + 1000, valid_counts)
    print("engine: data %s -> %s in %.0f s; target mean %.3f" % (x.shape, y.shape, time.time() - t0, y.mean()), flush=True)
    x, y, vx, vy = map(torch.from_numpy, (x, y, vx, vy))
    target = valid_target = None
    if args.output_weight > 0:
        bells = engine_bells.BellModel(args.tool)
        target = OutputTarget(bells, *engine_data.waveforms(args.seed, counts, args.seconds),
                              x.shape[1])
        valid_target = OutputTarget(bells, *engine_data.waveforms(args.seed + 1000, valid_counts, args.seconds), x.shape[1])
        print("engine: output spectra %s in %.0f s" % (tuple(target.mic.shape), time.time() - t0), flush=True)

    net = EngineNetworks()
    if args.init:
        net.load_tables(*read_tables(args.init))
    else:
        net.initialise(args.seed)
    params = list(net.parameters())
    opt = torch.optim.Adam(params, lr=args.lr)
    rng = np.random.default_rng(args.seed)
    average = WeightAverage(params, args.average) if args.average > 0 else None

    def judged():
        """The weights that are validated and written: the average, or the last step's."""
        return average.swapped_in() if average else contextlib.nullcontext()

    def validate():
        with judged():
            v, o = evaluate(net, vx, vy, args.chunk, args.over_weight, target=valid_target)
        return (v, "%.5f" % v) if o is None else (o, "%.5f, output error %.4f (%.2f dB below the input's)" % (v, o, -10.0 * np.log10(o)))

    best, shown = validate()
    print("engine: start valid error %s (all-ones %.5f)" % (shown, float(((1 - vy) ** 2).mean())), flush=True)
    if args.init:
        write_tables(net, args.out)  # a later stage never leaves tables worse than it started from
    else:
        best = float("inf")

    step, hops = 0, x.shape[1]
    start_time = time.time()
    done = False
    while not done:
        clips = torch.from_numpy(rng.choice(x.shape[0], size=min(args.batch, x.shape[0]), replace=False))
        bx, by = x[clips], y[clips]
        state = net.initial_state(len(clips))
        if target:
            bell_state = target.bells.initial_state(len(clips))
            gain = target.best_gains(net, bx, clips, args.chunk)
        for start in range(0, hops, args.chunk):
            out, state = net(bx[:, start: start + args.chunk], state)
            loss = weighted_error(out, by[:, start: start + args.chunk], args.over_weight).mean()
            if args.saturation_weight > 0:
                loss = loss + args.saturation_weight * net.saturation()
            if target:
                y_chunk, bell_state = target.outputs(clips, start, out, bell_state)
                output = target.error(clips, start, y_chunk, gain)
                loss = loss + args.output_weight * output
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(params, 1.0)
            opt.step()
            if average:
                average.update()
            state = detached(state)
            bell_state = detached(bell_state) if target else None
            step += 1
            for g in opt.param_groups:
                g["lr"] = args.lr * max(0.1, 1.0 - step / max(lr_steps, 1))
            if step % 20 == 0:
                print("engine: step %d loss %.5f%s (%.1f s)" % (step, float(loss), " (output %.4f)" % float(output) if target else "",
                                                               time.time() - start_time), flush=True)
            if step % args.save_every == 0 or step >= args.steps:
                v, shown = validate()
                print("engine: step %d valid error %s" % (step, shown), flush=True)
                # The average is written once, at the last step: it already stands for the
                # stage's later steps, over which the validation error stays within its noise.
                if v < best and (not average or step >= args.steps):
                    best = v
                    with judged():
                        write_tables(net, args.out)
            if step >= args.steps:
                done = True
                break
    print("engine: finished at step %d, best valid error %.5f, wrote %s" % (step, best, args.out), flush=True)
    return best


if __name__ == "__main__":
    main()
