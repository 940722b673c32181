#include "pki/CmsErrors.h"

#include "common/Messages.h"
#include "common/StringUtils.h"

ParseCmsContainerError::ParseCmsContainerError(std::string_view detail)
    : m_message(zs::replace(pkcs::localization.text("PKCS-000002"), detail))
{
}
