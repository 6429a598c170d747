#pragma once
// The maker's customer-service contacts shown on the pages' service lines.

namespace ServiceContacts {

// The customer-service QQ number (the result header's contact link, the interlude's service text).
inline const char* serviceNumber() { return "800012345"; }
// The two consulting hotlines of the interlude page's service line.
inline const char* firstHotline() { return "400-000-0000"; }
inline const char* secondHotline() { return "010-00000000"; }

} // namespace ServiceContacts
