#include "content/SampleData.h"

namespace vtl {

SampleData::SampleData(const SampleData& other)
    : id(ContentId::next()),
      name(other.name),
      category(other.category),
      path(other.path),
      sampleRate(other.sampleRate),
      numChannels(other.numChannels),
      numFrames(other.numFrames),
      left(other.left),
      right(other.right),
      rootNote(other.rootNote),
      loopStart(other.loopStart),
      loopEnd(other.loopEnd),
      markers(other.markers),
      peak(other.peak)
{
}

SampleData& SampleData::operator=(const SampleData& other)
{
    if (this != &other) {
        SampleData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace vtl
