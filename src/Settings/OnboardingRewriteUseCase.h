#pragma once

#include "Support/EnumStrings.h"

#include <QList>
#include <QStringList>

namespace murmelo {

// The uses of rewriting the user picks during onboarding.
enum class OnboardingRewriteUseCase { email, chat, notes };

template <> struct EnumStrings<OnboardingRewriteUseCase> {
    static constexpr std::array entries {
        EnumEntry {OnboardingRewriteUseCase::email, "email"},
        EnumEntry {OnboardingRewriteUseCase::chat, "chat"},
        EnumEntry {OnboardingRewriteUseCase::notes, "notes"},
    };
};

using OnboardingRewriteUseCases = QList<OnboardingRewriteUseCase>;

// The texts parsed exactly, in order, dropping unknown texts and repeats.
OnboardingRewriteUseCases uniqueUseCases(const QStringList &texts);

} // namespace murmelo
