"""Per-hop network inputs from the project's own analysis (lumenfold-features), and the
band energies the training targets are computed from."""

import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

RECORD = 22 + 46 + 44 + 82 + 80
HOP = 256

# Slices of one hop record, in the tool's numbering of its fields (1 to 5).
CORE_IN = slice(0, 22)
BLEED_IN = slice(22, 68)
BLEED_LEVELS = slice(68, 112)
MORVIN_IN = slice(112, 194)
MORVIN_LEVELS = slice(194, 274)
FIELDS = [CORE_IN, BLEED_IN, BLEED_LEVELS, MORVIN_IN, MORVIN_LEVELS]


def layout_mismatch(tool):
    """The tool's record of known values (field n holds 1000 n + index) read through the
    slices above; a description of the first field found elsewhere, or None."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "layout.f32")
        subprocess.run([tool, "layout", out], check=True)
        record = np.fromfile(out, dtype="<f4")
    if len(record) != RECORD:
        return "the tool writes %d values per hop, %d expected" % (len(record), RECORD)
    for number, part in enumerate(FIELDS, start=1):
        expected = 1000.0 * number + np.arange(part.stop - part.start)
        if not np.array_equal(record[part], expected):
            return "field %d is not at values %d..%d of the record (found %s...)" % (number, part.start, part.stop - 1, record[part][:3])
    return None


def run_tool(tool, signals, jobs=4):
    """Records (hops x RECORD) of every signal, from the processor's analysis."""
    return run_over_signals([tool, "features"], signals, RECORD, jobs)


def run_over_signals(command, signals, values_per_hop, jobs=4):
    """Runs `command` followed by (input file, output file) pairs over every signal, in `jobs`
    processes, and reads back each output as (hops x values_per_hop) float32 values."""
    with tempfile.TemporaryDirectory() as tmp:
        pairs = []
        for i, x in enumerate(signals):
            src = os.path.join(tmp, "in%d.f32" % i)
            np.asarray(x, dtype="<f4").tofile(src)
            pairs.append((src, os.path.join(tmp, "out%d.f32" % i)))
        groups = [pairs[j::jobs] for j in range(jobs) if pairs[j::jobs]]

        def work(group):
            args = list(command) + [p for pair in group for p in pair]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        with ThreadPoolExecutor(max_workers=len(groups)) as pool:
            list(pool.map(work, groups))
        return [np.fromfile(out, dtype="<f4").reshape(-1, values_per_hop) for _, out in pairs]


def run_loops(tool, core_blob, loops, jobs=4):
    """Records (hops x RECORD) of the microphone signal of every (talker, path, gain dB) loop
    run with the processor inside it, and the microphone's RMS over each loop's last second."""
    with tempfile.TemporaryDirectory() as tmp:
        items = []
        for i, (talker, path, gain_db) in enumerate(loops):
            names = [os.path.join(tmp, "%s%d.f32" % (what, i)) for what in ("talker", "path", "out")]
            np.asarray(talker, dtype="<f4").tofile(names[0])
            np.asarray(path, dtype="<f4").tofile(names[1])
            items.append(["%.6f" % gain_db] + names)
        groups = [items[j::jobs] for j in range(jobs) if items[j::jobs]]
        tails = {}

        def work(group):
            args = [tool, "loop", core_blob] + [a for item in group for a in item]
            done = subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            for line in done.stdout.splitlines():
                name, value = line.rsplit(" ", 1)
                tails[name] = float(value)

        with ThreadPoolExecutor(max_workers=len(groups)) as pool:
            list(pool.map(work, groups))
        records = [np.fromfile(item[3], dtype="<f4").reshape(-1, RECORD) for item in items]
        return records, [tails[item[3]] for item in items]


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
