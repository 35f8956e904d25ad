#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace vtl {

// The long steps of work on a user's file that a stop flag can end.
enum class WorkStep { Import, Analysis, ImpulseResponse };

// A stop flag as long work looks at it: between pieces of well under a
// millisecond, so that the work ends within a few milliseconds of the flag
// being set. A null flag never stops the work.
class WorkStop {
public:
    // Values one piece covers.
    static constexpr size_t kPiece = size_t(1) << 16;

    WorkStop(WorkStep step, const std::atomic<bool>* flag) noexcept : step_(step), flag_(flag) {}

    // Whether the work ends here.
    bool stopped() const;

    // Runs body(from, to) over 0..n in pieces of kPiece, looking at the flag
    // before each; false once it is set (the pieces before it have run).
    template <typename Body>
    bool inPieces(size_t n, Body&& body) const
    {
        for (size_t from = 0; from < n; from += kPiece) {
            if (stopped())
                return false;
            body(from, std::min(n, from + kPiece));
        }
        return true;
    }

private:
    WorkStep step_;
    const std::atomic<bool>* flag_;
};

// Tests and tools: told of every look at a flag (never of work without one),
// on the working thread and before the flag is read, so that it can hold the
// work at a known point.
class WorkStopProbe {
public:
    virtual void looking(WorkStep step, const std::atomic<bool>& flag) = 0;

protected:
    ~WorkStopProbe() = default;
};

// Null removes the probe. A probe must live on while work may still call it.
void setWorkStopProbe(WorkStopProbe* probe);

} // namespace vtl
