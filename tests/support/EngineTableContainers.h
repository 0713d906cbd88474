#pragma once

#include "ContainerWriter.h"
#include "EngineTables.h"
#include "processor/resources/EmbeddedResources.h"

#include <cstdint>
#include <vector>

// The clean engine's eight tables enciphered into their containers, as entries 6 to 13 of a
// resource table, so that a processor can load tables other than the embedded ones
// (ZirizororuAudioProcessor::loadCleanEngineTables).
struct EngineTableContainers
{
    std::vector<std::uint8_t> containers[8];
    EmbeddedResourceTable table {};

    explicit EngineTableContainers (const std::vector<EngineTables::Table>& tables)
    {
        for (int i = 0; i < 8; ++i)
        {
            const auto& t = tables[(size_t) i];
            containers[i] = ContainerWriter::write (t.bytes.data(), t.bytes.size(), ContainerWriter::tableNonce (t.name));
            table.entries[ResourceEntry::runtime0 + i] = { containers[i].data(), containers[i].size() };
        }
    }
};
