#pragma once
// File and folder operations with localised errors naming the file and the system's reason.

#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"

namespace filesys {

// Text: the message of the id with "%1" = the file and "%2" = the reason for the error code
// (by default errno as it stands where the error is made, so make it right after the failed call).
class FileIOError : public std::exception
{
public:
    FileIOError(std::string_view file, const char* messageId, bool isFolder = false, int error = errno);
    const char* what() const noexcept override;
    std::string file() const { return m_file; }

private:
    std::string m_file;
    std::string m_text;
};

class ReadFileError : public FileIOError
{
public:
    explicit ReadFileError(std::string_view path, int error = errno)
        : FileIOError(path, "ZS-0006", false, error)
    {
    }
};

class WriteFileError : public FileIOError
{
public:
    explicit WriteFileError(std::string_view path, int error = errno)
        : FileIOError(path, "ZS-0007", false, error)
    {
    }
};

class ReadFolderError : public FileIOError
{
public:
    explicit ReadFolderError(std::string_view path, int error = errno)
        : FileIOError(path, "ZS-0008", true, error)
    {
    }
};

// Localised reason for an errno value ("" for 0, the C library's text for codes without a message).
std::string systemErrorText(int error, bool isFolder);

// Whole file. Limits of 0 mean none. A missing or unreadable file, or a short read, throws
// ReadFileError; a size below the minimum or above the maximum throws FileIOError "ZS-0010" or
// "ZS-0011", so callers can tell a file that is there from one that is not.
zs::Bytes readFile(std::string_view path, uint64_t minSize, uint64_t maxSize);

// Regular files of a folder by name; unlistable folder: empty map; unreadable files left out.
std::map<std::string, zs::Bytes> readFiles(std::string_view folder, uint64_t minSize, uint64_t maxSize);

// Writes go to a temporary file beside the target that replaces it only once completely written
// and synced, so a failed write leaves the previous content; failures throw WriteFileError.
void writeFile(std::string_view path, const zs::Bytes& data);
void writeFile(std::string_view path);
// The same for files holding secrets: a new file is readable and writable by its owner only; an
// existing one keeps its mode.
void writeSecretFile(std::string_view path, const zs::Bytes& data);
namespace testing {
// Test seam: the next write fails with the error code after part of its data went to the temporary
// file, as on a full disk.
void failNextWrite(int error);
} // namespace testing
void writeFile(std::string_view path, std::string_view text);
void writeFile(std::string_view folder, std::string_view name, std::string_view text);
void writeFile(std::string_view folder, std::string_view name, const zs::Bytes& data);

void copyFile(std::string_view source, std::string_view target);
void copyFile(std::string_view source, std::string_view target, uint32_t mode);
// Files breaking a size limit are skipped; read and write failures propagate.
void copyFiles(std::string_view sourceFolder, std::string_view targetFolder, uint64_t minSize,
               uint64_t maxSize);

void renameFile(std::string_view oldPath, std::string_view newPath);
// True when the file was deleted or did not exist.
bool removeFile(std::string_view path);

// Runs the action with the owner's write permission added to the file and then restores the
// mode on the path the action returns (on the original path if the action throws). A missing
// file with create set runs the action alone.
void changeFileWithChmod(std::string_view path, const std::function<std::string()>& action, bool create);

std::vector<std::string> listFolderFiles(std::string_view folder, bool files, bool folders,
                                         bool tolerateMissing);

bool createFolder(std::string_view path);
bool createFolder(std::string_view folder, std::string_view name);
// Creates root/a, root/a/b, ... for every component but the last (a file name) of relativePath.
void createSubFolders(std::string_view relativePath, std::string_view root);

// Recursive deletion never follows symbolic links: a link is removed, never what it points to.
bool deleteFolder(std::string_view path, bool recursive);

bool isFileExist(std::string_view path);
bool isFolderExist(std::string_view path);
size_t folderDeep(std::string_view path);

std::string makePath(std::string_view folder, std::string_view name);
std::string getFolderPath(std::string_view path);
std::string getFileNameFromPath(std::string_view path);

// Creates an empty owner-only file "/tmp/" + up to three bytes of the prefix + six unique
// characters and returns its path.
std::string getTempFileName(std::string_view prefix);

} // namespace filesys

namespace catalog {

// Home folder of the real user from the password database.
std::string userHome();
std::string localAppData();

} // namespace catalog
