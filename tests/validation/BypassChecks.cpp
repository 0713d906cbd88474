/*
 * Checks the plug-in's bypass at three rates in both latency modes, loading a fresh instance for
 * each pair. While the bypass parameter is switched on part-way through, the output must equal the
 * input delayed by the agreed latency, and the reported latency must not change. The host's
 * processBlockBypassed path is then checked the same way, and ordinary processing runs again
 * afterwards.
 */
#include "Checks.h"
#include "ValidationSupport.h"

#include <cmath>

namespace validation
{
namespace
{
// Compares out[n] with in[n - latency] over [from, to); fails at the first difference.
void expectDelayedInput (const std::vector<std::vector<float>>& in, const std::vector<std::vector<float>>& out,
                         int latency, int from, int to, const juce::String& context)
{
    for (size_t c = 0; c < in.size(); ++c)
        for (int n = juce::jmax (from, latency); n < to; ++n)
        {
            const float expected = in[c][(size_t) (n - latency)];
            // A tolerance of 1e-6 allows for rounding, but anything else counts as a difference.
            if (std::abs (out[c][(size_t) n] - expected) > 1.0e-6f)
            {
                fail (context + ": bypassed output at sample " + juce::String (n) + " of channel " + juce::String ((int) c) + " is "
                      + juce::String (out[c][(size_t) n]) + ", the input " + juce::String (latency) + " samples earlier was " + juce::String (expected));
                return;
            }
        }
}
} // namespace

void checkBypass()
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int mode : { studioMode, zeroLatencyMode })
        {
            auto plugin = loadPlugin (rate, 256);
            if (plugin == nullptr)
                return;
            auto* bypass = plugin->getBypassParameter();
            if (! expect (bypass != nullptr, "no bypass parameter"))
                return;

            const juce::String context = juce::String (rate / 1000.0, 1) + " kHz, " + modeName (mode);
            applySetting (*plugin, Setting::allOnMid, mode);
            plugin->prepareToPlay (rate, 256);
            const int latency = agreedLatency (*plugin, context);

            // Through the bypass parameter, switched by automation between blocks: processed,
            // bypassed from 0.5 s, processed again from 1.2 s.
            const int total = (int) (rate * 1.6);
            // Rounded down to a multiple of 256 so that position, which grows in steps of 256,
            // meets it exactly. At 44100 Hz, 22050 becomes 86 × 256 = 22016.
            const int switchOn = ((int) (rate * 0.5) / 256) * 256;
            const int switchOff = ((int) (rate * 1.2) / 256) * 256;
            const auto input = makeProgramme (rate, total, 2, 21);
            int position = 0;
            // The size callback doubles as the automation: position is the start of the block
            // about to be asked for, so the switch takes effect at that block boundary.
            auto sizes = [&] {
                if (position == switchOn)
                    bypass->setValue (1.0f);
                if (position == switchOff)
                    bypass->setValue (0.0f);
                position += 256;
                return 256;
            };
            const auto output = runProgramme (*plugin, input, sizes, { context + ", bypass parameter" });

            // Once the hand-over (a few milliseconds) is over, the input comes out delayed by the latency.
            const int settled = switchOn + latency + (int) (rate * 0.02);
            expectDelayedInput (input, output, latency, settled, switchOff, context + ", bypass parameter");
            const int latencyWhileBypassed = agreedLatency (*plugin, context + ", bypassed");
            expect (latencyWhileBypassed == latency, context + ": bypass changed the reported latency from " + juce::String (latency)
                                                         + " to " + juce::String (latencyWhileBypassed));

            // The host's own bypass call.
            bypass->setValue (0.0f);
            plugin->prepareToPlay (rate, 512); // a new block size: the host prepares again
            const auto bypassedInput = makeProgramme (rate, (int) (rate * 0.6), 2, 22);
            const auto bypassedOutput = runProgramme (*plugin, bypassedInput, [] { return 256; }, { context + ", processBlockBypassed", false, true });
            // The whole length is compared, starting after the latency plus 20 ms.
            expectDelayedInput (bypassedInput, bypassedOutput, latency, latency + (int) (rate * 0.02), (int) bypassedInput[0].size(),
                                context + ", processBlockBypassed");
            // The original programme again, to see that processing resumes after the bypassed
            // calls.
            runProgramme (*plugin, input, [] { return 256; }, { context + ", processing after processBlockBypassed" });
            plugin->releaseResources();
        }
    }
}
} // namespace validation
