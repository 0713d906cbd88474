"""Training sets: scenes made from a seed, features and targets per hop."""

import numpy as np

from . import features, scenes
from .speech import speech

SCENES = {"core": scenes.feedback_scene, "net512": scenes.bleed_scene, "morvin": scenes.reverb_scene}

# Energy floors below which a band counts as silent (same units as the band energies).
FLOORS = {"core": 1e-9, "net512": 1e-9, "morvin": 1e-2}


def make_scenes(kind, seed, clips, seconds):
    rng = np.random.default_rng([seed, {"core": 0, "net512": 1, "morvin": 2}[kind]])
    return [SCENES[kind](rng, seconds) for _ in range(clips)]


def inputs_and_targets(kind, tool, pairs, jobs=4):
    """(inputs, targets) arrays of shape (clips, hops, n) from (microphone, reference) pairs."""
    signals = [s for pair in pairs for s in pair]
    records = features.run_tool(tool, signals, jobs=jobs)
    xs, ys = [], []
    for mic, ref in zip(records[0::2], records[1::2]):
        if kind == "core":
            x = mic[:, features.CORE_IN]
            y = features.ratio_mask(features.core_band_energy(ref), features.core_band_energy(mic), FLOORS[kind])
        elif kind == "net512":
            x = mic[:, features.BLEED_IN]
            y = features.ratio_mask(features.bleed_band_energy(ref), features.bleed_band_energy(mic), FLOORS[kind])
        else:
            x = mic[:, features.MORVIN_IN]
            y = features.ratio_mask(features.mel_energy(ref), features.mel_energy(mic), FLOORS[kind])
        xs.append(x)
        ys.append(y)
    return np.stack(xs).astype(np.float32), np.stack(ys).astype(np.float32)


def build(kind, tool, seed, clips, seconds, jobs=4):
    return inputs_and_targets(kind, tool, make_scenes(kind, seed, clips, seconds), jobs)


def build_closed_loop(tool, core_blob, seed, clips, seconds, jobs=4):
    """Core inputs and targets with the processor (bound to `core_blob`) inside the feedback
    loop, so the network learns from what its own cuts make it hear next. Targets are the
    magnitude ratios of the talker alone over the microphone signal; after the talker stops
    they ask to remove whatever still rings. Returns (inputs, targets, tail RMS per loop)."""
    rng = np.random.default_rng([seed, 0, 11])
    loops = [scenes.closed_loop_scene(rng, seconds) for _ in range(clips)]
    mics, tails = features.run_loops(tool, core_blob, loops, jobs=jobs)
    talkers = features.run_tool(tool, [talker for talker, _, _ in loops], jobs=jobs)
    xs, ys = [], []
    for mic, talker in zip(mics, talkers):
        hops = min(len(mic), len(talker))
        xs.append(mic[:hops, features.CORE_IN])
        ys.append(features.ratio_mask(features.core_band_energy(talker[:hops]), features.core_band_energy(mic[:hops]), FLOORS["core"]))
    return np.stack(xs).astype(np.float32), np.stack(ys).astype(np.float32), tails


def build_clean(kind, tool, seed, clips, seconds, jobs=4):
    """Clean full-band speech (no room, no bleed, no loop): the network must leave it alone,
    so every target is 1."""
    rng = np.random.default_rng([seed, {"core": 0, "net512": 1, "morvin": 2}[kind], 7])
    return ones_for(kind, tool, [speech(rng, seconds) for _ in range(clips)], jobs)


def build_quiet(kind, tool, seed, clips, seconds, jobs=4, loud_levels=None):
    """Digital silence and low-level room noise, every target 1: nothing to remove there
    (`loud_levels`: see scenes.quiet_scene)."""
    rng = np.random.default_rng([seed, {"core": 0, "net512": 1, "morvin": 2}[kind], 8])
    return ones_for(kind, tool, [scenes.quiet_scene(rng, seconds, loud_levels) for _ in range(clips)], jobs)


def ones_for(kind, tool, signals, jobs):
    """The network's inputs for `signals`, with every target 1."""
    records = features.run_tool(tool, signals, jobs=jobs)
    part = {"core": features.CORE_IN, "net512": features.BLEED_IN, "morvin": features.MORVIN_IN}[kind]
    outputs = {"core": 22, "net512": 44, "morvin": 80}[kind]
    x = np.stack([r[:, part] for r in records]).astype(np.float32)
    return x, np.ones(x.shape[:2] + (outputs,), dtype=np.float32)
