"""The ceiling of de-bleed: ideal band masks (the wanted voice over the microphone signal,
the training target) given to a model of BLEED's mask path (bleedpath.py) on the held-out
bleed scenes of the quality report. Prints, per bleed kind, the SI-SDR improvement over
BLEED off of:

  masks at 1         what BLEED's zones do on their own (their fixed reduction)
  oracle             ideal band masks through the zones (the most a perfect network reaches)
  oracle, no zones   ideal band masks as per-bin gains, without the zones' caps
  ideal bin masks    the ideal ratio mask of every bin (the most any mask reaches)

  /usr/bin/python3 -m lumenfold_training.oracle --material build/quality-material"""

import argparse
import glob
import os

import numpy as np

from . import bleedpath
from .features import ratio_mask

KINDS = ("talker", "instrument", "drums", "noise")
WAYS = ("masks at 1", "oracle", "oracle, no zones", "ideal bin masks")


def si_sdr(estimate, reference):
    alpha = estimate @ reference / max(reference @ reference, 1e-20)
    target = alpha * reference
    return 10.0 * np.log10(max(target @ target, 1e-20) / max((estimate - target) @ (estimate - target), 1e-20))


def outputs(mix, voice):
    """{way: output} for one scene, and the output with BLEED off."""
    x, v = bleedpath.stft(mix), bleedpath.stft(voice)
    masks = ratio_mask(bleedpath.band_energies(np.abs(v) ** 2), bleedpath.band_energies(np.abs(x) ** 2), 1e-9)
    gains = {
        "masks at 1": bleedpath.bin_gains(np.ones_like(masks)),
        "oracle": bleedpath.bin_gains(masks),
        "oracle, no zones": (1.0 - bleedpath.T) * masks[:, bleedpath.LOW] + bleedpath.T * masks[:, bleedpath.HIGH],
        "ideal bin masks": np.clip(np.abs(v) / np.maximum(np.abs(x), 1e-12), 0.0, 1.0),
    }
    off = bleedpath.istft(x, len(mix))
    return {way: bleedpath.istft(x * g, len(mix)) for way, g in gains.items()}, off


def ceiling(folder):
    """{kind: {way: mean SI-SDR improvement over BLEED off}} over the bleed scenes in `folder`."""
    result = {}
    for kind in KINDS:
        gains = {way: [] for way in WAYS}
        for path in sorted(glob.glob(os.path.join(folder, "bleed_%s_*_mic.f32" % kind))):
            mix = np.fromfile(path, dtype="<f4").astype(np.float64)
            voice = np.fromfile(path.replace("_mic.f32", "_ref.f32"), dtype="<f4").astype(np.float64)
            outs, off = outputs(mix, voice)
            base = si_sdr(off, voice)
            for way in WAYS:
                gains[way].append(si_sdr(outs[way], voice) - base)
        if gains[WAYS[0]]:
            result[kind] = {way: float(np.mean(v)) for way, v in gains.items()}
    return result


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--material", required=True)
    args = ap.parse_args(argv)
    table = ceiling(args.material)
    if not table:
        raise SystemExit("no bleed scenes in %s" % args.material)
    print("| bleed | " + " | ".join(WAYS) + " |")
    print("|---|" + "---|" * len(WAYS))
    for kind, row in table.items():
        print("| %s | " % kind + " | ".join("%+.2f" % row[way] for way in WAYS) + " |")


if __name__ == "__main__":
    main()
