#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The family of a rewrite template, as analytics and the history record it.
enum class RewriteTemplateFamily {
    sysCleanup,
    sysEmail,
    sysChat,
    sysNotes,
    sysTranslate,
    userTemplate,
    unknown
};

template <> struct EnumStrings<RewriteTemplateFamily> {
    static constexpr std::array entries {
        EnumEntry {RewriteTemplateFamily::sysCleanup, "sys_cleanup"},
        EnumEntry {RewriteTemplateFamily::sysEmail, "sys_email"},
        EnumEntry {RewriteTemplateFamily::sysChat, "sys_chat"},
        EnumEntry {RewriteTemplateFamily::sysNotes, "sys_notes"},
        EnumEntry {RewriteTemplateFamily::sysTranslate, "sys_translate"},
        EnumEntry {RewriteTemplateFamily::userTemplate, "user_template"},
        EnumEntry {RewriteTemplateFamily::unknown, "unknown"},
    };
};

} // namespace murmelo
