#include "PcscBench.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace vcard {

namespace {

constexpr const char* RUN_DIR = "/run/pcscd";
constexpr const char* SOCKET = "/run/pcscd/pcscd.comm";
constexpr const char* DRIVER = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string enterOnce()
{
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return errnoText("unshare of mount and network namespaces (needs root)");
    }
    // Nothing mounted from here on may reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errnoText("private mount propagation");
    }
    // The reader driver listens on the loopback interface, which starts down in a new namespace.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errnoText("socket");
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    const std::string failure = up ? std::string() : errnoText("loopback up");
    close(fd);
    return failure;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long listReaders(std::vector<std::string>& names)
{
    SCARDCONTEXT context = 0;
    LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (result != SCARD_S_SUCCESS) {
        return result;
    }
    char buffer[4096];
    DWORD length = sizeof(buffer);
    result = SCardListReaders(context, nullptr, buffer, &length);
    names.clear();
    for (const char* p = buffer; result == SCARD_S_SUCCESS && p < buffer + length && *p != '\0';
         p += std::strlen(p) + 1) {
        names.emplace_back(p);
    }
    SCardReleaseContext(context);
    return result;
}

} // namespace

std::string PcscBench::enterPrivateNamespaces()
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] { failure = enterOnce(); });
    return failure;
}

PcscBench::PcscBench(const std::string& friendlyName) : m_name(friendlyName)
{
    if (const std::string why = enterPrivateNamespaces(); !why.empty()) {
        throw std::runtime_error(why);
    }
    if (!friendlyName.empty() && !std::filesystem::exists(DRIVER)) {
        throw std::runtime_error(std::string("no vpcd reader driver at ") + DRIVER +
                                 " (scripts/deps.sh installs vsmartcard-vpcd)");
    }
    char dir[] = "/tmp/vcard-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        throw std::runtime_error(errnoText("mkdtemp"));
    }
    m_configDir = std::string(dir) + "/reader.conf.d";
    m_logFile = std::string(dir) + "/pcscd.log";
    std::filesystem::create_directory(m_configDir);
    if (!friendlyName.empty()) {
        std::ofstream(m_configDir + "/vpcd") << "FRIENDLYNAME \"" << friendlyName << "\"\n"
                                             << "DEVICENAME   /dev/null:0x8C7B\n"
                                             << "LIBPATH      " << DRIVER << "\n"
                                             << "CHANNELID    0x8C7B\n";
    }

    // A fresh, empty socket folder per daemon, over the machine's (or an earlier bench's) one.
    mkdir(RUN_DIR, 0755);
    if (mount("tmpfs", RUN_DIR, "tmpfs", 0, "mode=0755") != 0) {
        const std::string why = errnoText("mount tmpfs on /run/pcscd");
        release();
        throw std::runtime_error(why);
    }
    m_mounted = true;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string program = "pcscd";
    for (const char* candidate : {"/usr/sbin/pcscd", "/sbin/pcscd"}) {
        if (access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    std::vector<std::string> args{program, "--foreground", "--config", m_configDir};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        release();
        throw std::runtime_error("cannot start pcscd (scripts/deps.sh installs it): " +
                                 std::string(std::strerror(spawned)));
    }

    // Ready once the socket answers and lists the configured readers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::vector<std::string> wanted;
    if (!friendlyName.empty()) {
        wanted = {reader(0), reader(1)};
    }
    while (true) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            const std::string log = readFile(m_logFile);
            release();
            throw std::runtime_error("pcscd exited at start: " + log);
        }
        std::vector<std::string> names;
        if (access(SOCKET, F_OK) == 0) {
            const long result = listReaders(names);
            if ((result == SCARD_S_SUCCESS && names == wanted) ||
                (wanted.empty() && result == SCARD_E_NO_READERS_AVAILABLE)) {
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string log = readFile(m_logFile);
            stop();
            release();
            throw std::runtime_error("pcscd did not list the bench readers in time: " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PcscBench::~PcscBench()
{
    stop();
    release();
}

void PcscBench::stop()
{
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

void PcscBench::release() noexcept
{
    if (m_mounted) {
        umount2(RUN_DIR, MNT_DETACH);
        m_mounted = false;
    }
    if (!m_configDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_configDir).parent_path(), ignored);
        m_configDir.clear();
    }
}

std::string PcscBench::reader(int slot) const
{
    return m_name + (slot == 0 ? " 00 00" : " 00 01");
}

std::unique_ptr<Insertion> PcscBench::insert(std::shared_ptr<Card> card, int slot)
{
    auto insertion = std::make_unique<Insertion>(std::move(card), port(slot));
    waitForCard(slot, true);
    return insertion;
}

void PcscBench::waitForCard(int slot, bool present, std::chrono::milliseconds timeout) const
{
    waitForReader(reader(slot), present, timeout);
}

void waitForReader(const std::string& name, bool present, std::chrono::milliseconds timeout)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        throw std::runtime_error("bench pcscd does not answer");
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        SCARD_READERSTATE state{};
        state.szReader = name.c_str();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        if (SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS) {
            reached = ((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present;
        }
        if (!reached) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    SCardReleaseContext(context);
    if (!reached) {
        throw std::runtime_error("reader \"" + name + "\" did not report the card " +
                                 (present ? "inserted" : "removed") + " in time");
    }
}

} // namespace vcard
