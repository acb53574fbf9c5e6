#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    static constexpr const char* kPrefix = "kovira-secret:v1:";       // the key-file store
    static constexpr const char* kUserPrefix = "kovira-secret:user:"; // the system's, per account

    // The system's own protection where there is one (Windows: DPAPI), else the key file.
    static std::unique_ptr<SecretStore> forThisSystem(const QString& keyFilePath);
};

// libsodium secretbox with a 32-byte key in a file only the user can read (mode 0600).
// The key file is created on first use.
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

// Values sealed by the operating system for the signed-in account (Windows: DPAPI), so they
// open for no other account and on no other computer. Values the key-file store wrote (an
// earlier installation) still read, and are sealed anew at their next write.
class UserSecretStore : public SecretStore
{
public:
    using Seal = std::function<bool(std::string_view in, std::string& out, std::string& error)>;
    // `seal`/`open` default to the system's protection; tests hand in their own.
    explicit UserSecretStore(QString keyFilePath, Seal seal = {}, Seal open = {});

    QString protect(const QString& plain) override;
    std::optional<QString> unprotect(const QString& stored) override;

private:
    KeyFileSecretStore m_keyFile;
    Seal m_seal;
    Seal m_open;
};

} // namespace kovira
