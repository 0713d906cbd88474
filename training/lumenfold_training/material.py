"""Held-out material for the quality benchmark (bench/quality), made with seeds the training
never uses. Writes mono float32 files at 48 kHz into --out:

  reverb_NN_mic.f32 / reverb_NN_ref.f32   reverberant speech / its direct path
  bleed_NN_mic.f32  / bleed_NN_ref.f32    voice plus bleed and noise / the voice
  clean_NN.f32                            clean speech
  loop_NN_speech.f32 / loop_NN_path.f32   speech for a feedback loop / the loudspeaker-to-microphone
                                          path (normalised to a largest magnitude of 1, no latency)

  /usr/bin/python3 -m lumenfold_training.material --out build/quality-material [--seed 9001 --count 6]"""

import argparse
import os

import numpy as np

from . import scenes
from .speech import at_level, speech


def write(folder, name, x):
    np.asarray(x, dtype="<f4").tofile(os.path.join(folder, name))


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=9001)
    ap.add_argument("--count", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=6.0)
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    for i in range(args.count):
        mic, ref = scenes.reverb_scene(rng, args.seconds)
        write(args.out, "reverb_%02d_mic.f32" % i, mic)
        write(args.out, "reverb_%02d_ref.f32" % i, ref)
        mic, ref = scenes.bleed_scene(rng, args.seconds)
        write(args.out, "bleed_%02d_mic.f32" % i, mic)
        write(args.out, "bleed_%02d_ref.f32" % i, ref)
        write(args.out, "clean_%02d.f32" % i, speech(rng, args.seconds))
        write(args.out, "loop_%02d_speech.f32" % i, at_level(speech(rng, 3.0), -26.0))
        write(args.out, "loop_%02d_path.f32" % i, (scenes.short_loop_path(rng)))
    print("wrote %d sets of held-out material to %s" % (args.count, args.out))


if __name__ == "__main__":
    main()
