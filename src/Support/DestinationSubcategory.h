#pragma once

#include "Support/EnumStrings.h"

#include <QHash>

namespace murmelo {

// The finer kind of destination. The first 32 cases describe applications, the
// last five web pages recognised inside a browser. "databases" and "database" are
// distinct cases, as are "email", "email_client" and "browser_email".
enum class DestinationSubcategory {
    ide,
    jetbrains,
    editor,
    email,
    terminal,
    webkit,
    chromium,
    gecko,
    chat,
    videoMeeting,
    emailClient,
    notes,
    tasks,
    pm,
    databases,
    documents,
    writing,
    markdown,
    spreadsheets,
    presentations,
    knowledge,
    design,
    apiClient,
    containers,
    simulator,
    profiling,
    networkDebug,
    vcsGui,
    diffTool,
    database,
    fileTransfer,
    unknown,
    browserEmail,
    browserDocs,
    browserChat,
    browserCode,
    browserSocial,
};

template <> struct EnumStrings<DestinationSubcategory> {
    using S = DestinationSubcategory;
    static constexpr std::array entries {
        EnumEntry {S::ide, "ide"},
        EnumEntry {S::jetbrains, "jetbrains"},
        EnumEntry {S::editor, "editor"},
        EnumEntry {S::email, "email"},
        EnumEntry {S::terminal, "terminal"},
        EnumEntry {S::webkit, "webkit"},
        EnumEntry {S::chromium, "chromium"},
        EnumEntry {S::gecko, "gecko"},
        EnumEntry {S::chat, "chat"},
        EnumEntry {S::videoMeeting, "video_meeting"},
        EnumEntry {S::emailClient, "email_client"},
        EnumEntry {S::notes, "notes"},
        EnumEntry {S::tasks, "tasks"},
        EnumEntry {S::pm, "pm"},
        EnumEntry {S::databases, "databases"},
        EnumEntry {S::documents, "documents"},
        EnumEntry {S::writing, "writing"},
        EnumEntry {S::markdown, "markdown"},
        EnumEntry {S::spreadsheets, "spreadsheets"},
        EnumEntry {S::presentations, "presentations"},
        EnumEntry {S::knowledge, "knowledge"},
        EnumEntry {S::design, "design"},
        EnumEntry {S::apiClient, "api_client"},
        EnumEntry {S::containers, "containers"},
        EnumEntry {S::simulator, "simulator"},
        EnumEntry {S::profiling, "profiling"},
        EnumEntry {S::networkDebug, "network_debug"},
        EnumEntry {S::vcsGui, "vcs_gui"},
        EnumEntry {S::diffTool, "diff_tool"},
        EnumEntry {S::database, "database"},
        EnumEntry {S::fileTransfer, "file_transfer"},
        EnumEntry {S::unknown, "unknown"},
        EnumEntry {S::browserEmail, "browser_email"},
        EnumEntry {S::browserDocs, "browser_docs"},
        EnumEntry {S::browserChat, "browser_chat"},
        EnumEntry {S::browserCode, "browser_code"},
        EnumEntry {S::browserSocial, "browser_social"},
    };
};

inline size_t qHash(DestinationSubcategory value, size_t seed = 0)
{
    return qHash(enumToString(value), seed);
}

} // namespace murmelo
