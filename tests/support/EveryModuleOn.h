#pragma once

#include "processor/ZirizororuAudioProcessor.h"

// Every switch on except Bypass, the clean engine and the de-esser's listen switch (which
// sends only the sibilance band out); every value and choice in the middle of its range.
inline void switchEveryModuleOn (ZirizororuAudioProcessor& p, int latencyMode)
{
    auto off = [] (Param q) { return q == Param::bypass || q == Param::deriruOn || q == Param::deessListen; };
    for (const auto& entry : kParameterTable)
    {
        float value = 0.0f;
        switch (entry.kind)
        {
            case ParameterKind::boolean:  value = off (entry.index) ? 0.0f : 1.0f; break;
            case ParameterKind::floating: value = 0.5f * (entry.minimum + entry.maximum); break;
            case ParameterKind::choice:   value = (float) ((numChoiceLabels (entry) - 1) / 2); break;
        }
        p.parameters.set (entry.index, value);
    }
    p.parameters.set (Param::latencyMode, (float) latencyMode);
}
