"""Background noises of several kinds, made from a random generator, at an RMS of 1:
stationary coloured noise, babble of several talkers, fans, mains hum and road traffic."""

import numpy as np

from .corpus import RATE
from .speech import rms, speech

NOISE_KINDS = ("stationary", "babble", "fan", "hum", "traffic")


def shaped(rng, n, gain_of_frequency):
    """White noise of n samples filtered by a magnitude response given per frequency (Hz)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    return np.fft.irfft(spectrum * gain_of_frequency(np.maximum(f, 1.0)), n)


def slow_level(rng, n, rate_hz, depth):
    """A smooth random level around 1: a sum of slow sines, +-`depth` at most."""
    t = np.arange(n) / RATE
    wobble = sum(np.sin(2 * np.pi * rng.uniform(0.3, 1.0) * rate_hz * t + rng.uniform(0, 2 * np.pi)) for _ in range(3))
    return 1.0 + depth * wobble / 3.0


def stationary(rng, n, split):
    """Coloured noise: a power slope of -6 to +1.5 dB per octave, no variation over time."""
    slope = rng.uniform(-1.0, 0.25)
    return shaped(rng, n, lambda f: (f / 1000.0) ** slope)


def babble(rng, n, split):
    """Four to ten talkers at once, each at its own level."""
    seconds = n / RATE
    return sum(speech(rng, seconds, split) * 10.0 ** (rng.uniform(-6.0, 0.0) / 20.0) for _ in range(int(rng.integers(4, 11))))


def fan(rng, n, split):
    """Broadband air noise with a broad hump, a blade-pass tone with harmonics, slowly
    wavering level."""
    centre, blade = rng.uniform(150.0, 800.0), rng.uniform(25.0, 120.0)
    air = shaped(rng, n, lambda f: 1.0 / (1.0 + (f / centre) ** 2) ** 0.5 * np.minimum(f / 40.0, 1.0))
    t = np.arange(n) / RATE
    tone = sum(np.sin(2 * np.pi * blade * k * t + rng.uniform(0, 2 * np.pi)) * rng.uniform(0.2, 1.0) / k for k in range(1, 6))
    x = air / rms(air) + tone / rms(tone) * 10.0 ** (rng.uniform(-20.0, -6.0) / 20.0)
    return x * slow_level(rng, n, rng.uniform(0.3, 2.0), rng.uniform(0.05, 0.25))


def hum(rng, n, split):
    """Mains hum (50 or 60 Hz) with harmonics up to a few kHz, sometimes buzzing (strong odd
    harmonics), over a faint hiss."""
    base = 50.0 if rng.random() < 0.5 else 60.0
    buzz = rng.random() < 0.5
    t = np.arange(n) / RATE
    x = np.zeros(n)
    for k in range(1, int(rng.integers(4, 60))):
        a = k ** -rng.uniform(0.5, 2.0) * (2.0 if buzz and k % 2 == 1 else 1.0)
        x += a * np.sin(2 * np.pi * base * k * t + rng.uniform(0, 2 * np.pi))
    hiss = rng.standard_normal(n)
    return x / rms(x) + hiss * 10.0 ** (rng.uniform(-40.0, -20.0) / 20.0)


def traffic(rng, n, split):
    """Road traffic: low rumble whose level swells as vehicles pass, with tyre hiss."""
    corner = rng.uniform(150.0, 600.0)
    rumble = shaped(rng, n, lambda f: 1.0 / (1.0 + (f / corner) ** 2) * np.minimum(f / 25.0, 1.0))
    hiss = shaped(rng, n, lambda f: np.minimum(f / 2000.0, 1.0) * (f / 2000.0) ** -0.5)
    t = np.arange(n) / RATE
    swell = np.full(n, 0.3)
    at = rng.uniform(-2.0, 1.0)
    while at < t[-1] + 2.0:
        swell += rng.uniform(0.3, 1.0) * np.exp(-0.5 * ((t - at) / rng.uniform(0.5, 2.0)) ** 2)
        at += rng.uniform(1.0, 5.0)
    return (rumble / rms(rumble) + hiss / rms(hiss) * 10.0 ** (rng.uniform(-25.0, -10.0) / 20.0)) * swell


MAKERS = {"stationary": stationary, "babble": babble, "fan": fan, "hum": hum, "traffic": traffic}


def noise(rng, seconds, kind=None, split="train"):
    """`seconds` of background noise of `kind` (one of NOISE_KINDS; random if None) at an RMS
    of 1. `split` picks the talkers of babble ("train" or "held-out")."""
    kind = str(rng.choice(NOISE_KINDS)) if kind is None else kind
    x = MAKERS[kind](rng, int(seconds * RATE), split)
    return x / rms(x)
