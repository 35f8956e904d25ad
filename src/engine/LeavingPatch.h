#pragma once

#include "engine/VoiceContext.h"

#include <cstdint>
#include <vector>

namespace vtl {

struct PatchSnapshot;

// The patch the engine played before it adopted its current snapshot: that
// snapshot, the module and control values it last ran with, and the voice
// context over them. The voices a panic fades end on it; the snapshot must
// stay alive while they do. Audio thread, except prepare().
class LeavingPatch {
public:
    // Message thread: room for `count` values of each kind.
    void prepare(size_t count);

    // Takes the patch played so far: the context (its values pointing at
    // copies of `module` and `control`, its values serial kept apart from
    // the engine's), for the snapshot it names.
    void take(const VoiceContext& ctx, const std::vector<float>& module, const std::vector<float>& control) noexcept;
    void clear() noexcept { context_ = VoiceContext{}; }

    const PatchSnapshot* snapshot() const noexcept { return context_.snapshot; }
    const std::vector<float>& module() const noexcept { return module_; }
    // The context voices ending on it render with; its clock and render
    // quality follow the engine's at each control step (follow()).
    const VoiceContext& context() const noexcept { return context_; }
    void follow(const VoiceContext& ctx) noexcept;

private:
    VoiceContext context_;
    std::vector<float> module_, control_;
};

} // namespace vtl
