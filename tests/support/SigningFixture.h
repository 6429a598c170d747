#pragma once
// Signed and unsigned programs for tests of the signature check, made at test time: a
// throw-away signing authority (a root certificate and a code-signing certificate issued by
// it, EC P-256, made by openssl), a minimal Windows executable made here, and Authenticode
// signatures made by osslsigncode. Nothing is kept after the test's folder goes away.

#include <string>
#include <vector>

namespace testkit {

// Runs argv[0] (looked up on PATH) with the arguments, no shell, standard input from the null
// device; returns its exit code, or -1 when it could not run. Its output is appended to
// *output when given, else dropped.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether openssl and osslsigncode can be run.
bool signingToolsPresent();

// The bytes of a small valid PE32+ executable (x86-64, one code section holding payload).
std::string minimalPeImage(const std::string& payload = std::string());

class SigningAuthority {
public:
    // Makes the root and the signing certificate with their keys in dir (which must exist),
    // under file names starting with name. ready() tells whether it worked.
    SigningAuthority(const std::string& dir, const std::string& name);

    bool ready() const { return made; }
    // The root certificate, PEM.
    std::string rootPem() const;
    // "sha256:<hex>" of the signing certificate (DER), as osslsigncode's leaf-hash option takes it.
    std::string signerHash() const;
    // Signs the file in into out; true when osslsigncode succeeded.
    bool sign(const std::string& in, const std::string& out) const;

private:
    std::string rootCert;
    std::string signerCert;
    std::string signerKey;
    bool made = false;
};

} // namespace testkit
