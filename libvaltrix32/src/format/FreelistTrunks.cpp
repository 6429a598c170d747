#include "format/FreelistTrunks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

bool FreelistTrunks::shapedAsTrunk(const unsigned char* page, unsigned int pageNumber, unsigned int pages,
                                   unsigned int usable) {
    const unsigned int next = PageBytes::bigEndian32(page);
    if (next != 0 && (next < 2 || next > pages || next == pageNumber)) return false;
    const unsigned int leaves = PageBytes::bigEndian32(page + 4);
    if (leaves > usable / 4 - 2) return false;
    std::vector<unsigned int> named;
    named.reserve(leaves);
    for (unsigned int i = 0; i < leaves; ++i) {
        const unsigned int leaf = PageBytes::bigEndian32(page + 8 + 4 * i);
        if (leaf < 2 || leaf > pages || leaf == pageNumber || leaf == next) return false;
        named.push_back(leaf);
    }
    std::sort(named.begin(), named.end());
    return std::adjacent_find(named.begin(), named.end()) == named.end();
}

FreelistTrunks::Chain FreelistTrunks::find(const unsigned char* image, unsigned int pages, unsigned int pageSize,
                                           unsigned int usable) {
    Chain chain;
    if (!image || pages < 2 || usable < 480 || usable > pageSize) return chain;
    auto pageAt = [&](unsigned int number) { return image + static_cast<std::size_t>(number - 1) * pageSize; };
    const std::size_t count = static_cast<std::size_t>(pages) + 1;
    std::vector<bool> shaped(count, false);
    std::vector<bool> pointedTo(count, false);
    std::vector<unsigned int> next(count, 0);
    for (unsigned int number = 2; number <= pages; ++number) {
        if (!shapedAsTrunk(pageAt(number), number, pages, usable)) continue;
        shaped[number] = true;
        next[number] = PageBytes::bigEndian32(pageAt(number));
    }
    for (unsigned int number = 2; number <= pages; ++number)
        if (shaped[number] && next[number] != 0 && shaped[next[number]]) pointedTo[next[number]] = true;

    // The pages each trunk's chain holds from it on, worked out once a trunk: a walk goes on
    // until a trunk already worked out, a page that is no trunk or a loop, then back.
    const std::uint64_t UNKNOWN = ~0ULL;
    std::vector<std::uint64_t> held(count, UNKNOWN);
    std::vector<unsigned int> walk;
    std::vector<bool> onWalk(count, false);
    for (unsigned int start = 2; start <= pages; ++start) {
        if (!shaped[start] || held[start] != UNKNOWN) continue;
        walk.clear();
        unsigned int at = start;
        std::uint64_t after = 0;
        while (true) {
            walk.push_back(at);
            onWalk[at] = true;
            const unsigned int following = next[at];
            if (following == 0 || !shaped[following] || onWalk[following]) break;
            if (held[following] != UNKNOWN) {
                after = held[following];
                break;
            }
            at = following;
        }
        for (auto page = walk.rbegin(); page != walk.rend(); ++page) {
            after += 1 + PageBytes::bigEndian32(pageAt(*page) + 4);
            held[*page] = after;
            onWalk[*page] = false;
        }
    }

    unsigned int head = 0;
    for (unsigned int number = 2; number <= pages; ++number)
        if (shaped[number] && !pointedTo[number] && (head == 0 || held[number] > held[head])) head = number;
    if (head == 0) return chain;
    std::vector<bool> taken(count, false);
    for (unsigned int trunk = head; trunk != 0 && shaped[trunk] && !taken[trunk]; trunk = next[trunk]) {
        taken[trunk] = true;
        chain.trunks.push_back(trunk);
        const unsigned char* page = pageAt(trunk);
        const unsigned int leaves = PageBytes::bigEndian32(page + 4);
        for (unsigned int i = 0; i < leaves; ++i) chain.leaves.push_back(PageBytes::bigEndian32(page + 8 + 4 * i));
    }
    std::sort(chain.leaves.begin(), chain.leaves.end());
    chain.leaves.erase(std::unique(chain.leaves.begin(), chain.leaves.end()), chain.leaves.end());
    if (chain.leaves.empty()) return Chain();
    chain.first = head;
    return chain;
}

} // namespace sqlite
} // namespace tarvo
