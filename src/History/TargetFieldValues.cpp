#include "History/TargetFieldValues.h"

#include <initializer_list>

namespace murmelo {

namespace {

bool isOneOf(QStringView raw, std::initializer_list<const char16_t *> values)
{
    for (const char16_t *value : values) {
        if (raw == QStringView(value))
            return true;
    }
    return false;
}

} // namespace

bool TargetFieldValues::isRuleMatchType(QStringView raw)
{
    return isOneOf(raw, {u"bundle_id_exact", u"name_exact", u"contains", u"window_title_contains"});
}

bool TargetFieldValues::isTemplateFamily(QStringView raw)
{
    return isOneOf(raw,
        {u"sys_cleanup", u"sys_email", u"sys_chat", u"sys_notes", u"sys_translate", u"user_template",
            u"unknown"});
}

bool TargetFieldValues::isRewriteBehavior(QStringView raw)
{
    return isOneOf(raw, {u"inheritDefault", u"cloudCleanup", u"localTemplate", u"off"});
}

bool TargetFieldValues::isRewriteBackend(QStringView raw)
{
    return isOneOf(raw, {u"local_mlx", u"cloud_cerebras"});
}

QUuid TargetFieldValues::cleanupTemplateID()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("6C5F4B77-3B3B-4D6E-9F61-6F9E7A7644A1"));
    return id;
}

} // namespace murmelo
