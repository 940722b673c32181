#include "pki/AlgorithmId.h"

#include "pki/DerEncoding.h"

zs::Bytes AlgorithmId::derEncoding(bool withNull) const
{
    std::vector<zs::Bytes> items{der::encode(oid())};
    if (withNull || !isSha() || isRsa()) {
        items.push_back(der::encode());
    }
    return der::encode(items);
}

bool AlgorithmId::operator==(const AlgorithmId& other) const
{
    return derEncoding(false) == other.derEncoding(false);
}
