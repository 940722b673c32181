#pragma once
// A GOST R 34.10 public key as raw bytes or an RSA public key.

#include <cstdint>
#include <exception>
#include <variant>

#include "common/StringUtils.h"

struct RsaPublicKey
{
    zs::Bytes modulus; // big-endian unsigned
    uint64_t exponent = 0;

    // Big-endian without leading zeros; 0 gives 00.
    zs::Bytes exponentData() const;
    bool empty() const { return modulus.empty() && exponent == 0; }
    bool operator==(const RsaPublicKey& other) const
    {
        return modulus == other.modulus && exponent == other.exponent;
    }
    bool operator!=(const RsaPublicKey& other) const { return !(*this == other); }
};

class PublicKey
{
public:
    using Value = std::variant<zs::Bytes, RsaPublicKey>;

    PublicKey(zs::Bytes gostKey) : m_value(std::move(gostKey)) {}
    PublicKey(RsaPublicKey rsaKey) : m_value(std::move(rsaKey)) {}
    PublicKey(Value value) : m_value(std::move(value)) {}

    bool isGost() const noexcept { return m_value.index() == 0; }
    bool isRsa() const noexcept { return m_value.index() == 1; }
    bool empty() const;

    zs::Bytes gostKey() const;
    RsaPublicKey rsaKey() const;
    operator zs::Bytes() const { return gostKey(); }
    operator RsaPublicKey() const { return rsaKey(); }

    // The subjectPublicKey BIT STRING of a SubjectPublicKeyInfo.
    zs::Bytes derEncoding() const;
    // The GOST key with each half byte-reversed; std::logic_error "not gost key" otherwise.
    PublicKey reverseVelmo2() const;

    bool operator==(const PublicKey& other) const;
    bool operator!=(const PublicKey& other) const { return !(*this == other); }

private:
    Value m_value;
};

// A key of neither GOST nor RSA kind.
class UnknownPublicKeyType : public std::exception
{
public:
    const char* what() const noexcept override;
};
