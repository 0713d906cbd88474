#pragma once

#include "processor/ZirizororuAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// A prepared processor (48 kHz, 256-sample blocks) fed from a thread of its own as a host's
// audio thread feeds it: one block every 256 / 48000 s, the same signal on both channels.
// `sweepReadings` overwrites both activity readings after every block with slow sweeps across
// their range, so that the editor's rings move whatever the networks make of the input.
class RealTimeAudio
{
public:
    enum class Input
    {
        noise,       // uniform, 0.1 peak to peak
        silence,
        swellingTone // 2.1 kHz, swelling between -26 and -10 dBFS every 2 s
    };

    explicit RealTimeAudio (ZirizororuAudioProcessor& p, Input in = Input::noise) : input (in), processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RealTimeAudio()
    {
        running = false;
        thread.join();
    }

    std::atomic<Input> input;
    std::atomic<bool> sweepReadings { false };

private:
    ZirizororuAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;

    void run()
    {
        constexpr int block = 256;
        constexpr double rate = 48000.0, twoPi = 6.283185307179586;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (7);
        long long sample = 0;
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            const auto in = input.load();
            for (int i = 0; i < block; ++i, ++sample)
            {
                const double t = (double) sample / rate;
                float v = 0.0f;
                if (in == Input::noise)
                    v = 0.1f * (random.nextFloat() - 0.5f);
                else if (in == Input::swellingTone)
                    v = (float) (std::pow (10.0, (-18.0 + 8.0 * std::sin (twoPi * t / 2.0)) / 20.0) * std::sin (twoPi * 2100.0 * t));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor.processBlock (buffer, midi);
            if (sweepReadings.load())
            {
                const double t = (double) sample / rate;
                processor.coreActivity.store ((float) (0.5 + 0.45 * std::sin (twoPi * t / 1.7)));
                processor.resonanceActivity.store ((float) (0.5 + 0.45 * std::sin (twoPi * t / 2.3)));
            }
            next += std::chrono::nanoseconds ((long long) (1.0e9 * block / rate));
            std::this_thread::sleep_until (next);
        }
    }
};
