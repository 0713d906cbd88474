"""Acoustic scenes made from a seed: rooms, bleed sources, noise and feedback loops. Each
scene gives the microphone signal and the clean references its training targets come from.
`split` picks the real speakers ("train" or "held-out", see corpus.py)."""

import numpy as np

from .noises import noise
from .speech import RATE, at_level, rms, speech

# What bleeds into the wanted voice's microphone in a bleed scene.
BLEED_KINDS = ("talker", "instrument", "drums", "noise")


def fft_convolve(x, h):
    n = len(x) + len(h) - 1
    size = 1 << int(np.ceil(np.log2(max(n, 2))))
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[: len(x)]


def room(rng, rt60=None, max_seconds=1.6):
    """Impulse response of a synthetic room: direct path, early reflections, and a decaying
    noise tail whose high frequencies die faster. Returns (full response, direct-path response)."""
    rt60 = rng.uniform(0.2, 1.5) if rt60 is None else rt60
    length = int(min(max_seconds, rt60 * 1.1 + 0.05) * RATE)
    direct_delay = int(rng.uniform(0.0005, 0.004) * RATE)
    h = np.zeros(length)
    h[direct_delay] = 1.0
    direct = h.copy()

    for _ in range(int(rng.integers(4, 12))):
        at = direct_delay + int(rng.uniform(0.002, 0.05) * RATE)
        if at < length:
            h[at] += rng.choice([-1.0, 1.0]) * rng.uniform(0.15, 0.6)

    start = direct_delay + int(rng.uniform(0.008, 0.025) * RATE)
    t = np.arange(length - start) / RATE
    noise = rng.standard_normal(len(t))
    low = np.convolve(noise, np.ones(6) / 6.0, mode="same")
    high = noise - low
    decay_low = np.exp(-6.9 * t / rt60)
    decay_high = np.exp(-6.9 * t / (rt60 * rng.uniform(0.45, 0.8)))
    tail = low * decay_low + high * decay_high
    # Direct-to-reverberant ratio from about -6 to +12 dB.
    drr_db = rng.uniform(-6.0, 12.0)
    tail *= np.sqrt(1.0 / (10.0 ** (drr_db / 10.0) * np.sum(tail ** 2) + 1e-20))
    h[start:] += tail
    return h, direct


def harmonic_instrument(rng, seconds):
    """Notes made of harmonic series with decaying envelopes."""
    n = int(seconds * RATE)
    out = np.zeros(n)
    at = 0
    while at < n:
        length = int(rng.uniform(0.15, 1.2) * RATE)
        f0 = 55.0 * 2.0 ** (rng.integers(0, 48) / 12.0)
        t = np.arange(length) / RATE
        note = np.zeros(length)
        rolloff = rng.uniform(0.5, 1.5)
        for k in range(1, 30):
            if f0 * k > 16000.0:
                break
            note += np.sin(2 * np.pi * f0 * k * t + rng.uniform(0, 2 * np.pi)) / k ** rolloff
        note *= np.exp(-t * rng.uniform(0.5, 6.0)) * np.minimum(t / 0.005, 1.0)
        end = min(n, at + length)
        out[at:end] += note[: end - at]
        at += int(length * rng.uniform(0.5, 1.0))
    return out


def drums(rng, seconds):
    """Hits of filtered noise bursts at a steady tempo."""
    n = int(seconds * RATE)
    out = np.zeros(n)
    beat = 60.0 / rng.uniform(70, 160) / 2.0
    at = 0.0
    while at * RATE < n:
        kind = rng.integers(0, 3)
        length = int((0.3 if kind == 0 else 0.12) * RATE)
        t = np.arange(length) / RATE
        burst = rng.standard_normal(length)
        if kind == 0:    # kick: low-passed, with a falling tone
            burst = np.convolve(burst, np.ones(40) / 40.0, mode="same") * 0.3 + np.sin(2 * np.pi * (60 + 80 * np.exp(-t * 30)) * t)
            env = np.exp(-t * 12)
        elif kind == 1:  # snare: broad
            env = np.exp(-t * 25)
        else:            # hat: high-passed
            burst = burst - np.convolve(burst, np.ones(4) / 4.0, mode="same")
            env = np.exp(-t * 60)
        start = int(at * RATE)
        end = min(n, start + length)
        out[start:end] += (burst * env)[: end - start] * rng.uniform(0.5, 1.0)
        at += beat * int(rng.integers(1, 3))
    return out


def reverb_scene(rng, seconds, split="train"):
    """MORVIN: reverberant speech, and the direct-path speech as reference."""
    dry = speech(rng, seconds, split)
    h, direct = room(rng)
    wet = fft_convolve(dry, h)
    reference = fft_convolve(dry, direct)
    gain = 10.0 ** (rng.uniform(-30.0, -12.0) / 20.0) / rms(wet)
    gain = min(gain, 0.9 / max(np.max(np.abs(wet)), 1e-9))
    return wet * gain, reference * gain


def bleed_scene(rng, seconds, split="train", kind=None):
    """BLEED: wanted voice plus what bleeds into its microphone (`kind`, one of BLEED_KINDS,
    random if None): a second talker, a harmonic instrument or drums at -20 .. -3 dB, in 40 %
    of those with background noise at -35 .. -10 dB; or background noise alone (one of
    NOISE_KINDS) at -25 .. -3 dB. The wanted voice is the reference."""
    kind = str(rng.choice(BLEED_KINDS)) if kind is None else kind
    voice = speech(rng, seconds, split)
    if rng.random() < 0.5:
        h, _ = room(rng, rt60=rng.uniform(0.2, 0.6))
        voice = fft_convolve(voice, h)
    level = 20 * np.log10(rms(voice))
    if kind == "noise":
        mix = voice + noise(rng, seconds, split=split) * 10.0 ** ((level + rng.uniform(-25.0, -3.0)) / 20.0)
    else:
        makers = {"talker": lambda: speech(rng, seconds, split), "instrument": lambda: harmonic_instrument(rng, seconds),
                  "drums": lambda: drums(rng, seconds)}
        mix = voice + at_level(makers[kind](), level + rng.uniform(-20.0, -3.0))
        if rng.random() < 0.4:
            mix += noise(rng, seconds, split=split) * 10.0 ** ((level + rng.uniform(-35.0, -10.0)) / 20.0)
    peak = np.max(np.abs(mix))
    scale = min(1.0, 0.9 / peak) if peak > 0 else 1.0
    return mix * scale, voice * scale


def quiet_scene(rng, seconds, loud_levels=None):
    """No voice: digital silence (a quarter of the scenes) or low-level room noise (fan, hum,
    traffic or stationary noise at -90 .. -60 dBFS RMS), which the core must leave alone.
    With `loud_levels` (low, high in dBFS), an eighth of the scenes are silent and half of the
    room noise lies from low to high instead: the loudest room noise, where the core is most
    tempted to cut, more often."""
    n = int(seconds * RATE)
    if rng.random() < (0.25 if loud_levels is None else 0.125):
        return np.zeros(n)
    kind = str(rng.choice(["stationary", "fan", "hum", "traffic"]))
    if loud_levels is None:
        level = rng.uniform(-90.0, -60.0)
    else:
        level = rng.uniform(-90.0, -60.0) if rng.random() < 0.5 else rng.uniform(*loud_levels)
    return noise(rng, seconds, kind) * 10.0 ** (level / 20.0)


def loop_response(rng, latency):
    """Loudspeaker -> room -> microphone path for a feedback loop, normalised so that its
    largest magnitude over frequency is 1 (loop gain 0 dB at the worst frequency), plus the
    latency of the processor in the loop."""
    h, _ = room(rng, rt60=rng.uniform(0.2, 0.8), max_seconds=0.5)
    h = np.concatenate([np.zeros(latency), h])
    worst = np.max(np.abs(np.fft.rfft(h, 1 << 17)))
    return h / worst


def short_loop_path(rng, taps=4096):
    """A loudspeaker-to-microphone path without the processor's latency (2 .. 10 ms of
    acoustic delay): the first `taps` of a loop path with a faded end, again normalised to a
    largest magnitude of 1, short enough for a time-domain loop run sample by sample."""
    p = loop_response(rng, int(rng.integers(96, 480)))[:taps].copy()
    fade = min(512, len(p))
    p[-fade:] *= np.linspace(1.0, 0.0, fade)
    return p / np.max(np.abs(np.fft.rfft(p, 1 << 16)))


def closed_loop_scene(rng, seconds, silence=1.25, split="train"):
    """Core, with the processor in the loop: a talker who stops `silence` seconds before the
    end (what rings on after that is feedback alone), a short loop path and a loop gain
    from a little below the plain loop's stability limit to 12 dB above it. Returns (talker,
    path, loop gain in dB); the loop itself is run by the feature tool."""
    talker = np.zeros(int(seconds * RATE))
    voice = at_level(speech(rng, seconds - silence, split), rng.uniform(-34.0, -18.0))
    talker[: len(voice)] = voice
    return talker, short_loop_path(rng), float(rng.uniform(-3.0, 12.0))


def feedback_loop(rng, source, path, loop_gain_db):
    """Microphone signal of a loop: mic = source + path * speaker, speaker = tanh(g x mic).
    The path's delay is at least one block, so the loop is solved block by block."""
    g = 10.0 ** (loop_gain_db / 20.0)
    delay = int(np.argmax(np.abs(path) > 0))
    block = max(256, min(delay, 4096))
    n = len(source)
    mic = np.zeros(n)
    speaker = np.zeros(n)
    taps = len(path)
    size = 1 << int(np.ceil(np.log2(taps + block)))
    path_spectrum = np.fft.rfft(path, size)
    for start in range(0, n, block):
        end = min(n, start + block)
        # Loudspeaker samples that can reach this block: [start - taps, end).
        lo = max(0, start - taps + 1)
        history = speaker[lo:start]
        if len(history):
            conv = np.fft.irfft(np.fft.rfft(history, size) * path_spectrum, size)
            offset = start - lo
            fb = conv[offset: offset + (end - start)]
        else:
            fb = np.zeros(end - start)
        mic[start:end] = source[start:end] + fb
        speaker[start:end] = np.tanh(g * mic[start:end])
    return mic


def feedback_scene(rng, seconds, split="train", latency=1100):
    """Core: speech in a loudspeaker-microphone loop with loop gain from far below to a little
    above the stability limit (up to +12 dB: saturated howling); the speech alone as reference."""
    voice = speech(rng, seconds, split)
    if rng.random() < 0.5:
        h, _ = room(rng, rt60=rng.uniform(0.2, 0.5))
        voice = fft_convolve(voice, h)
    path = loop_response(rng, latency + int(rng.integers(0, 600)))
    loop_gain_db = rng.uniform(-15.0, 12.0)
    mic = feedback_loop(rng, voice, path, loop_gain_db)
    peak = np.max(np.abs(mic))
    scale = min(1.0, 0.95 / peak) if peak > 0 else 1.0
    return mic * scale, voice * scale
