// The settings value decoders on arbitrary bytes: the "<kind>:<payload>" form of the
// INI store (a hand-edited or damaged file) and the JSON records kept as data under
// one key each. A stored value must decode or be refused, never crash the load, and
// whatever decodes must be stored again and read back as the same value, or a save
// after a load would change the user's settings.

#include "FuzzEnvironment.h"

#include "Platform/linux/IniUserDefaults.h"
#include "Settings/Hotkey.h"
#include "Settings/LLMModelOverrides.h"
#include "Settings/LLMPostProcessingRule.h"
#include "Settings/LLMTemplateDefinition.h"
#include "Settings/RecordJsonList.h"
#include "Settings/RecordingMouseShortcut.h"
#include "Settings/RecordingShortcutPreferences.h"
#include "Settings/RemoteTemplateBaseline.h"
#include "Settings/RewriteBehaviorMigrationEnvelope.h"
#include "Settings/SystemTemplateOverride.h"
#include "Settings/WordReplacementRule.h"

#include <cmath>

using namespace murmelo;

namespace {

bool sameValue(const UserDefaults::Value &a, const UserDefaults::Value &b)
{
    const auto *x = std::get_if<double>(&a);
    const auto *y = std::get_if<double>(&b);
    if (x && y && std::isnan(*x) && std::isnan(*y))
        return true;
    return a == b;
}

void checkIniValue(const QString &stored)
{
    const UserDefaults::Value value = IniUserDefaults::decode(stored);
    const UserDefaults::Value reread = IniUserDefaults::decode(IniUserDefaults::encode(value));
    fuzz::check(sameValue(reread, value), "an INI value reads back unchanged after a write");
}

// Records that are stored through their own toJsonData()/fromJsonData().
template <typename T> void checkRecord(const QByteArray &data)
{
    const auto value = T::fromJsonData(data);
    if (!value)
        return;
    const auto reread = T::fromJsonData(value->toJsonData());
    fuzz::check(reread && *reread == *value, "a JSON settings record reads back unchanged");
}

template <typename T> void checkList(const QByteArray &data)
{
    const auto list = decodeRecordList<T>(data);
    if (!list)
        return;
    const auto reread = decodeRecordList<T>(encodeRecordList(*list));
    fuzz::check(reread && *reread == *list, "a JSON settings list reads back unchanged");
}

void checkWordReplacements(const QByteArray &data)
{
    const auto rules = decodeWordReplacements(data);
    if (!rules)
        return;
    const auto reread = decodeWordReplacements(encodeWordReplacements(*rules));
    fuzz::check(reread && *reread == *rules, "word replacements read back unchanged");
}

void checkModelOverrides(const QByteArray &data)
{
    const auto overrides = decodeLLMPerModelOverrides(data);
    if (!overrides)
        return;
    const auto encoded = encodeLLMPerModelOverrides(*overrides);
    fuzz::check(encoded.has_value(), "decoded model overrides encode");
    const auto reread = decodeLLMPerModelOverrides(*encoded);
    fuzz::check(reread && *reread == *overrides, "model overrides read back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolateProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    checkIniValue(QString::fromUtf8(data));

    checkRecord<Hotkey>(data);
    checkRecord<RecordingMouseShortcut>(data);
    checkRecord<RecordingShortcutPreferences>(data);
    checkRecord<RewriteBehaviorMigrationEnvelope>(data);
    checkWordReplacements(data);
    checkModelOverrides(data);
    checkList<LLMTemplateDefinition>(data);
    checkList<SystemTemplateOverride>(data);
    checkList<RemoteTemplateBaseline>(data);
    checkList<LLMPostProcessingRule>(data);
    return 0;
}
