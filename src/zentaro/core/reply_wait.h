#pragma once

// Waiting on a QNetworkReply from a coroutine, with a time limit. The coroutine is always
// resumed from the event loop, never from inside the reply's own signal, so it may delete the
// reply or its manager right away.

#include "platform/resume_later.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace zentaro {

enum class ReplyEvent : unsigned {
    Sent = 1,      // the request went out on an open connection
    Head = 2,      // the status line and headers arrived
    Data = 4,      // body bytes are available
    Finished = 8,  // the reply ended (also when it was aborted or deleted)
    Timeout = 16,
};

constexpr unsigned operator|(ReplyEvent a, ReplyEvent b) { return unsigned(a) | unsigned(b); }
constexpr unsigned operator|(unsigned a, ReplyEvent b) { return a | unsigned(b); }

// co_await nextReplyEvent(reply, ReplyEvent::Head | ReplyEvent::Finished, 90s)
class nextReplyEvent {
public:
    nextReplyEvent(QNetworkReply *reply, unsigned wanted,
                   std::optional<std::chrono::milliseconds> limit = std::nullopt)
        : _reply(reply), _wanted(wanted), _limit(limit) {}

    bool await_ready() {
        if (!_reply || _reply->isFinished()) {
            _result = (_reply && (_wanted & unsigned(ReplyEvent::Data)) && _reply->bytesAvailable() > 0)
                          ? ReplyEvent::Data
                          : ReplyEvent::Finished;
            return true;
        }
        if ((_wanted & unsigned(ReplyEvent::Data)) && _reply->bytesAvailable() > 0) {
            _result = ReplyEvent::Data;
            return true;
        }
        if ((_wanted & unsigned(ReplyEvent::Head)) &&
            _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            _result = ReplyEvent::Head;
            return true;
        }
        return false;
    }

    void await_suspend(std::coroutine_handle<> handle) {
        _handle = handle;
        _context = std::make_unique<QObject>();
        QObject *ctx = _context.get();
        QNetworkReply *r = _reply.data();
        if (_wanted & unsigned(ReplyEvent::Sent))
            QObject::connect(r, &QNetworkReply::requestSent, ctx, [this] { fire(ReplyEvent::Sent); });
        if (_wanted & unsigned(ReplyEvent::Head))
            QObject::connect(r, &QNetworkReply::metaDataChanged, ctx, [this] {
                if (_reply && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                    fire(ReplyEvent::Head);
            });
        if (_wanted & unsigned(ReplyEvent::Data))
            QObject::connect(r, &QNetworkReply::readyRead, ctx, [this] { fire(ReplyEvent::Data); });
        QObject::connect(r, &QNetworkReply::finished, ctx, [this] { fire(ReplyEvent::Finished); });
        QObject::connect(r, &QObject::destroyed, ctx, [this] { fire(ReplyEvent::Finished); });
        if (_limit) {
            _timer = new QTimer(ctx);
            _timer->setSingleShot(true);
            QObject::connect(_timer, &QTimer::timeout, ctx, [this] { fire(ReplyEvent::Timeout); });
            _timer->start(*_limit);
        }
    }

    ReplyEvent await_resume() const noexcept { return _result; }

private:
    void fire(ReplyEvent event) {
        if (_fired) return;
        _fired = true;
        _result = event;
        // Cut every connection now, so nothing reaches this awaiter once the coroutine has gone
        // on; the context object itself goes from the event loop.
        QObject *ctx = _context.release();
        if (_reply) QObject::disconnect(_reply.data(), nullptr, ctx, nullptr);
        if (_timer) {
            _timer->stop();
            QObject::disconnect(_timer, nullptr, ctx, nullptr);
        }
        ctx->deleteLater();
        platform::resumeLater(_handle);
    }

    QPointer<QNetworkReply> _reply;
    unsigned _wanted;
    std::optional<std::chrono::milliseconds> _limit;
    std::coroutine_handle<> _handle;
    std::unique_ptr<QObject> _context;
    QTimer *_timer = nullptr;
    ReplyEvent _result = ReplyEvent::Finished;
    bool _fired = false;
};

} // namespace zentaro
