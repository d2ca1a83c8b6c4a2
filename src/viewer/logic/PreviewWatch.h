// What a preview's work polls while it reads and decodes: whether its
// result is still wanted, and whether it has used up its processor time.
// One preview may take PreviewProcessorBudget of its thread's processor
// time; past it, it stops and says so ("the image takes too long to
// decode") instead of running for as long as a hostile picture makes it.
// Made by the preview queue for each request, on the thread that works.
#pragma once

#include <atomic>
#include <chrono>

namespace olven::viewer::logic {

inline constexpr std::chrono::milliseconds PreviewProcessorBudget{2000};

class TPreviewWatch {
public:
    // Starts the budget on the calling thread; Abandoned is set by whoever
    // no longer wants the result.
    explicit TPreviewWatch(const std::atomic<bool>& Abandoned,
                           std::chrono::nanoseconds Budget = PreviewProcessorBudget);
    TPreviewWatch(const TPreviewWatch&) = delete;
    TPreviewWatch& operator=(const TPreviewWatch&) = delete;

    const std::atomic<bool>& Abandoned() const { return FAbandoned; }
    // True once the result is not wanted or the budget is used up; call it
    // on the thread that works. Cheap enough for every piece a decoder reads.
    bool Stop() const;
    // Stop came from the budget.
    bool OverBudget() const { return FOverBudget.load(); }

private:
    const std::atomic<bool>& FAbandoned;
    const std::chrono::nanoseconds FBudget;
    const std::chrono::nanoseconds FStart;
    mutable std::atomic<bool> FOverBudget{false};
};

} // namespace olven::viewer::logic
