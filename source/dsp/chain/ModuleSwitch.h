#pragma once

// Follows a module's on/off switch where the module runs, sample by sample or hop by hop,
// and reports the moment it goes from off to on: the module then starts from a clean state
// instead of resuming from the filter and envelope values it had when it was switched off.
struct ModuleSwitch
{
    // A freshly prepared module counts as running: its state is already clean.
    bool running = true;

    bool switchedOn (bool on) noexcept
    {
        const bool edge = on && ! running;
        running = on;
        return edge;
    }
};
