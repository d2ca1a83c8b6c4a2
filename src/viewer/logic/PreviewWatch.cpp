/*
 * Tells a preview's work when to give up, from an abandon flag and the processor time its thread
 * has spent since the watch was made.
 */
#include "PreviewWatch.h"

#include "ThreadTime.h"

namespace olven::viewer::logic {

TPreviewWatch::TPreviewWatch(const std::atomic<bool>& Abandoned, std::chrono::nanoseconds Budget)
    : FAbandoned(Abandoned), FBudget(Budget), FStart(ThreadProcessorTime()) {}

bool TPreviewWatch::Stop() const {
    // Running over budget is remembered, whereas an abandoned result leaves OverBudget as it was.
    if (FAbandoned.load() || FOverBudget.load())
        return true;
    if (ThreadProcessorTime() - FStart > FBudget)
        FOverBudget.store(true);
    return FOverBudget.load();
}

} // namespace olven::viewer::logic
