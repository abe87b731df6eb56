#pragma once

// A page body as one list of painted rows: notes, headings, link rows, a wide button, cards
// and rows with a text button. The list is centred, at most 700 logical pixels wide and
// padded 20, and every row is painted by one delegate (no widget per row), so a list of any
// length stays light. Rows carry fixed keys that other code and tests address.

#include "zentaro/core/glyphs.h"
#include "zentaro/core/theme.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace platform {
class RefreshControl;
}

namespace zentaro {

struct PageRow {
    enum class Look {
        Plain,          // lines of text
        Heading,        // one title line
        Link,           // icon, title and an optional second line; the whole row is pressed
        FilledButton,   // a wide filled button with an icon; the whole row is pressed
        Card,           // lines on a card
    };
    enum class Tone { Normal, Muted, Primary, Error };
    struct Line {
        QString text;   // plain text
        TextRole role = TextRole::BodyMedium;
        Tone tone = Tone::Normal;
    };

    QString key;
    Look look = Look::Plain;
    std::optional<Glyph> icon;     // at the start of the row
    std::optional<Glyph> mark;     // after the first line (a verified mark)
    QList<Line> lines;
    QStringList actions;           // text buttons, in order; none for none
    bool actionInline = false;     // at the end of the first line, else under the lines
    bool enabled = true;           // the row's press and its buttons
    int gapBefore = 0;

    bool operator==(const PageRow &other) const;
};

class PageRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Takes the new rows: rows keep their place by key; changed ones are reported as such.
    void setRows(QList<PageRow> rows);
    const QList<PageRow> &rows() const { return _rows; }
    const PageRow *row(const QString &key) const;
    int indexOf(const QString &key) const;

private:
    QList<PageRow> _rows;
};

class PageRowList : public QListView {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 700;
    static constexpr int kPadding = 20;

    explicit PageRowList(QWidget *parent = nullptr);

    // The widest the column gets (kMaxWidth unless set).
    void setMaxColumnWidth(int width);
    int maxColumnWidth() const { return _maxWidth; }

    PageRowModel *rowModel() const { return _model; }

    // Where a row and its button are, in viewport coordinates (empty when not shown).
    QRect rowRect(const QString &key) const;
    QRect actionRect(const QString &key, int action = 0) const;
    // Whether the list took the focus, or moved its current row, by the keyboard.
    bool keyboardFocus() const { return _keyboardFocus; }

Q_SIGNALS:
    // A Link or FilledButton row was pressed (click, Enter or Space).
    void rowPressed(const QString &key);
    // A row's text button (counted from 0) was pressed.
    void actionPressed(const QString &key, int action);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PageRowModel *_model = nullptr;
    bool _keyboardFocus = false;
    int _maxWidth = kMaxWidth;
};

// The head of a page of rows: the app bar (a back button that closes the page in its navigator,
// the title and the refresh control's button) and under it, in the list's column, a busy bar and
// an error line. Keyed key + "-back", "-title", "-refresh", "-progress" and "-error".
struct PageRowsHead {
    QPushButton *back;
    QToolButton *refresh;
    QProgressBar *progress;
    QLabel *error;
};
PageRowsHead addPageRowsHead(QWidget *page, QVBoxLayout *layout, const QString &key, const QString &title,
                             platform::RefreshControl *refresh, int columnWidth, bool arabic);

} // namespace zentaro
