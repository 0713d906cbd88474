"""Real recorded speech: the recorded words of Debian's ktuberling-data package (real speakers
in some 25 languages), fetched by scripts/fetch-speech-corpus.sh into the dependency cache
and decoded with python3-soundfile.

Each language's folder is one set of speakers. The languages in HELD_OUT_LANGUAGES never
enter training: they are the held-out material of the quality report. Recordings at 8 kHz
(nothing above 4 kHz) are left out, and the identical copies that some languages share
(the Serbian scripts) count once."""

import functools
import glob
import hashlib
import os
import subprocess

import numpy as np

RATE = 48000
HELD_OUT_LANGUAGES = ("de", "en", "ro", "sl")
MIN_RATE = 22050
FETCH_SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "fetch-speech-corpus.sh")


@functools.lru_cache(maxsize=None)
def corpus_folder():
    """Folder of the recorded words (fetched on first use; the script checks the package's SHA-256)."""
    done = subprocess.run(["bash", FETCH_SCRIPT], check=True, stdout=subprocess.PIPE, text=True)
    folder = done.stdout.strip().splitlines()[-1]
    if not os.path.isdir(folder):
        raise RuntimeError("the speech corpus is missing: %s" % folder)
    return folder


def language_of(path):
    """The language folder of a recording; the Serbian script variants are one language."""
    return os.path.basename(os.path.dirname(path)).split("@")[0]


@functools.lru_cache(maxsize=None)
def _catalogue():
    """{language: [paths]} of every usable recording, sorted, without duplicate contents."""
    import soundfile
    seen, by_language = set(), {}
    for path in sorted(glob.glob(os.path.join(corpus_folder(), "*", "*"))):
        if os.path.splitext(path)[1] not in (".ogg", ".opus", ".wav"):
            continue
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if digest in seen or soundfile.info(path).samplerate < MIN_RATE:
            continue
        seen.add(digest)
        by_language.setdefault(language_of(path), []).append(path)
    return by_language


def languages(split="train"):
    """Languages of a split: "train" (never the held-out ones), "held-out", or "all"."""
    every = sorted(_catalogue())
    if split == "all":
        return every
    if split == "held-out":
        return [l for l in every if l in HELD_OUT_LANGUAGES]
    if split == "train":
        return [l for l in every if l not in HELD_OUT_LANGUAGES]
    raise ValueError("unknown split %r" % split)


def recordings(split="train"):
    """Paths of the recordings of a split, sorted."""
    cat = _catalogue()
    return [p for l in languages(split) for p in cat[l]]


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


def high_pass(x, corner=50.0):
    """Removes rumble and offset below `corner` (a raised-cosine edge over one octave)."""
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    edge = np.clip(np.log2(np.maximum(f, 1e-3) / (corner / 2.0)), 0.0, 1.0)
    return np.fft.irfft(spectrum * (0.5 - 0.5 * np.cos(np.pi * edge)), len(x))


def trimmed(x, floor_db=-45.0, frame=480):
    """The word without the leading and trailing silence of its file, with 5 ms fades; its
    active part normalised to an RMS of 1."""
    frames = len(x) // frame
    if frames == 0:
        return x
    levels = np.sqrt(np.mean(np.square(x[: frames * frame].reshape(frames, frame)), axis=1) + 1e-20)
    active = np.nonzero(levels > levels.max() * 10.0 ** (floor_db / 20.0))[0]
    y = x[active[0] * frame: (active[-1] + 1) * frame].copy()
    fade = min(240, len(y) // 2)
    ramp = np.linspace(0.0, 1.0, fade)
    y[:fade] *= ramp
    y[len(y) - fade:] *= ramp[::-1]
    loud = levels[active[0]: active[-1] + 1]
    return y / float(np.sqrt(np.mean(np.square(loud[loud > loud.max() * 0.1]))) + 1e-12)


@functools.lru_cache(maxsize=None)
def word(path):
    """One recording at 48 kHz, mono, rumble removed, trimmed and normalised (float32)."""
    import soundfile
    data, rate = soundfile.read(path, dtype="float64", always_2d=True)
    x = resample(data.mean(axis=1), rate)
    return trimmed(high_pass(x)).astype(np.float32)


def real_speech(rng, seconds, split="train", language=None):
    """`seconds` of one language's recorded words (one set of speakers) with pauses of
    50 to 400 ms and a few dB of level change from word to word, at an RMS of about 1."""
    lang = language if language is not None else str(rng.choice(languages(split)))
    paths = _catalogue()[lang]
    n = int(seconds * RATE)
    parts, total = [], 0
    while total < n:
        w = word(paths[int(rng.integers(len(paths)))]).astype(np.float64) * 10.0 ** (rng.uniform(-3.0, 3.0) / 20.0)
        pause = np.zeros(int(rng.uniform(0.05, 0.4) * RATE))
        parts += [w, pause]
        total += len(w) + len(pause)
    return np.concatenate(parts)[:n]
