/*
 * Writes and reads the plug-in's state stream in the layout state_stream describes. The order is
 * leading fields, active venue name, two venue blobs, trailing fields, interface tag and flags,
 * and an extension that carries by ID each parameter the fixed fields leave out. Both directions
 * walk the same field tables, and a field's kind alone decides its bytes: a float for floating
 * parameters and float constants, one bool for switches and bool constants, an int for choices.
 * Reading assigns each field as soon as it is read and stops at the first that does not fit, so a
 * short state keeps everything read before that point.
 */
#include "processor/storage/StateStream.h"

#include "dsp/venue/StreamFields.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <algorithm>

namespace
{
using state_stream::Field;

// Constants are written from the table whatever the parameters hold; a bool constant counts as
// true from 0.5 up.
void writeField (juce::OutputStream& out, const Field& field, const ParameterSet& parameters)
{
    switch (field.kind)
    {
        case Field::constantBool:  out.writeBool (field.constant >= 0.5f); return;
        case Field::constantFloat: out.writeFloat (field.constant); return;
        case Field::parameter:     break;
    }

    switch (parameterSpec (field.param).kind)
    {
        case ParameterKind::floating: out.writeFloat (parameters.value (field.param)); break;
        case ParameterKind::boolean:  out.writeBool (parameters.on (field.param)); break;
        case ParameterKind::choice:   out.writeInt (parameters.index (field.param)); break;
    }
}

// Reads one field and assigns it; false when it does not fit (the reader stops there).
bool readField (juce::InputStream& in, const Field& field, ParameterSet& parameters)
{
    // Constants are read with the kind they were written with, which keeps the stream aligned even
    // though their values are dropped.
    const auto kind = field.kind == Field::constantBool  ? ParameterKind::boolean
                    : field.kind == Field::constantFloat ? ParameterKind::floating
                                                         : parameterSpec (field.param).kind;
    float value = 0.0f;

    switch (kind)
    {
        case ParameterKind::floating:
            if (! stream_fields::readFloat (in, value))
                return false;
            break;

        case ParameterKind::boolean:
        {
            bool on = false;
            if (! stream_fields::readBool (in, on))
                return false;
            value = on ? 1.0f : 0.0f;
            break;
        }

        case ParameterKind::choice:
        {
            std::int32_t index = 0;
            if (! stream_fields::readInt (in, index))
                return false;
            // Bounded to -1 ... 1,048,576 so the float holds the index exactly: an index of
            // 5,000,000 is read as 1,048,576.
            value = (float) juce::jlimit (-1, 1 << 20, index);
            break;
        }
    }

    // A non-finite value is not taken (the assignment ignores it); constants are skipped.
    if (field.kind == Field::parameter)
        parameters.set (field.param, value);
    return true;
}

// Reads the fields in table order; the first that does not fit stops the rest, and the fields
// before it stay assigned.
bool readFields (juce::InputStream& in, const Field* fields, size_t count, ParameterSet& parameters)
{
    for (size_t i = 0; i < count; ++i)
        if (! readField (in, fields[i], parameters))
            return false;
    return true;
}

// Carries, by ID, every parameter the table does not mark inState, so a parameter added to the
// table reaches the state without any change to the fixed fields.
void writeExtension (juce::OutputStream& out, const ParameterSet& parameters)
{
    // Built in its own stream first, because its byte size is written ahead of it.
    juce::MemoryOutputStream payload;
    int count = 0;
    for (const auto& entry : kParameterTable)
        count += entry.inState ? 0 : 1;

    payload.writeInt (count);
    for (const auto& entry : kParameterTable)
    {
        if (entry.inState)
            continue;
        payload.writeString (entry.id);
        payload.writeFloat (parameters.value (entry.index));
    }

    // Tag, version and size let a reader check the extension and keep within its payload.
    out.writeInt (state_stream::extensionTag);
    out.writeInt (state_stream::extensionVersion);
    out.writeInt ((int) payload.getDataSize());
    out.write (payload.getData(), payload.getDataSize());
}

const ParameterSpec* findParameter (const std::string& id)
{
    for (const auto& entry : kParameterTable)
        if (id == entry.id)
            return &entry;
    return nullptr;
}

void readExtension (juce::InputStream& in, ParameterSet& parameters)
{
    std::int32_t tag = 0, version = 0, size = 0;
    // Each mismatch ends reading quietly; every parameter keeps the value it already has.
    if (! stream_fields::readInt (in, tag) || tag != state_stream::extensionTag)
        return;
    if (! stream_fields::readInt (in, version) || version != state_stream::extensionVersion)
        return;
    if (! stream_fields::readInt (in, size) || size < 0)
        return;

    // Entries are read within the payload; a payload cut short keeps the entries that fit.
    // This version holds at most one entry per parameter, each a name and a float: nothing
    // beyond that is read, however much a hostile state announces.
    constexpr std::int32_t maxEntries = kNumParameters;
    // 4 bytes for the count, then for each entry the longest string readString takes, its zero
    // terminator and a 4-byte float.
    constexpr juce::int64 maxPayloadBytes = 4 + maxEntries * (juce::int64) (stream_fields::maxStringBytes + 1 + 4);
    // The smallest of the announced size, the bytes left and the cap, so a size larger than the
    // stream reads only what is there.
    const auto available = (size_t) std::min ({ (juce::int64) size, in.getNumBytesRemaining(), maxPayloadBytes });
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, (ssize_t) available);
    juce::MemoryInputStream payload (block, false);

    std::int32_t count = 0;
    if (! stream_fields::readInt (payload, count))
        return;

    // A larger count is read as maxEntries; a shorter payload ends at the first entry that does
    // not fit.
    for (std::int32_t i = 0; i < std::min (count, maxEntries); ++i)
    {
        std::string id;
        float value = 0.0f;
        if (! stream_fields::readString (payload, id) || ! stream_fields::readFloat (payload, value))
            return;

        // An unknown ID is read and skipped, so it does not stop the entries after it.
        if (const auto* entry = findParameter (id))
            parameters.set (entry->index, value);
    }
}
} // namespace

void ZirizororuAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Saving only reads, from whichever thread the host saves on; the lock keeps the venue
    // maps and names still while they are written out.
    const StoredDataLock lock (storedDataLock);

    // Appends to whatever destData already holds.
    juce::MemoryOutputStream out (destData, true);

    for (const auto& field : state_stream::leadingFields)
        writeField (out, field, parameters);

    stream_fields::writeString (out, activeVenueName.toStdString());
    venueStates[0].writeToStream (out);
    venueStates[1].writeToStream (out);

    for (const auto& field : state_stream::trailingFields)
        writeField (out, field, parameters);

    out.writeInt (state_stream::interfaceTag);
    out.writeBool (uiBasicView.load());
    out.writeBool (uiVocalChainOpen.load());

    writeExtension (out, parameters);
}

void ZirizororuAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    completePendingCalibration();
    const StoredDataLock lock (storedDataLock);

    // Fewer than 4 bytes are ignored before anything is assigned.
    if (data == nullptr || sizeInBytes < 4)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);

    if (! readFields (in, state_stream::leadingFields.data(), state_stream::leadingFields.size(), parameters))
        return;

    std::string venueName;
    if (! stream_fields::readString (in, venueName))
        return;
    activeVenueName = juce::String::fromUTF8 (venueName.data(), (int) venueName.size());

    // The second venue is read only when the first one fits; a failure leaves the trailing fields,
    // flags and extension unread.
    if (! venueStates[0].readFromStream (in) || ! venueStates[1].readFromStream (in))
        return;

    if (! readFields (in, state_stream::trailingFields.data(), state_stream::trailingFields.size(), parameters))
        return;

    std::int32_t tag = 0;
    // A state without the tag keeps the current interface flags and skips the extension.
    if (! stream_fields::readInt (in, tag) || tag != state_stream::interfaceTag)
        return;

    bool flag = false;
    if (! stream_fields::readBool (in, flag))
        return;
    uiBasicView.store (flag);
    if (! stream_fields::readBool (in, flag))
        return;
    uiVocalChainOpen.store (flag);

    readExtension (in, parameters);
}
