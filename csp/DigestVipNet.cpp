#include "csp/DigestVipNet.h"

#include "csp/ViPNetContainer.h"

capi::PROV_TYPE DigestVipNet::providerTypeByAlgorithm(const AlgorithmId& algorithm) const
{
    return capi::vipnetProviderType(algorithm);
}
