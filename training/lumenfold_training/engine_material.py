"""Held-out material for the clean engine's rows of the quality benchmark (bench/quality,
`lumenfold-quality --engine`): recorded speech of the held-out speakers only
(corpus.HELD_OUT_LANGUAGES, never in training), noises and rooms from a seed the training
never uses. Writes mono float32 files at 48 kHz into --out, per set NN:

  engine_stationary_SS_NN_mic.f32 / _ref.f32   speech in stationary noise at SS = 00, 05, 10, 15 dB
                                               SNR / the speech
  engine_KIND_NN_mic.f32 / _ref.f32            speech in babble, fan, hum or traffic noise at 0 ..
                                               15 dB SNR / the speech
  engine_reverb_NN_mic.f32 / _ref.f32          reverberant speech / its direct path
  engine_clean_NN.f32                          clean recorded speech

  /usr/bin/python3 -m lumenfold_training.engine_material --out build/quality-material [--seed 9101 --count 6]

With --split train the same kinds of files are made of the training speakers (a check set for
choosing between training runs, never the report's material)."""

import argparse
import os

import numpy as np

from . import engine_data, noises, scenes
from .speech import speech

STATIONARY_SNRS = (0, 5, 10, 15)
OTHER_KINDS = ("babble", "fan", "hum", "traffic")


def write(folder, name, x):
    np.asarray(x, dtype="<f4").tofile(os.path.join(folder, name))


def dry(rng, seconds, kind, snr_db, split):
    """Dry speech in noise (no room: the row measures denoising alone)."""
    voice = speech(rng, seconds, split)
    n = noises.noise(rng, seconds, kind, split)[: len(voice)]
    return engine_data.scaled(voice + engine_data.at_snr(voice, n, snr_db), voice, rng)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=9101)
    ap.add_argument("--count", type=int, default=6)
    ap.add_argument("--seconds", type=float, default=6.0)
    ap.add_argument("--split", choices=["held-out", "train"], default="held-out")
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    for i in range(args.count):
        for snr in STATIONARY_SNRS:
            mic, ref = dry(rng, args.seconds, "stationary", float(snr), args.split)
            write(args.out, "engine_stationary_%02d_%02d_mic.f32" % (snr, i), mic)
            write(args.out, "engine_stationary_%02d_%02d_ref.f32" % (snr, i), ref)
        for kind in OTHER_KINDS:
            mic, ref = dry(rng, args.seconds, kind, rng.uniform(0.0, 15.0), args.split)
            write(args.out, "engine_%s_%02d_mic.f32" % (kind, i), mic)
            write(args.out, "engine_%s_%02d_ref.f32" % (kind, i), ref)
        mic, ref = scenes.reverb_scene(rng, args.seconds, args.split)
        write(args.out, "engine_reverb_%02d_mic.f32" % i, mic)
        write(args.out, "engine_reverb_%02d_ref.f32" % i, ref)
        write(args.out, "engine_clean_%02d.f32" % i, speech(rng, args.seconds, args.split))
    print("wrote %d sets of the engine's %s material to %s" % (args.count, args.split, args.out))


if __name__ == "__main__":
    main()
