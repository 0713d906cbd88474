#include "dsp/venue/StreamFields.h"
#include "dsp/venue/VenueCalibrationState.h"

#include <algorithm>
#include <vector>

// Venue blob: I version (3), S current venue, 40 live bands, I number of venues N, then N
// venues (S name, I total hits, 40 bands). A band is F estimate, F uncertainty, F gainDB,
// I hit count.

namespace
{
using ScopedLock = juce::SpinLock::ScopedLockType;

void writeBand (juce::OutputStream& out, const VenueBand& band)
{
    out.writeFloat (band.estimate);
    out.writeFloat (band.uncertainty);
    out.writeFloat (band.gainDB + 0.0f); // -0 (a decayed band) is written as 0, as it reads back
    out.writeInt (band.hitCount);
}

bool readBand (juce::InputStream& in, VenueBand& band)
{
    if (! stream_fields::fits (in, 16))
        return false;

    band.estimate = in.readFloat();
    band.uncertainty = in.readFloat();
    band.gainDB = in.readFloat();
    band.hitCount = in.readInt();
    venue_bands::sanitise (band);
    return true;
}
} // namespace

void VenueCalibrationState::writeToStream (juce::OutputStream& out)
{
    VenueBands live;
    {
        const ScopedLock lock (exchangeLock);
        live = bands;
    }

    out.writeInt (blobVersion);
    stream_fields::writeString (out, currentVenue);
    for (const auto& band : live)
        writeBand (out, band);

    // At most 32 venues, in name order; the current venue is always among them. A venue whose
    // name the reader would refuse is left out rather than written as a different one.
    std::vector<const VenueRecord*> written;
    for (const auto& entry : venues)
        if ((int) written.size() < maxVenuesPerBlob && isValidVenueName (entry.first))
            written.push_back (&entry.second);

    const auto current = venues.find (currentVenue);
    if (current != venues.end() && isValidVenueName (currentVenue)
        && std::find (written.begin(), written.end(), &current->second) == written.end())
        written.back() = &current->second;

    out.writeInt ((int) written.size());
    for (const auto* record : written)
    {
        stream_fields::writeString (out, record->name);
        out.writeInt (record->totalHits);
        for (const auto& band : record->bands)
            writeBand (out, band);
    }
}

bool VenueCalibrationState::readFromStream (juce::InputStream& in)
{
    std::int32_t version = 0;
    if (! stream_fields::readInt (in, version) || (version != 2 && version != 3))
        return false;

    std::string current;
    if (! stream_fields::readString (in, current))
        return false;
    currentVenue = current;

    // The live bands that fit are taken; a cut inside them ends the blob.
    VenueBands live;
    int bandsRead = 0;
    while (bandsRead < numVenueBands && readBand (in, live[(size_t) bandsRead]))
        ++bandsRead;

    {
        const ScopedLock lock (exchangeLock);
        std::copy (live.begin(), live.begin() + bandsRead, bands.begin());
    }

    if (bandsRead < numVenueBands)
        return false;

    // A count of more venues than the remaining data could hold is malformed: reading on would
    // take the fields after the blob for venues.
    constexpr std::int64_t smallestRecord = 1 + 4 + numVenueBands * 16;
    std::int32_t count = 0;
    if (! stream_fields::readInt (in, count) || count < 0 || (std::int64_t) count * smallestRecord > in.getNumBytesRemaining())
        return false;

    // Every record is consumed so that the fields after the blob stay aligned; the first 32
    // with a usable name are kept. A record that does not fit ends the blob unstored.
    int kept = 0;
    for (std::int32_t n = 0; n < count; ++n)
    {
        VenueRecord record;
        if (! stream_fields::readString (in, record.name) || ! stream_fields::readInt (in, record.totalHits))
            return false;

        for (auto& band : record.bands)
            if (! readBand (in, band))
                return false;

        if (record.totalHits < 0)
            record.totalHits = 0;

        if (kept < maxVenuesPerBlob && isValidVenueName (record.name))
        {
            ++kept;
            auto name = record.name;
            venues[name] = std::move (record);
        }
    }

    return true;
}
