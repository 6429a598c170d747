#pragma once

#include <ostream>
#include <string>

namespace tarvo {
namespace ims {

// Chinese texts of libimobiledevice's result codes, the messages of every device failure.
class ImsErrata {
public:
    enum Category {
        IDEVICE = 1,
        LOCKDOWND = 2,
        NOTIFICATION_PROXY = 3,
        AFC = 4,
        MOBILEBACKUP2 = 5,
    };

    ImsErrata() = delete;

    // "未定义的错误范围" for an unknown category, "未定义错误" for an unknown code.
    static std::string translate(Category category, int code);
    // prefix, "[", code, "]: ", the text, a line end; then flushes.
    static void display(std::ostream& out, const std::string& prefix, Category category, int code);
};

} // namespace ims
} // namespace tarvo
