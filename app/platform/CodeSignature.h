#pragma once
// The signature check of downloaded programs (the update installer, the driver packages): an
// Authenticode signature checked by osslsigncode against the signers this build trusts.
//
// It fails closed: no trusted signers configured, no file, no osslsigncode, a non-zero exit, a
// time-out or a stop all mean "does not verify". When a signer hash is configured the leaf
// certificate must also match it.

#include <QByteArray>
#include <QString>

#include <atomic>

class CodeSignature {
public:
    struct Settings {
        QByteArray trustedPem; // the trusted root certificates, PEM; empty: nothing verifies
        QString signerHash;    // optional "sha256:<hex>" of the signer's certificate
        QString tool;          // osslsigncode's absolute path; empty: looked for on PATH
        int timeoutMs = 60000;
    };

    explicit CodeSignature(Settings settings) : settings(std::move(settings)) {}

    // Whether file carries a valid signature by a trusted signer.
    bool verify(const QString& file, const std::atomic<bool>* stop = nullptr) const;

    bool configured() const { return !settings.trustedPem.isEmpty(); }

private:
    Settings settings;
};
