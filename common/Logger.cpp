#include "common/Logger.h"

namespace zs {

class Logger::Impl {};

Logger::Logger() = default;

// The name is not kept: nothing is ever written.
Logger::Logger(std::string_view) {}

Logger::~Logger() = default;

} // namespace zs
