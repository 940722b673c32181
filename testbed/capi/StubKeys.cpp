// GOST R 34.10 key pairs of the test CSP: generated in a new container with the parameter set the
// context was given (provider parameter 95), kept as files beside the public-key blob, used by
// CryptSignHashA.
#include <algorithm>
#include <system_error>

#include <openssl/objects.h>

#include "StubState.h"
#include "gost_testcore.h"

using namespace stub;
namespace fs = std::filesystem;

namespace {

const char DEFAULT_SET[] = "1.2.643.2.2.35.1";

Bytes derOid(const std::string& text)
{
    ASN1_OBJECT* object = OBJ_txt2obj(text.c_str(), 1);
    Bytes der;
    if (object != nullptr) {
        const int length = i2d_ASN1_OBJECT(object, nullptr);
        der.resize(length > 0 ? static_cast<size_t>(length) : 0);
        unsigned char* out = der.data();
        if (length <= 0 || i2d_ASN1_OBJECT(object, &out) != length) {
            der.clear();
        }
    }
    ASN1_OBJECT_free(object);
    return der;
}

void appendLe32(Bytes& to, Dword value)
{
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Bytes reverseHalves(Bytes value)
{
    const auto middle = value.begin() + static_cast<ptrdiff_t>(value.size() / 2);
    std::reverse(value.begin(), middle);
    std::reverse(middle, value.end());
    return value;
}

struct TypeRow
{
    Dword type;
    Dword algorithmId;
    size_t size;
    const char* digestOid;
};

const TypeRow TYPES[] = {
    {75, 0x2E23, 32, "1.2.643.2.2.30.1"},
    {80, 0x2E49, 32, "1.2.643.7.1.1.2.2"},
    {81, 0x2E3D, 64, "1.2.643.7.1.1.2.3"},
    // ViPNet's types of the same families.
    {2, 0x2E23, 32, "1.2.643.2.2.30.1"},
    {77, 0x2E49, 32, "1.2.643.7.1.1.2.2"},
    {78, 0x2E3D, 64, "1.2.643.7.1.1.2.3"},
};

} // namespace

Dword stub::generateKey(const std::filesystem::path& container, Dword contextType,
                        const std::string& paramSet, Dword spec, Bytes& blob)
{
    const TypeRow* row = nullptr;
    for (const TypeRow& candidate : TYPES) {
        row = candidate.type == contextType ? &candidate : row;
    }
    if (row == nullptr) {
        return NTE_BAD_ALGID;
    }
    const std::string set = paramSet.empty() ? DEFAULT_SET : paramSet;
    const gtc_curve* curve = gtc_curve_by_oid(set.c_str());
    if (curve == nullptr || gtc_curve_size(curve) != row->size) {
        return NTE_BAD_KEYSET_PARAM;
    }
    Bytes d(row->size), xy(2 * row->size);
    if (gtc_keygen(curve, d.data(), xy.data()) != GTC_OK) {
        return NTE_FAIL;
    }
    const Bytes setDer = derOid(set);
    const Bytes digestDer = derOid(row->digestOid);
    blob = {static_cast<uint8_t>(PUBLICKEYBLOB), 0x20, 0, 0};
    appendLe32(blob, row->algorithmId);
    blob.insert(blob.end(), {'M', 'A', 'G', '1'});
    appendLe32(blob, static_cast<Dword>(xy.size() * 8));
    blob.push_back(0x30);
    blob.push_back(static_cast<uint8_t>(setDer.size() + digestDer.size()));
    blob.insert(blob.end(), setDer.begin(), setDer.end());
    blob.insert(blob.end(), digestDer.begin(), digestDer.end());
    const Bytes littleEndian = reverseHalves(xy);
    blob.insert(blob.end(), littleEndian.begin(), littleEndian.end());

    const std::string prefix = "key" + std::to_string(spec);
    writeFile(container / (prefix + ".priv"), d);
    writeFile(container / (prefix + ".pub"), blob);
    writeFile(container / (prefix + ".hash"),
              Bytes(row->digestOid, row->digestOid + std::string(row->digestOid).size()));
    writeFile(container / (prefix + ".set"), Bytes(set.begin(), set.end()));
    return 0;
}

Dword stub::signDigest(const std::filesystem::path& container, Dword spec, const Bytes& digest,
                       Bytes& signature)
{
    const std::string prefix = "key" + std::to_string(spec);
    std::error_code error;
    if (!fs::exists(container / (prefix + ".priv"), error)) {
        return NTE_NO_KEY;
    }
    const Bytes d = readFile(container / (prefix + ".priv"));
    const Bytes setText = readFile(container / (prefix + ".set"));
    const gtc_curve* curve = gtc_curve_by_oid(std::string(setText.begin(), setText.end()).c_str());
    if (curve == nullptr || d.size() != gtc_curve_size(curve)) {
        return NTE_BAD_KEY;
    }
    // The digest is a little-endian number; the core reads e big-endian and writes r||s.
    const Bytes e(digest.rbegin(), digest.rend());
    Bytes rs(2 * d.size());
    if (gtc_sign(curve, d.data(), e.data(), e.size(), rs.data()) != GTC_OK) {
        return NTE_FAIL;
    }
    signature = reverseHalves(rs);
    return 0;
}
