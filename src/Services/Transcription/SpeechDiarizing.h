#pragma once

namespace murmelo {

// The offline speaker diarizer as the on-device backend sees it.
class SpeechDiarizing {
public:
    virtual ~SpeechDiarizing() = default;
    virtual bool hasLocalModels() const = 0;
};

// Stands in until the diarizer is built: its models are never there.
class MissingModelsSpeechDiarizer final : public SpeechDiarizing {
public:
    bool hasLocalModels() const override { return false; }
};

} // namespace murmelo
