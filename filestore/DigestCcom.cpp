#include "filestore/DigestCcom.h"

#include "filestore/CryptoCom.h"

DigestCcom::DigestCcom()
{
    CryptoCom::instance("");
}

void DigestCcom::init(const AlgorithmId& algorithm, std::string_view paramSet)
{
    CryptoCom::instance("")->digestInit(algorithm, ObjectIdentifier(paramSet));
}

void DigestCcom::update(const zs::Bytes& data)
{
    CryptoCom::instance("")->digestUpdate(data);
}

zs::Bytes DigestCcom::doFinal(DigestByteOrder order)
{
    return CryptoCom::instance("")->digestFinal(order);
}
