#pragma once
// Error of a CMS message that cannot be taken apart.

#include <exception>
#include <string>
#include <string_view>

class ParseCmsContainerError : public std::exception
{
public:
    // The text is "PKCS-000002" with the detail (the text of another pkcs message) filled in.
    explicit ParseCmsContainerError(std::string_view detail);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
