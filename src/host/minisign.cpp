/*
 * Parses minisign public keys and signatures and checks a package hash against them with
 * libsodium. Text takes one strict path: the outer Base64 is opened into lines, their count and
 * prefixes are checked, and an inner Base64 line of exact size is cut into fields. The package is
 * hashed separately, piece by piece, in FileHash. Then verify takes the parsed key, the parsed
 * signature and the finished hash, and returns normally only when both signatures match.
 */
#include "host/minisign.h"

#include "host/error.h"

#include <QList>

#include <sodium.h>

#include <cstring>

namespace kovira::minisign {

namespace {

// The header reserves plain bytes so that it need not include sodium.h; a libsodium with a larger
// state stops the build here instead of overrunning the buffer.
static_assert(sizeof(crypto_generichash_state) <= 384, "FileHash keeps the hash state inline");

void ensureSodium()
{
    // sodium_init answers 1 when the library is already initialised, so repeated calls are fine
    // and only a negative result is a failure.
    if (sodium_init() < 0)
        throw Error(QStringLiteral("libsodium could not start"));
}

// The lines of a Base64-wrapped text file, line endings of any kind.
QList<QByteArray> decodedLines(const QByteArray& base64Text, const char* what)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64Text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Error(QStringLiteral("the %1 is not Base64 text").arg(QLatin1String(what)));
    QList<QByteArray> lines;
    for (QByteArray line : decoded.decoded.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
    }
    // A final newline leaves an empty last element: "a\nb\n" splits into three and ends as two.
    // Callers can then compare the line count exactly.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray base64Line(const QByteArray& line, qsizetype size, const char* what)
{
    const auto bytes = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || bytes.decoded.size() != size)
        throw Error(QStringLiteral("the %1 is not in minisign's format").arg(QLatin1String(what)));
    return bytes.decoded;
}

// Copies N bytes without a bounds check; callers first fix the length of the source through
// base64Line.
template <std::size_t N> void copyInto(std::array<std::uint8_t, N>& out, const QByteArray& from, qsizetype at)
{
    std::memcpy(out.data(), from.constData() + at, N);
}

} // namespace

PublicKey parsePublicKey(const QByteArray& base64Text)
{
    const QList<QByteArray> lines = decodedLines(base64Text, "update key");
    if (lines.size() != 2 || !lines[0].startsWith("untrusted comment:"))
        throw Error(QStringLiteral("the update key is not a minisign public key"));
    // 42 bytes in all: the algorithm at 0, the key id at 2 and the key at 10.
    const QByteArray raw = base64Line(lines[1], 2 + 8 + 32, "update key");
    if (!raw.startsWith("Ed"))
        throw Error(QStringLiteral("the update key is not an Ed25519 minisign key"));
    PublicKey key;
    copyInto(key.keyId, raw, 2);
    copyInto(key.key, raw, 10);
    return key;
}

Signature parseSignature(const QByteArray& base64Text)
{
    const QList<QByteArray> lines = decodedLines(base64Text, "signature");
    static const QByteArray trusted = "trusted comment: ";
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith(trusted))
        throw Error(QStringLiteral("the signature is not in minisign's format"));
    const QByteArray raw = base64Line(lines[1], 2 + 8 + 64, "signature");
    Signature s;
    // The algorithm is only stored here; verify decides whether it is accepted.
    s.algorithm = raw.left(2);
    copyInto(s.keyId, raw, 2);
    copyInto(s.signature, raw, 10);
    // The text is kept untrimmed because its exact bytes are covered by the global signature.
    s.trustedComment = lines[2].mid(trusted.size());
    copyInto(s.globalSignature, base64Line(lines[3], 64, "signature"), 0);
    return s;
}

QString keyIdText(const KeyId& id)
{
    // minisign prints the id as a little-endian number.
    QString text;
    // Walks the bytes from last to first: an id stored as 01 02 03 04 05 06 07 08 reads
    // "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it)
        text += QStringLiteral("%1").arg(*it, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

FileHash::FileHash()
{
    ensureSodium();
    // No key, and a 64-byte digest; the length must equal the size of the array that finish fills.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(m_state.data()), nullptr, 0, 64);
}

void FileHash::add(const QByteArray& piece)
{
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(m_state.data()),
                              reinterpret_cast<const unsigned char*>(piece.constData()),
                              static_cast<unsigned long long>(piece.size()));
}

// Finalising uses up the state, so call this once, after the last add.
std::array<std::uint8_t, 64> FileHash::finish()
{
    std::array<std::uint8_t, 64> out{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(m_state.data()), out.data(), out.size());
    return out;
}

void verify(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& fileHash)
{
    ensureSodium();
    // Comparing ids first gives a package signed with a different key its own message instead of a
    // plain mismatch.
    if (signature.keyId != key.keyId)
        throw Error(QStringLiteral("signed by another key (%1, expected %2)")
                        .arg(keyIdText(signature.keyId), keyIdText(key.keyId)));
    if (signature.algorithm == "Ed")
        throw Error(QStringLiteral("signed with minisign's legacy algorithm; update packages must be signed "
                                   "prehashed"));
    if (signature.algorithm != "ED")
        throw Error(QStringLiteral("unknown signature algorithm"));
    if (crypto_sign_verify_detached(signature.signature.data(), fileHash.data(), fileHash.size(), key.key.data()) != 0)
        throw Error(QStringLiteral("the signature does not match the package"));
    // The second signature covers the 64 bytes of the first followed by the comment, so a comment
    // cannot be moved to another signature.
    QByteArray signedComment(reinterpret_cast<const char*>(signature.signature.data()), 64);
    signedComment += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                    static_cast<unsigned long long>(signedComment.size()), key.key.data()) != 0)
        throw Error(QStringLiteral("the trusted comment's signature does not match"));
}

} // namespace kovira::minisign
