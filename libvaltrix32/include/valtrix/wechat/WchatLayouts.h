#pragma once

#include <valtrix/ValtrixExport.h>
#include <valtrix/carve/MendedSource.h>

#include <vector>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The tables of a WeChat account's message database as the iOS client creates them, for
// finding their rows by shape when the file's schema is lost (see MendedSource): Friend,
// Friend_Ext and the chat tables, which all share one layout. A chat table found this way is
// named "Chat_" and its root page in 32 hexadecimal digits: no friend's user name hashes to
// such a name, so its messages go to an unknown friend.
class VALTRIX_EXPORT WchatLayouts {
public:
    static const std::vector<KnownLayout>& known();

    WchatLayouts() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
