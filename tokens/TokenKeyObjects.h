#pragma once
// Key numbers and key records on a token, within an open session.

#include "common/StringUtils.h"
#include "tokens/Pkcs11Helper.h"
#include "tokens/TokenKeyRecord.h"

namespace pkcs11 {

// CKA_ID 01 n for a new key: n the smallest number from 1 that no private key on the token uses
// (the lowest byte of each CKA_ID); CardIsFull when 1 to 255 are all taken.
zs::Bytes nextKeyId(const Helper& helper);
// Puts the record, format 1, as the payload of the block in the private key's label; the block's
// password header stays as it is.
void writeKeyRecord(const Helper& helper, CK_OBJECT_HANDLE privateKey, const TokenKeyRecord& record);

} // namespace pkcs11
