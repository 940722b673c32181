#include "jni/KeyValues.h"

#include "provider/KeyStoreType.h"

KeyInfo newKeyDescription(int32_t storeType, std::string_view storeId, std::string_view alias,
                          int32_t systemId, std::string_view signAlgorithmOid, std::string_view algParamsOid)
{
    KeyInfo key;
    key.alias = storeType == KEY_STORE_MESSAGEPRO ? storeId : alias;
    key.systemId = static_cast<uint16_t>(static_cast<uint32_t>(systemId) & 0xFFFFU);
    key.signAlgorithmOid = signAlgorithmOid;
    key.algParamsOid = algParamsOid;
    return key;
}
