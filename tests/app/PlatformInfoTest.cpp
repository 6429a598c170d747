// Small platform helpers: the machine identifier, the OS line and version parts, free space,
// the UI font substitution and the compiled-in service addresses.
#include "DiskSpace.h"
#include "FontSubstitution.h"
#include "MachineId.h"
#include "OsInfo.h"
#include "services/ServiceAddresses.h"

#include "TestKit.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/statvfs.h>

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

TEST(OsInfo, VersionForTheDriverAddress) {
    const std::pair<const char*, const char*> kernels[] = {
        {"6.1.0-18-amd64", "6.1"}, {"5.10.0", "5.10"}, {"6.12", "6.12"}, {"4", "4.0"},
        {"3.2-rc1", "3.2"},        {"", "0.0"},        {"linux", "0.0"}, {"10.0.19045", "10.0"},
    };
    for (const auto& k : kernels) EXPECT_EQ(OsInfo::majorMinor(k.first), k.second) << k.first;
    EXPECT_TRUE(OsInfo::majorMinor().contains('.'));
}

TEST(OsInfo, SystemWidth) {
    for (const char* wide : {"x86_64", "arm64", "ia64", "mips64", "power64", "riscv64", "s390x", "sparcv9"})
        EXPECT_TRUE(OsInfo::is64Bit(wide)) << wide;
    for (const char* narrow : {"i386", "arm", "mips", "power", "riscv32", "s390", "sparc", ""})
        EXPECT_FALSE(OsInfo::is64Bit(narrow)) << narrow;
}

TEST(DiskSpace, WholeGigabytesTheUserMayWrite) {
    testkit::TempDir dir;
    struct statvfs volume;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &volume), 0);
    const unsigned long long before = (static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize) >> 30;
    const quint64 measured = DiskSpace::availableGigabytes(QString::fromStdString(dir.path()));
    ASSERT_EQ(::statvfs(dir.path().c_str(), &volume), 0);
    const unsigned long long after = (static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize) >> 30;
    // Other programs write meanwhile: the figure lies between the two readings.
    EXPECT_GE(measured + 1, std::min(before, after));
    EXPECT_LE(measured, std::max(before, after) + 1);
    EXPECT_EQ(DiskSpace::availableGigabytes(QString::fromStdString(dir.file("no/such/folder"))), 10u);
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
