#pragma once

// Per-channel states of the three network kinds. The networks are not bound yet, so every
// state stays unloaded and the signal path skips it.
struct MambaCoreState
{
    bool loaded = false;
    void reset() {}
};

struct Net512State
{
    bool loaded = false;
    void reset() {}
};

struct MorvinMambaState
{
    bool loaded = false;
    void reset() {}
};
