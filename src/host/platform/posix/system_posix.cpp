// Linux and macOS: no per-user protection service the program can count on (a headless till has
// no unlocked keyring), so secrets use the program's own key file; private files by mode 0600.
#include "host/platform/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kovira::platform {

bool hasUserProtection()
{
    return false;
}

bool protectForUser(std::string_view, std::string&, std::string& error)
{
    error = "this system has no per-user protection";
    return false;
}

bool unprotectForUser(std::string_view, std::string&, std::string& error)
{
    error = "this system has no per-user protection";
    return false;
}

std::string userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

bool createPrivateFile(const std::string& path, std::string_view bytes, bool& exists, std::string& error)
{
    exists = false;
    // Created readable by this user only, before any byte is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        exists = errno == EEXIST;
        error = std::strerror(errno);
        return false;
    }
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const bool ok = written == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    if (!ok)
        error = std::strerror(errno);
    ::close(fd);
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

bool writableInPlace(const std::string& path)
{
    struct statvfs fs
    {
    };
    if (statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return false;
    return ::access(path.c_str(), W_OK) == 0;
}

bool launchInstaller(const std::string& path, std::string& error)
{
    // The package is an executable that installs the new version on its own, outside this process.
    const QString file = QString::fromStdString(path);
    if (!QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        error = "cannot mark " + path + " executable";
        return false;
    }
    if (!QProcess::startDetached(file, {}, QFileInfo(file).absolutePath())) {
        error = "cannot start " + path;
        return false;
    }
    return true;
}

bool installerStartsProgram()
{
    return false;
}

} // namespace kovira::platform
