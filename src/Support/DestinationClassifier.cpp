#include "Support/DestinationClassifier.h"

#include "Support/AppRuleTable.h"
#include "Support/WebDestination.h"

#include <QFileInfo>

namespace murmelo {

namespace {

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Case- and diacritic-insensitive folding: decompose, drop the non-spacing marks
// that carry the accents, recompose, fold the case.
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    }
    return stripped.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

QString DestinationClassifier::normalizedName(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return QString();
    const QString text = folded(*name);
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Surrogate pairs: letters outside the basic plane count as alphanumeric too.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::isLetterOrNumber(code) || QChar::isMark(code)) {
                piece.append(c);
                piece.append(text.at(i + 1));
                ++i;
                continue;
            }
        } else if (c.isLetterOrNumber() || c.isMark()) {
            piece.append(c);
            continue;
        }
        if (!piece.isEmpty())
            pieces.append(std::exchange(piece, QString()));
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' ')).toLower();
}

QSet<QString> DestinationClassifier::nameTokens(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

QStringList DestinationClassifier::candidateNames(const std::optional<QString> &bundleIdentifier,
    const std::optional<QString> &appName, const std::optional<QString> &bundleName,
    const std::optional<QString> &executableName)
{
    QStringList names;
    for (const auto *value : {&bundleIdentifier, &appName, &bundleName, &executableName}) {
        const QString name = normalizedName(*value);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QStringList DestinationClassifier::candidateNames(const RunningApplication &application)
{
    return candidateNames(application.bundleIdentifier, application.localizedName, application.bundleName,
        application.executableName);
}

QString DestinationClassifier::displayName(const std::optional<QString> &appName)
{
    if (isBlank(appName))
        return QStringLiteral("Unknown");
    return appName->trimmed();
}

QString DestinationClassifier::displayName(const RunningApplication &application)
{
    if (!isBlank(application.localizedName))
        return application.localizedName->trimmed();
    if (application.bundlePath) {
        const QString fileName = QFileInfo(application.bundlePath->trimmed()).completeBaseName();
        if (!fileName.isEmpty())
            return fileName;
    }
    // The entry's untranslated name, as the entry registered for the identifier gives it.
    if (application.bundleIdentifier && !isBlank(application.bundleName))
        return application.bundleName->trimmed();
    return QStringLiteral("Unknown");
}

ActiveAppDetectionStatus DestinationClassifier::detectionStatus(
    const std::optional<QString> &bundleIdentifier, const std::optional<QString> &appName)
{
    if (!isBlank(bundleIdentifier) || !isBlank(appName))
        return ActiveAppDetectionStatus::confirmed;
    return ActiveAppDetectionStatus::unresolved;
}

ActiveAppDetectionSource DestinationClassifier::detectionSource(
    ActiveAppDetectionStatus status, const std::optional<QString> &windowTitle)
{
    if (status != ActiveAppDetectionStatus::confirmed)
        return ActiveAppDetectionSource::workspaceOnly;
    return windowTitle ? ActiveAppDetectionSource::workspacePlusAXPlusWindow
                       : ActiveAppDetectionSource::workspacePlusAX;
}

const QList<AppRule> &DestinationClassifier::appRules()
{
    return AppRuleTable::rules();
}

AppClassification DestinationClassifier::classifyCandidates(
    const QStringList &candidates, const std::optional<QString> &windowTitle, const QString &displayName)
{
    const AppRule::Candidates prepared(candidates);
    for (const AppRule &rule : appRules()) {
        if (!rule.matches(prepared))
            continue;
        if (rule.category == DestinationCategory::browser && windowTitle) {
            if (const auto web = WebDestination::forWindowTitle(*windowTitle))
                return AppClassification {
                    DestinationCategory::browser, web->name, web->subcategory, displayName};
        }
        return AppClassification {rule.category, rule.telemetryName, rule.subcategory, displayName};
    }
    // Unreachable: the table ends with a rule that accepts everything.
    return AppClassification {
        DestinationCategory::other, QStringLiteral("Unknown"), DestinationSubcategory::unknown, displayName};
}

ActiveAppInfo DestinationClassifier::classifyDestination(const std::optional<QString> &bundleIdentifier,
    const std::optional<QString> &appName, const std::optional<QString> &windowTitle)
{
    const QStringList candidates = candidateNames(bundleIdentifier, appName, std::nullopt, std::nullopt);
    const AppClassification classification
        = classifyCandidates(candidates, windowTitle, displayName(appName));
    const ActiveAppDetectionStatus status = detectionStatus(bundleIdentifier, appName);
    return ActiveAppInfo {
        .category = classification.category,
        .subcategory = classification.subcategory,
        .telemetryName = classification.telemetryName,
        .appDisplayName = classification.appDisplayName,
        .bundleIdentifier = bundleIdentifier,
        .processIdentifier = std::nullopt,
        .windowTitle = windowTitle,
        .detectionSource = windowTitle ? ActiveAppDetectionSource::workspacePlusAXPlusWindow
                                       : ActiveAppDetectionSource::workspaceOnly,
        .detectionStatus = status,
    };
}

AppClassification DestinationClassifier::classify(
    const RunningApplication &application, const std::optional<QString> &windowTitle)
{
    return classifyCandidates(candidateNames(application), windowTitle, displayName(application));
}

} // namespace murmelo
