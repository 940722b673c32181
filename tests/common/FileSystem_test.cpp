#include "common/FileSystem.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common_filesystem_test {

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morvane_fs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        zs::localization.setLanguage(Language::ENGLISH);
    }
    void TearDown() override
    {
        zs::localization.setLanguage(Language::RUSSIAN);
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    static void put(const std::string& file, const std::string& content)
    {
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string get(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

TEST_F(FileSystemTest, ReadFileSizeLimitsAreNotReadErrors)
{
    struct Case
    {
        size_t size;
        uint64_t minSize;
        uint64_t maxSize;
        const char* id; // nullptr: read succeeds
    };
    const Case cases[] = {
        {111, 112, 1048576, "ZS-0010"},     {112, 112, 1048576, nullptr}, {1048576, 112, 1048576, nullptr},
        {1048577, 112, 1048576, "ZS-0011"}, {0, 0, 0, nullptr},           {5, 0, 4, "ZS-0011"},
    };
    for (const auto& c : cases) {
        const std::string file = path("f" + std::to_string(c.size));
        put(file, std::string(c.size, 'k'));
        if (c.id == nullptr) {
            EXPECT_EQ(filesys::readFile(file, c.minSize, c.maxSize), zs::Bytes(c.size, 'k'));
            continue;
        }
        try {
            filesys::readFile(file, c.minSize, c.maxSize);
            ADD_FAILURE() << "limit not enforced for " << c.size;
        } catch (const filesys::ReadFileError&) {
            ADD_FAILURE() << "a file that is there must not read as missing";
        } catch (const filesys::FileIOError& e) {
            EXPECT_EQ(e.file(), file);
            const std::string english = std::string("Size of file \"") + file + "\" is " +
                                        (std::string(c.id) == "ZS-0010" ? "less" : "larger") +
                                        " than allowed";
            EXPECT_EQ(std::string(e.what()), english);
        }
    }
}

TEST_F(FileSystemTest, ReadFileMissingOrFolderIsReadError)
{
    const std::string missing = path("missing");
    try {
        filesys::readFile(missing, 0, 0);
        FAIL() << "missing file read";
    } catch (const filesys::ReadFileError& e) {
        EXPECT_EQ(e.file(), missing);
        EXPECT_EQ(std::string(e.what()), "Error reading file \"" + missing + "\". No such file");
    }
    EXPECT_THROW(filesys::readFile(m_dir, 0, 0), filesys::ReadFileError);
    // Not a seekable regular file's content: reported, never an empty or partial result.
    EXPECT_THROW(filesys::readFile("/proc/self/mem", 0, 0), filesys::ReadFileError);
}

TEST_F(FileSystemTest, ErrorWithoutErrnoHasEmptyReason)
{
    const filesys::FileIOError error("f", "ZS-0006", false, 0);
    EXPECT_EQ(std::string(error.what()), "Error reading file \"f\". ");
    const filesys::ReadFolderError folder("d", ENOENT);
    EXPECT_EQ(std::string(folder.what()), "Error reading folder \"d\". Check specified folder exist");
    EXPECT_EQ(filesys::systemErrorText(EIO, false), std::generic_category().message(EIO));
}

TEST_F(FileSystemTest, WriteReplacesContentKeepsModeAndLeavesNoTemporaryFile)
{
    const std::string file = path("key");
    filesys::writeFile(file, zs::Bytes{1, 2, 3});
    EXPECT_EQ(get(file), std::string("\x01\x02\x03", 3));
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    filesys::writeFile(file, "new text");
    EXPECT_EQ(get(file), "new text");
    struct stat status
    {
    };
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    filesys::writeFile(m_dir, "other", zs::Bytes{9});
    filesys::writeFile(path("empty"));
    EXPECT_EQ(get(path("empty")), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 3);

    // Through a symbolic link the link stays and its target changes.
    ASSERT_EQ(symlink(file.c_str(), path("link").c_str()), 0);
    filesys::writeFile(path("link"), "via link");
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(get(file), "via link");

    EXPECT_THROW(filesys::writeFile(m_dir, zs::Bytes{1}), filesys::WriteFileError);
    EXPECT_THROW(filesys::writeFile(path("no/such/folder"), zs::Bytes{1}), filesys::WriteFileError);
}

// Child process: a write that runs out of room part way (the file-size limit, which holds for root
// too) must throw and leave the old file whole with nothing beside it.
void writeBeyondFileSizeLimit(const std::string& dir, const std::string& file, const std::string& old)
{
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool thrown = false;
    try {
        filesys::writeFile(file, zs::Bytes(4096, 'n'));
    } catch (const filesys::WriteFileError&) {
        thrown = true;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool alone = std::distance(fs::directory_iterator(dir), fs::directory_iterator()) == 1;
    _exit(thrown && now == old && alone ? 0 : 1);
}

TEST_F(FileSystemTest, FailedWriteKeepsPreviousContent)
{
    const std::string file = path("container");
    const std::string old(64, 'o');
    put(file, old);
    EXPECT_EXIT(writeBeyondFileSizeLimit(m_dir, file, old), testing::ExitedWithCode(0), "");
    EXPECT_EQ(get(file), old);

    if (geteuid() != 0) { // root writes into read-only folders
        ASSERT_EQ(chmod(m_dir.c_str(), 0500), 0);
        EXPECT_THROW(filesys::writeFile(file, zs::Bytes(8, 'n')), filesys::WriteFileError);
        EXPECT_EQ(get(file), old);
    }
}

// Secret files are created owner-only whatever the umask allows; existing files keep their mode.
// The failure seam fails one write part way and leaves the old content.
TEST_F(FileSystemTest, SecretFilesAndInjectedFailure)
{
    const std::string file = path("secret");
    const mode_t saved = umask(0);
    filesys::writeSecretFile(file, zs::Bytes{1});
    filesys::writeFile(path("plain"), zs::Bytes{1});
    umask(saved);
    struct stat status
    {
    };
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(path("plain").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    filesys::writeSecretFile(file, zs::Bytes{2});
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    filesys::testing::failNextWrite(ENOSPC);
    try {
        filesys::writeSecretFile(file, zs::Bytes(100, 3));
        ADD_FAILURE() << "no error";
    } catch (const filesys::WriteFileError& e) {
        EXPECT_EQ(std::string(e.what()), zs::replace(zs::localization.text("ZS-0007"), file,
                                                     filesys::systemErrorText(ENOSPC, false)));
    }
    EXPECT_EQ(get(file), std::string("\x02", 1));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
    filesys::writeSecretFile(file, zs::Bytes{4});
    EXPECT_EQ(get(file), std::string("\x04", 1));
}

TEST_F(FileSystemTest, ListFolderFiles)
{
    EXPECT_TRUE(filesys::listFolderFiles(path("missing"), true, true, true).empty());
    try {
        filesys::listFolderFiles(path("missing"), true, true, false);
        FAIL() << "missing folder listed";
    } catch (const filesys::ReadFolderError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error reading folder \"" + path("missing") + "\". Check specified folder exist");
    }
    put(path("a"), "1");
    fs::create_directory(path("sub"));
    ASSERT_EQ(symlink(path("a").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", path("dangling").c_str()), 0);
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(filesys::listFolderFiles(m_dir, true, false, false)),
              (std::vector<std::string>{"a", "link"}));
    EXPECT_EQ(filesys::listFolderFiles(m_dir, false, true, false), std::vector<std::string>{"sub"});
    EXPECT_EQ(sorted(filesys::listFolderFiles(m_dir, true, true, false)),
              (std::vector<std::string>{"a", "link", "sub"}));
}

TEST_F(FileSystemTest, DeleteFolderNeverFollowsLinksOutside)
{
    const std::string outside = path("outside");
    fs::create_directories(outside + "/inner");
    put(outside + "/keep.txt", "precious");
    put(outside + "/inner/keep2.txt", "precious");
    const std::string victim = path("victim");
    fs::create_directories(victim + "/a/b");
    put(victim + "/a/b/f", "x");
    put(victim + "/g", "y");
    ASSERT_EQ(symlink(outside.c_str(), (victim + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (victim + "/a/filelink").c_str()), 0);

    EXPECT_FALSE(filesys::deleteFolder(victim, false)); // not empty
    EXPECT_TRUE(filesys::deleteFolder(victim, true));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(get(outside + "/keep.txt"), "precious");
    EXPECT_EQ(get(outside + "/inner/keep2.txt"), "precious");

    // A link given as the folder itself is not followed either.
    ASSERT_EQ(symlink(outside.c_str(), path("toplink").c_str()), 0);
    EXPECT_FALSE(filesys::deleteFolder(path("toplink"), true));
    EXPECT_EQ(get(outside + "/keep.txt"), "precious");

    // An entry that is neither folder, file nor link stays, and so does its folder.
    fs::create_directory(path("withfifo"));
    ASSERT_EQ(mkfifo(path("withfifo/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(filesys::deleteFolder(path("withfifo"), true));
    EXPECT_TRUE(fs::exists(path("withfifo/pipe")));

    EXPECT_TRUE(filesys::deleteFolder(path("missing"), true));
    EXPECT_TRUE(filesys::deleteFolder(path("missing"), false));
    EXPECT_TRUE(filesys::removeFile(path("missing")));
    put(path("f"), "1");
    EXPECT_TRUE(filesys::removeFile(path("f")));
    EXPECT_FALSE(fs::exists(path("f")));
}

TEST_F(FileSystemTest, CopyFilesFiltersBySizeAndPropagatesReadErrors)
{
    const std::string source = path("src");
    const std::string target = path("dst");
    fs::create_directories(source);
    fs::create_directories(target);
    put(source + "/small", "1");
    put(source + "/right", "12345");
    filesys::copyFiles(source, target, 2, 10);
    EXPECT_EQ(get(target + "/right"), "12345");
    EXPECT_FALSE(fs::exists(target + "/small"));
    EXPECT_EQ(filesys::readFiles(source, 0, 0).size(), 2u);

    // A file that cannot be read: readFiles leaves it out, copyFiles reports it.
    ASSERT_EQ(symlink("/proc/self/mem", (source + "/unreadable").c_str()), 0);
    EXPECT_EQ(filesys::readFiles(source, 0, 0).size(), 2u);
    EXPECT_THROW(filesys::copyFiles(source, target, 0, 0), filesys::ReadFileError);
    EXPECT_THROW(filesys::copyFiles(path("missing"), target, 0, 0), filesys::ReadFolderError);
    EXPECT_TRUE(filesys::readFiles(path("missing"), 0, 0).empty());

    filesys::copyFile(source + "/right", path("copy"), 0640);
    EXPECT_EQ(get(path("copy")), "12345");
    EXPECT_EQ(fs::status(path("copy")).permissions(), fs::perms(0640));
    EXPECT_THROW(filesys::copyFile(path("missing"), path("copy2")), filesys::ReadFileError);
}

TEST_F(FileSystemTest, ChangeFileWithChmod)
{
    const std::string file = path("protected");
    put(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    filesys::changeFileWithChmod(
        file,
        [&] {
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::owner_write);
            filesys::writeFile(file, "new");
            return file;
        },
        false);
    EXPECT_EQ(get(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));

    // A failing action propagates and the mode is restored.
    EXPECT_THROW(filesys::changeFileWithChmod(
                     file, []() -> std::string { throw std::runtime_error("x"); }, false),
                 std::runtime_error);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));

    // Creating: the action runs and its failure is not hidden.
    bool ran = false;
    filesys::changeFileWithChmod(
        path("new"),
        [&] {
            ran = true;
            return path("new");
        },
        true);
    EXPECT_TRUE(ran);
    EXPECT_THROW(filesys::changeFileWithChmod(
                     path("new2"), []() -> std::string { throw std::runtime_error("x"); }, true),
                 std::runtime_error);
    EXPECT_THROW(filesys::changeFileWithChmod(
                     path("new3"), [] { return std::string(); }, false),
                 filesys::FileIOError);
}

TEST_F(FileSystemTest, FoldersAndExistence)
{
    EXPECT_TRUE(filesys::createFolder(path("d")));
    EXPECT_FALSE(filesys::createFolder(path("d")));
    EXPECT_TRUE(filesys::createFolder(path("d"), "e"));
    EXPECT_TRUE(filesys::isFolderExist(path("d/e")));
    EXPECT_FALSE(filesys::isFolderExist(path("none")));
    put(path("d/f"), "1");
    EXPECT_TRUE(filesys::isFileExist(path("d/f")));
    EXPECT_FALSE(filesys::isFileExist(path("none")));

    filesys::createSubFolders("x/y/f.txt", m_dir);
    EXPECT_TRUE(fs::is_directory(path("x/y")));
    EXPECT_FALSE(fs::exists(path("x/y/f.txt")));
    filesys::renameFile(path("d/f"), path("d/g"));
    EXPECT_EQ(get(path("d/g")), "1");
    EXPECT_THROW(filesys::renameFile(path("none"), path("d/h")), filesys::FileIOError);
}

TEST(FileSystemPaths, Table)
{
    EXPECT_EQ(filesys::makePath("", "x"), "/x");
    EXPECT_EQ(filesys::makePath("a/", "b"), "a//b");
    EXPECT_EQ(filesys::makePath("a", "b"), "a/b");
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // path, folder, file name
        {"/x", "", "x"},     {"name", "name", "name"},        {"a\\b", "a", "b"},
        {"a/b/", "a/b", ""}, {"/r/s/t.txt", "/r/s", "t.txt"},
    };
    for (const auto& [path, folder, name] : cases) {
        EXPECT_EQ(filesys::getFolderPath(path), folder) << path;
        EXPECT_EQ(filesys::getFileNameFromPath(path), name) << path;
    }
    EXPECT_EQ(filesys::folderDeep("/a//b/"), 2u);
    EXPECT_EQ(filesys::folderDeep(""), 0u);
}

TEST(FileSystemPaths, TempFileName)
{
    const std::pair<std::string, std::string> cases[] = {
        {"ab", "/tmp/ab"}, {"abcdef", "/tmp/abc"}, {"../", "/tmp/.._"}};
    for (const auto& [prefix, start] : cases) {
        const std::string name = filesys::getTempFileName(prefix);
        EXPECT_EQ(name.substr(0, start.size()), start);
        EXPECT_EQ(name.size(), start.size() + 6);
        EXPECT_EQ(fs::status(name).permissions(), fs::perms(0600));
        EXPECT_EQ(fs::file_size(name), 0u);
        fs::remove(name);
    }
}

TEST(Catalog, HomeFromPasswordDatabase)
{
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(catalog::userHome(), entry->pw_dir);
    EXPECT_EQ(catalog::localAppData(), std::string(entry->pw_dir) + "/.config");
}

} // namespace

} // namespace common_filesystem_test
