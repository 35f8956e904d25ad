#include "engine/Recorders.h"

#include <atomic>

namespace vtl {

void Recorders::prepare(double sampleRate, int maxChunk, const ParamTable& table)
{
    deck.prepare(sampleRate, maxChunk, kSeconds, table);
    capture.prepare(sampleRate, kSeconds);
    // The stems are pushed only while the graph runs the sampler; their
    // first chunks come with the snapshot of such a graph.
    stems.prepare(sampleRate, kSeconds, false);
}

void Recorders::service()
{
    (void)capture.service();
    (void)stems.service();
    (void)deck.service();
}

void Recorders::follow(bool recording) noexcept
{
    if (capture.recording().load(std::memory_order_seq_cst) != recording) {
        capture.recording().store(recording, std::memory_order_release);
        stems.setEnabled(recording);
    }
}

} // namespace vtl
