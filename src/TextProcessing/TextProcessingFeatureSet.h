#pragma once

#include "TextProcessing/TextProcessingFeature.h"

#include <QList>
#include <QStringList>
#include <QtAlgorithms>

#include <initializer_list>

namespace murmelo {

// A set of pipeline features, held as one bit per feature.
class TextProcessingFeatureSet {
public:
    TextProcessingFeatureSet() = default;
    TextProcessingFeatureSet(std::initializer_list<TextProcessingFeature> features)
    {
        for (const TextProcessingFeature feature : features)
            insert(feature);
    }

    void insert(TextProcessingFeature feature) { m_bits |= bit(feature); }
    bool contains(TextProcessingFeature feature) const { return (m_bits & bit(feature)) != 0; }
    bool isEmpty() const { return m_bits == 0; }
    int size() const { return qPopulationCount(m_bits); }

    // In declaration order of the enumeration.
    QList<TextProcessingFeature> values() const
    {
        QList<TextProcessingFeature> result;
        for (const TextProcessingFeature feature : enumAllValues<TextProcessingFeature>()) {
            if (contains(feature))
                result.append(feature);
        }
        return result;
    }
    QStringList names() const
    {
        QStringList result;
        for (const TextProcessingFeature feature : values())
            result.append(enumToString(feature));
        return result;
    }

    bool operator==(const TextProcessingFeatureSet &) const = default;

private:
    static quint8 bit(TextProcessingFeature feature) { return quint8(1u << static_cast<unsigned>(feature)); }

    quint8 m_bits = 0;
};

} // namespace murmelo
