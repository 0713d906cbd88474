/*
 * Stress-runs the loaded plug-in's audio path in two ways. checkAudio prepares it again for each
 * combination of setting, latency mode and block scheme (eight fixed sizes plus one random), feeds
 * a generated programme through runProgramme and checks that the reported latency is not negative.
 * checkHostileInput mixes non-finite, huge and subnormal samples into the input, then feeds
 * constant blocks of each such value, then checks ordinary processing and a long silent tail.
 */
#include "Checks.h"
#include "ValidationSupport.h"

#include <limits>

namespace validation
{
namespace
{
// Runs from one sample up to 4096, which is eight times the 512 the plug-in is loaded with.
constexpr int fixedBlockSizes[] = { 1, 32, 64, 128, 256, 512, 1024, 4096 };
// Also the block size prepared for the random scheme, so no drawn size can exceed what
// prepareToPlay was told.
constexpr int randomBlockCapacity = 1024;

// Host-like random block sizes: many tiny and empty blocks, some full ones.
std::function<int()> randomSizes (juce::uint32 seed)
{
    // Shared so that copies of the returned function advance one generator instead of replaying
    // the same sequence.
    auto random = std::make_shared<juce::Random> ((juce::int64) seed);
    return [random] {
        // Kinds 0 to 2 (30%) give 0 to 8 samples, 3 to 6 (40%) give 1 to 256, and 7 to 9 (30%)
        // give 1 to 1024.
        const int kind = random->nextInt (10);
        if (kind < 3)
            return random->nextInt (9); // 0..8
        if (kind < 7)
            return 1 + random->nextInt (256);
        return 1 + random->nextInt (randomBlockCapacity);
    };
}
} // namespace

void checkAudio (double rate)
{
    auto plugin = loadPlugin (rate, 512);
    if (plugin == nullptr)
        return;

    const Setting settings[] = { Setting::defaults, Setting::allOff, Setting::allOnMid, Setting::allOnMax };
    int runs = 0;

    for (auto setting : settings)
    {
        for (int mode : { studioMode, zeroLatencyMode })
        {
            applySetting (*plugin, setting, mode);

            // The loop runs one past the table: schemes 0 to 7 index fixedBlockSizes, and scheme 8
            // is the random one.
            for (int scheme = 0; scheme <= (int) std::size (fixedBlockSizes); ++scheme)
            {
                const bool random = scheme == (int) std::size (fixedBlockSizes);
                const int blockSize = random ? randomBlockCapacity : fixedBlockSizes[scheme];
                const juce::String context = juce::String (rate / 1000.0, 2) + " kHz, " + modeName (mode) + ", " + settingName (setting)
                                           + ", " + (random ? juce::String ("random block sizes") : "blocks of " + juce::String (blockSize));

                // Prepared again for every block size, without releasing in between.
                plugin->prepareToPlay (rate, blockSize);
                // At least 0.3 s and at least three blocks. At 48000 Hz, 14400 exceeds 3 × 4096 =
                // 12288, so the length is 14400.
                const int length = juce::jmax ((int) (rate * 0.3), 3 * blockSize);
                const auto input = makeProgramme (rate, length, 2, (juce::uint32) (17 + scheme));
                // Each scheme at each rate draws its own reproducible sequence, for example 48000
                // + 8 for the random scheme at 48 kHz.
                const auto sizes = random ? randomSizes ((juce::uint32) (rate + scheme)) : std::function<int()> ([blockSize] { return blockSize; });

                const int before = sectionFailures();
                runProgramme (*plugin, input, sizes, { context });
                expect (plugin->getLatencySamples() >= 0, context + ": negative latency");
                ++runs;

                // More than 20 new failures in this run ends the checks for this rate at once.
                if (sectionFailures() > before + 20)
                {
                    fail ("stopping this rate after too many failures");
                    return;
                }
            }
        }
    }
    plugin->releaseResources();
    note (juce::String (runs) + " runs at " + juce::String (rate) + " Hz");
}

void checkHostileInput()
{
    auto plugin = loadPlugin (48000.0, 512);
    if (plugin == nullptr)
        return;

    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0e30f, -1.0e30f,
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(),
                              1.0e-40f, -1.0e-40f,
                              1.0f, -1.0f };

    for (auto setting : { Setting::defaults, Setting::allOnMax })
    {
        for (int mode : { studioMode, zeroLatencyMode })
        {
            applySetting (*plugin, setting, mode);
            plugin->prepareToPlay (48000.0, 512);
            const juce::String context = juce::String (modeName (mode)) + ", " + settingName (setting);

            // Half a second of hostile samples among ordinary ones, then the programme: the
            // output stays finite throughout and is clean again afterwards.
            auto input = makeProgramme (48000.0, 24000, 2, 5);
            juce::Random random (9);
            for (auto& channel : input)
                for (size_t i = 0; i < channel.size(); i += (size_t) (1 + random.nextInt (40)))
                    channel[i] = hostile[random.nextInt ((int) std::size (hostile))];
            runProgramme (*plugin, input, [] { return 512; }, { context + ", hostile input", true });

            // Blocks made wholly of one hostile value.
            for (float value : hostile)
            {
                // 2048 samples on two channels, so four 512-sample blocks of nothing but that
                // value.
                const std::vector<std::vector<float>> constant (2, std::vector<float> (2048, value));
                runProgramme (*plugin, constant, [] { return 512; }, { context + ", every sample " + juce::String (value), true });
            }

            runProgramme (*plugin, makeProgramme (48000.0, 48000, 2, 6), [] { return 512; }, { context + ", recovery after hostile input" });

            // A second of programme, then four of digital silence: decaying states must not
            // leave subnormal samples.
            auto tail = makeProgramme (48000.0, 5 * 48000, 2, 7);
            // Samples from 48000 onward, one second at 48 kHz, become zero.
            for (auto& channel : tail)
                std::fill (channel.begin() + 48000, channel.end(), 0.0f);
            runProgramme (*plugin, tail, [] { return 512; }, { context + ", silent tail" });
        }
    }
    plugin->releaseResources();
}
} // namespace validation
