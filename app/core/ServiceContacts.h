#pragma once
// The maker's customer-service contacts shown on the pages' service lines.

namespace ServiceContacts {

// The customer-service QQ number (the result header's contact link).
inline const char* serviceNumber() { return "800012345"; }

} // namespace ServiceContacts
