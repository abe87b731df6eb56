#pragma once

// A list model whose rows are replaced by key: rows whose key stays keep their place (and with
// it the view's scroll position), the others leave and the new ones come in. When the kept rows
// change order, or a key repeats, the model resets instead.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>

namespace zentaro {

class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <typename Row, typename KeyOf>
    void replaceRows(QList<Row> &rows, QList<Row> next, KeyOf keyOf) {
        QHash<QString, int> positions;
        positions.reserve(next.size());
        for (int i = 0; i < next.size(); ++i) positions.insert(keyOf(next.at(i)), i);
        QList<int> kept;
        QSet<QString> seen;
        bool repeats = positions.size() != next.size();
        for (const Row &row : std::as_const(rows)) {
            const QString key = keyOf(row);
            if (seen.contains(key)) repeats = true;
            seen.insert(key);
            const auto it = positions.constFind(key);
            if (it != positions.constEnd()) kept.append(*it);
        }
        const bool inOrder =
            std::adjacent_find(kept.begin(), kept.end(), [](int a, int b) { return a >= b; }) == kept.end();
        if (repeats || !inOrder) {
            beginResetModel();
            rows = std::move(next);
            endResetModel();
            return;
        }
        for (int row = int(rows.size()) - 1; row >= 0; --row) {
            if (positions.contains(keyOf(rows.at(row)))) continue;
            beginRemoveRows({}, row, row);
            rows.removeAt(row);
            endRemoveRows();
        }
        for (int row = 0; row < next.size(); ++row) {
            if (row < rows.size() && keyOf(rows.at(row)) == keyOf(next.at(row))) {
                rows[row] = next.at(row);
                continue;
            }
            beginInsertRows({}, row, row);
            rows.insert(row, next.at(row));
            endInsertRows();
        }
        if (!rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows.size()) - 1));
    }
};

} // namespace zentaro
