#include "common/FileSystem.h"

#include <atomic>
#include <new>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Encoding.h"
#include "common/FdGuard.h"
#include "common/Messages.h"

namespace filesys {

using zs::FdGuard;

namespace {

class DirGuard
{
public:
    explicit DirGuard(DIR* dir) : m_dir(dir) {}
    ~DirGuard()
    {
        if (m_dir != nullptr) {
            ::closedir(m_dir);
        }
    }
    DirGuard(const DirGuard&) = delete;
    DirGuard& operator=(const DirGuard&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Folder part of a path for placing a temporary file beside it ("." when it has no folder).
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category());
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Error code of a write failure that the tests inject into the next write (0: none).
std::atomic<int> injectedWriteError{0};

void writeAtomically(std::string_view path, const uint8_t* data, size_t size, mode_t newFileMode = 0666)
{
    std::string target(path);
    struct stat status
    {
    };
    // A symbolic link stays: the file it points to gets the new content.
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            ::free(real);
        }
    }
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode)) {
            throw WriteFileError(path, EISDIR);
        }
        // Replacing the file must not bypass its write protection.
        if (::access(target.c_str(), W_OK) != 0) {
            throw WriteFileError(path);
        }
    }

    static std::atomic<uint64_t> counter{0};
    const std::string prefix = folderOf(target) + "/.mvtmp" + std::to_string(::getpid()) + ".";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        throw WriteFileError(path);
    }
    FdGuard guard(fd);
    int error = 0;
    try {
        if (exists) {
            ::fchmod(fd, status.st_mode & 07777);
        }
        const int injected = injectedWriteError.exchange(0);
        if (injected != 0) {
            // As a full disk would: part of the data is written, then the write fails.
            writeAll(fd, data, size / 2);
            throw std::system_error(injected, std::generic_category());
        }
        writeAll(fd, data, size);
        if (::fsync(fd) != 0) {
            error = errno;
        } else if (::close(guard.release()) != 0) {
            error = errno;
        } else if (::rename(temp.c_str(), target.c_str()) != 0) {
            error = errno;
        }
    } catch (const std::system_error& e) {
        error = e.code().value();
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        throw WriteFileError(path, error);
    }
    syncFolder(folderOf(target));
}

} // namespace

std::string systemErrorText(int error, bool isFolder)
{
    const char* id = nullptr;
    switch (error) {
    case 0:
        return {};
    case EPERM:
        id = "ZS-0110";
        break;
    case ENOENT:
        id = isFolder ? "ZS-0106" : "ZS-0107";
        break;
    case EACCES:
        id = "ZS-0100";
        break;
    case EEXIST:
        id = "ZS-0101";
        break;
    case ENOTDIR:
        id = "ZS-0108";
        break;
    case EISDIR:
        id = "ZS-0103";
        break;
    case EMFILE:
        id = "ZS-0104";
        break;
    case EFBIG:
        id = "ZS-0102";
        break;
    case EROFS:
        id = "ZS-0111";
        break;
    case ENAMETOOLONG:
        id = "ZS-0105";
        break;
    case ENOTEMPTY:
        id = "ZS-0109";
        break;
    default:
        return std::generic_category().message(error);
    }
    return zs::localization.text(id);
}

FileIOError::FileIOError(std::string_view file, const char* messageId, bool isFolder, int error)
    : m_file(file),
      m_text(zs::replace(zs::localization.text(messageId), m_file, systemErrorText(error, isFolder)))
{
}

const char* FileIOError::what() const noexcept
{
    return m_text.c_str();
}

zs::Bytes readFile(std::string_view path, uint64_t minSize, uint64_t maxSize)
{
    const std::string name(path);
    FdGuard fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw ReadFileError(path);
    }
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0) {
        throw ReadFileError(path);
    }
    if (S_ISDIR(status.st_mode)) {
        throw ReadFileError(path, EISDIR);
    }
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0 || ::lseek(fd.get(), 0, SEEK_SET) < 0) {
        throw ReadFileError(path);
    }
    const auto size = static_cast<uint64_t>(end);
    if (minSize != 0 && size < minSize) {
        throw FileIOError(path, "ZS-0010", false, 0);
    }
    if (maxSize != 0 && size > maxSize) {
        throw FileIOError(path, "ZS-0011", false, 0);
    }
    zs::Bytes data;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw ReadFileError(path, ENOMEM);
    } catch (const std::length_error&) {
        throw ReadFileError(path, EFBIG);
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd.get(), data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // An error, or the file shrank under us: never hand back a partial content.
            const int error = got < 0 ? errno : 0;
            zs::secureZero(&data);
            throw ReadFileError(path, error);
        }
        done += static_cast<size_t>(got);
    }
    return data;
}

namespace {

std::map<std::string, zs::Bytes> readFolder(std::string_view folder, uint64_t minSize, uint64_t maxSize,
                                            bool propagate)
{
    std::map<std::string, zs::Bytes> result;
    std::vector<std::string> names;
    if (propagate) {
        names = listFolderFiles(folder, true, false, false);
    } else {
        try {
            names = listFolderFiles(folder, true, false, false);
        } catch (const FileIOError&) {
            return result;
        }
    }
    for (const auto& name : names) {
        try {
            result.emplace(name, readFile(makePath(folder, name), minSize, maxSize));
        } catch (const ReadFileError&) {
            if (propagate) {
                throw;
            }
        } catch (const FileIOError&) {
            // Breaks a size limit: not one of the files asked for.
        }
    }
    return result;
}

} // namespace

std::map<std::string, zs::Bytes> readFiles(std::string_view folder, uint64_t minSize, uint64_t maxSize)
{
    return readFolder(folder, minSize, maxSize, false);
}

void writeFile(std::string_view path, const zs::Bytes& data)
{
    writeAtomically(path, data.data(), data.size());
}

void writeSecretFile(std::string_view path, const zs::Bytes& data)
{
    writeAtomically(path, data.data(), data.size(), 0600);
}

namespace testing {

void failNextWrite(int error)
{
    injectedWriteError.store(error);
}

} // namespace testing

void writeFile(std::string_view path)
{
    writeAtomically(path, nullptr, 0);
}

void writeFile(std::string_view path, std::string_view text)
{
    writeAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void writeFile(std::string_view folder, std::string_view name, std::string_view text)
{
    writeFile(makePath(folder, name), text);
}

void writeFile(std::string_view folder, std::string_view name, const zs::Bytes& data)
{
    writeFile(makePath(folder, name), data);
}

void copyFile(std::string_view source, std::string_view target)
{
    writeFile(target, readFile(source, 0, 0));
}

void copyFile(std::string_view source, std::string_view target, uint32_t mode)
{
    copyFile(source, target);
    ::chmod(std::string(target).c_str(), static_cast<mode_t>(mode));
}

void copyFiles(std::string_view sourceFolder, std::string_view targetFolder, uint64_t minSize,
               uint64_t maxSize)
{
    for (const auto& [name, data] : readFolder(sourceFolder, minSize, maxSize, true)) {
        writeFile(std::string(targetFolder) + "/" + name, data);
    }
}

void renameFile(std::string_view oldPath, std::string_view newPath)
{
    if (::rename(std::string(oldPath).c_str(), std::string(newPath).c_str()) != 0) {
        throw FileIOError(oldPath, "ZS-0012");
    }
}

bool removeFile(std::string_view path)
{
    return ::unlink(std::string(path).c_str()) == 0 || errno == ENOENT;
}

void changeFileWithChmod(std::string_view path, const std::function<std::string()>& action, bool create)
{
    const std::string name(path);
    struct stat status
    {
    };
    if (::stat(name.c_str(), &status) != 0) {
        if (errno == ENOENT && create) {
            action();
            return;
        }
        throw FileIOError(path, "ZS-0013");
    }
    const mode_t mode = status.st_mode & 07777;
    if (::chmod(name.c_str(), mode | S_IWUSR) != 0) {
        throw FileIOError(path, "ZS-0013");
    }
    std::string changed;
    try {
        changed = action();
    } catch (...) {
        ::chmod(name.c_str(), mode);
        throw;
    }
    ::chmod(changed.c_str(), mode);
}

std::vector<std::string> listFolderFiles(std::string_view folder, bool files, bool folders,
                                         bool tolerateMissing)
{
    const std::string name = folder.empty() ? std::string("/") : std::string(folder);
    DirGuard dir(::opendir(name.c_str()));
    if (dir.get() == nullptr) {
        if (tolerateMissing && errno == ENOENT) {
            return {};
        }
        throw ReadFolderError(folder);
    }
    std::vector<std::string> result;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isDotEntry(entry->d_name)) {
            continue;
        }
        struct stat status
        {
        };
        if (::stat(makePath(folder, entry->d_name).c_str(), &status) != 0) {
            continue;
        }
        if ((folders && S_ISDIR(status.st_mode)) || (files && S_ISREG(status.st_mode))) {
            result.emplace_back(entry->d_name);
        }
    }
    return result;
}

bool createFolder(std::string_view path)
{
    return ::mkdir(std::string(path).c_str(), 0775) == 0;
}

bool createFolder(std::string_view folder, std::string_view name)
{
    return createFolder(std::string(folder) + "/" + std::string(name));
}

void createSubFolders(std::string_view relativePath, std::string_view root)
{
    const auto parts = zs::splitVector(relativePath, '/', false, false);
    std::string folder(root);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        folder += "/" + parts[i];
        ::mkdir(folder.c_str(), 0775);
    }
}

namespace {

// Removes everything inside an open folder without following symbolic links.
bool deleteContents(int folderFd)
{
    std::vector<std::string> folders;
    std::vector<std::string> others;
    {
        const int listFd = ::dup(folderFd);
        if (listFd < 0) {
            return false;
        }
        DirGuard dir(::fdopendir(listFd));
        if (dir.get() == nullptr) {
            ::close(listFd);
            return false;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            if (isDotEntry(entry->d_name)) {
                continue;
            }
            struct stat status
            {
            };
            if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                folders.emplace_back(entry->d_name);
            } else if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
                others.emplace_back(entry->d_name);
            }
            // Other kinds of entries stay, so removing the folder fails.
        }
    }
    for (const auto& name : folders) {
        FdGuard sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0) {
            if (errno == ENOENT) {
                continue;
            }
            return false;
        }
        if (!deleteContents(sub.get())) {
            return false;
        }
        if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return false;
        }
    }
    for (const auto& name : others) {
        if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return false;
        }
    }
    return true;
}

} // namespace

bool deleteFolder(std::string_view path, bool recursive)
{
    const std::string name(path);
    if (recursive) {
        FdGuard fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            return errno == ENOENT;
        }
        if (!deleteContents(fd.get())) {
            return false;
        }
    }
    return ::rmdir(name.c_str()) == 0 || errno == ENOENT;
}

bool isFileExist(std::string_view path)
{
    const int fd = ::open(encoding::utf8_to_sys(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool isFolderExist(std::string_view path)
{
    struct stat status
    {
    };
    return ::stat(encoding::utf8_to_sys(path).c_str(), &status) == 0;
}

size_t folderDeep(std::string_view path)
{
    return zs::splitVector(path, '/', false, false).size();
}

std::string makePath(std::string_view folder, std::string_view name)
{
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result.append(folder).append("/").append(name);
    return result;
}

std::string getFolderPath(std::string_view path)
{
    const size_t pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(0, pos));
}

std::string getFileNameFromPath(std::string_view path)
{
    const size_t pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string getTempFileName(std::string_view prefix)
{
    // Up to three bytes of the prefix, never a folder separator or an end of text.
    std::string start(prefix.substr(0, 3));
    for (char& c : start) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    std::string name = "/tmp/" + start + "XXXXXX";
    const std::string pattern = name;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw FileIOError(pattern, "ZS-0016");
    }
    ::close(fd);
    return name;
}

} // namespace filesys

namespace catalog {

std::string userHome()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        throw filesys::FileIOError("", "ZS-0004", true, rc);
    }
    return found->pw_dir;
}

std::string localAppData()
{
    return userHome() + "/.config";
}

} // namespace catalog
