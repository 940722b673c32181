#pragma once
// The error of a certification request or subject name that does not have the expected shape.

#include <exception>

class ParsePkcs10Error : public std::exception
{
public:
    const char* what() const noexcept override;
};
