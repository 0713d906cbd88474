"""Speech made here: espeak-ng and flite speaking pseudo-words, with random voice, pitch,
rate, language, level and spectral tilt. Everything follows from the random generator."""

import os
import subprocess
import tempfile
import wave

import numpy as np

RATE = 48000

ESPEAK_LANGUAGES = ["en-us", "en", "de", "fr", "es", "it", "pt", "nl", "sv", "pl", "cs", "fi", "hu", "ro", "tr", "id"]
ESPEAK_VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+f1", "+f2", "+f3", "+f4", "+f5",
                   "+klatt", "+klatt2", "+klatt3", "+croak", "+whisper"]
FLITE_VOICES = ["kal", "awb", "rms", "slt"]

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


def resample(x, rate_in, rate_out=RATE):
    """Band-limited resampling through the spectrum (whole signal at once)."""
    if rate_in == rate_out or len(x) == 0:
        return x
    n_out = int(round(len(x) * rate_out / rate_in))
    spectrum = np.fft.rfft(x)
    bins_out = n_out // 2 + 1
    padded = np.zeros(bins_out, dtype=complex)
    keep = min(bins_out, len(spectrum))
    padded[:keep] = spectrum[:keep]
    return np.fft.irfft(padded, n_out) * (n_out / len(x))


def synthesise(rng, words):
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
    return resample(data, rate)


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


def speech(rng, seconds):
    """At least `seconds` of speech: utterances with short pauses, tilted, random level."""
    parts, total = [], 0
    while total < seconds * RATE:
        u = synthesise(rng, int(rng.integers(3, 9)))
        pause = np.zeros(int(rng.uniform(0.05, 0.5) * RATE))
        parts += [u, pause]
        total += len(u) + len(pause)
    x = np.concatenate(parts)[: int(seconds * RATE)]
    x = tilt(rng, x)
    return at_level(x, rng.uniform(-34.0, -14.0))
