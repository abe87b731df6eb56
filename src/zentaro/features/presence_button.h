#pragma once

// The button with which the user sets their own presence: the status disc, and a menu of the
// four statuses with the end of a running break.

#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class QMenu;
class QTimer;

namespace zentaro {

class PresenceButton : public QToolButton {
    Q_OBJECT

public:
    // status: "online", "busy", "break" or "offline" (any other value draws as offline);
    // breakUntil: the break's end in seconds since the epoch, when known.
    PresenceButton(QString status, bool arabic, bool changing, std::optional<double> breakUntil,
                   std::function<void(QString)> onSelected, QWidget *parent = nullptr);

    void setState(QString status, bool changing, std::optional<double> breakUntil);
    void setArabic(bool arabic);

    // The status's label in the button's language.
    QString label(const QString &status) const;
    QMenu *menu() const { return _menu; }
    // Opens the menu (what a click does).
    void openMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString _status;
    bool _arabic;
    bool _changing;
    std::optional<double> _breakUntil;
    std::function<void(QString)> _onSelected;
    QMenu *_menu;
    QTimer *_spin;
    int _angle = 0;
};

} // namespace zentaro
