// The chain modules over whole blocks give, bit for bit, what they give sample by sample:
// every run boundary inside the block forms carries the filter, envelope, smoother and hold
// states on, and the meter value of a block is that of its last sample.

#include "BlockPieces.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// One module with fixed settings, run over x[0 .. n) in place; gives the module's meter value.
using ModuleRun = std::function<float (VocalChainState&, float*, int)>;

// Pairs a trace label with a module run so a failure names the module and settings it came from.
struct ModuleCase
{
    const char* name;
    ModuleRun run;
};

// Each lambda fixes one module's settings. Its return value is the meter the test compares: the
// module's own output for Expanse, de-esser and SSL Buss, the gain output for Finisher, and the
// current smoother value for Clean and BODY, which have no meter.
const ModuleCase moduleCases[] = {
    { "Expanse", [] (VocalChainState& st, float* x, int n) { float m; st.processExpanseBlock (x, n, -30.0f, -20.0f, 0.3f, true, m); return m; } },
    { "Expanse slow", [] (VocalChainState& st, float* x, int n) { float m; st.processExpanseBlock (x, n, -12.0f, -40.0f, 1.0f, true, m); return m; } },
    { "De-esser Wideband", [] (VocalChainState& st, float* x, int n) { float m; st.processDeEssBlock (x, n, -35.0f, 12.0f, 5000.0f, 0.4f, 0, true, false, m); return m; } },
    { "De-esser Split-Band", [] (VocalChainState& st, float* x, int n) { float m; st.processDeEssBlock (x, n, -35.0f, 12.0f, 5000.0f, 0.4f, 1, true, false, m); return m; } },
    { "De-esser Spectral", [] (VocalChainState& st, float* x, int n) { float m; st.processDeEssBlock (x, n, -35.0f, 18.0f, 7000.0f, 0.8f, 2, true, false, m); return m; } },
    { "De-esser Split-Band listening", [] (VocalChainState& st, float* x, int n) { float m; st.processDeEssBlock (x, n, -35.0f, 12.0f, 5000.0f, 0.4f, 1, true, true, m); return m; } },
    { "Clean ramping", [] (VocalChainState& st, float* x, int n) { st.processCleanBlock (x, n, 1, 0.8f, 2, -0.6f, true); return st.cleanFocusSmoother.getCurrentValue(); } },
    { "BODY ramping 24 dB", [] (VocalChainState& st, float* x, int n) { st.processBodyBlock (x, n, 200.0f, 0.7f, 1, true); return st.bodyFreqSmoother.getCurrentValue(); } },
    { "BODY off ramping", [] (VocalChainState& st, float* x, int n) { st.processBodyBlock (x, n, 300.0f, 0.5f, 0, false); return st.bodyFreqSmoother.getCurrentValue(); } },
    { "Finisher", [] (VocalChainState& st, float* x, int n) { float g; st.processFinisherBlock (x, n, 0.7f, 0.6f, 0.5f, true, g); return g; } },
    { "Finisher drive only", [] (VocalChainState& st, float* x, int n) { float g; st.processFinisherBlock (x, n, 1.0f, 0.0f, 0.0f, true, g); return g; } },
    { "SSL Buss", [] (VocalChainState& st, float* x, int n) { float m; st.processSslBussBlock (x, n, -24.0f, 4.0f, 3.0f, false, true, m); return m; } },
    { "SSL Buss automakeup", [] (VocalChainState& st, float* x, int n) { float m; st.processSslBussBlock (x, n, -30.0f, 10.0f, 0.0f, true, true, m); return m; } },
};
} // namespace

TEST (ChainBlock, EveryModuleGivesTheSameBitsInBlocksAsSampleBySample)
{
    constexpr int n = 6000;
    const auto x = blockPieces::movingSignal (n, 5);

    for (const auto& c : moduleCases)
    {
        SCOPED_TRACE (c.name);
        // Reference run: one sample per call, with the meter recorded after every sample so any
        // block can be checked against the sample it ends on.
        VocalChainState one;
        one.prepare (48000.0, 256);
        std::vector<float> expected = x, meters ((size_t) n);
        for (int i = 0; i < n; ++i)
            meters[(size_t) i] = c.run (one, expected.data() + i, 1);

        // Each block length gets its own freshly prepared state with the same sample rate and
        // block size as the reference, so no filter or smoother state carries over from the
        // previous length.
        for (int length : blockPieces::lengths())
        {
            SCOPED_TRACE (length);
            auto st = std::make_unique<VocalChainState>();
            st->prepare (48000.0, 256);
            std::vector<float> y = x;
            // The callback runs one piece [start, start + count) in place. The meter it returns
            // must equal the reference meter at the piece's last sample, start + count - 1. For
            // example, a piece starting at 256 with 128 samples is checked against sample 383.
            blockPieces::inBlocks (n, length, [&] (int start, int count) {
                const float meter = c.run (*st, y.data() + start, count);
                ASSERT_EQ (meter, meters[(size_t) (start + count - 1)]) << "meter after sample " << start + count - 1;
            });
            // memcmp compares raw bytes, so it is stricter than float equality: -0.0 against 0.0,
            // or NaNs with different bits, count as different.
            ASSERT_EQ (0, std::memcmp (y.data(), expected.data(), sizeof (float) * (size_t) n));
        }
    }
}
