#include "window/FriendsFill.h"

#include <algorithm>

FriendsFill::Step FriendsFill::first(std::size_t friendCount) {
    Step step;
    step.friendsFrom = std::min(friendCursor, friendCount);
    step.friendsTo = std::min(step.friendsFrom + batch, friendCount);
    friendCursor = step.friendsTo;
    step.groupsFrom = step.groupsTo = groupCursor;
    return step;
}

FriendsFill::Step FriendsFill::tick(std::size_t friendCount, std::size_t groupCount) {
    Step step;
    step.friendsFrom = std::min(friendCursor, friendCount);
    step.friendsTo = std::min(step.friendsFrom + batch, friendCount);
    friendCursor = step.friendsTo;
    step.groupsFrom = step.groupsTo = std::min(groupCursor, groupCount);
    if (friendCursor < friendCount) return step; // a whole batch went in and friends remain
    step.groupsTo = std::min(step.groupsFrom + batch, groupCount);
    groupCursor = step.groupsTo;
    step.finished = groupCursor >= groupCount;
    return step;
}
