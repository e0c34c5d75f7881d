#pragma once

#include <QtGlobal>

#include <optional>

namespace murmelo {

// Where a history page ended: the sort key of its last row exactly as stored (last
// change and creation time in seconds since 2001, either possibly missing) and the
// row's key, which breaks ties. The next page starts right after it, however deep
// in the list, without counting the rows before it. Kept as stored values rather
// than dates, so that no rounding can skip or repeat a row.
struct HistoryPageKey {
    std::optional<double> updatedAt;
    std::optional<double> createdAt;
    qint64 primaryKey = 0;

    bool operator==(const HistoryPageKey &) const = default;
};

} // namespace murmelo
