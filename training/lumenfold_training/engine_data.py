"""Training sets of the clean engine: scenes made from a seed, the engine's own network inputs
per hop (lumenfold-engine inputs) and per-hop targets of its 128 band values.

How a band value becomes the gain the engine applies (48 kHz, Lumenfold 100 %): the value v,
clamped to [0, 1], passes the strength curve c (at 100 % c(u) = (u^1.2 - u^1.95)(u - 1) + u^1.2,
at most u) and the floor of -30 dB: g = max(c(v), 0.0316). The dB values of all bands, less
their mean, are solved into bell gains through the inverse of the bells' response matrix, and
the output gain takes the mean: at every band centre the cascade times the output gain gives
back g (as far as the bells can draw the shape). The decision of hop t is made from the input
up to the end of that hop and glides in over the following hop. So the target of hop t is
the gain wanted over the next hop, g* = sqrt(E_clean / E_input) per band (clamped to
[0.0316, 1]) from short spectra centred on that hop, and the band value asked for is
c^-1(g*)."""

import itertools
import subprocess

import numpy as np

from . import features, noises, scenes
from .speech import RATE, rms, speech

HOP = 192
INPUTS = 1026
BANDS = 128
GAIN_FLOOR = 0.031622775
TARGET_FRAME = 1024
ENERGY_FLOOR = 1e-7


def band_centres():
    """The 128 band centres of the generator's recipe (tools/EngineTables.cpp), Hz."""
    m0, m1 = np.log1p(40.0 / 300.0), np.log1p(15600.0 / 300.0)
    j = np.arange(BANDS)
    f = np.round(300.0 * np.expm1(m0 + j * (m1 - m0) / (BANDS - 1)) * 2.0 ** 20) / 2.0 ** 20
    f[0], f[-1] = 40.0, 15600.0
    return f


def strength_curve(u, percent=100.0):
    """The engine's strength curve at 95 to 100 percent (below the identity)."""
    u = np.asarray(u, dtype=np.float64)
    e = u ** (1.1 + (percent - 95.0) * 0.02)
    d = u ** (2.0 - (percent - 95.0) * 0.01)
    c = (e - d) * (u - 1.0) + e
    return np.where(u >= c, c, u)


_GRID = np.linspace(0.0, 1.0, 100001)
_CURVE = strength_curve(_GRID)


def band_value_for_gain(gain):
    """The band value whose gain at Lumenfold 100 % is `gain` (in [GAIN_FLOOR, 1])."""
    return np.interp(np.clip(gain, GAIN_FLOOR, 1.0), _CURVE, _GRID).astype(np.float32)


def gain_of_band_value(value):
    return np.maximum(strength_curve(np.clip(value, 0.0, 1.0)), GAIN_FLOOR)


def band_weights(size=TARGET_FRAME):
    """Triangular weights (128 x bins) from each band centre to its neighbours, at least one
    bin wide on either side; rows sum to 1."""
    f = np.fft.rfftfreq(size, 1.0 / RATE)
    c = band_centres()
    step = RATE / size
    lower = np.concatenate([[c[0] - (c[1] - c[0])], c[:-1]])
    upper = np.concatenate([c[1:], [c[-1] + (c[-1] - c[-2])]])
    left = np.maximum(c - lower, step)
    right = np.maximum(upper - c, step)
    w = np.clip(np.minimum((f[None] - (c - left)[:, None]) / left[:, None], ((c + right)[:, None] - f[None]) / right[:, None]), 0.0, None)
    return w / w.sum(axis=1, keepdims=True)


_WEIGHTS = band_weights()
_WINDOW = np.hanning(TARGET_FRAME)


def band_energies(x, hops):
    """Per hop t, the band energies of a Hann frame centred on the middle of hop t + 1 (the
    samples the decision of hop t glides over)."""
    half = TARGET_FRAME // 2
    padded = np.concatenate([np.zeros(half), np.asarray(x, dtype=np.float64), np.zeros(TARGET_FRAME + 2 * HOP)])
    centres = HOP * (np.arange(hops) + 1) + HOP // 2
    frames = np.stack([padded[c: c + TARGET_FRAME] for c in centres]) * _WINDOW
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    return power @ _WEIGHTS.T


def gain_targets(clean, mixture, hops, power=1.0):
    """Per hop and band: sqrt(E_clean / E_mixture) clamped to [GAIN_FLOOR, 1], raised to
    `power` (0.5 halves every cut in dB, down to half the floor's); bands where both energies
    are below the energy floor keep 1."""
    wanted, total = band_energies(clean, hops), band_energies(mixture, hops)
    g = np.clip(np.sqrt((wanted + ENERGY_FLOOR) / (np.maximum(total, wanted) + ENERGY_FLOOR)), GAIN_FLOOR, 1.0)
    return g ** power if power != 1.0 else g


# --- scenes


def at_snr(voice, noise, snr_db):
    return noise * (rms(voice) / rms(noise) * 10.0 ** (-snr_db / 20.0))


def scaled(mic, reference, rng):
    """Both signals at a random input level (speech at -42 .. -12 dBFS), never clipping."""
    gain = 10.0 ** (rng.uniform(-42.0, -12.0) / 20.0) / rms(reference)
    gain = min(gain, 0.95 / max(np.max(np.abs(mic)), 1e-9))
    return mic * gain, reference * gain


def noisy_scene(rng, seconds, split="train", kind=None, snr_db=None):
    """Speech (dry, or in a small room in a third of the scenes) in noise of one kind
    (stationary, babble, fan, hum, traffic; random if None) at -5 .. 20 dB SNR; the reference
    is the direct-path speech."""
    voice = speech(rng, seconds, split)
    reference = voice
    if rng.random() < 0.33:
        h, direct = scenes.room(rng, rt60=rng.uniform(0.2, 0.6))
        voice, reference = scenes.fft_convolve(voice, h), scenes.fft_convolve(voice, direct)
    snr_db = rng.uniform(-5.0, 20.0) if snr_db is None else snr_db
    n = noises.noise(rng, seconds, kind, split)[: len(voice)]
    return scaled(voice + at_snr(voice, n, snr_db), reference, rng)


def reverb_scene(rng, seconds, split="train"):
    """Reverberant speech (RT60 0.2 .. 1.5 s), with light noise in a third of the scenes; the
    reference is the direct path."""
    voice = speech(rng, seconds, split)
    h, direct = scenes.room(rng)
    wet, reference = scenes.fft_convolve(voice, h), scenes.fft_convolve(voice, direct)
    if rng.random() < 0.33:
        wet = wet + at_snr(wet, noises.noise(rng, seconds, split=split)[: len(wet)], rng.uniform(10.0, 30.0))
    return scaled(wet, reference, rng)


def clean_scene(rng, seconds, split="train"):
    """Clean speech: the engine must leave it alone (target 1 everywhere)."""
    voice = speech(rng, seconds, split)
    return scaled(voice, voice, rng)


SCENES = {"noise": noisy_scene, "reverb": reverb_scene, "clean": clean_scene}


def scene_stream(seed, counts, seconds):
    """{kind: clip count} -> (kind, mic, reference) of the training speakers, one at a time, in
    a fixed order from the seed."""
    for i, kind in enumerate(sorted(counts)):
        rng = np.random.default_rng([seed, 23, i])
        for _ in range(counts[kind]):
            yield (kind,) + SCENES[kind](rng, seconds)


# --- the engine's inputs


def run_inputs(tool, signals, jobs=4):
    """Network inputs (hops x 1026) of every signal, from the engine itself."""
    return features.run_over_signals([tool, "inputs"], signals, INPUTS, jobs)


def given_output(tool, values, mic_path, stem):
    """The engine's output at Lumenfold 100 % over a mic file, every hop taking its band values
    from `values` (hops x 128) instead of from the networks (lumenfold-engine given); the
    files go to stem + "_values.f32" and stem + "_given.f32"."""
    values.astype("<f4").tofile(stem + "_values.f32")
    subprocess.run([tool, "given", "100", stem + "_values.f32", mic_path, stem + "_given.f32"], check=True)
    return np.fromfile(stem + "_given.f32", dtype="<f4")


def inputs_and_targets(tool, items, jobs=4, power=1.0):
    """(inputs (clips, hops, 1026), band value targets (clips, hops, 128)) of (kind, mic,
    reference) items, gains from gain_targets(..., power); clean clips get the band value of
    gain 1."""
    records = run_inputs(tool, [mic for _, mic, _ in items], jobs=jobs)
    xs, ys = [], []
    for (kind, mic, ref), x in zip(items, records):
        hops = len(x)
        g = np.ones((hops, BANDS)) if kind == "clean" else gain_targets(ref, mic, hops, power)
        xs.append(x)
        ys.append(band_value_for_gain(g))
    return np.stack(xs).astype(np.float32), np.stack(ys).astype(np.float32)


def build(tool, seed, counts, seconds, jobs=4, clips_per_run=128, power=1.0):
    """The set of scene_stream(seed, counts, seconds), made `clips_per_run` scenes at a time into
    arrays allocated once: a set of 2,000 clips of 3 s takes 7 GB of inputs, which must not
    be held twice (with the scenes as well) while it is built."""
    total = sum(counts.values())
    stream = scene_stream(seed, counts, seconds)
    x = y = None
    at = 0
    while at < total:
        items = list(itertools.islice(stream, clips_per_run))
        bx, by = inputs_and_targets(tool, items, jobs=jobs, power=power)
        if x is None:
            x = np.empty((total,) + bx.shape[1:], dtype=np.float32)
            y = np.empty((total,) + by.shape[1:], dtype=np.float32)
        x[at: at + len(items)], y[at: at + len(items)] = bx, by
        at += len(items)
    return x, y


def waveforms(seed, counts, seconds):
    """(mics, references) of scene_stream(seed, counts, seconds), float32 (clips, samples): the
    signals of build's clips, in its order, for a loss on the engine's output."""
    items = list(scene_stream(seed, counts, seconds))
    samples = min(len(mic) for _, mic, _ in items)
    mics = np.stack([mic[:samples] for _, mic, _ in items]).astype(np.float32)
    refs = np.stack([ref[:samples] for _, _, ref in items]).astype(np.float32)
    return mics, refs
