#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// A minisign key pair made for one test run, to publish packages the updater must accept or
// refuse: the public key as the Base64 text of its key file, signatures as the Base64 text of
// a signature file.
class TestSigner
{
public:
    TestSigner();

    QByteArray publicKeyText() const;
    // `algorithm` "ED" signs the BLAKE2b-512 hash (prehashed), "Ed" the file itself (legacy).
    QByteArray sign(const QByteArray& file, const QByteArray& trustedComment, const QByteArray& algorithm = "ED") const;

private:
    std::array<std::uint8_t, 8> m_keyId{};
    std::array<std::uint8_t, 32> m_public{};
    std::array<std::uint8_t, 64> m_secret{};
};
