#pragma once
// GMP numbers beside the module's limb arrays (64-bit limbs, most significant first), for tests.

#include <cstdint>
#include <gmp.h>
#include <string>
#include <vector>

#include "tests/module/oracle/Oracle.h"

namespace oracle {

using Limbs = std::vector<uint64_t>;

class Mpz
{
public:
    Mpz() { mpz_init(v_); }
    explicit Mpz(const std::string& hexText) { mpz_init_set_str(v_, hexText.c_str(), 16); }
    Mpz(const Limbs& limbs) // NOLINT: implicit on purpose, tests mix both forms
    {
        mpz_init(v_);
        mpz_import(v_, limbs.size(), 1, sizeof(uint64_t), 0, 0, limbs.data());
    }
    Mpz(const Mpz& other) { mpz_init_set(v_, other.v_); }
    Mpz& operator=(const Mpz& other)
    {
        mpz_set(v_, other.v_);
        return *this;
    }
    ~Mpz() { mpz_clear(v_); }

    static Mpz fromBytes(const Bytes& bigEndian)
    {
        Mpz r;
        mpz_import(r.v_, bigEndian.size(), 1, 1, 1, 0, bigEndian.data());
        return r;
    }
    static Mpz pow2(unsigned long bits)
    {
        Mpz r;
        mpz_ui_pow_ui(r.v_, 2, bits);
        return r;
    }
    static Mpz fromUi(unsigned long v)
    {
        Mpz r;
        mpz_set_ui(r.v_, v);
        return r;
    }

    // Value modulo 2^(8 length) as length big-endian bytes.
    Bytes bytes(size_t length) const
    {
        Bytes out;
        for (uint64_t limb : limbs((length + 7) / 8)) {
            for (int b = 7; b >= 0; --b) {
                out.push_back(static_cast<uint8_t>(limb >> (8 * b)));
            }
        }
        return Bytes(out.end() - static_cast<long>(length), out.end());
    }

    // Value modulo 2^(64n) as n limbs.
    Limbs limbs(size_t n) const
    {
        Mpz t;
        mpz_fdiv_r_2exp(t.v_, v_, 64 * n);
        Limbs out(n, 0);
        size_t count = 0;
        Limbs raw(n + 1, 0);
        mpz_export(raw.data(), &count, 1, sizeof(uint64_t), 0, 0, t.v_);
        std::copy(raw.begin(), raw.begin() + static_cast<long>(count), out.end() - static_cast<long>(count));
        return out;
    }
    std::string hex() const
    {
        char* text = mpz_get_str(nullptr, 16, v_);
        std::string out(text);
        void (*freeFunc)(void*, size_t) = nullptr;
        mp_get_memory_functions(nullptr, nullptr, &freeFunc);
        freeFunc(text, out.size() + 1);
        return out;
    }
    size_t bits() const { return mpz_sizeinbase(v_, 2); }

    mpz_ptr get() { return v_; }
    mpz_srcptr get() const { return v_; }

    friend Mpz operator+(const Mpz& a, const Mpz& b) { return op(mpz_add, a, b); }
    friend Mpz operator-(const Mpz& a, const Mpz& b) { return op(mpz_sub, a, b); }
    friend Mpz operator*(const Mpz& a, const Mpz& b) { return op(mpz_mul, a, b); }
    friend Mpz operator/(const Mpz& a, const Mpz& b) { return op(mpz_fdiv_q, a, b); }
    friend Mpz operator%(const Mpz& a, const Mpz& b) { return op(mpz_mod, a, b); }
    friend bool operator==(const Mpz& a, const Mpz& b) { return mpz_cmp(a.v_, b.v_) == 0; }
    friend bool operator<(const Mpz& a, const Mpz& b) { return mpz_cmp(a.v_, b.v_) < 0; }

    Mpz invert(const Mpz& m) const
    {
        Mpz r;
        mpz_invert(r.v_, v_, m.v_);
        return r;
    }
    Mpz powm(const Mpz& e, const Mpz& m) const
    {
        Mpz r;
        mpz_powm(r.v_, v_, e.v_, m.v_);
        return r;
    }

private:
    static Mpz op(void (*f)(mpz_ptr, mpz_srcptr, mpz_srcptr), const Mpz& a, const Mpz& b)
    {
        Mpz r;
        f(r.v_, a.v_, b.v_);
        return r;
    }
    mpz_t v_;
};

} // namespace oracle
