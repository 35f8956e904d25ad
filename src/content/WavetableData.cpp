/*
 * Gives copies of a table their own identity and cuts raw sample lists into whole frames for
 * osc::wt::buildTable, which does the analysis and rendering.
 */
#include "content/WavetableData.h"

#include "content/WtTable.h"

#include <algorithm>

namespace vtl {

WavetableData::WavetableData(const WavetableData& other)
    : id(ContentId::next()),
      name(other.name),
      category(other.category),
      frameCount(other.frameCount),
      levels(other.levels),
      harmonicAmp(other.harmonicAmp),
      harmonicPhase(other.harmonicPhase)
{
}

WavetableData& WavetableData::operator=(const WavetableData& other)
{
    // The copy draws a fresh id and the move hands it over, so the assigned-to record changes id
    // too; self-assignment keeps the old one.
    if (this != &other) {
        WavetableData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::shared_ptr<WavetableData> WavetableData::fromFrames(std::string name, std::string category,
                                                         const std::vector<float>& frames, int maxFrames,
                                                         const WorkStop* stop)
{
    if (frames.size() < size_t(kFrameSize)) {
        const std::vector<float> silent(size_t(kFrameSize), 0.0f);
        return osc::wt::buildTable(std::move(name), std::move(category), silent.data(), 1, true);
    }
    // A trailing partial frame is dropped: 5000 values give 2 frames and the last 904 are ignored.
    const size_t whole = frames.size() / size_t(kFrameSize);
    int count = int(std::min<size_t>(whole, size_t(std::max(maxFrames, 0))));
    // A zero or negative maxFrames still gives one frame.
    if (count < 2)
        count = 1;
    return osc::wt::buildTable(std::move(name), std::move(category), frames.data(), count, true, stop);
}

} // namespace vtl
