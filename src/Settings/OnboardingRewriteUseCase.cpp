#include "Settings/OnboardingRewriteUseCase.h"

namespace murmelo {

OnboardingRewriteUseCases uniqueUseCases(const QStringList &texts)
{
    OnboardingRewriteUseCases result;
    for (const QString &text : texts) {
        const auto useCase = enumFromString<OnboardingRewriteUseCase>(text);
        if (useCase && !result.contains(*useCase))
            result.append(*useCase);
    }
    return result;
}

} // namespace murmelo
