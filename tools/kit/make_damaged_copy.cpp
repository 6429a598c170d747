// Copies a SQLite file and damages one table's b-tree in the copy the way a flipped byte or a
// half-written file does, for trying a reader on bad input by hand. The source is only read.
//
//   make_damaged_copy SOURCE TARGET TABLE KIND
//
// KIND is one of InteriorSelfLoop, InteriorCycle, CellCountPastEnd, FreeblockLoop, OverflowLoop,
// Truncated. SOURCE must exist and TARGET must not (its folder must); a bad argument gives the
// usage line and exit status 2; a table that lacks what KIND needs, exit status 1.

#include "DamagedDbKit.h"
#include "../ToolArgs.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string kinds;
    for (testkit::DbDamage damage : testkit::allDbDamages())
        kinds += (kinds.empty() ? "" : ", ") + testkit::dbDamageName(damage);
    const std::string usage = "usage: make_damaged_copy SOURCE TARGET TABLE KIND\n  KIND: " + kinds;
    if (argc != 5) return toolargs::refuse(usage.c_str(), "");
    const std::string source = argv[1];
    const std::string target = argv[2];
    if (!toolargs::existingFile(source)) return toolargs::refuse(usage.c_str(), "no such file: " + source);
    if (!toolargs::newFile(target))
        return toolargs::refuse(usage.c_str(), "TARGET must be a new file in an existing folder: " + target);
    bool known = false;
    testkit::DbDamage kind = testkit::DbDamage::Truncated;
    for (testkit::DbDamage damage : testkit::allDbDamages()) {
        if (testkit::dbDamageName(damage) == argv[4]) {
            kind = damage;
            known = true;
        }
    }
    if (!known) return toolargs::refuse(usage.c_str(), std::string("unknown KIND: ") + argv[4]);
    try {
        const testkit::DamagedCopy copy = testkit::makeDamagedCopy(source, target, argv[3], kind);
        std::cout << copy.path << ": " << copy.what << "\n";
    } catch (const std::exception& e) {
        std::cerr << "make_damaged_copy: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
