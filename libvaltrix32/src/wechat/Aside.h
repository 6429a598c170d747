#pragma once

#include <functional>
#include <system_error>
#include <thread>

namespace tarvo {
namespace sqlite {
namespace wchat {

// Runs `work` on a thread of its own when `aside`, else at once (or when no thread can be
// started); the thread is joined when this goes. `work` throws nothing.
class Aside {
public:
    Aside(bool aside, const std::function<void()>& work) {
        if (aside) {
            try {
                thread = std::thread(work);
                return;
            } catch (const std::system_error&) {
            }
        }
        work();
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    ~Aside() {
        if (thread.joinable()) thread.join();
    }

private:
    std::thread thread;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
