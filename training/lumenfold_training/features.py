"""Per-hop network inputs from the project's own analysis (lumenfold-features), and the
band energies the training targets are computed from."""

import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

RECORD = 22 + 46 + 44 + 82 + 80
HOP = 256

# Slices of one hop record.
CORE_IN = slice(0, 22)
BLEED_IN = slice(22, 68)
BLEED_LEVELS = slice(68, 112)
MORVIN_IN = slice(112, 194)
MORVIN_LEVELS = slice(194, 274)


def run_tool(tool, signals, jobs=4):
    """Records (hops x RECORD) of every signal, from the processor's analysis."""
    with tempfile.TemporaryDirectory() as tmp:
        pairs = []
        for i, x in enumerate(signals):
            src = os.path.join(tmp, "in%d.f32" % i)
            np.asarray(x, dtype="<f4").tofile(src)
            pairs.append((src, os.path.join(tmp, "out%d.f32" % i)))
        groups = [pairs[j::jobs] for j in range(jobs) if pairs[j::jobs]]

        def work(group):
            args = [tool, "features"] + [p for pair in group for p in pair]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        with ThreadPoolExecutor(max_workers=len(groups)) as pool:
            list(pool.map(work, groups))
        return [np.fromfile(out, dtype="<f4").reshape(-1, RECORD) for _, out in pairs]


def core_band_energy(records):
    """Feature-band energies from the core features: f = log10 (max (sqrt e, 1e-5)) x 0.4 + 1."""
    return np.power(10.0, 2.0 * (records[:, CORE_IN].astype(np.float64) - 1.0) / 0.39999998)


def bleed_band_energy(records):
    return np.power(10.0, records[:, BLEED_LEVELS].astype(np.float64) / 10.0)


def mel_energy(records):
    return np.expm1(records[:, MORVIN_LEVELS].astype(np.float64))


def ratio_mask(wanted, total, floor):
    """Magnitude ratio of the wanted energy over the total, in [0.05, 1]; bands where both
    are below `floor` keep 1."""
    mask = np.sqrt((wanted + floor) / (np.maximum(total, wanted) + floor))
    return np.clip(mask, 0.05, 1.0).astype(np.float32)
