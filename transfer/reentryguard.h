// Keeping a handler from running inside itself.
#pragma once

namespace corvane {

// Marks `busy` while it lives, when it was not marked already. A posting handler shows message
// boxes, each running an event loop of its own in which a click or a key can reach the handler
// again: the second entry finds the mark and does nothing. Both postings of a form share one
// mark, so neither runs inside the other either.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
    ~ReentryGuard()
    {
        if (entered_)
            busy_ = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    // True for the first entry, which may run.
    explicit operator bool() const { return entered_; }

private:
    bool& busy_;
    bool entered_;
};

} // namespace corvane
