#pragma once
// Message digest computed with the cryptography of one crypto type.

#include <string_view>

#include "common/StringUtils.h"
#include "pki/Endian.h"

class AlgorithmId;

class DigestEngine
{
public:
    DigestEngine() = default;
    virtual ~DigestEngine() = default;
    DigestEngine(const DigestEngine&) = delete;
    DigestEngine& operator=(const DigestEngine&) = delete;

    // Starts a new digest; paramSet names the GOST R 34.11-94 parameter set where the algorithm needs one.
    virtual void init(const AlgorithmId& algorithm, std::string_view paramSet) = 0;
    virtual void update(const zs::Bytes& data) = 0;
    // Ends the digest and returns it in the byte order the engine defines for endian.
    virtual zs::Bytes doFinal(DigestByteOrder order) = 0;

    // init, update (only for non-empty data) and doFinal under one process-wide lock, so one-shot
    // digests of all engines and threads never interleave.
    zs::Bytes digest(const zs::Bytes& data, const AlgorithmId& algorithm, DigestByteOrder order,
                     std::string_view paramSet);
};
