#pragma once

#include "Support/AppRule.h"

#include <QList>

namespace murmelo {

// The ordered table of destination rules: 173 rules in 33 groups, then the
// catch-all. Groups are tried in order and the first matching rule decides.
class AppRuleTable {
public:
    // Built once, on first use (safe when first reached from several threads), and
    // never changed afterwards.
    static const QList<AppRule> &rules();
};

} // namespace murmelo
