"""What the engine's bells and glide make of ideal decisions: the held-out noisy speech of the
quality material through the engine at Lumenfold 100 %, its hops taking the training targets
(engine_data.gain_targets at each of --powers) as band values, made from the clean reference,
so out of any real processor's reach; beside the same engine with a folder's trained tables.
SI-SDR improvement per noise kind and SNR, means over the material's sets, dB. The gap
between the ideal and the trained columns is the networks'; what the ideal decisions miss is
the engine's own (the bells' resolution, the glide a hop late).

  /usr/bin/python3 -m lumenfold_training.engine_oracle --tool <lumenfold-engine> \\
      --material <quality material folder> [--tables weights] [--powers 1 0.5]

With --powers and no value it measures the trained tables alone: on check material of the
training speakers (engine_material --split train) that is how a training stage's tables are
compared without the held-out speakers."""

import argparse
import glob
import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from . import engine_data
from .engine_train import TABLE_NAMES
from .oracle import si_sdr


def improvements(tool, tables, powers, mic_path, tmp):
    """SI-SDR improvements of one scene: the ideal decisions at each target power, then the
    trained tables."""
    mic = np.fromfile(mic_path, dtype="<f4")
    ref = np.fromfile(mic_path.replace("_mic.f32", "_ref.f32"), dtype="<f4")
    hops = len(mic) // engine_data.HOP
    stem = os.path.join(tmp, os.path.basename(mic_path)[:-len("_mic.f32")])
    outputs = []
    for power in powers:
        values = engine_data.band_value_for_gain(engine_data.gain_targets(ref, mic, hops, power))
        outputs.append(engine_data.given_output(tool, values, mic_path, stem))
    subprocess.run([tool, "process"] + [os.path.join(tables, t) for t in TABLE_NAMES] + ["100", mic_path, stem + "_trained.f32"],
                   check=True)
    outputs.append(np.fromfile(stem + "_trained.f32", dtype="<f4"))
    def measured(y):
        n = min(len(y), len(ref))
        return si_sdr(y[:n].astype(np.float64), ref[:n].astype(np.float64))

    start = measured(mic)
    return [measured(y) - start for y in outputs]


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="lumenfold-engine")
    ap.add_argument("--material", required=True, help="folder of engine_material's files")
    ap.add_argument("--tables", default=os.path.join(os.path.dirname(__file__), "..", "weights"))
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--powers", type=float, nargs="*", default=[1.0, 0.5],
                    help="target powers of the ideal decisions (none: the trained tables alone)")
    args = ap.parse_args(argv)
    rows = {"stationary noise at %d dB SNR" % snr: "engine_stationary_%02d_*_mic.f32" % snr for snr in (0, 5, 10, 15)}
    rows.update({"%s at 0-15 dB SNR" % kind: "engine_%s_*_mic.f32" % kind for kind in ("babble", "fan", "hum", "traffic")})
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(args.jobs) as pool:
        columns = ["ideal decisions, power %g" % p for p in args.powers] + ["trained tables"]
        print("| SI-SDR improvement, Lumenfold 100 %% (dB) | %s |" % " | ".join(columns))
        print("|---|%s" % ("---|" * len(columns)))
        for label, pattern in rows.items():
            paths = sorted(glob.glob(os.path.join(args.material, pattern)))
            if not paths:
                continue
            results = np.array(list(pool.map(lambda p: improvements(args.tool, args.tables, args.powers, p, tmp), paths)))
            print("| %s | %s |" % (label, " | ".join("%.2f" % v for v in results.mean(axis=0))), flush=True)


if __name__ == "__main__":
    main()
