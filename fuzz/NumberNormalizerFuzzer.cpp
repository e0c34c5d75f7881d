// The English number normaliser on arbitrary text: every transcript passes through
// it, so no input may crash it or read out of bounds.

#include "FuzzEnvironment.h"

#include "TextProcessing/EnglishInverseTextNormalizer.h"

#include <QString>

using namespace murmelo;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolateProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)EnglishInverseTextNormalizer::shared().normalizeSentence(text);
    return 0;
}
