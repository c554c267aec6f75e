#pragma once

#include <optional>
#include <utility>

// The one rule that picks among candidates by a count of good things (a
// revolution by its good sectors, a disk's encoding by the sides holding
// it): the most wins, and of equals the first offered, so that the choice
// never depends on more than the order things are read in.
template <typename Candidate>
class MostGood {
public:
    void offer(unsigned good, Candidate candidate)
    {
        if (best_ && good <= good_) return;
        best_ = std::move(candidate);
        good_ = good;
    }

    const std::optional<Candidate>& best() const { return best_; }
    unsigned good() const { return good_; }

private:
    std::optional<Candidate> best_;
    unsigned good_ = 0;
};
