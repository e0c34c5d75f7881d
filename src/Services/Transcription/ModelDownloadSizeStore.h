#pragma once

#include "Settings/SpeechModelSelection.h"
#include "Support/ObservableValue.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace murmelo {

// The sizes shown beside the speech models in the settings and the onboarding:
// the bytes an installed model takes on disk, otherwise the catalogue's download
// estimate. An entry, once known, stays for the life of the process, so a folder is
// walked at most once per model. GUI thread.
class ModelDownloadSizeStore {
public:
    // Where the on-device models live; the defaults read the user's data folders.
    struct Sources {
        std::function<bool(SpeechModelSelection)> modelsExist;
        // Empty when the folder cannot be resolved: the installed size is then 0.
        std::function<QString(SpeechModelSelection)> modelFolder;
    };

    // A Whisper model as the size store needs it: its identifier, the root of a
    // verified installation (none when not installed or when verification failed)
    // and the catalogue's estimate, when it gives one.
    struct WhisperModel {
        QString id;
        std::optional<QString> verifiedInstallationFolder;
        std::optional<qint64> estimatedDownloadBytes;
    };

    using Sizes = QHash<QString, qint64>;

    static ModelDownloadSizeStore &shared();

    explicit ModelDownloadSizeStore(Sources sources = {});

    // Bytes per key: "neuralAudio:<raw selection>" or "whisperruntime:<model id>".
    ObservableValue<Sizes> sizes;

    static QString key(SpeechModelSelection selection);
    static QString whisperKey(const QString &modelID);

    void refreshSize(SpeechModelSelection selection);
    void refreshSize(const WhisperModel &model);

    // "—" while no size is known.
    QString displaySize(SpeechModelSelection selection) const;
    QString displayWhisperSize(const QString &modelID) const;

    // The bytes of the regular, non-hidden files under `folder`; links are neither
    // counted nor followed, so a link cannot pull another folder into the sum.
    static qint64 installedSize(const QString &folder);
    // Whole decimal megabytes (gigabytes from 1 GB on) in the default locale, with
    // narrow no-break spaces so number and unit never wrap apart.
    static QString formatSize(qint64 bytes);

private:
    void store(const QString &key, qint64 bytes);
    QString display(const QString &key) const;

    Sources m_sources;
};

} // namespace murmelo
