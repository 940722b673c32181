#include "Insertion.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vcard {

namespace {

bool readAll(int fd, uint8_t* out, size_t size)
{
    while (size > 0) {
        // The driver writes a message's length and its payload apart: a delayed acknowledgement of
        // the first would hold the second back (Nagle) for tens of milliseconds per command.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
        const ssize_t n = recv(fd, out, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Every message either way: a 2-byte big-endian length, then the payload.
bool sendMessage(int fd, const Bytes& payload)
{
    Bytes frame{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return writeAll(fd, frame.data(), frame.size());
}

int connectTo(uint16_t port, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (true) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return fd;
        }
        const int error = errno;
        close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("vpcd reader on port " + std::to_string(port) +
                                     " does not accept a card: " + std::strerror(error));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

Insertion::Insertion(std::shared_ptr<Card> card, uint16_t port, std::chrono::milliseconds timeout)
    : m_card(std::move(card)), m_fd(connectTo(port, timeout))
{
    m_thread = std::thread([this] { serve(); });
}

Insertion::~Insertion()
{
    remove();
}

void Insertion::remove()
{
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_RDWR);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_serving = false;
}

void Insertion::serve()
{
    while (true) {
        uint8_t header[2];
        if (!readAll(m_fd, header, sizeof(header))) {
            break;
        }
        Bytes payload(static_cast<size_t>(header[0] << 8 | header[1]));
        if (!readAll(m_fd, payload.data(), payload.size())) {
            break;
        }
        if (payload.size() == 1) {
            // Control: 00 power off, 01 power on, 02 reset (no answer), 04 get ATR.
            if (payload[0] == 0x04) {
                if (!sendMessage(m_fd, m_card->atr())) {
                    break;
                }
            } else if (payload[0] <= 0x02) {
                m_card->power(static_cast<Power>(payload[0]));
            }
            continue;
        }
        Bytes answer;
        try {
            answer = m_card->answer(payload);
        } catch (const PullCard&) {
            break;
        }
        if (!sendMessage(m_fd, answer)) {
            break;
        }
    }
    // The reader sees the card go when the connection closes.
    shutdown(m_fd, SHUT_RDWR);
    m_serving = false;
}

} // namespace vcard
