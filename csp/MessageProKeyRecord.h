#pragma once
// The one key of a MessagePro PSE: crypto type "messagepro", always with a changeable password.

#include <string_view>

#include "provider/KeyRecord.h"

class MessageProKeyRecord : public KeyRecord
{
public:
    explicit MessageProKeyRecord(std::string_view alias);

    // EmptyKeyAlias; CertificateNotFound without a signature algorithm (a key without
    // certificate); Gost3410ECParamsEmpty for a GOST key without parameter set.
    void check() const override;
};
