#include "filestore/CComDigest.h"

#include <algorithm>

#include "common/Messages.h"
#include "filestore/CComAlgorithms.h"
#include "filestore/CComContext.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComFunctions.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"

namespace ccom {

namespace {

// Length offered for a digest; the library command that selects the test parameter set.
constexpr int DIGEST_SIZE = 64;
constexpr int DIGEST_CTRL = 23;

} // namespace

Digest::~Digest()
{
    reset();
}

void Digest::reset()
{
    if (m_handle != nullptr) {
        digestFree(m_handle);
        m_handle = nullptr;
    }
}

void* Digest::handle() const
{
    if (m_handle == nullptr) {
        throw CryptoComError(0, cp::localization.get("CP-000001"));
    }
    return m_handle;
}

void Digest::init(const AlgorithmId& algorithm, const ObjectIdentifier& paramSet)
{
    reset();
    m_handle = digestNew(getDigestAlgId(algorithm));
    ctx::check(m_handle);
    if (algorithm == GOST_R_3411_1994) {
        if (paramSet == gost3411::TEST_PARAM_SET) {
            checkResponse(digestCtrl(m_handle, 0, DIGEST_CTRL, nullptr));
        } else if (paramSet != gost3411::CRYPTOPRO_PARAM_SET) {
            throw Gost3410ECParamsUnsupported(paramSet.text());
        }
    }
    checkResponse(digestInit(m_handle));
}

void Digest::update(const zs::Bytes& data)
{
    checkResponse(digestUpdate(handle(), data.data(), data.size()));
}

zs::Bytes Digest::final(Endian order)
{
    zs::Bytes buffer(DIGEST_SIZE, 0);
    int length = DIGEST_SIZE;
    checkResponse(digestDoFinal(handle(), buffer.data(), &length));
    reset();
    zs::Bytes digest = ctx::takeReported(std::move(buffer), length);
    if (order == Endian::BIG) {
        std::reverse(digest.begin(), digest.end());
    }
    return digest;
}

} // namespace ccom
