#include "Settings/BuiltInTemplateIDs.h"

namespace murmelo::BuiltInTemplateIDs {

QUuid cleanup()
{
    return QUuid(QStringLiteral("6C5F4B77-3B3B-4D6E-9F61-6F9E7A7644A1"));
}

QUuid email()
{
    return QUuid(QStringLiteral("C8F76DF1-2D90-4D9B-A2C3-5F7A2B2C5F2E"));
}

QUuid chat()
{
    return QUuid(QStringLiteral("5D18309A-6B0E-43A8-8A4C-70D4B4956D5B"));
}

QUuid notes()
{
    return QUuid(QStringLiteral("AF66A7D3-714E-4B38-9240-E9D6FE33EE17"));
}

QUuid translate()
{
    return QUuid(QStringLiteral("972E52E2-A856-4C75-8E34-91E74ADD7FA9"));
}

QUuid custom()
{
    return QUuid(QStringLiteral("E2F1A0C2-4B7F-4A33-9C14-9E1E2A3B4C5D"));
}

} // namespace murmelo::BuiltInTemplateIDs
