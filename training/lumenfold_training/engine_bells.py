"""A differentiable model of what the clean engine does with its band values at 48 kHz,
Lumenfold 100 %: the strength curve and the floor, the extension bands, the solve into bell
gains through the inverse band response matrix, the glide of every bell towards its target,
and the complex response of the bell cascade times the output gain at the bins of a short
spectrum. Training through it judges the networks by what reaches the output (how close the
filtered mixture comes to the clean speech), not by how close the band values come to
per-band targets, which the bells, wider than a band and gliding in over hops, do not render
one for one.

The cascade's geometry is the engine's own (lumenfold-engine geometry). A bell with centre
gain a (dB value d, a = 10^(d / 20)), Q and prewarped frequency g responds at frequency f as
(1 - W^2 + j k a W) / (1 - W^2 + j k W) with W = tan(pi f / 48000) / g, k = 1 / (sqrt(a) Q).
Two things are approximated: the engine glides the bells' coefficients, the model glides
their dB values by the same fraction per hop (exact at rest); and the extension bands'
high-frequency activity, which follows the input above 16 kHz, is taken as full (the mean of
the top three band values), which it is wherever that part of the spectrum is quiet."""

import math
import os
import subprocess
import tempfile

import numpy as np
import torch

from . import engine_data

RATE = 48000.0
HOP = engine_data.HOP
FRAME = 1024
TOP_FREQUENCY = 16000.0
BELL_LIMIT_DB = 60.0
OUTPUT_GLIDE = 0.8  # of the way to its target the output gain covers per hop


def read_geometry(tool):
    """(centres, q, g, glide per hop, inverse (B x B)) of the engine at 48 kHz, float64."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "geometry.f32")
        subprocess.run([tool, "geometry", path], check=True)
        record = np.fromfile(path, dtype="<f4").astype(np.float64)
    bands = int(record[0])
    if record.size != 1 + 4 * bands + bands * bands:
        raise ValueError("geometry record of %d values does not hold %d bands" % (record.size, bands))
    parts = np.split(record[1: 1 + 4 * bands], 4)
    return parts + [record[1 + 4 * bands:].reshape(bands, bands)]


def strength_gain(v):
    """Gain of band values at Lumenfold 100 % (engine_data.gain_of_band_value), in torch."""
    u = v.clamp(0.0, 1.0)
    safe = u.clamp_min(1e-12)
    e, d = safe ** 1.2, safe ** 1.95
    c = torch.where(u > 0, (e - d) * (u - 1.0) + e, torch.zeros_like(u))
    return torch.minimum(c, u).clamp_min(engine_data.GAIN_FLOOR)


class BellModel:
    """The engine's band values -> bell cascade chain at the bins of FRAME-point spectra below
    TOP_FREQUENCY, hop by hop, with the glide state carried between calls."""

    def __init__(self, tool):
        _, q, g, glide, inverse = read_geometry(tool)
        self.bands = len(q)
        f = np.fft.rfftfreq(FRAME, 1.0 / RATE)
        self.bins = int(np.searchsorted(f, TOP_FREQUENCY))
        w = np.tan(np.pi * f[: self.bins] / RATE)[None, :] / g[:, None]  # bands x bins
        self.one_minus_w2 = torch.from_numpy(1.0 - w * w).float()
        self.w = torch.from_numpy(w).float()
        self.inverse_q = torch.from_numpy(1.0 / q).float()[:, None]
        self.glide = torch.from_numpy(glide).float()
        self.inverse = torch.from_numpy(inverse).float()
        self.window = torch.hann_window(FRAME, periodic=False, dtype=torch.float64).float()

    def initial_state(self, clips):
        """Flat bells (0 dB) and an output gain of 1."""
        return torch.zeros(clips, self.bands), torch.zeros(clips)

    def responses(self, values, state):
        """Band values (clips, hops, 128) -> complex responses (clips, hops, bins) over the
        hop after each decision (the bells half way through their glide), and the state."""
        gains = strength_gain(values)
        top = values[..., 125:128].mean(dim=-1, keepdim=True)
        extension = strength_gain(top).expand(*values.shape[:-1], self.bands - values.shape[-1])
        db = 20.0 * torch.log10(torch.cat([gains, extension], dim=-1))
        mean = db.mean(dim=-1)
        bell_db = ((db - mean[..., None]) @ self.inverse.T).clamp(-BELL_LIMIT_DB, BELL_LIMIT_DB)
        bells, gain_db = state
        mids, mid_gains = [], []
        for t in range(values.shape[1]):
            before, before_gain = bells, gain_db
            bells = bells + self.glide * (bell_db[:, t] - bells)
            gain_db = gain_db + OUTPUT_GLIDE * (mean[:, t] - gain_db)
            mids.append(0.5 * (before + bells))
            mid_gains.append(0.5 * (before_gain + gain_db))
        return self.cascade(torch.stack(mids, dim=1), torch.stack(mid_gains, dim=1)), (bells, gain_db)

    def cascade(self, bell_db, gain_db):
        """Complex responses (..., bins) of bells at bell_db (..., bands) and the gains (...)."""
        a = torch.pow(10.0, bell_db / 20.0)[..., None]
        k = self.inverse_q / torch.sqrt(a)
        kw = k * self.w
        re = self.one_minus_w2
        log_magnitude = 0.5 * (torch.log(re * re + (kw * a) ** 2) - torch.log(re * re + kw * kw))
        phase = torch.atan2(kw * a, re) - torch.atan2(kw, re)
        log_magnitude = log_magnitude.sum(dim=-2) + (gain_db * (math.log(10.0) / 20.0))[..., None]
        return torch.polar(torch.exp(log_magnitude), phase.sum(dim=-2))

    def spectra(self, signal, hops):
        """Complex spectra (clips, hops, bins) of Hann frames of FRAME samples centred on the
        middle of hop t + 1 (the hop over which decision t glides in)."""
        half = FRAME // 2
        padded = torch.nn.functional.pad(signal, (half, FRAME + 2 * HOP))
        starts = HOP * (torch.arange(hops) + 1) + HOP // 2
        index = starts[:, None] + torch.arange(FRAME)[None, :]
        frames = padded[:, index] * self.window
        return torch.fft.rfft(frames, dim=-1)[..., : self.bins]


def check(tool, seed=7, steps=8, step_size=0.05):
    """The model against the engine on a noisy scene whose band values are the deep-cutting
    training targets: its output spectra must come within -12 dB of the engine's, and at least
    8 dB closer than the unfiltered mixture's; and a few gradient steps on the model's output
    error must bring the engine's real output closer to the clean speech."""
    rng = np.random.default_rng(seed)
    mic, ref = engine_data.noisy_scene(rng, 1.5, kind="stationary", snr_db=5.0)
    hops = len(mic) // HOP
    values = engine_data.band_value_for_gain(engine_data.gain_targets(ref, mic, hops))
    model = BellModel(tool)
    mic_spectra, ref_spectra = (model.spectra(torch.from_numpy(s[None].astype(np.float32)), hops) for s in (mic, ref))
    inner = slice(4, hops - 8)  # the first hops glide in from flat, the last frames reach past the end

    def relative_db(a, b):
        return 10.0 * np.log10(float((a - b)[:, inner].abs().pow(2).sum() / b[:, inner].abs().pow(2).sum()))

    def engine_spectra(band_values, tmp):
        mic_path = os.path.join(tmp, "mic.f32")
        mic.astype("<f4").tofile(mic_path)
        y = engine_data.given_output(tool, band_values, mic_path, os.path.join(tmp, "scene"))
        return model.spectra(torch.from_numpy(np.pad(y, (0, len(mic) - len(y)))[None].astype(np.float32)), hops)

    with tempfile.TemporaryDirectory() as tmp:
        engine = engine_spectra(values, tmp)
        with torch.no_grad():
            h, _ = model.responses(torch.from_numpy(values)[None], model.initial_state(1))
        fit, unfiltered = relative_db(h * mic_spectra, engine), relative_db(mic_spectra, engine)
        logits = torch.logit(torch.from_numpy(values).clamp(1e-3, 1.0 - 1e-3))[None].requires_grad_(True)
        opt = torch.optim.Adam([logits], lr=step_size)
        for _ in range(steps):
            h, _ = model.responses(torch.sigmoid(logits), model.initial_state(1))
            loss = (h * mic_spectra - ref_spectra).abs().pow(2).sum()
            opt.zero_grad()
            loss.backward()
            opt.step()
        stepped = torch.sigmoid(logits).detach()[0].numpy()
        before = relative_db(engine, ref_spectra)
        after = relative_db(engine_spectra(stepped, tmp), ref_spectra)
    ok = fit < -12.0 and fit < unfiltered - 8.0 and after < before
    print("bell model: %.1f dB from the engine's output (the mixture %.1f dB); the engine's error to the clean speech "
          "%.2f dB before %d steps on the model, %.2f dB after" % (fit, unfiltered, before, steps, after))
    return ok
