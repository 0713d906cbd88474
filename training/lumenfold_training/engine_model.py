"""PyTorch model of the clean engine's two runtimes and their combiner, computing exactly what
the engine computes per hop (source/engine/NeuralRuntimes.cpp), plus export and import of the
three tables runtime0, runtime1 and active in the engine's layouts.

Per runtime: an input projection (2 planes -> c0, kernel 3), six streaming layers of five
delay stages each (depthwise taps over the stage input now and d = 1, 2, 4, 8, 16 hops
before, a two-slope activation and a residual), a strided convolution after each of the first
five layers, the block transform and the final convolution (two-slope activation and offset),
then one or two GRU layers. The combiner is a GRU over both runtimes' outputs whose 128
hidden values are the band values. Every gate uses the engine's table activation.

The forward pass runs over a window of hops at once: a delay stage needs its input d hops
back, which the state carries (the last 16 stage inputs of every stage); only the GRUs step
hop by hop."""

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

DELAYS = (1, 2, 4, 8, 16)
HISTORY = 16
LENGTHS = (255, 127, 63, 31, 15, 7, 3, 1)
WIDTHS = {
    0: ((32, 32, 32, 32, 32, 64, 128, 192), 2),
    1: ((8, 8, 16, 16, 16, 32, 64, 64), 1),
}
RUNTIME_BYTES = {0: 2299520, 1: 211040}
ACTIVE_BYTES = 812996
ACTIVE_USED = 592896
COMBINER_INPUTS, COMBINER_HIDDEN = 256, 128
NETWORK_INPUTS = 1026
LUT_ENTRIES = 1028
LUT_STEP = 7.0 / 512.0
# Beyond these the gate table (clamped at +-7) and tanh are flat: training keeps the GRUs'
# pre-activations inside them, or their slopes vanish and the band values stop following
# the input.
GATE_RANGE = 5.0
CANDIDATE_RANGE = 2.5


def logistic_lut():
    """The generator's gate activation table: logistic(-7 + 7 i / 512) rounded to a multiple
    of 2^-20, as float32 (tools/EngineTables.cpp)."""
    x = -7.0 + 7.0 * np.arange(LUT_ENTRIES) / 512.0
    v = 1.0 / (1.0 + np.exp(-x))
    return (np.round(v * 2.0 ** 20) / 2.0 ** 20).astype(np.float32)


# Gate pre-activations seen beyond the table's range, counted while `CLAMPS["track"]` is set
# (the parity check makes sure its inputs reach the clamps).
CLAMPS = {"track": False, "below": 0, "above": 0}


def table_activation(a, lut):
    """The engine's gate activation: a clamped to [-7, 7] (NaN to -7), read from the table by
    linear interpolation on the grid of 7/512. Its slope is the table's segment slope inside
    and 0 beyond the clamps."""
    if CLAMPS["track"]:
        CLAMPS["below"] += int((a < -7.0).sum())
        CLAMPS["above"] += int((a > 7.0).sum())
    a = torch.nan_to_num(a, nan=-7.0).clamp(-7.0, 7.0)
    p = (a + 7.0) / LUT_STEP
    i = torch.floor(p.detach()).clamp(0, LUT_ENTRIES - 2)
    frac = p - i
    i = i.long()
    lo = lut[i]
    return lo + (lut[i + 1] - lo) * frac


def two_slope(v, negative, positive):
    """v x positive for v >= 0, otherwise v x negative (the slope chosen without a gradient
    through the choice, which is cheaper than a `where` in the backward pass)."""
    return v * (negative + (positive - negative) * (v >= 0).to(v.dtype))


class Gru(nn.Module):
    """GRU cell with the table activation for its reset and update gates; gate rows in the
    order reset, update, candidate."""

    def __init__(self, inputs, hidden):
        super().__init__()
        self.hidden = hidden
        self.w_ih = nn.Parameter(torch.empty(3 * hidden, inputs))
        self.w_hh = nn.Parameter(torch.empty(3 * hidden, hidden))
        self.b_ih = nn.Parameter(torch.zeros(3 * hidden))
        self.b_hh = nn.Parameter(torch.zeros(3 * hidden))

    def forward(self, x, h, lut):
        """x: (batch, time, inputs); h: (batch, hidden). Returns (outputs, last h). Also keeps
        in `self.saturation` how far the gates' pre-activations went beyond GATE_RANGE and
        the candidates' beyond CANDIDATE_RANGE (mean squared excess per hop), where their
        slopes vanish."""
        H = self.hidden
        gi = x @ self.w_ih.t() + self.b_ih
        outs = []
        excess = x.new_zeros(())
        for gi_t in gi.unbind(1):
            gh = h @ self.w_hh.t() + self.b_hh
            gates = gi_t[:, :2 * H] + gh[:, :2 * H]
            r = table_activation(gates[:, :H], lut)
            z = table_activation(gates[:, H:], lut)
            c = r * gh[:, 2 * H:] + gi_t[:, 2 * H:]
            cand = torch.tanh(c)
            h = z * (h - cand) + cand
            outs.append(h)
            if torch.is_grad_enabled():
                excess = excess + (F.relu(gates.abs() - GATE_RANGE) ** 2).mean() + (F.relu(c.abs() - CANDIDATE_RANGE) ** 2).mean()
        self.saturation = excess / max(len(outs), 1)
        return torch.stack(outs, dim=1), h


class Shaper(nn.Module):
    """Bias, two-slope activation and offset of one convolution (per output channel)."""

    def __init__(self, channels):
        super().__init__()
        self.bias = nn.Parameter(torch.zeros(channels))
        self.negative = nn.Parameter(torch.full((channels,), 0.25))
        self.offset = nn.Parameter(torch.zeros(channels))
        self.positive = nn.Parameter(torch.ones(channels))

    def forward(self, v):
        """v: (..., channels, length)."""
        return two_slope(v + self.bias[:, None], self.negative[:, None], self.positive[:, None]) + self.offset[:, None]


class StreamingLayer(nn.Module):
    """Five delay stages on (batch x time, channels, length); stage k's taps are
    (delayed left, centre, right, current left, centre, right) per channel."""

    def __init__(self, channels):
        super().__init__()
        self.channels = channels
        self.taps = nn.Parameter(torch.empty(5, channels, 6))
        self.bias = nn.Parameter(torch.zeros(5, channels))
        self.negative = nn.Parameter(torch.full((5, channels), 0.25))
        self.offset = nn.Parameter(torch.zeros(5, channels))
        self.positive = nn.Parameter(torch.ones(5, channels))

    def forward(self, x, history):
        """x: (batch, time, channels, n); history: (batch, 5, HISTORY, channels, n), the last
        HISTORY inputs of every stage, oldest first. Returns (output, new history)."""
        B, T, c, n = x.shape
        new_history = []
        for k, d in enumerate(DELAYS):
            past = torch.cat([history[:, k], x], dim=1)               # (B, HISTORY + T, c, n)
            delayed = past[:, HISTORY - d: HISTORY - d + T]
            new_history.append(past[:, -HISTORY:])
            w = self.taps[k]
            cur = F.conv1d(x.reshape(B * T, c, n), w[:, 3:].unsqueeze(1), padding=1, groups=c)
            back = F.conv1d(delayed.reshape(B * T, c, n), w[:, :3].unsqueeze(1), padding=1, groups=c)
            v = cur + back + self.bias[k][:, None]
            y = two_slope(v, self.negative[k][:, None], self.positive[k][:, None]) + x.reshape(B * T, c, n) + self.offset[k][:, None]
            x = y.reshape(B, T, c, n)
        return x, torch.stack(new_history, dim=1)


class Runtime(nn.Module):
    def __init__(self, index):
        super().__init__()
        widths, gru_layers = WIDTHS[index]
        self.index, self.widths, self.gru_layers = index, widths, gru_layers
        c = widths
        self.in_weight = nn.Parameter(torch.empty(c[0], 6))
        self.in_bias = nn.Parameter(torch.zeros(c[0]))
        self.layers = nn.ModuleList([StreamingLayer(c[L]) for L in range(6)])
        # Convolutions 0..4, the block transform (5) and the final convolution (6).
        self.conv_weights = nn.ParameterList([nn.Parameter(torch.empty(c[L + 1], 3 * c[L])) for L in range(7)])
        self.shapers = nn.ModuleList([Shaper(c[L + 1]) for L in range(7)])
        self.grus = nn.ModuleList([Gru(c[7], c[7]) for _ in range(gru_layers)])

    def initial_state(self, batch, dtype=torch.float32):
        histories = [torch.zeros(batch, 5, HISTORY, self.widths[L], LENGTHS[L], dtype=dtype) for L in range(6)]
        hidden = [torch.zeros(batch, self.widths[7], dtype=dtype) for _ in range(self.gru_layers)]
        return histories, hidden

    def tensors(self):
        """The table's tensors in table order, each flattened as the engine reads it."""
        out = [self.in_weight, self.in_bias]
        for L in range(6):
            layer = self.layers[L]
            for k in range(5):
                out += [layer.taps[k], layer.bias[k], layer.negative[k], layer.offset[k], layer.positive[k]]
            s = self.shapers[L]
            out += [self.conv_weights[L], s.bias, s.negative, s.offset, s.positive]
        s = self.shapers[6]
        out += [self.conv_weights[6], s.bias, s.negative, s.offset, s.positive]
        for g in self.grus:
            out += [g.w_ih, g.w_hh, g.b_ih, g.b_hh]
        return out

    def forward(self, planes, state, lut):
        """planes: (batch, time, 2, 257), real then imaginary plane. Returns ((batch, time, c7),
        new state)."""
        histories, hidden = state
        B, T = planes.shape[:2]
        c = self.widths
        x = F.conv1d(planes.reshape(B * T, 2, 257), self.in_weight.reshape(c[0], 2, 3))
        new_histories = []
        for L in range(6):
            if L == 0:
                x = x + self.in_bias[:, None]
            else:
                x = self.shapers[L - 1](x)
            x, h = self.layers[L](x.reshape(B, T, c[L], LENGTHS[L]), histories[L])
            new_histories.append(h)
            x = F.conv1d(x.reshape(B * T, c[L], LENGTHS[L]), self.conv_weights[L].reshape(c[L + 1], c[L], 3), stride=2)
        x = self.shapers[5](x)                                                  # block transform
        x = F.conv1d(x, self.conv_weights[6].reshape(c[7], c[6], 3))            # final, 3 -> 1
        x = self.shapers[6](x).reshape(B, T, c[7])
        new_hidden = []
        for g, h in zip(self.grus, hidden):
            x, h = g(x, h, lut)
            new_hidden.append(h)
        return x, (new_histories, new_hidden)


class EngineNetworks(nn.Module):
    """Both runtimes and the combiner: 1026 network inputs per hop -> 128 band values."""

    def __init__(self):
        super().__init__()
        self.runtimes = nn.ModuleList([Runtime(0), Runtime(1)])
        self.combiner = Gru(COMBINER_INPUTS, COMBINER_HIDDEN)
        self.register_buffer("lut", torch.from_numpy(logistic_lut()))

    def initial_state(self, batch, dtype=torch.float32):
        return [r.initial_state(batch, dtype) for r in self.runtimes] + [torch.zeros(batch, COMBINER_HIDDEN, dtype=dtype)]

    def saturation(self):
        """The GRUs' saturation of the last forward pass with gradients (see Gru.forward)."""
        grus = [g for r in self.runtimes for g in r.grus] + [self.combiner]
        return sum(g.saturation for g in grus)

    def forward(self, inputs, state):
        """inputs: (batch, time, 1026). Returns (band values (batch, time, 128), new state)."""
        lut = self.lut.to(inputs.dtype)
        low = torch.stack([inputs[..., 0:257], inputs[..., 513:770]], dim=2)      # bins 0..256
        high = torch.stack([inputs[..., 256:513], inputs[..., 769:1026]], dim=2)  # bins 256..512
        out0, s0 = self.runtimes[0](low, state[0], lut)
        out1, s1 = self.runtimes[1](high, state[1], lut)
        values, h = self.combiner(torch.cat([out0, out1], dim=-1), state[2], lut)
        return values, [s0, s1, h]

    def initialise(self, seed):
        """Seeded initial weights: fan-in scaled uniform weights, small delay taps so that the
        residual stages start close to identity, leaky activations (0.25 below zero). The
        input projection starts ten times smaller than its fan-in asks: the engine's inputs are
        unnormalised spectra whose loud bins reach the hundreds, and every layer up to the GRUs
        is linear in its input at zero biases, so this keeps the GRUs' gates out of saturation."""
        g = torch.Generator().manual_seed(seed)

        def uniform(t, fan_in, gain=1.0):
            bound = gain * (3.0 / fan_in) ** 0.5
            t.uniform_(-bound, bound, generator=g)

        with torch.no_grad():
            for r in self.runtimes:
                uniform(r.in_weight, 6, 0.1)
                r.in_bias.zero_()
                for layer in r.layers:
                    uniform(layer.taps, 6, 0.3)
                    layer.bias.zero_()
                    layer.negative.fill_(0.25)
                    layer.offset.zero_()
                    layer.positive.fill_(1.0)
                # The first stage rectifies: its current centre tap passes the input and its
                # activation is |v|, so that it puts out |x| + x = 2 max(x, 0). The spectrum's
                # real and imaginary parts change sign from hop to hop; their rectified
                # projections carry its magnitude, which is what the band gains depend on.
                first = r.layers[0]
                first.taps[0, :, 4] = 1.0
                first.negative[0].fill_(-1.0)
                for w in r.conv_weights:
                    uniform(w, w.shape[1])
                for s in r.shapers:
                    s.bias.zero_()
                    s.negative.fill_(0.25)
                    s.offset.zero_()
                    s.positive.fill_(1.0)
                for gru in r.grus:
                    self._initialise_gru(gru, uniform)
            self._initialise_gru(self.combiner, uniform)
            # The band values start near the middle of their range.
            self.combiner.b_ih[2 * COMBINER_HIDDEN:].fill_(0.5)

    @staticmethod
    def _initialise_gru(gru, uniform):
        uniform(gru.w_ih, gru.w_ih.shape[1])
        uniform(gru.w_hh, gru.w_hh.shape[1])
        gru.b_ih.zero_()
        gru.b_hh.zero_()

    # --- tables

    def table_bytes(self):
        """(runtime0, runtime1, active) as little-endian float32 payloads."""
        out = []
        for r in self.runtimes:
            flat = torch.cat([t.detach().reshape(-1).to(torch.float32) for t in r.tensors()])
            blob = flat.numpy().astype("<f4").tobytes()
            assert len(blob) == RUNTIME_BYTES[r.index], (len(blob), RUNTIME_BYTES[r.index])
            out.append(blob)
        c = self.combiner
        flat = torch.cat([t.detach().reshape(-1).to(torch.float32) for t in (c.w_ih, c.w_hh, c.b_ih, c.b_hh)])
        blob = flat.numpy().astype("<f4").tobytes()
        assert len(blob) == ACTIVE_USED
        out.append(blob + bytes(ACTIVE_BYTES - ACTIVE_USED))
        return out

    def load_tables(self, runtime0, runtime1, active):
        for r, blob in zip(self.runtimes, (runtime0, runtime1)):
            if len(blob) != RUNTIME_BYTES[r.index]:
                raise ValueError("runtime%d table has %d bytes, not %d" % (r.index, len(blob), RUNTIME_BYTES[r.index]))
            _fill(r.tensors(), np.frombuffer(blob, dtype="<f4"))
        if len(active) != ACTIVE_BYTES:
            raise ValueError("active table has %d bytes, not %d" % (len(active), ACTIVE_BYTES))
        c = self.combiner
        _fill((c.w_ih, c.w_hh, c.b_ih, c.b_hh), np.frombuffer(active[:ACTIVE_USED], dtype="<f4"))


def _fill(tensors, values):
    at = 0
    with torch.no_grad():
        for t in tensors:
            n = t.numel()
            t.copy_(torch.from_numpy(values[at: at + n].astype(np.float64)).reshape(t.shape).to(t.dtype))
            at += n
    assert at == len(values), (at, len(values))
