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
    // Written whole under a private temporary name, then linked into place: a reader sees the
    // finished file or none, and link() never replaces one another writer published first.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    bool ok = written == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    if (!ok)
        error = std::strerror(errno);
    ::close(fd);
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        exists = errno == EEXIST;
        error = std::strerror(errno);
    }
    ::unlink(temp.c_str());
    return ok;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // The new name is durable only once the folder is.
    const std::string dir = to.substr(0, to.find_last_of('/') == std::string::npos ? 0 : to.find_last_of('/'));
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool syncFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        error = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool copyFileInKernel(
    const std::string& from, const std::string& to, long long length, bool& unsupported, std::string& error)
{
    unsupported = false;
#ifdef __linux__
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = std::strerror(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    for (long long done = 0; done < length;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(length - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Not offered for these files (another file system, an old kernel): nothing of use
            // was written when it fails at once.
            if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                unsupported = true;
            error = n < 0 ? std::strerror(errno) : "the file ended early";
            ok = false;
            break;
        }
        done += n;
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
#else
    (void)from;
    (void)to;
    (void)length;
    (void)error;
    unsupported = true;
    return false;
#endif
}

WriteProbe probeFolder(const std::string& dir, std::string& error)
{
    struct stat st
    {
    };
    if (::stat(dir.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return errno == ENOTDIR  ? WriteProbe::NotAFolder
               : errno == EACCES ? WriteProbe::NoPermission
                                 : WriteProbe::Other;
    }
    if (!S_ISDIR(st.st_mode))
        return WriteProbe::NotAFolder;
    std::string probe = dir + "/.kovira-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        error = std::strerror(errno);
        switch (errno) {
        case ENOSPC:
        case EDQUOT:
            return WriteProbe::DiskFull;
        case EROFS:
            return WriteProbe::ReadOnly;
        case EACCES:
        case EPERM:
            return WriteProbe::NoPermission;
        default:
            return WriteProbe::Other;
        }
    }
    // A full disk may still hand out a name: only writing shows it.
    char block[4096] = {};
    const bool wrote = ::write(fd, block, sizeof block) == ssize_t(sizeof block) && ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!wrote) {
        error = std::strerror(code);
        return code == ENOSPC || code == EDQUOT ? WriteProbe::DiskFull : WriteProbe::Other;
    }
    return WriteProbe::Ok;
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
