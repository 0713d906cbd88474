#pragma once

// Per-channel states of the three network kinds. Each state is unloaded until the processor
// binds its network's weights; a step runs only on a loaded state.
#include "dsp/networks/MambaCoreState.h"
#include "dsp/networks/MorvinMambaState.h"
#include "dsp/networks/Net512State.h"
