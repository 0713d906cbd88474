"""Held-out material for the quality benchmark (bench/quality): real recorded speech of the
held-out speakers (corpus.HELD_OUT_LANGUAGES, never in training) and synthetic speech from a
seed the training never uses. Writes mono float32 files at 48 kHz into --out, per set NN:

  reverb_NN_mic.f32 / reverb_NN_ref.f32        reverberant speech / its direct path
  bleed_KIND_NN_mic.f32 / bleed_KIND_NN_ref.f32
                                               voice plus bleed of KIND (talker, instrument,
                                               drums) or background noise (noise) / the voice
  clean_real_NN.f32 / clean_synthetic_NN.f32   clean recorded / synthetic speech
  loop_NN_speech.f32 / loop_NN_path.f32        recorded speech for a feedback loop / the
                                               loudspeaker-to-microphone path (normalised to
                                               a largest magnitude of 1, no latency)

  /usr/bin/python3 -m lumenfold_training.material --out build/quality-material [--seed 9001 --count 8]"""

import argparse
import os

import numpy as np

from . import scenes
from .speech import at_level, speech, synthetic_speech, tilt


def write(folder, name, x):
    np.asarray(x, dtype="<f4").tofile(os.path.join(folder, name))


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=9001)
    ap.add_argument("--count", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=6.0)
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    held_out = "held-out"
    for i in range(args.count):
        mic, ref = scenes.reverb_scene(rng, args.seconds, held_out)
        write(args.out, "reverb_%02d_mic.f32" % i, mic)
        write(args.out, "reverb_%02d_ref.f32" % i, ref)
        for kind in scenes.BLEED_KINDS:
            mic, ref = scenes.bleed_scene(rng, args.seconds, held_out, kind)
            write(args.out, "bleed_%s_%02d_mic.f32" % (kind, i), mic)
            write(args.out, "bleed_%s_%02d_ref.f32" % (kind, i), ref)
        write(args.out, "clean_real_%02d.f32" % i, speech(rng, args.seconds, held_out))
        synthetic = at_level(tilt(rng, synthetic_speech(rng, args.seconds)), rng.uniform(-34.0, -14.0))
        write(args.out, "clean_synthetic_%02d.f32" % i, synthetic)
        write(args.out, "loop_%02d_speech.f32" % i, at_level(speech(rng, 3.0, held_out), -26.0))
        write(args.out, "loop_%02d_path.f32" % i, scenes.short_loop_path(rng))
    print("wrote %d sets of held-out material to %s" % (args.count, args.out))


if __name__ == "__main__":
    main()
