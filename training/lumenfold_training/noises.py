"""Background noises made from a seed, for the clean engine's denoising scenes: stationary
coloured noise, babble, fans, mains hum and traffic. Each returns `seconds` of noise at an
arbitrary level (the scenes set the signal-to-noise ratio)."""

import numpy as np

from .scenes import coloured_noise
from .speech import RATE, speech

KINDS = ("stationary", "babble", "fan", "hum", "traffic")


def shaped(rng, n, gain_of_frequency):
    """Gaussian noise of n samples through a zero-phase filter given by its magnitude over
    frequency (a function of an array of Hz)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    return np.fft.irfft(spectrum * gain_of_frequency(f), n)


def slow_envelope(rng, n, rate_hz, depth):
    """A random, smooth gain around 1 that moves about `rate_hz` times a second."""
    points = max(2, int(n / RATE * rate_hz) + 2)
    knots = 1.0 + depth * rng.uniform(-1.0, 1.0, points)
    return np.interp(np.arange(n), np.linspace(0, n - 1, points), knots)


def stationary(rng, seconds):
    """White to brown noise (slope 0 to -6 dB per octave), or noise with a broad hump."""
    n = int(seconds * RATE)
    if rng.random() < 0.7:
        return coloured_noise(rng, seconds) if rng.random() < 0.5 else shaped(
            rng, n, lambda f: (np.maximum(f, 20.0) / 1000.0) ** (-rng.uniform(0.0, 1.0)))
    centre, width = rng.uniform(300.0, 4000.0), rng.uniform(0.5, 2.0)
    return shaped(rng, n, lambda f: np.exp(-0.5 * (np.log2(np.maximum(f, 20.0) / centre) / width) ** 2) + 0.05)


def babble(rng, seconds):
    """Three to eight voices talking at once, each at its own level."""
    n = int(seconds * RATE)
    out = np.zeros(n)
    for _ in range(int(rng.integers(3, 9))):
        v = speech(rng, seconds)[:n]
        out[: len(v)] += v * 10.0 ** (rng.uniform(-6.0, 0.0) / 20.0)
    return out


def fan(rng, seconds):
    """Air noise low-passed at a few hundred hertz to a few kilohertz, blade-pass tones and
    their harmonics, a motor whine, and a slow wobble."""
    n = int(seconds * RATE)
    corner = rng.uniform(300.0, 3000.0)
    air = shaped(rng, n, lambda f: 1.0 / np.sqrt(1.0 + (f / corner) ** (2 * rng.uniform(1.0, 2.0))))
    t = np.arange(n) / RATE
    blade = rng.uniform(20.0, 200.0) * (1.0 + 0.002 * np.sin(2 * np.pi * rng.uniform(0.1, 0.5) * t))
    phase = 2 * np.pi * np.cumsum(blade) / RATE
    tones = sum(np.sin(k * phase + rng.uniform(0, 2 * np.pi)) / k ** rng.uniform(0.5, 1.5) for k in range(1, 12))
    whine = np.sin(2 * np.pi * rng.uniform(500.0, 3000.0) * t) * rng.uniform(0.0, 0.2)
    mix = air / (np.std(air) + 1e-12) + (tones / (np.std(tones) + 1e-12) + whine) * rng.uniform(0.1, 0.7)
    return mix * slow_envelope(rng, n, 0.5, 0.15)


def hum(rng, seconds):
    """Mains hum at 50 or 60 Hz (slightly off), odd harmonics stronger, up to a few kilohertz,
    with a bit of buzz noise."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f0 = (50.0 if rng.random() < 0.5 else 60.0) * rng.uniform(0.995, 1.005)
    top = rng.uniform(600.0, 4000.0)
    out = np.zeros(n)
    for k in range(1, int(top / f0) + 1):
        level = (1.0 if k % 2 else rng.uniform(0.1, 0.6)) / k ** rng.uniform(0.3, 1.2)
        out += level * np.sin(2 * np.pi * k * f0 * t + rng.uniform(0, 2 * np.pi))
    out /= np.std(out) + 1e-12
    buzz = shaped(rng, n, lambda f: (np.maximum(f, 20.0) / 1000.0) ** -0.5)
    return out + rng.uniform(0.0, 0.3) * buzz / (np.std(buzz) + 1e-12)


def traffic(rng, seconds):
    """Low rumble of a road with vehicles passing: each a swelling burst of engine rumble and
    tyre noise, over a steady distant roar."""
    n = int(seconds * RATE)
    rumble = shaped(rng, n, lambda f: 1.0 / (1.0 + (np.maximum(f, 10.0) / rng.uniform(80.0, 250.0)) ** 2))
    out = rumble / (np.std(rumble) + 1e-12) * rng.uniform(0.3, 1.0)
    t = np.arange(n) / RATE
    for _ in range(int(rng.integers(1, 5))):
        centre, width = rng.uniform(0.0, seconds), rng.uniform(0.7, 3.0)
        envelope = np.exp(-0.5 * ((t - centre) / (0.35 * width)) ** 2)
        tyre_band = rng.uniform(400.0, 1500.0)
        tyres = shaped(rng, n, lambda f: np.exp(-0.5 * (np.log2(np.maximum(f, 20.0) / tyre_band) / 1.2) ** 2))
        engine = shaped(rng, n, lambda f: 1.0 / (1.0 + (np.maximum(f, 10.0) / rng.uniform(60.0, 200.0)) ** 2))
        vehicle = tyres / (np.std(tyres) + 1e-12) + engine / (np.std(engine) + 1e-12) * rng.uniform(0.5, 2.0)
        out += vehicle * envelope * rng.uniform(0.5, 2.0)
    return out


def noise(rng, kind, seconds):
    return {"stationary": stationary, "babble": babble, "fan": fan, "hum": hum, "traffic": traffic}[kind](rng, seconds)
