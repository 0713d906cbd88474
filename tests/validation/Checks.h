#pragma once

// The validation program's sections. Each reports its failures through ValidationSupport.h.
namespace validation
{
void checkPluginInfo();   // description, names, MIDI, tail, buses and channel layouts
void checkParameters();   // count, order, IDs, names, defaults, steps, value/text round trips
void checkPrograms();     // program count, names and selection
void checkState();        // save/restore of random values, identical saves, hostile and concurrent restores
void checkAudio (double sampleRate); // block sizes x latency modes x settings at one rate
void checkHostileInput(); // NaN, infinities, huge and subnormal input; long silent tails
void checkLatency();      // the reported latency is the delay of the audio
void checkBypass();       // bypass passes the input delayed by the reported latency
void checkAutomation();   // sub-block automation while another thread edits parameters
void checkLifecycle();    // preparing again without releasing, reset, instances side by side
} // namespace validation
