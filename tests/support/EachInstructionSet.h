#pragma once

#include "SimdLanes.h"

#include <vector>

// Runs kernels on every instruction set this processor has: `sets` lists them narrowest first,
// and the best one is chosen again when the scope ends.
struct EachInstructionSet
{
    EachInstructionSet() = default;
    EachInstructionSet (const EachInstructionSet&) = delete;
    EachInstructionSet& operator= (const EachInstructionSet&) = delete;
    ~EachInstructionSet() { Simd::useInstructionSet (Simd::bestInstructionSet()); }

    static std::vector<Simd::InstructionSet> sets()
    {
        std::vector<Simd::InstructionSet> s;
        for (auto set : { Simd::InstructionSet::portable, Simd::InstructionSet::sse2, Simd::InstructionSet::avx2 })
            if ((int) set <= (int) Simd::bestInstructionSet())
                s.push_back (set);
        return s;
    }

    static const char* nameOf (Simd::InstructionSet s)
    {
        return s == Simd::InstructionSet::avx2 ? "avx2" : (s == Simd::InstructionSet::sse2 ? "sse2" : "portable");
    }
};
