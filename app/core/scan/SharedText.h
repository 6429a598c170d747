#pragma once
// A text that copies share instead of each holding its own: a result list of a million rows
// repeats a few addresses, countries, services and names, and a std::string of each per row
// costs 32 bytes even when empty (this costs one pointer). It reads as a const std::string&
// wherever one is taken and is set from any text; the text it holds never changes in place (an
// assignment points it at another). Copies may live on different threads.

#include <atomic>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : block(text.empty() ? nullptr : new Block(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text ? text : "")) {}
    SharedText(const SharedText& other) noexcept : block(other.block) {
        if (block) block->references.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : block(std::exchange(other.block, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(block, other.block);
        return *this;
    }
    ~SharedText() { release(); }

    operator const std::string&() const { return str(); }
    const std::string& str() const { return block ? block->text : emptyText(); }
    const char* c_str() const { return str().c_str(); }
    std::size_t size() const { return str().size(); }
    bool empty() const { return !block; }
    void clear() {
        release();
        block = nullptr;
    }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const std::string& a, const SharedText& b) { return a == b.str(); }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
    friend bool operator!=(const SharedText& a, const SharedText& b) { return !(a == b); }
    friend bool operator!=(const SharedText& a, const std::string& b) { return !(a == b); }
    friend bool operator!=(const SharedText& a, const char* b) { return !(a == b); }
    friend bool operator<(const SharedText& a, const SharedText& b) { return a.str() < b.str(); }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

private:
    struct Block {
        explicit Block(std::string value) : text(std::move(value)) {}
        std::atomic<std::size_t> references{1};
        const std::string text;  // never empty
    };

    static const std::string& emptyText() {
        static const std::string empty;
        return empty;
    }

    void release() noexcept {
        if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
    }

    Block* block = nullptr;
};
