#include "processor/ZirizororuAudioProcessor.h"

// Venue learning as seen from the Studio path (filled in with the venue store).
void ZirizororuAudioProcessor::readVenueEstimates (int, float* estimates) noexcept
{
    std::fill (estimates, estimates + 40, 0.0f);
}

void ZirizororuAudioProcessor::applyVenueHits (int, const VenueHitList&) noexcept {}

void ZirizororuAudioProcessor::handOverCalibrationFrame (int) noexcept {}

void ZirizororuAudioProcessor::decayVenueBands (int) noexcept {}
