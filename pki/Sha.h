#pragma once
// One-shot SHA digests.

#include <cstdint>
#include <vector>

std::vector<uint8_t> sha1(const std::vector<uint8_t>& data);
std::vector<uint8_t> sha224(const std::vector<uint8_t>& data);
std::vector<uint8_t> sha256(const std::vector<uint8_t>& data);
std::vector<uint8_t> sha384(const std::vector<uint8_t>& data);
std::vector<uint8_t> sha512(const std::vector<uint8_t>& data);
