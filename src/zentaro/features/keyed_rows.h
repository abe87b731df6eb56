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
        // Runs of neighbouring rows leave and come in together: a search that narrows a long
        // list is a few removals, not one per row.
        for (int last = int(rows.size()) - 1; last >= 0;) {
            if (positions.contains(keyOf(rows.at(last)))) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !positions.contains(keyOf(rows.at(first - 1)))) --first;
            beginRemoveRows({}, first, last);
            rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
        for (int row = 0; row < next.size();) {
            if (row < rows.size() && keyOf(rows.at(row)) == keyOf(next.at(row))) {
                rows[row] = next.at(row);
                ++row;
                continue;
            }
            const QString stays = row < rows.size() ? keyOf(rows.at(row)) : QString();
            int end = row;
            while (end < next.size() && (row >= rows.size() || keyOf(next.at(end)) != stays)) ++end;
            beginInsertRows({}, row, end - 1);
            for (int i = row; i < end; ++i) rows.insert(i, next.at(i));
            endInsertRows();
            row = end;
        }
        if (!rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows.size()) - 1));
    }
};

// Keyed rows of which some are busy while an action on them runs; every row is an enabled leaf.
class BusyRowsModel : public KeyedListModel {
public:
    BusyRowsModel(int busyRole, QObject *parent) : KeyedListModel(parent), _busyRole(busyRole) {}

    // Takes the keys of the busy rows; a change repaints the busy role of every row.
    void setBusy(const QSet<QString> &keys) {
        if (keys == _busy) return;
        _busy = keys;
        if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {_busyRole});
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }

protected:
    bool busy(const QString &key) const { return _busy.contains(key); }

private:
    const int _busyRole;
    QSet<QString> _busy;
};

} // namespace zentaro
