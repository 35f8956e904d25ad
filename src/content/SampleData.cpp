/*
 * Copies a sample record field by field, leaving out the id, so that a copy keeps the fresh one
 * its default construction drew.
 */
#include "content/SampleData.h"

namespace vtl {

SampleData::SampleData(const SampleData& other) : SampleData(withoutChannels(other))
{
    left = other.left;
    right = other.right;
}

SampleData SampleData::withoutChannels(const SampleData& other)
{
    SampleData copy;
    copy.name = other.name;
    copy.category = other.category;
    copy.path = other.path;
    copy.sampleRate = other.sampleRate;
    copy.numChannels = other.numChannels;
    copy.numFrames = other.numFrames;
    copy.rootNote = other.rootNote;
    copy.loopStart = other.loopStart;
    copy.loopEnd = other.loopEnd;
    copy.markers = other.markers;
    copy.peak = other.peak;
    return copy;
}

SampleData& SampleData::operator=(const SampleData& other)
{
    if (this != &other) {
        // The copy is finished before the move, so a failed allocation leaves this record as it
        // was.
        SampleData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace vtl
