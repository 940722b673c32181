#include "provider/DigestEngine.h"

#include <mutex>

namespace {
std::mutex g_digestMutex;
}

zs::Bytes DigestEngine::digest(const zs::Bytes& data, const AlgorithmId& algorithm, DigestByteOrder order,
                               std::string_view paramSet)
{
    std::lock_guard<std::mutex> lock(g_digestMutex);
    init(algorithm, paramSet);
    if (!data.empty()) {
        update(data);
    }
    return doFinal(order);
}
