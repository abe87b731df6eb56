#pragma once

// The workspace's bottom dock on a narrow window: the four pages with the unread badge.

#include <QWidget>

#include <functional>

namespace zentaro {

class PhoneDockDestination;

class PhoneDock : public QWidget {
    Q_OBJECT

public:
    PhoneDock(int selected, int unread, bool arabic, std::function<void(int)> onSelect, QWidget *parent = nullptr);

    void setState(int selected, int unread, bool arabic);
    int selected() const { return _selected; }
    PhoneDockDestination *destination(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    int _selected;
    int _unread;
    bool _arabic;
    std::function<void(int)> _onSelect;
    QList<PhoneDockDestination *> _destinations;
};

// One destination: the icon (in the selection indicator when selected), the badge and the label.
class PhoneDockDestination : public QWidget {
    Q_OBJECT

public:
    PhoneDockDestination(int index, QWidget *parent = nullptr);

    int index() const { return _index; }
    QString label() const { return _label; }
    bool selected() const { return _selected; }
    QString badgeText() const { return _badge; }
    void setState(const QString &label, bool selected, const QString &badge);

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int _index;
    QString _label;
    QString _badge;
    bool _selected = false;
};

} // namespace zentaro
