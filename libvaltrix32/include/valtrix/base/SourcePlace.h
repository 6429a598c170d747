#pragma once

// The place an error record or a log line names: the source file, the function and the line,
// in the order Incident, CommonException and Logger take them:
//
//     incident.set(-1, e.what(), VALTRIX_PLACE);
//
// The compiler fills them in, so they follow the code when it moves. The library's build maps
// its source folder away, so the file reads "src/sms/SmsSeeker.cpp" rather than a path on the
// build machine.
//
// Inside a lambda __func__ is "operator()", which says nothing; there the place does not
// compile. A lambda that records a failure takes the place from its caller instead:
//
//     auto refuse = [&](const std::string& why, const char* file, const char* function, unsigned line) {
//         incident.set(-1, why, file, function, line);
//     };
//     refuse("...", VALTRIX_PLACE);

namespace tarvo {
namespace common {
namespace place {

constexpr bool namesLambda(const char* function) {
    const char* const lambda = "operator()";
    for (int i = 0;; ++i) {
        if (function[i] != lambda[i]) return false;
        if (function[i] == '\0') return true;
    }
}

template <bool named>
constexpr const char* function(const char* name) {
    static_assert(named, "a place inside a lambda names no function: pass the enclosing function's name");
    return name;
}

} // namespace place
} // namespace common
} // namespace tarvo

// The enclosing function's name alone, checked like the place's, for a helper that records
// a failure at its own line on behalf of the function that called it.
#define VALTRIX_FUNCTION \
    ::tarvo::common::place::function<!::tarvo::common::place::namesLambda(__func__)>(__func__)

#define VALTRIX_PLACE __FILE__, VALTRIX_FUNCTION, __LINE__
