#pragma once
// Digest engine over the default CryptoCom instance, which holds one digest at a time.

#include "provider/DigestEngine.h"

class DigestCcom : public DigestEngine
{
public:
    // Loads the default instance once, so a missing or unsupported library fails here.
    DigestCcom();
    ~DigestCcom() override = default;

    void init(const AlgorithmId& algorithm, std::string_view paramSet) override;
    void update(const zs::Bytes& data) override;
    zs::Bytes doFinal(DigestByteOrder order) override;
};
