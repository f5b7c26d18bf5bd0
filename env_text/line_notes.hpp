#pragma once

// Notes of one kind about the lines of env_uboot: the first few are shown, the rest counted, so
// that a file that is not an environment at all does not give a line for each of its lines.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tessolan {

// Of the notes, errors or names of one kind, so many are shown and the rest counted.
inline constexpr std::size_t MOST_SHOWN = 10;

// The first MOST_SHOWN things added, the rest only counted.
template <typename Shown>
class FirstShown {
public:
    // `make` gives the thing, and is called only for one that is shown.
    template <typename Make>
    void add(Make make)
    {
        if (++count_ <= MOST_SHOWN) {
            shown_.push_back(make());
        }
    }
    const std::vector<Shown>& shown() const noexcept { return shown_; }
    std::size_t count() const noexcept { return count_; }
    std::size_t not_shown() const noexcept { return count_ - shown_.size(); }

private:
    std::vector<Shown> shown_;
    std::size_t count_ = 0;
};

class LineNotes {
public:
    // `more` follows the count of the notes not shown: " more lines end with ...".
    explicit LineNotes(std::string more) : more_(std::move(more)) {}
    template <typename Make>
    void add(Make make)
    {
        notes_.add(make);
    }
    void append_to(std::vector<std::string>& notes) const
    {
        notes.insert(notes.end(), notes_.shown().begin(), notes_.shown().end());
        if (notes_.not_shown() > 0) {
            notes.push_back(std::to_string(notes_.not_shown()) + more_);
        }
    }

private:
    std::string more_;
    FirstShown<std::string> notes_;
};

}  // namespace tessolan
