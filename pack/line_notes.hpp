#pragma once

// Notes of one kind about the lines of env_uboot: the first few are shown, the rest counted, so
// that a file that is not an environment at all does not give a line for each of its lines.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tessolan {

inline constexpr std::size_t MOST_NOTES_SHOWN = 10;  // of each kind

class LineNotes {
public:
    // `more` follows the count of the notes not shown: " more lines end with ...".
    explicit LineNotes(std::string more) : more_(std::move(more)) {}
    // `make` gives the note's text, and is called only for a note that is shown.
    template <typename Make>
    void add(Make make)
    {
        if (++count_ <= MOST_NOTES_SHOWN) {
            shown_.push_back(make());
        }
    }
    void append_to(std::vector<std::string>& notes) const
    {
        notes.insert(notes.end(), shown_.begin(), shown_.end());
        if (count_ > MOST_NOTES_SHOWN) {
            notes.push_back(std::to_string(count_ - MOST_NOTES_SHOWN) + more_);
        }
    }

private:
    std::string more_;
    std::vector<std::string> shown_;
    std::size_t count_ = 0;
};

}  // namespace tessolan
