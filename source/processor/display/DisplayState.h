#pragma once

// What the editor's accent shows of the plug-in's switches. When several hold, the first of
// this order wins: bypassed, ghost, turbo, clean engine, MORVIN with TAVO, MORVIN, normal.
enum class DisplayState
{
    normal,         // none of the below
    morvin,         // MORVIN on, TAVO off
    morvinWithTavo, // MORVIN and TAVO on
    cleanEngine,    // the clean engine (LUMENFOLD) on
    ghost,          // ghost mode on
    bypassed,       // bypass on
    turbo,          // TURBO on
};
