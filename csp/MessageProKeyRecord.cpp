#include "csp/MessageProKeyRecord.h"

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmId.h"

MessageProKeyRecord::MessageProKeyRecord(std::string_view alias)
    : KeyRecord(alias, AlgorithmId(), "", "messagepro", X509())
{
    setHasPassword(true);
    setIsChangeable(true);
}

void MessageProKeyRecord::check() const
{
    emptyAliasCheck();
    if (signAlgorithm().oid().empty()) {
        throw CertificateNotFound();
    }
    if (signAlgorithm().isGost()) {
        emptyKeyAlgParams();
    }
}
