"""Speech for training and the quality report: recorded words of real speakers (corpus.py)
and, as extra material, espeak-ng and flite speaking pseudo-words with their missing high
band filled in by shaped aspiration noise, so that every clip covers the band a microphone
hears. Random level and spectral tilt. Everything follows from the random generator."""

import os
import subprocess
import tempfile
import wave

import numpy as np

from .corpus import RATE, real_speech, resample

ESPEAK_LANGUAGES = ["en-us", "en", "de", "fr", "es", "it", "pt", "nl", "sv", "pl", "cs", "fi", "hu", "ro", "tr", "id"]
ESPEAK_VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+f1", "+f2", "+f3", "+f4", "+f5",
                   "+klatt", "+klatt2", "+klatt3", "+croak", "+whisper"]
# flite voices at 16 kHz (kal speaks at 8 kHz: too little of the band to fill in).
FLITE_VOICES = ["awb", "rms", "slt"]
# Share of real recorded speech in speech().
REAL_SHARE = 0.8

CONSONANTS = ["b", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w", "z", "sh", "ch", "th", "br", "st", "pl"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ou", "ee", "oo", "ia"]


def pseudo_text(rng, words):
    out = []
    for _ in range(words):
        syllables = int(rng.integers(1, 4))
        out.append("".join(rng.choice(CONSONANTS) + rng.choice(VOWELS) for _ in range(syllables)))
    text = " ".join(out)
    return text + ("." if rng.random() < 0.7 else "?")


def read_wav(path):
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
        if w.getnchannels() > 1:
            data = data.reshape(-1, w.getnchannels()).mean(axis=1)
    return data, rate


def fill_high_band(rng, x, nyquist):
    """Adds, above 90 % of the synthesiser's Nyquist frequency and up to 20 kHz, noise whose
    level follows, frame by frame, the top of the band the synthesiser made and falls by
    3 to 9 dB per octave from there: the breath and fricative energy a recorded voice has
    up there."""
    size, hop = 1024, 256
    window = np.sqrt(np.hanning(size + 1)[:size])
    frames = max(1, (len(x) - size) // hop + 1)
    padded = np.concatenate([x, np.zeros(size + hop)])
    f = np.fft.rfftfreq(size, 1.0 / RATE)
    corner = 0.9 * nyquist
    source = (f >= 0.6 * corner) & (f < corner)
    target = (f >= corner) & (f <= 20000.0)
    slope = rng.uniform(0.5, 1.5)  # amplitude ~ f^-slope: 3 to 9 dB per octave
    shape = np.where(target, (np.maximum(f, corner) / corner) ** -slope, 0.0)
    edge = np.clip((20000.0 - f) / 1000.0, 0.0, 1.0)
    noise = np.zeros(len(padded))
    for i in range(frames):
        frame = padded[i * hop: i * hop + size] * window
        level = np.sqrt(np.mean(np.abs(np.fft.rfft(frame)[source]) ** 2))
        spectrum = (rng.standard_normal(len(f)) + 1j * rng.standard_normal(len(f))) * np.sqrt(0.5)
        noise[i * hop: i * hop + size] += np.fft.irfft(spectrum * shape * edge * level, size) * window
    # sqrt-Hann analysis and synthesis at a quarter hop sum to 2.
    return x + noise[: len(x)] * 0.5


def synthesise(rng, words):
    """One utterance of pseudo-words at 48 kHz, full band."""
    text = pseudo_text(rng, words)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.wav")
        if rng.random() < 0.7:
            voice = str(rng.choice(ESPEAK_LANGUAGES)) + str(rng.choice(ESPEAK_VARIANTS))
            cmd = ["espeak-ng", "-v", voice, "-p", str(int(rng.integers(15, 90))), "-s", str(int(rng.integers(110, 230))),
                   "-w", path, text]
        else:
            cmd = ["flite", "-voice", str(rng.choice(FLITE_VOICES)), "--setf", "duration_stretch=%.2f" % rng.uniform(0.8, 1.3),
                   "--setf", "int_f0_target_mean=%d" % int(rng.integers(80, 220)), "-t", text, "-o", path]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data, rate = read_wav(path)
    return fill_high_band(rng, resample(data, rate), rate / 2.0)


def tilt(rng, x, max_db_per_octave=3.0):
    """Random spectral tilt around 1 kHz, limited to +-12 dB."""
    slope = rng.uniform(-max_db_per_octave, max_db_per_octave)
    spectrum = np.fft.rfft(x)
    f = np.maximum(np.fft.rfftfreq(len(x), 1.0 / RATE), 20.0)
    gain_db = np.clip(slope * np.log2(f / 1000.0), -12.0, 12.0)
    return np.fft.irfft(spectrum * 10.0 ** (gain_db / 20.0), len(x))


def rms(x):
    return float(np.sqrt(np.mean(np.square(x)) + 1e-20))


def at_level(x, level_db):
    return x * (10.0 ** (level_db / 20.0) / rms(x))


def synthetic_speech(rng, seconds):
    """`seconds` of synthetic pseudo-word utterances with short pauses, full band."""
    parts, total = [], 0
    while total < seconds * RATE:
        u = synthesise(rng, int(rng.integers(3, 9)))
        pause = np.zeros(int(rng.uniform(0.05, 0.5) * RATE))
        parts += [u, pause]
        total += len(u) + len(pause)
    return np.concatenate(parts)[: int(seconds * RATE)]


def speech(rng, seconds, split="train", real_share=REAL_SHARE):
    """`seconds` of speech, tilted, at a random level of -34 to -14 dBFS RMS. For training
    (`split` "train") a share `real_share` of the clips are the training speakers' recorded
    words and the rest synthetic; held-out speech (`split` "held-out") is always recorded
    speech of the held-out speakers (synthetic speech has no speakers to hold out: the
    quality report makes it apart, with synthetic_speech)."""
    real = split != "train" or rng.random() < real_share
    x = real_speech(rng, seconds, split) if real else synthetic_speech(rng, seconds)
    x = tilt(rng, x)
    return at_level(x, rng.uniform(-34.0, -14.0))
