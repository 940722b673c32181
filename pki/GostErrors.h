#pragma once
// Errors of the software GOST cryptography; each text is looked up at every what().

#include <exception>

namespace icrypto {

class Gost3411Error : public std::exception {
public:
    const char* what() const noexcept override;
};

class Gost28147CTRError : public std::exception {
public:
    const char* what() const noexcept override;
};

class Gost28147MACError : public std::exception {
public:
    const char* what() const noexcept override;
};

class PrngError : public std::exception {
public:
    const char* what() const noexcept override;
};

class Gost28147ParamsUnknown : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace icrypto
