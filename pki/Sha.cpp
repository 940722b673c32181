#include "pki/Sha.h"

#include "pki/ShaEngine.h"

std::vector<uint8_t> sha1(const std::vector<uint8_t>& data)
{
    Sha1 engine;
    return engine.digest(data);
}

std::vector<uint8_t> sha224(const std::vector<uint8_t>& data)
{
    Sha224 engine;
    return engine.digest(data);
}

std::vector<uint8_t> sha256(const std::vector<uint8_t>& data)
{
    Sha256 engine;
    return engine.digest(data);
}

std::vector<uint8_t> sha384(const std::vector<uint8_t>& data)
{
    Sha384 engine;
    return engine.digest(data);
}

std::vector<uint8_t> sha512(const std::vector<uint8_t>& data)
{
    Sha512 engine;
    return engine.digest(data);
}
