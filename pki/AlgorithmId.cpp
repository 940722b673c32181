#include "pki/AlgorithmId.h"

#include "pki/DerEncoding.h"

zs::Bytes AlgorithmId::derEncoding(bool withNull) const
{
    std::vector<zs::Bytes> items{der::encode(oid())};
    if (writesNull(withNull)) {
        items.push_back(der::encode());
    }
    return der::encode(items);
}
