#include "Platform/KeychainItemDescriptor.h"

namespace murmelo {

std::optional<QString> KeychainAccessGroup::resolveApplicationDefault()
{
    return std::nullopt;
}

KeychainItemDescriptor KeychainItemDescriptor::standard(const QString &service, const QString &account)
{
    return {service, account};
}

KeychainItemDescriptor KeychainItemDescriptor::dataProtectionWithoutAccessGroup(
    const QString &service, const QString &account)
{
    return {service, account, KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
        KeychainAccessGroup::none, true};
}

KeychainItemDescriptor KeychainItemDescriptor::legacy(const QString &service, const QString &account)
{
    return {service, account, std::nullopt, KeychainAccessGroup::none, false};
}

QString KeychainItemDescriptor::description() const
{
    QString group = QStringLiteral("none");
    if (accessGroup == KeychainAccessGroup::applicationDefault)
        group = KeychainAccessGroup::resolveApplicationDefault().value_or(
            QStringLiteral("applicationDefault-unresolved"));
    return QStringLiteral("service=%1, account=%2, use_data_protection=%3, access_group=%4")
        .arg(service, account, useDataProtectionKeychain ? QStringLiteral("true") : QStringLiteral("false"),
            group);
}

} // namespace murmelo
