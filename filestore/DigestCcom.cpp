#include "filestore/DigestCcom.h"

#include "filestore/CryptoCom.h"

DigestCcom::DigestCcom() : m_library(CryptoCom::instance("")) {}

void DigestCcom::init(const AlgorithmId& algorithm, std::string_view paramSet)
{
    m_digest.init(algorithm, ObjectIdentifier(paramSet));
}

void DigestCcom::update(const zs::Bytes& data)
{
    m_digest.update(data);
}

zs::Bytes DigestCcom::doFinal(DigestByteOrder order)
{
    return m_digest.final(order);
}
