// The signature check of downloaded programs against programs signed here by throw-away
// authorities: only an intact file signed under a trusted root (and by the pinned signer, when
// one is pinned) verifies; every failure of the check itself refuses.
#include "CodeSignature.h"

#include "FileBytes.h"
#include "ServiceTestSupport.h"
#include "SigningFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

class CodeSignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::signingToolsPresent()) GTEST_SKIP() << "openssl or osslsigncode missing (scripts/setup installs them)";
        trusted = std::make_unique<testkit::SigningAuthority>(dir.path(), "Trusted");
        other = std::make_unique<testkit::SigningAuthority>(dir.path(), "Other");
        ASSERT_TRUE(trusted->ready() && other->ready());
        testkit::writeFile(dir.file("plain.exe"), testkit::minimalPeImage("installer"));
        ASSERT_TRUE(trusted->sign(dir.file("plain.exe"), dir.file("signed.exe")));
        ASSERT_TRUE(other->sign(dir.file("plain.exe"), dir.file("other.exe")));
        std::string tampered = testkit::readFile(dir.file("signed.exe"));
        tampered[0x201] = static_cast<char>(tampered[0x201] ^ 0x01); // one byte of the code
        testkit::writeFile(dir.file("tampered.exe"), tampered);
    }

    CodeSignature::Settings trusting() const {
        CodeSignature::Settings settings;
        settings.trustedPem = QByteArray::fromStdString(trusted->rootPem());
        return settings;
    }

    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }

    testkit::TempDir dir;
    std::unique_ptr<testkit::SigningAuthority> trusted;
    std::unique_ptr<testkit::SigningAuthority> other;
};

TEST_F(CodeSignatureTest, OnlyIntactFilesSignedUnderTheTrustedRootVerify) {
    const CodeSignature signature(trusting());
    EXPECT_TRUE(signature.verify(file("signed.exe")));
    EXPECT_FALSE(signature.verify(file("plain.exe")));
    EXPECT_FALSE(signature.verify(file("tampered.exe")));
    EXPECT_FALSE(signature.verify(file("other.exe")));
    EXPECT_FALSE(signature.verify(file("missing.exe")));
    EXPECT_FALSE(signature.verify(QString::fromStdString(dir.path()))); // a folder
}

TEST_F(CodeSignatureTest, PinnedSignerMustMatch) {
    CodeSignature::Settings settings = trusting();
    settings.trustedPem += QByteArray::fromStdString(other->rootPem());
    settings.signerHash = QString::fromStdString(trusted->signerHash());
    ASSERT_TRUE(settings.signerHash.startsWith("sha256:"));
    const CodeSignature pinned(settings);
    EXPECT_TRUE(pinned.verify(file("signed.exe")));
    EXPECT_FALSE(pinned.verify(file("other.exe"))); // trusted root, but not the pinned signer
    settings.signerHash = QString::fromStdString(other->signerHash());
    EXPECT_FALSE(CodeSignature(settings).verify(file("signed.exe")));
}

struct BrokenCheck {
    const char* name;
    std::function<void(CodeSignature::Settings&, const testkit::TempDir&)> change;
};

void PrintTo(const BrokenCheck& c, std::ostream* out) {
    *out << c.name;
}

class BrokenCheckTest : public CodeSignatureTest, public ::testing::WithParamInterface<BrokenCheck> {};

TEST_P(BrokenCheckTest, RefusesWhenTheCheckCannotBeMade) {
    CodeSignature::Settings settings = trusting();
    GetParam().change(settings, dir);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CodeSignature(settings).verify(file("signed.exe")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    CodeSignature, BrokenCheckTest,
    ::testing::Values(
        BrokenCheck{"NoTrustedSigners", [](auto& s, auto&) { s.trustedPem.clear(); }},
        BrokenCheck{"TrustIsNoCertificate", [](auto& s, auto&) { s.trustedPem = "not a certificate"; }},
        BrokenCheck{"ToolMissing", [](auto& s, auto& d) { s.tool = QString::fromStdString(d.file("none/osslsigncode")); }},
        BrokenCheck{"ToolFails",
                    [](auto& s, auto& d) { s.tool = QString::fromStdString(fakes::writeScript(d.path(), "fails", "exit 3")); }},
        BrokenCheck{"ToolHangs",
                    [](auto& s, auto& d) {
                        s.tool = QString::fromStdString(fakes::writeScript(d.path(), "hangs", "exec sleep 30"));
                        s.timeoutMs = 200;
                    }},
        BrokenCheck{"ToolKilled", [](auto& s, auto& d) {
                        s.tool = QString::fromStdString(fakes::writeScript(d.path(), "killed", "kill -9 $$"));
                    }}),
    [](const ::testing::TestParamInfo<BrokenCheck>& info) { return std::string(info.param.name); });

TEST_F(CodeSignatureTest, FoundOnPathWhenNotGiven) {
    testkit::TempDir empty;
    {
        services::PathFirst path(empty.path(), true);
        EXPECT_FALSE(CodeSignature(trusting()).verify(file("signed.exe")));
    }
    EXPECT_TRUE(CodeSignature(trusting()).verify(file("signed.exe")));
}

} // namespace
