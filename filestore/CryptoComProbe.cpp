/*
 * Installs from a static initialiser; each probe lambda fetches the default instance only when it
 * is called.
 */
#include "filestore/CryptoComProbe.h"

#include "filestore/CryptoCom.h"
#include "provider/ProductProbes.h"

namespace {

[[maybe_unused]] const bool installed = (installCryptoComProbe(), true);

} // namespace

void installCryptoComProbe()
{
    crypto::registerProductProbe(
        crypto::Product::CryptoCom,
        {[] { return CryptoCom::instance({})->type(); }, [] { return CryptoCom::instance({})->version(); }});
}
