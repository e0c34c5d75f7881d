#pragma once

#include "Settings/SpeechModelSelection.h"

#include <QList>
#include <QString>

#include <optional>

namespace murmelo {

// How the engine runs a model set.
enum class NeuralAudioModelKind { nemoTransducer, nemoCtc, paraformer };

// The role of one file of a model set.
enum class NeuralAudioModelFileRole { encoder, decoder, joiner, model, tokens, bpeVocab };

struct NeuralAudioModelFile {
    NeuralAudioModelFileRole role;
    QString fileName;
    // Size in bytes and SHA-256 (lower-case hex) of the published file; absent until
    // pinned, and then the folder's validation program stands in for them.
    std::optional<qint64> size;
    QString sha256;
};

// One on-device model set: where it is published and how the engine loads it.
struct NeuralAudioModelSpec {
    SpeechModelSelection selection;
    NeuralAudioModelKind kind;
    QString modelType; // the engine's explicit model type: never left to auto-detection
    QString repository; // public model hub repository, organisation/name
    QString commit; // pinned revision; empty while unpinned
    QList<NeuralAudioModelFile> files;
    // The prediction network's hidden size H (decoder state arrays are [2, 1, H]); 0
    // for models without a prediction network.
    int decoderHiddenSize = 0;
    // Whether the dictionary can bias the recogniser (hotwords on a transducer).
    bool supportsBoosting = false;

    const NeuralAudioModelFile *file(NeuralAudioModelFileRole role) const;
    // The repository's folder name, which names the model's folder on disk.
    QString folderName() const;
};

namespace NeuralAudioModelCatalog {
const NeuralAudioModelSpec &spec(SpeechModelSelection selection);
// A catalogue entry for files elsewhere (tests, a model the user points at): the same
// file names and kinds, sizes and digests not pinned.
NeuralAudioModelSpec unpinned(NeuralAudioModelSpec spec);
} // namespace NeuralAudioModelCatalog

} // namespace murmelo
