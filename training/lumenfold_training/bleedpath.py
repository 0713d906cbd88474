"""A model of the processor's de-bleed mask path (Studio mode, 48 kHz): the 44 BLEED band
masks, interpolated to the 513 bins of the 1024-point transform, become per-bin gains
through the de-bleed zones, which cap the cut (at most 0.24, -2.4 dB, from 220 Hz to 4.2 kHz,
where the voice is) and add a small fixed reduction of their own. Used for the training
loss of the "-512" network (mask errors that change no gain count for nothing) and for the
oracle ceiling of the quality report (oracle.py)."""

import numpy as np

SIZE, HOP, RATE = 1024, 256, 48000.0
BINS = SIZE // 2 + 1
BANDS = 44
# Band edges on a 0 .. 256 scale (45 values, 44 bands), as in the processor's analysis.
EDGES = (0, 3, 5, 8, 10, 12, 15, 18, 20, 23, 26, 28, 31, 34, 37, 41, 44, 48, 51, 55, 59, 63, 68,
         72, 77, 82, 88, 94, 100, 106, 113, 120, 127, 135, 143, 152, 161, 171, 181, 192, 203,
         215, 228, 242, 256)
# (upper frequency, fixed depth, voice zone, factor, cap) of the de-bleed zones, low to high;
# a zone holds frequencies below its upper frequency (up to and including it from 4.2 kHz).
ZONES = ((160.0, 0.14, False, 1.0, 0.84), (220.0, 0.08, False, 1.0, 0.84), (450.0, 0.08, True, 0.38, 0.24),
         (4200.0, 0.025, True, 0.38, 0.24), (5200.0, 0.025, False, 0.55, 0.38), (6500.0, 0.075, False, 0.55, 0.38),
         (9000.0, 0.075, False, 1.0, 0.84), (np.inf, 0.13, False, 1.0, 0.84))


def edge_bin(edge):
    return int(np.clip(round(edge * (BINS - 1) / 256.0), 0, BINS - 1))


def band_range(b):
    lo = edge_bin(EDGES[b])
    return lo, min(max(edge_bin(EDGES[b + 1]), lo + 1), BINS)


def zone(f):
    """(fixed reduction, factor, cap) of the zone of frequency f."""
    for i, (top, depth, voice, factor, cap) in enumerate(ZONES):
        if f < top or (i >= 3 and f <= top):
            return depth * (0.28 if voice else 1.0), factor, cap
    raise AssertionError


def _bin_tables():
    f = np.arange(BINS) * RATE / SIZE
    fixed, factor, cap = np.array([zone(x) for x in f]).T
    low, high, t = np.zeros(BINS, int), np.zeros(BINS, int), np.zeros(BINS)
    b = 0
    for k in range(BINS):
        while b < BANDS - 1 and k >= edge_bin(EDGES[b + 1]):
            b += 1
        nxt = min(b + 1, BANDS - 1)
        lo = edge_bin(EDGES[b])
        hi = max(edge_bin(EDGES[nxt]), lo + 1)
        low[k], high[k], t[k] = b, nxt, np.clip((k - lo) / (hi - lo), 0.0, 1.0)
    return fixed, factor, cap, low, high, t


FIXED, FACTOR, CAP, LOW, HIGH, T = _bin_tables()


def bin_gains(band_masks):
    """Per-bin gains (..., BINS) of BLEED at amount 1 from band masks (..., BANDS)."""
    m = np.clip((1.0 - T) * band_masks[..., LOW] + T * band_masks[..., HIGH], 0.05, 1.0)
    reduction = np.minimum(np.clip(1.0 - m, 0.0, 0.95) * FACTOR + FIXED, CAP)
    return np.clip(1.0 - reduction, 1.0 - CAP, 1.0)


def band_mask_span():
    """Per band, (lowest mask that still changes the gain, gain change per unit of mask) at
    the band's centre: masks below the first give the zone's full cut."""
    lows, slopes = np.zeros(BANDS), np.zeros(BANDS)
    for b in range(BANDS):
        lo, hi = band_range(b)
        fixed, factor, cap = zone(0.5 * (lo + hi - 1) * RATE / SIZE)
        lows[b] = max(0.05, 1.0 - (cap - fixed) / factor)
        slopes[b] = factor
    return lows, slopes


def band_energies(power):
    """BLEED band energies (..., BANDS) of per-bin powers (..., BINS), in the analysis' units."""
    out = np.zeros(power.shape[:-1] + (BANDS,))
    for b in range(BANDS):
        lo, hi = band_range(b)
        out[..., b] = power[..., lo:hi].sum(-1) / (SIZE * SIZE)
    return out


WINDOW = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(SIZE) / (SIZE - 1))


def stft(x):
    """Hann frames of SIZE at a hop of HOP over x padded by SIZE zeros on both sides."""
    x = np.concatenate([np.zeros(SIZE), x, np.zeros(SIZE)])
    frames = (len(x) - SIZE) // HOP + 1
    index = np.arange(SIZE)[None, :] + HOP * np.arange(frames)[:, None]
    return np.fft.rfft(x[index] * WINDOW, axis=-1)


def istft(spectra, length):
    """Overlap-add of Hann-windowed inverse frames, back to `length` samples (scale aside)."""
    y = np.zeros(length + 2 * SIZE + HOP)
    frames = np.fft.irfft(spectra, SIZE, axis=-1) * WINDOW
    for i, frame in enumerate(frames):
        y[i * HOP: i * HOP + SIZE] += frame
    return y[SIZE: SIZE + length]
