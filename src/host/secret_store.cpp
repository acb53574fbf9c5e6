#include "host/secret_store.h"

#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kovira {

bool SecretStore::isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

KeyFileSecretStore::KeyFileSecretStore(QString keyFilePath) : m_keyFilePath(std::move(keyFilePath))
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("libsodium could not be initialised"));
}

QByteArray KeyFileSecretStore::key(bool create)
{
    QFile file(m_keyFilePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray k = file.readAll();
        if (k.size() == crypto_secretbox_KEYBYTES)
            return k;
        if (!create)
            return {};
        throw Error(QStringLiteral("The secret key file %1 is damaged").arg(m_keyFilePath));
    }
    if (!create)
        return {};

    QDir().mkpath(QFileInfo(m_keyFilePath).absolutePath());
    QByteArray k(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(k.data()));
#ifndef Q_OS_WIN
    // Created readable by this user only, before any byte of the key is written.
    const int fd = ::open(QFile::encodeName(m_keyFilePath).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return key(false); // another thread made it first
        throw Error(
            QStringLiteral("Could not create the secret key file: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    const ssize_t written = ::write(fd, k.constData(), static_cast<size_t>(k.size()));
    ::fsync(fd);
    ::close(fd);
    if (written != k.size())
        throw Error(QStringLiteral("Could not write the secret key file"));
#else
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(k) != k.size())
        throw Error(QStringLiteral("Could not create the secret key file: %1").arg(file.errorString()));
#endif
    return k;
}

QString KeyFileSecretStore::protect(const QString& plain)
{
    const QByteArray k = key(true);
    const QByteArray message = plain.toUtf8();
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(
        nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.constData()),
        static_cast<unsigned long long>(message.size()), nonce, reinterpret_cast<const unsigned char*>(k.constData()));
    return QLatin1String(kPrefix) + QString::fromLatin1(box.toBase64());
}

std::optional<QString> KeyFileSecretStore::unprotect(const QString& stored)
{
    if (!isProtected(stored))
        return stored;
    const QByteArray k = key(false);
    if (k.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kPrefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray& box = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherLen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherLen - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherLen), nonce,
                                   reinterpret_cast<const unsigned char*>(k.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace kovira
