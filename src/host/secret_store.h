#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kovira {

// Protects a few secret settings at rest with a key that belongs to the operating-system user.
// Protected values carry a prefix; anything without it is a plain value from an older
// installation and reads as it is.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Throws Error when the key cannot be made or read.
    virtual QString protect(const QString& plain) = 0;
    // nullopt when a protected value cannot be opened (another user's key, damaged text).
    virtual std::optional<QString> unprotect(const QString& stored) = 0;

    static bool isProtected(const QString& stored);
    static constexpr const char* kPrefix = "kovira-secret:v1:";
};

// libsodium secretbox with a 32-byte key in a file only the user can read (mode 0600).
// The key file is created on first use. (A Windows DPAPI store can stand beside it.)
class KeyFileSecretStore : public SecretStore
{
public:
    explicit KeyFileSecretStore(QString keyFilePath);

    QString protect(const QString& plain) override;
    std::optional<QString> unprotect(const QString& stored) override;

private:
    QByteArray key(bool create);

    QString m_keyFilePath;
};

} // namespace kovira
