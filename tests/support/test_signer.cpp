/*
 * Makes minisign-style keys and signatures with libsodium, so tests can sign files without a
 * stored key. Each instance draws its own key pair and key id, and publicKeyText() and sign() must
 * come from the same instance for a signature to verify. Both return the whole text file encoded
 * once more in base64.
 */
#include "support/test_signer.h"

#include <QString>

#include <sodium.h>

TestSigner::TestSigner()
{
    // 1 means already initialised, so a second signer is fine; only a negative result is a
    // failure.
    if (sodium_init() < 0)
        qFatal("libsodium could not start");
    randombytes_buf(m_keyId.data(), m_keyId.size());
    crypto_sign_keypair(m_public.data(), m_secret.data());
}

QByteArray TestSigner::publicKeyText() const
{
    QByteArray raw = "Ed";
    raw.append(reinterpret_cast<const char*>(m_keyId.data()), 8);
    raw.append(reinterpret_cast<const char*>(m_public.data()), 32);
    QByteArray id;
    // The id is printed from its last byte to its first. Setting 0x100 keeps leading zeros: 0x0a
    // becomes "10a", then "0A".
    for (int i = 7; i >= 0; --i)
        id += QByteArray::number(m_keyId[i] | 0x100, 16).mid(1).toUpper();
    const QByteArray file = "untrusted comment: minisign public key " + id + "\n" + raw.toBase64() + "\n";
    return file.toBase64();
}

QByteArray TestSigner::sign(const QByteArray& file, const QByteArray& trustedComment, const QByteArray& algorithm) const
{
    std::array<unsigned char, 64> signature{};
    // "ED" signs the file's 64-byte BLAKE2b hash; any other value signs the file's bytes directly
    // and is still written as the tag.
    if (algorithm == "ED") {
        std::array<unsigned char, 64> hash{};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(file.constData()),
                           static_cast<unsigned long long>(file.size()), nullptr, 0);
        crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), m_secret.data());
    } else {
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(file.constData()),
                             static_cast<unsigned long long>(file.size()), m_secret.data());
    }
    QByteArray raw = algorithm;
    raw.append(reinterpret_cast<const char*>(m_keyId.data()), 8);
    raw.append(reinterpret_cast<const char*>(signature.data()), 64);

    // The second signature covers the first plus the trusted comment, so changing that comment
    // alone makes verification fail.
    QByteArray global = QByteArray(reinterpret_cast<const char*>(signature.data()), 64) + trustedComment;
    std::array<unsigned char, 64> globalSignature{};
    crypto_sign_detached(globalSignature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.constData()),
                         static_cast<unsigned long long>(global.size()), m_secret.data());
    const QByteArray text = "untrusted comment: signature from minisign secret key\n" + raw.toBase64() +
                            "\ntrusted comment: " + trustedComment + "\n" +
                            QByteArray(reinterpret_cast<const char*>(globalSignature.data()), 64).toBase64() + "\n";
    return text.toBase64();
}
