/*
 * Runs the openssl and osslsigncode command-line programs as child processes and lays out a tiny
 * PE image by hand, so that tests have a program to sign and a certificate chain to sign it with.
 * Calls to the tools go through runTool, whose exit code decides success. The SigningAuthority
 * constructor does the groundwork: it leaves the certificates and keys as files in the given
 * folder, and the object keeps just paths and a flag. Its other methods read those files again, so
 * the folder has to outlive the object's use.
 */
#include "SigningFixture.h"

#include "FileBytes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testkit {

namespace {

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// PE fields are little-endian, so byte i takes the bits from 8*i up: 0x1000 is stored as 00 10 00
// 00. These helpers overwrite in place with no range check, so the string must already reach past
// the field.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void put64(std::string& bytes, std::size_t at, std::uint64_t value) {
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

} // namespace

int runTool(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) return -1;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    // posix_spawnp wants pointers to non-const char. They point into the caller's strings, which
    // stay alive during the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (started != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        // Zero means that no write end of the pipe is open any more. The parent closed its own
        // copy right after the spawn; had it stayed open, this loop would not end.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The pipe is drained even when the output is not wanted, since a child writing into a
        // full pipe would block and not exit.
        if (output) output->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal has no exit code and gives -1, like one that did not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool signingToolsPresent() {
    return runTool({"openssl", "version"}) == 0 && runTool({"osslsigncode", "--version"}) == 0;
}

std::string minimalPeImage(const std::string& payload) {
    constexpr std::size_t fileAlign = 0x200;
    constexpr std::size_t headerSize = 0x200;
    const std::size_t code = payload.size() + 1; // a "ret" first
    // Rounds up to whole file-alignment units: an empty payload makes 1 byte of code and 512 raw
    // bytes, a payload of 512 makes 513 and 1024.
    const std::size_t rawSize = (code + fileAlign - 1) / fileAlign * fileAlign;
    std::string bytes(headerSize + rawSize, '\0');

    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3c, 0x40); // where the PE header starts
    std::size_t at = 0x40;
    std::memcpy(&bytes[at], "PE\0\0", 4);
    at += 4;
    put16(bytes, at, 0x8664);    // machine: x86-64
    put16(bytes, at + 2, 1);     // one section
    // 112 bytes of fixed PE32+ fields plus 16 data directories of 8 bytes. The section header is
    // placed right behind, at optional + 240, so the three numbers have to change together.
    put16(bytes, at + 16, 240);  // size of the optional header
    put16(bytes, at + 18, 0x22); // executable, large-address aware
    at += 20;
    const std::size_t optional = at;
    put16(bytes, optional, 0x20b); // PE32+
    put32(bytes, optional + 4, static_cast<std::uint32_t>(rawSize)); // size of code
    put32(bytes, optional + 16, 0x1000);         // entry point
    put32(bytes, optional + 20, 0x1000);         // base of code
    put64(bytes, optional + 24, 0x140000000ULL); // image base
    put32(bytes, optional + 32, 0x1000);         // section alignment
    put32(bytes, optional + 36, static_cast<std::uint32_t>(fileAlign));
    put16(bytes, optional + 40, 6);              // operating system version
    put16(bytes, optional + 48, 6);              // subsystem version
    // Size of the image in memory: one page for the headers plus the section rounded up to whole
    // pages, so 0x200 raw bytes give 0x2000.
    put32(bytes, optional + 56, static_cast<std::uint32_t>(0x1000 + (rawSize + 0xfff) / 0x1000 * 0x1000));
    put32(bytes, optional + 60, static_cast<std::uint32_t>(headerSize));
    put16(bytes, optional + 68, 3);              // console subsystem
    put64(bytes, optional + 72, 0x100000);       // stack reserve
    put64(bytes, optional + 80, 0x1000);         // stack commit
    put64(bytes, optional + 88, 0x100000);       // heap reserve
    put64(bytes, optional + 96, 0x1000);         // heap commit
    put32(bytes, optional + 108, 16);            // data directories
    const std::size_t section = optional + 240;
    std::memcpy(&bytes[section], ".text", 5);
    put32(bytes, section + 8, static_cast<std::uint32_t>(code)); // virtual size
    put32(bytes, section + 12, 0x1000);                          // virtual address
    put32(bytes, section + 16, static_cast<std::uint32_t>(rawSize));
    put32(bytes, section + 20, static_cast<std::uint32_t>(headerSize));
    put32(bytes, section + 36, 0x60000020); // code, readable, executable
    bytes[headerSize] = static_cast<char>(0xc3);
    // The payload lies behind the "ret" at the entry point, so it is carried as data and not run.
    // It is copied by length and may hold zero bytes.
    std::memcpy(&bytes[headerSize + 1], payload.data(), payload.size());
    return bytes;
}

SigningAuthority::SigningAuthority(const std::string& dir, const std::string& name) {
    const std::string base = dir + "/" + name;
    const std::string config = base + "-openssl.cnf";
    writeFile(config, "[req]\n"
                      "distinguished_name=dn\n"
                      "[dn]\n"
                      "[root]\n"
                      "basicConstraints=critical,CA:TRUE\n"
                      "keyUsage=critical,keyCertSign,cRLSign\n"
                      "subjectKeyIdentifier=hash\n"
                      "[signer]\n"
                      "basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=codeSigning\n"
                      "subjectKeyIdentifier=hash\n"
                      "authorityKeyIdentifier=keyid\n");
    rootCert = base + "-root.pem";
    const std::string rootKey = base + "-root.key";
    signerCert = base + "-signer.pem";
    signerKey = base + "-signer.key";
    const std::string request = base + "-signer.csr";
    // Each step needs the files of the one before: the self-signed root, then the signer's key and
    // request, then the certificate the root issues for it. The && chain stops at the first
    // failure and leaves made false.
    made = runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", rootKey, "-out", rootCert, "-days", "2", "-subj", "/CN=" + name + " Root", "-config",
                    config, "-extensions", "root"}) == 0 &&
           runTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    signerKey, "-out", request, "-subj", "/CN=" + name + " Signer", "-config", config}) == 0 &&
           runTool({"openssl", "x509", "-req", "-in", request, "-CA", rootCert, "-CAkey", rootKey, "-set_serial", "2",
                    "-out", signerCert, "-days", "2", "-extfile", config, "-extensions", "signer"}) == 0;
}

std::string SigningAuthority::rootPem() const {
    return readFile(rootCert);
}

std::string SigningAuthority::signerHash() const {
    std::string digest;
    if (runTool({"openssl", "x509", "-in", signerCert, "-outform", "DER", "-out", signerCert + ".der"}) != 0 ||
        runTool({"openssl", "dgst", "-sha256", "-r", signerCert + ".der"}, &digest) != 0)
        return std::string();
    // With -r the digest line starts with the hex digits and a space, so the cut at the first
    // space drops the file name.
    return "sha256:" + digest.substr(0, digest.find(' '));
}

bool SigningAuthority::sign(const std::string& in, const std::string& out) const {
    return runTool({"osslsigncode", "sign", "-certs", signerCert, "-key", signerKey, "-h", "sha256", "-in", in, "-out",
                    out}) == 0;
}

} // namespace testkit
