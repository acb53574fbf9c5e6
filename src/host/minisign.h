#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace kovira::minisign {

// Signatures in minisign's format, checked with libsodium.
//
// Only the prehashed algorithm ("ED": Ed25519 over the BLAKE2b-512 hash of the file) is
// accepted. It is what minisign writes by default, and it lets a package of any size be hashed
// piece by piece as it downloads; the legacy form ("Ed") signs the whole file and would need it
// in memory to verify. Allowing one algorithm also leaves nothing for a feed to choose.

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey
{
    KeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature
{
    QByteArray algorithm; // "ED" or "Ed"
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    QByteArray trustedComment; // after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

// The Base64 text of a public key file (a comment line and the key line). Throws Error.
PublicKey parsePublicKey(const QByteArray& base64Text);
// The Base64 text of a signature file (four lines). Throws Error.
Signature parseSignature(const QByteArray& base64Text);
// The key id as minisign prints it: 16 upper-case hex digits.
QString keyIdText(const KeyId& id);

// BLAKE2b-512 of a file, fed piece by piece.
class FileHash
{
public:
    FileHash();
    void add(const QByteArray& piece);
    std::array<std::uint8_t, 64> finish();

private:
    alignas(64) std::array<std::uint8_t, 384> m_state{}; // crypto_generichash_state
};

// Throws Error with the reason when the signature is not by `key` over a file with this hash,
// or its trusted comment is not signed by `key`.
void verify(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& fileHash);

} // namespace kovira::minisign
