"""PyTorch models of the three networks, computing exactly the plug-in's inference step by
step (two streaming Mamba layers without residual or normalisation, dense heads), plus blob
export and import in the plug-in's layouts."""

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

KINDS = {
    #         inputs d_model d_inner d_state dt_rank
    "core":   (22, 256, 512, 16, 16),
    "net512": (46, 256, 512, 16, 16),
    "morvin": (82, 128, 256, 32, 8),
}
LAYOUT_BYTES = {"core": 3568040, "net512": 3675952, "morvin": 1139520}


class MambaLayer(nn.Module):
    """One streaming selective state-space layer. The convolution weight is kept with tap 3
    on the newest value; the core layout stores the taps newest-first and is flipped on
    export and import."""

    def __init__(self, d_model, d_inner, d_state, dt_rank):
        super().__init__()
        self.d_inner, self.d_state, self.dt_rank = d_inner, d_state, dt_rank
        self.in_proj = nn.Parameter(torch.empty(2 * d_inner, d_model))
        self.conv_weight = nn.Parameter(torch.empty(d_inner, 4))
        self.conv_bias = nn.Parameter(torch.zeros(d_inner))
        self.x_proj = nn.Parameter(torch.empty(dt_rank + 2 * d_state, d_inner))
        self.dt_weight = nn.Parameter(torch.empty(d_inner, dt_rank))
        self.dt_bias = nn.Parameter(torch.empty(d_inner))
        self.a_log = nn.Parameter(torch.empty(d_inner, d_state))  # A = -exp(a_log)
        self.d_skip = nn.Parameter(torch.ones(d_inner))
        self.out_proj = nn.Parameter(torch.empty(d_model, d_inner))

    def initialise(self, generator):
        def uniform(t, fan_in):
            bound = (1.0 / fan_in) ** 0.5
            with torch.no_grad():
                t.uniform_(-bound, bound, generator=generator)
        uniform(self.in_proj, self.in_proj.shape[1])
        uniform(self.conv_weight, 4)
        uniform(self.x_proj, self.d_inner)
        uniform(self.dt_weight, self.dt_rank)
        uniform(self.out_proj, self.d_inner)
        with torch.no_grad():
            # Step sizes from 1e-3 to 1e-1, log-uniform: softplus^-1 (dt) as the bias.
            dt = torch.exp(torch.rand(self.d_inner, generator=generator) * (np.log(0.1) - np.log(1e-3)) + np.log(1e-3))
            self.dt_bias.copy_(dt + torch.log(-torch.expm1(-dt)))
            self.a_log.copy_(torch.log(torch.arange(1, self.d_state + 1, dtype=torch.float32)).repeat(self.d_inner, 1))
            self.conv_bias.zero_()
            self.d_skip.fill_(1.0)

    def initial_state(self, batch, dtype=torch.float32):
        return (torch.zeros(batch, 3, self.d_inner, dtype=dtype), torch.zeros(batch, self.d_inner, self.d_state, dtype=dtype))

    def forward(self, x, state):
        """x: (batch, time, d_model); state: (last three x values, scan state)."""
        history, s = state
        xz = x @ self.in_proj.t()
        xp, z = xz[..., : self.d_inner], xz[..., self.d_inner:]
        padded = torch.cat([history, xp], dim=1)
        steps = x.shape[1]
        pre = self.conv_bias + sum(padded[:, j: j + steps] * self.conv_weight[:, j] for j in range(4))
        u = F.silu(pre)
        x_dbl = u @ self.x_proj.t()
        r, n = self.dt_rank, self.d_state
        dt_in, b, c = x_dbl[..., :r], x_dbl[..., r: r + n], x_dbl[..., r + n:]
        dt_raw = dt_in @ self.dt_weight.t() + self.dt_bias
        delta = F.softplus(dt_raw, beta=1.0, threshold=20.0)
        a = -torch.exp(self.a_log)
        decay = torch.exp(delta.unsqueeze(-1) * a)                 # (B, T, D, N)
        drive = (delta * u).unsqueeze(-1) * b.unsqueeze(-2)        # (B, T, D, N)
        # Split along time once: indexing per hop would make every hop's gradient a full-size
        # tensor in the backward pass.
        ys = []
        for decay_t, drive_t, c_t in zip(decay.unbind(1), drive.unbind(1), c.unsqueeze(-2).unbind(1)):
            s = decay_t * s + drive_t
            ys.append((s * c_t).sum(-1))
        y = torch.stack(ys, dim=1)
        out = (F.silu(z) * (u * self.d_skip + y)) @ self.out_proj.t()
        return out, (padded[:, -3:], s)


class Network(nn.Module):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
        inputs, d_model, d_inner, d_state, dt_rank = KINDS[kind]
        self.inputs, self.d_model = inputs, d_model
        self.in_weight = nn.Parameter(torch.empty(d_model, inputs))
        self.in_bias = nn.Parameter(torch.zeros(d_model))
        self.layers = nn.ModuleList([MambaLayer(d_model, d_inner, d_state, dt_rank) for _ in range(2)])
        if kind == "core":
            self.heads = nn.ParameterDict({
                "band_weight": nn.Parameter(torch.zeros(22, d_model + 22)), "band_bias": nn.Parameter(torch.zeros(22)),
                "control_weight": nn.Parameter(torch.zeros(16, d_model + 22)), "control_bias": nn.Parameter(torch.zeros(16))})
        elif kind == "net512":
            self.heads = nn.ParameterDict({
                "gate_weight": nn.Parameter(torch.zeros(44, d_model + 47)), "gate_bias": nn.Parameter(torch.zeros(44)),
                "mask_weight": nn.Parameter(torch.zeros(44, d_model + 44)), "mask_bias": nn.Parameter(torch.zeros(44)),
                "control_weight": nn.Parameter(torch.zeros(16, d_model + 44)), "control_bias": nn.Parameter(torch.zeros(16))})
        else:
            self.heads = nn.ParameterDict({
                "mask_weight": nn.Parameter(torch.zeros(80, d_model + 80)), "mask_bias": nn.Parameter(torch.zeros(80))})

    def initialise(self, seed):
        g = torch.Generator().manual_seed(seed)
        with torch.no_grad():
            bound = (1.0 / self.inputs) ** 0.5 * 2.0
            self.in_weight.uniform_(-bound, bound, generator=g)
            self.in_bias.zero_()
            for layer in self.layers:
                layer.initialise(g)
            for name, p in self.heads.items():
                if name.endswith("weight"):
                    p.uniform_(-0.01, 0.01, generator=g)
                else:
                    p.zero_()
            # Heads start open (gain, gate and mask near 1); controls stay 0.
            for name in ("band_bias", "mask_bias", "gate_bias"):
                if name in self.heads:
                    self.heads[name].fill_(3.0)
            for name in ("control_weight", "control_bias"):
                if name in self.heads:
                    self.heads[name].zero_()

    def initial_state(self, batch, dtype=torch.float32):
        state = [layer.initial_state(batch, dtype) for layer in self.layers]
        if self.kind == "net512":
            state.append(torch.zeros(batch, 44, dtype=dtype))
        return state

    def forward(self, x, state, clamp=True):
        """x: (batch, time, inputs). Returns (main output, control output or None, new state).
        With `clamp` False the masks come without their [0.05, 1] clamp (to find inputs that
        reach it)."""
        limit = (lambda m: torch.clamp(m, 0.05, 1.0)) if clamp else (lambda m: m)
        h = torch.tanh(x @ self.in_weight.t() + self.in_bias)
        new_state = []
        for layer, st in zip(self.layers, state):
            h, st = layer(h, st)
            new_state.append(st)
        p = self.heads
        if self.kind == "core":
            head_in = torch.cat([h, x], dim=-1)
            bands = torch.sigmoid(head_in @ p["band_weight"].t() + p["band_bias"])
            controls = 0.95 * torch.tanh(head_in @ p["control_weight"].t() + p["control_bias"])
            return bands, controls, new_state
        if self.kind == "morvin":
            head_in = torch.cat([h, x[..., :80]], dim=-1)
            mask = limit(torch.sigmoid(head_in @ p["mask_weight"].t() + p["mask_bias"]))
            return mask, None, new_state
        bands = x[..., :44]
        left = torch.cat([bands[..., :1], bands[..., :-1]], dim=-1)
        right = torch.cat([bands[..., 1:], bands[..., -1:]], dim=-1)
        smoothed = (bands + left + right) * 0.33333334
        previous = torch.cat([state[2].unsqueeze(1), smoothed[:, :-1]], dim=1)
        delta = smoothed - previous
        mean = bands.sum(-1, keepdim=True) * 0.022727273
        gate_in = torch.cat([h, delta, mean, x[..., 44:46]], dim=-1)
        gate = torch.sigmoid(gate_in @ p["gate_weight"].t() + p["gate_bias"])
        head_in = torch.cat([h, bands * gate], dim=-1)
        mask = limit(torch.sigmoid(head_in @ p["mask_weight"].t() + p["mask_bias"]))
        controls = 0.95 * torch.tanh(head_in @ p["control_weight"].t() + p["control_bias"])
        new_state.append(smoothed[:, -1])
        return mask, controls, new_state

    # Blob order of the tensors, as (getter, setter-from-array) pairs over numpy arrays.
    def _tensors(self):
        p = self.heads
        head_order = {"core": ["band_weight", "band_bias", "control_weight", "control_bias"],
                      "net512": ["gate_weight", "gate_bias", "mask_weight", "mask_bias", "control_weight", "control_bias"],
                      "morvin": ["mask_weight", "mask_bias"]}[self.kind]
        items = [(self.in_weight, None), (self.in_bias, None)] + [(p[n], None) for n in head_order]
        flip = self.kind == "core"
        for layer in self.layers:
            items += [(layer.in_proj, None), (layer.conv_weight, "flip" if flip else None), (layer.conv_bias, None),
                      (layer.x_proj, None), (layer.dt_weight, None), (layer.dt_bias, None), (layer.a_log, "a"),
                      (layer.d_skip, None), (layer.out_proj, None)]
        return items

    def to_blob(self):
        parts = []
        for tensor, how in self._tensors():
            v = tensor.detach().to(torch.float64).numpy()
            if how == "flip":
                v = v[:, ::-1]
            elif how == "a":
                v = -np.exp(v)
            parts.append(np.ascontiguousarray(v, dtype=np.float64).reshape(-1))
        blob = np.concatenate(parts).astype("<f4").tobytes()
        assert len(blob) == LAYOUT_BYTES[self.kind], (len(blob), LAYOUT_BYTES[self.kind])
        return blob

    def load_blob(self, blob):
        if len(blob) != LAYOUT_BYTES[self.kind]:
            raise ValueError("blob of %d bytes, the %s layout has %d" % (len(blob), self.kind, LAYOUT_BYTES[self.kind]))
        values = np.frombuffer(blob, dtype="<f4").astype(np.float64)
        at = 0
        with torch.no_grad():
            for tensor, how in self._tensors():
                n = tensor.numel()
                v = values[at: at + n].reshape(tensor.shape)
                at += n
                if how == "flip":
                    v = v[:, ::-1]
                elif how == "a":
                    v = np.log(np.maximum(-v, 1e-30))
                tensor.copy_(torch.from_numpy(np.ascontiguousarray(v)))
        return self
