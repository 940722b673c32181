#pragma once
// Scoped logger named after the calling function. Every operation is empty in every build.

#include <memory>
#include <string>
#include <string_view>

namespace zs {

class Logger {
public:
    Logger();
    explicit Logger(std::string_view name);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void result(std::string_view) const {}
    void debug(std::string_view) const {}
    void info(std::string_view) const {}
    void warning(std::string_view) const {}
    void error(std::string_view) const {}
    void fatal(std::string_view) const {}

    static void setLogPath(std::string_view) {}
    static std::string logPath() { return {}; }

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs
