#pragma once
// Every elliptic-curve record of the library beside the names the oracles know it by, and an
// affine GMP model of the curve arithmetic.

#include <string>
#include <vector>

#include "module/crypto/ecdsa_params.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gost3410ec_params.h"
#include "tests/module/oracle/Gmp.h"

namespace vardo_test {

using oracle::Limbs;
using oracle::Mpz;

struct EcCurve
{
    int id;
    std::string name;
    int n;
    const uword_t* p;
    const uword_t* a;
    const uword_t* b;
    const uword_t* q;
    const uword_t* x;
    const uword_t* y;
    std::string gcrypt;  // libgcrypt curve name, empty when libgcrypt lacks it
    std::string openssl; // OpenSSL short name, empty for GOST curves
};

inline Limbs limbsOf(const uword_t* v, int n)
{
    return Limbs(v, v + n);
}

inline std::vector<EcCurve> allCurves()
{
    std::vector<EcCurve> out;
    const auto gost = [&](int id, const std::string& name, const gost3410ec_params& r, const std::string& gc,
                          const std::string& os) {
        out.push_back({id, name, 4, r.p, r.a, r.b, r.q, r.x, r.y, gc, os});
    };
    const auto gost512 = [&](int id, const std::string& name, const gost3410ec_2012_params& r,
                             const std::string& gc) {
        out.push_back({id, name, 8, r.p, r.a, r.b, r.q, r.x, r.y, gc, ""});
    };
    const auto ecdsa = [&](int id, const std::string& name, const ecdsa_params& r, const std::string& gc,
                           const std::string& os) {
        out.push_back({id, name, r.limbs, r.p, r.a, r.b, r.order, r.x, r.y, gc, os});
    };
    gost(18, "Gost2001Test", GOST3410EC_DEFAULT_PARAMS_1, "GOST2001-test", "");
    gost(19, "CryptoProA", GOST3410EC_DEFAULT_PARAMS_2, "GOST2001-CryptoPro-A", "");
    gost(20, "CryptoProB", GOST3410EC_DEFAULT_PARAMS_3, "GOST2001-CryptoPro-B", "");
    gost(21, "CryptoProC", GOST3410EC_DEFAULT_PARAMS_4, "GOST2001-CryptoPro-C", "");
    gost(22, "GostP256", GOST3410EC_DEFAULT_PARAMS_5, "NIST P-256", "prime256v1");
    gost(23, "Tc26_256A", GOST3410EC_DEFAULT_PARAMS_6, "GOST2012-256-A", "");
    gost512(24, "Gost2012Test512", GOST3410EC_2012_DEFAULT_PARAMS_1, "GOST2012-512-test");
    gost512(25, "Tc26_512A", GOST3410EC_2012_DEFAULT_PARAMS_2, "GOST2012-512-tc26-A");
    gost512(26, "Tc26_512B", GOST3410EC_2012_DEFAULT_PARAMS_3, "GOST2012-512-tc26-B");
    gost512(31, "Tc26_512C", GOST3410EC_2012_DEFAULT_PARAMS_8, "GOST2012-512-tc26-C");
    ecdsa(32, "Prime192v3", ECDSA_DEFAULT_PARAMS_1, "", "prime192v3");
    ecdsa(33, "P192", ECDSA_DEFAULT_PARAMS_2, "NIST P-192", "prime192v1");
    ecdsa(34, "P224", ECDSA_DEFAULT_PARAMS_3, "NIST P-224", "secp224r1");
    ecdsa(35, "P256", ECDSA_DEFAULT_PARAMS_4, "NIST P-256", "prime256v1");
    ecdsa(36, "P384", ECDSA_DEFAULT_PARAMS_5, "NIST P-384", "secp384r1");
    ecdsa(37, "P521", ECDSA_DEFAULT_PARAMS_6, "NIST P-521", "secp521r1");
    return out;
}

// Affine points over GF(p); infinity is the flag.
struct AffinePoint
{
    Mpz x;
    Mpz y;
    bool infinity = false;
};

class AffineModel
{
public:
    explicit AffineModel(const EcCurve& c) : p_(limbsOf(c.p, c.n)), a_(limbsOf(c.a, c.n)) {}

    AffinePoint add(const AffinePoint& u, const AffinePoint& v) const
    {
        if (u.infinity) {
            return v;
        }
        if (v.infinity) {
            return u;
        }
        Mpz lambda;
        if (u.x == v.x) {
            if (((u.y + v.y) % p_) == Mpz()) {
                return AffinePoint{Mpz(), Mpz(), true};
            }
            lambda = ((Mpz::fromUi(3) * u.x * u.x + a_) * (Mpz::fromUi(2) * u.y).invert(p_)) % p_;
        } else {
            lambda = ((v.y - u.y + p_) * ((v.x - u.x + p_) % p_).invert(p_)) % p_;
        }
        const Mpz x = (lambda * lambda + p_ + p_ - u.x - v.x) % p_;
        const Mpz y = (lambda * (u.x + p_ - x) + p_ - u.y) % p_;
        return AffinePoint{x, y, false};
    }

    AffinePoint multiply(const Mpz& k, AffinePoint base) const
    {
        AffinePoint r{Mpz(), Mpz(), true};
        for (size_t i = 0; i < k.bits(); ++i) {
            if (mpz_tstbit(k.get(), i) != 0) {
                r = add(r, base);
            }
            base = add(base, base);
        }
        return r;
    }

private:
    Mpz p_;
    Mpz a_;
};

} // namespace vardo_test
