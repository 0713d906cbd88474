#pragma once

#include "NeutralWeights.h"
#include "processor/resources/EmbeddedResources.h"

// The generator's neutral weight sets as a resource table (entries 0 to 5; the rest
// absent), for tests that need networks which run but pass the signal. The program itself
// embeds the trained weights.
inline const EmbeddedResourceTable& neutralWeightTable()
{
    struct Sets
    {
        std::vector<float> core = NeutralWeights::core();
        std::vector<float> morvin = NeutralWeights::morvin();
        std::vector<float> net512 = NeutralWeights::net512();
        EmbeddedResourceTable table {};

        static EmbeddedResource entry (const std::vector<float>& v)
        {
            return { reinterpret_cast<const std::uint8_t*> (v.data()), v.size() * sizeof (float) };
        }

        Sets()
        {
            table.entries[ResourceEntry::coreWeights] = entry (core);
            table.entries[ResourceEntry::morvinWeights] = entry (morvin);
            for (int e : { ResourceEntry::tavo512Weights, ResourceEntry::bleedV1Weights, ResourceEntry::bleedV2Weights, ResourceEntry::bleedV4Weights })
                table.entries[e] = entry (net512);
        }
    };
    static const Sets sets;
    return sets.table;
}
