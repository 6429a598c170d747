#pragma once
// The timed fill of the WeChat view: friends first, then the unknown-friend groups, at most one
// batch of each per tick. The cursors are positions (the first row not yet added), so a list
// refilled between two ticks can never leave a dangling cursor.

#include <cstddef>

class FriendsFill {
public:
    static constexpr std::size_t batch = 32;

    // What one step adds: the rows [friendsFrom, friendsTo) and the groups [groupsFrom, groupsTo).
    struct Step {
        std::size_t friendsFrom = 0;
        std::size_t friendsTo = 0;
        std::size_t groupsFrom = 0;
        std::size_t groupsTo = 0;
        bool finished = false; // both lists are in: the timer stops
    };

    // Rewinds both cursors.
    void rewind() { friendCursor = 0, groupCursor = 0; }

    // The first step when an account opens: up to one batch of friends, no groups.
    Step first(std::size_t friendCount);
    // One tick: up to a batch of friends; when fewer than a batch were added, or none remain,
    // up to a batch of groups as well; finished once both cursors are at their ends.
    Step tick(std::size_t friendCount, std::size_t groupCount);

    std::size_t friendCursor = 0;
    std::size_t groupCursor = 0;
};
