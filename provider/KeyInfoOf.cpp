#include "provider/KeyInfoOf.h"

#include "common/CryptoProviderErrors.h"
#include "pki/Gost3410ECParams.h"
#include "provider/CryptoEngine.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"

KeyInfo keyInfoOf(const std::shared_ptr<KeyStore>& store, const std::shared_ptr<KeyRecord>& key)
{
    if (store == nullptr || key == nullptr) {
        throw KeyNotFound();
    }
    const AlgorithmId signAlgorithm = key->signAlgorithm();
    const AlgorithmId digestAlgorithm = key->digestAlgorithm();
    const std::string paramsOid = key->algParamsOid();
    const std::string cryptoType = key->cryptoType();

    KeyInfo info;
    try {
        info.algParamsName = gost3410ParamName(signAlgorithm, paramsOid);
    } catch (const Gost3410ECParamsUnsupported&) {
    } catch (const Gost3410ECParamsEmpty&) {
    }
    info.alias = key->alias();
    info.systemId = key->systemId();
    info.id = key->externalId();
    info.signAlgorithmOid = signAlgorithm.oid().toString();
    info.digestAlgorithmOid = digestAlgorithm.oid().toString();
    info.algParamsOid = paramsOid;
    info.signAlgorithmName = signAlgorithm.name();
    info.digestAlgorithmName = digestAlgorithm.name();
    info.cryptoType = cryptoType;
    info.cryptoName = crypto::getName(cryptoType);
    info.loginRequired = !store->isKeyPasswordSet(key);
    info.hasPassword = key->hasPassword();
    return info;
}
