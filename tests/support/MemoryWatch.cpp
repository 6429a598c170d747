#include "MemoryWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testkit {

long AnonymousMemoryWatch::currentKib() {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "RssAnon:", 8) == 0) {
            kib = std::strtol(line + 8, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return kib;
}

AnonymousMemoryWatch::AnonymousMemoryWatch() {
    peak = currentKib();
    sampler = std::thread([this] {
        while (running) {
            const long now = currentKib();
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

AnonymousMemoryWatch::~AnonymousMemoryWatch() { stop(); }

long AnonymousMemoryWatch::stop() {
    running = false;
    if (sampler.joinable()) sampler.join();
    const long now = currentKib();
    if (now > peak) peak = now;
    return peak;
}

} // namespace testkit
