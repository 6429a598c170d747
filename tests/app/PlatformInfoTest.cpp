// Small platform helpers: the machine identifier, the OS line, the UI font substitution and
// the compiled-in service addresses.
#include "FontSubstitution.h"
#include "MachineId.h"
#include "OsInfo.h"
#include "ServiceAddresses.h"

#include "TestKit.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(MachineId, StableHashedUpperCaseAndNeverTheRawId) {
    testkit::TempDir dir;
    const std::string file = dir.file("machine-id");
    std::ofstream(file) << "0123456789abcdef0123456789abcdef\n";
    const QStringList files = {QString::fromStdString(dir.file("missing")), QString::fromStdString(file)};
    const QString id = MachineId::fromFiles(files, "host");
    EXPECT_EQ(id, MachineId::fromFiles(files, "other host"));
    EXPECT_EQ(id.size(), 40);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(id.contains("0123456789ABCDEF"));
    EXPECT_EQ(id, MachineId::digest("0123456789abcdef0123456789abcdef"));
}

TEST(MachineId, EmptyOrMissingFilesFallBack) {
    testkit::TempDir dir;
    const std::string empty = dir.file("empty");
    std::ofstream(empty) << "\n";
    const QString id = MachineId::fromFiles({QString::fromStdString(empty), QString::fromStdString(dir.file("none"))}, "host");
    EXPECT_EQ(id, MachineId::digest("host"));
    EXPECT_NE(id, MachineId::digest("other"));
    EXPECT_EQ(MachineId::current(), MachineId::current());
}

TEST(OsInfo, VersionLine) {
    EXPECT_EQ(OsInfo::versionText("Debian GNU/Linux 12 (bookworm)", "6.1.0", "x86_64"),
              "OS: Debian GNU/Linux 12 (bookworm), kernel 6.1.0, x86_64\n");
    EXPECT_TRUE(OsInfo::versionText().startsWith("OS: "));
}

TEST(FontSubstitution, FirstInstalledCandidateWins) {
    const QStringList candidates = {"WenQuanYi Micro Hei", "Noto Sans CJK SC"};
    EXPECT_EQ(FontSubstitution::pick(candidates, {"DejaVu Sans", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}),
              "WenQuanYi Micro Hei");
    EXPECT_EQ(FontSubstitution::pick(candidates, {"noto sans cjk sc"}), "Noto Sans CJK SC");
    EXPECT_EQ(FontSubstitution::pick(candidates, {"DejaVu Sans"}), "");
}

TEST(ServiceAddresses, EmptyBaseMeansNoAddress) {
    EXPECT_EQ(ServiceAddresses::join("", "/1/help/"), "");
    EXPECT_EQ(ServiceAddresses::join("http://127.0.0.1:8080", "/1/help/"), "http://127.0.0.1:8080/1/help/");
    EXPECT_EQ(ServiceAddresses::join("http://127.0.0.1:8080/", "/1/qq/"), "http://127.0.0.1:8080/1/qq/");
}

} // namespace
