#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

// One table handed to the clean engine: a pointer to its bytes and their count.
struct LiteralResource
{
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// The eight tables of the clean engine, in the order runtime0, runtime1, active,
// frequencyBaseDoubles, qBaseDoubles, frequencyBaseFloats, pattern16, activationLut.
struct LiteralResourceSet
{
    LiteralResource resources[8];
};

// The zero-latency clean engine. Its processing is not built yet: it never takes tables,
// so `init` always fails and the processor keeps the engine switched off.
class LiteralProcessor
{
public:
    void loadResources (const LiteralResourceSet&) { throw std::runtime_error ("clean engine not available"); }
    void init (double) { throw std::runtime_error ("clean engine resources not loaded"); }
    void release() noexcept {}
    void setOutputMute (float) {}
    void setStrength (float) {}
    float processSample (float in) { return in; }
    std::pair<float, float> processStereoSample (float left, float right) { return { left, right }; }
};
