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

namespace {

void raise(std::atomic<long>& value, long now) {
    long seen = value.load();
    while (now > seen && !value.compare_exchange_weak(seen, now)) {
    }
}

} // namespace

AnonymousMemoryWatch::AnonymousMemoryWatch() {
    peak = currentKib();
    stagePeak = peak.load();
    sampler = std::thread([this] {
        while (running) {
            const long now = currentKib();
            raise(peak, now);
            raise(stagePeak, now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

long AnonymousMemoryWatch::peakSoFar() {
    raise(peak, currentKib());
    return peak.load();
}

long AnonymousMemoryWatch::takePeak() {
    const long now = currentKib();
    raise(stagePeak, now);
    return stagePeak.exchange(now);
}

AnonymousMemoryWatch::~AnonymousMemoryWatch() { stop(); }

long AnonymousMemoryWatch::stop() {
    running = false;
    if (sampler.joinable()) sampler.join();
    raise(peak, currentKib());
    return peak;
}

} // namespace testkit
