#pragma once
// A buffer the MessagePro library allocated, released with its FreeBuffer; and its signing context.

#include <cstdint>

#include "common/StringUtils.h"

namespace mespro {

// Bytes as the library's "const char*" input.
inline const char* bytesOf(const zs::Bytes& bytes)
{
    return reinterpret_cast<const char*>(bytes.data());
}

class LibraryBuffer
{
public:
    LibraryBuffer() = default;
    ~LibraryBuffer();
    LibraryBuffer(const LibraryBuffer&) = delete;
    LibraryBuffer& operator=(const LibraryBuffer&) = delete;

    // Out arguments for the library call.
    char** data() { return &m_data; }
    uint32_t* length() { return &m_length; }
    // A copy of the bytes; empty for a null buffer.
    zs::Bytes bytes() const;

private:
    char* m_data = nullptr;
    uint32_t m_length = 0;
};

// GetSignCTX / FreeSignCTX; a null context raises the library's last error.
class SignContext
{
public:
    SignContext();
    ~SignContext();
    SignContext(const SignContext&) = delete;
    SignContext& operator=(const SignContext&) = delete;

    void* get() const { return m_context; }

private:
    void* m_context = nullptr;
};

} // namespace mespro
