#pragma once

// A file dialog answered without a window, for screens that attach files.

#include "platform/file_dialogs.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QObject>
#include <QPointer>

#include <memory>

namespace testing {

// Holds an open dialog until opened() fires.
class DialogGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// openFile gives a file of bytes named name, or a cancel for answer "cancel", or a picker
// failure for "fail"; with a gate set it first waits for the gate.
class ScriptedFileDialogs : public platform::FileDialogs {
public:
    explicit ScriptedFileDialogs(QByteArray bytes) : bytes(std::move(bytes)) {}

    QCoro::Task<std::optional<platform::PickedFile>> openFile(QStringList) override {
        ++opened;
        if (gate) co_await qCoro(gate.data(), &DialogGate::opened);
        if (answer == u"fail") throw platform::PickerError(QStringLiteral("no_dialog"));
        if (answer == u"cancel") co_return std::nullopt;
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        co_return platform::PickedFile{name, buffer, bytes.size()};
    }
    QCoro::Task<std::optional<platform::PickedFile>> pickPicture(platform::PictureRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<platform::PickedFile>> pickVideo(bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QString) override { co_return std::nullopt; }

    QString answer = QStringLiteral("file");
    QString name = QStringLiteral("plan.pdf");
    QByteArray bytes;
    QPointer<DialogGate> gate;
    int opened = 0;
};

} // namespace testing
