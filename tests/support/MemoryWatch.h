#pragma once

// Peak anonymous memory of this process (heap, stacks, private copies; not the pages of files
// it maps), sampled every 5 ms by a thread of its own, for benchmarks. The kernel
// keeps a peak only of the whole resident set, where a mapped file counts in full.

#include <atomic>
#include <thread>

namespace testkit {

class AnonymousMemoryWatch {
public:
    AnonymousMemoryWatch();
    ~AnonymousMemoryWatch();
    AnonymousMemoryWatch(const AnonymousMemoryWatch&) = delete;
    AnonymousMemoryWatch& operator=(const AnonymousMemoryWatch&) = delete;

    // Stops sampling; the highest value seen, in KiB.
    long stop();
    // The highest value seen so far, in KiB; sampling goes on.
    long peakSoFar();
    // The highest value seen since the last call (or the start), in KiB; sampling goes on
    // from the value now.
    long takePeak();
    // The process's anonymous resident memory now, in KiB (-1 when it cannot be read).
    static long currentKib();

private:
    std::atomic<bool> running{true};
    std::atomic<long> peak{0};
    std::atomic<long> stagePeak{0};
    std::thread sampler;
};

} // namespace testkit
