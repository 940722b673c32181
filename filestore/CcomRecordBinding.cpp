#include "filestore/CcomRecordBinding.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& bindingMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CcomRecordBinding>& currentBinding()
{
    static std::shared_ptr<CcomRecordBinding> binding;
    return binding;
}

} // namespace

void setCcomRecordBinding(std::shared_ptr<CcomRecordBinding> binding)
{
    const std::lock_guard<std::mutex> lock(bindingMutex());
    currentBinding() = std::move(binding);
}

std::shared_ptr<CcomRecordBinding> ccomRecordBinding()
{
    const std::lock_guard<std::mutex> lock(bindingMutex());
    return currentBinding();
}
