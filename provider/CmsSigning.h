#pragma once
// The key-store step of CMS signing: signed attributes whose digests the key store computes.

#include <memory>
#include <vector>

#include "pki/CmsSignUtils.h"

class KeyStore;

// generateSignedAttributes of the PKI layer with every digest taken by the store's own engine.
std::vector<pkcs9::Attributes> generateSignedAttributes(const std::shared_ptr<KeyStore>& keyStore,
                                                        const std::vector<DataForSign>& documents,
                                                        const X509& certificate,
                                                        const AlgorithmId& digestAlgorithm,
                                                        const zs::Bytes& signerId, bool velmoMode);
