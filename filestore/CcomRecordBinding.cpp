#include "filestore/CcomRecordBinding.h"

#include <mutex>
#include <utility>

#include "filestore/CryptoCom.h"
#include "filestore/CryptoComError.h"

namespace {

// The binding of the product: the default CryptoCom instance.
class DefaultBinding : public CcomRecordBinding
{
public:
    std::string defaultLibraryType() override { return CryptoCom::instance("")->type(); }
    [[noreturn]] void throwPseNotInitialized() override { throw ccom::ctx::PseNotInitialized(); }
};

std::mutex& bindingMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CcomRecordBinding>& currentBinding()
{
    static std::shared_ptr<CcomRecordBinding> binding = std::make_shared<DefaultBinding>();
    return binding;
}

} // namespace

void setCcomRecordBinding(std::shared_ptr<CcomRecordBinding> binding)
{
    const std::lock_guard<std::mutex> lock(bindingMutex());
    currentBinding() = binding ? std::move(binding) : std::make_shared<DefaultBinding>();
}

std::shared_ptr<CcomRecordBinding> ccomRecordBinding()
{
    const std::lock_guard<std::mutex> lock(bindingMutex());
    return currentBinding();
}
