#pragma once

// The light or dark appearance, kept in the protected store between runs.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zentaro {

enum class ThemeMode { Light, Dark };

// The raw store key of the appearance (not passed through the session key scheme).
inline const QString kAppearanceKey = QStringLiteral("korvane.appearance.v1");

// The process's appearance choice; light until load or select changes it.
class AppearanceController : public QObject {
    Q_OBJECT

public:
    using Reader = std::function<QCoro::Task<std::optional<QString>>()>;
    using Writer = std::function<QCoro::Task<void>(QString value)>;

    // Reads and writes go to the protected store directly, outside the session chain.
    AppearanceController(Reader reader, Writer writer, QObject *parent = nullptr);

    static AppearanceController &instance();

    ThemeMode value() const { return _value; }
    bool dark() const { return _value == ThemeMode::Dark; }

    // "dark" gives dark, anything else (nothing stored, a failed read) light.
    QCoro::Task<void> load();
    // Writes only a changed mode, and takes it only once the write succeeded; a failed write
    // reaches the caller.
    QCoro::Task<void> select(ThemeMode mode);

Q_SIGNALS:
    void changed();

private:
    void setValue(ThemeMode mode);

    Reader _reader;
    Writer _writer;
    ThemeMode _value = ThemeMode::Light;
};

} // namespace zentaro
