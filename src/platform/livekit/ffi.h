#pragma once

// The LiveKit client library behind its four C entry points: loaded once per process, one
// request at a time answered at once, and events that the library's own thread hands over.
// That thread only copies the event's bytes and posts them to the main thread; everything else
// here runs on the main thread.

#include "ffi.pb.h"

#include <QByteArray>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace livekit {


// A failure of the media client. Its text is one of ours: neither the library's own error
// strings nor a token or an address's query ever enter it.
class Error : public std::exception {
public:
    explicit Error(QString text) : text(std::move(text)), _what(this->text.toStdString()) {}
    const char *what() const noexcept override { return _what.c_str(); }
    QString text;

private:
    std::string _what;
};

// An address as it may appear in a text: without its user info, query and fragment.
QString safeAddress(const QString &url);

// One handle of the library, dropped exactly once by its one owner.
class Handle {
public:
    Handle() = default;
    explicit Handle(std::uint64_t id) : _id(id) { if (_id) ++_alive; }
    explicit Handle(const proto::FfiOwnedHandle &owned) : Handle(owned.id()) {}
    Handle(Handle &&other) noexcept : _id(std::exchange(other._id, 0)) {}
    Handle &operator=(Handle &&other) noexcept {
        if (this != &other) {
            reset();
            _id = std::exchange(other._id, 0);
        }
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }

    std::uint64_t id() const { return _id; }
    explicit operator bool() const { return _id != 0; }
    void reset();
    // Handles of ours not yet dropped, process-wide.
    static int alive() { return _alive; }

private:
    std::uint64_t _id = 0;
    static inline int _alive = 0;
};

// Drops every owned handle inside a message that nobody claimed.
void dropOwnedHandles(const google::protobuf::Message &message);

class Ffi {
public:
    // The process's library, loaded and initialised on first use; throws Error when it cannot
    // be loaded. Disposed when the application object goes.
    static Ffi &instance();
    // Whether instance() can succeed, without throwing.
    static bool available();

    // A request answered at once. Throws Error when the library refuses it or its answer does
    // not parse.
    proto::FfiResponse request(const proto::FfiRequest &request);

    std::uint64_t nextAsyncId() { return ++_asyncIds; }

    // Waiting for the callback of an asynchronous request, by its async id.
    class CallbackWait {
    public:
        bool await_ready() const { return _state->event.has_value() || _state->cancelled; }
        void await_suspend(std::coroutine_handle<> waiting) { _state->waiting = waiting; }
        proto::FfiEvent await_resume();

    private:
        friend class Ffi;
        struct State {
            std::optional<proto::FfiEvent> event;
            bool cancelled = false;
            std::coroutine_handle<> waiting;
        };
        std::shared_ptr<State> _state = std::make_shared<State>();
    };
    CallbackWait callback(std::uint64_t asyncId);
    // Resumes a waiter with Error("cancelled"). Its callback, when it comes, goes to `late`
    // (which owns the handles in it), or is dropped with its handles.
    void cancel(std::uint64_t asyncId, std::function<void(const proto::FfiEvent &)> late = {});
    // Forgets a callback that nobody waits for: it is dropped with its handles when it comes.
    // Bytes in `keep` stay alive until then (the library reads them while it works).
    void ignore(std::uint64_t asyncId, QByteArray keep = {});
    // Runs `then` when the callback comes (it owns the handles in it); nobody waits for it.
    void whenDone(std::uint64_t asyncId, std::function<void(const proto::FfiEvent &)> then);

    using RoomListener = std::function<void(const proto::RoomEvent &)>;
    using AudioListener = std::function<void(const proto::AudioStreamEvent &)>;
    using VideoListener = std::function<void(const proto::VideoStreamEvent &)>;
    void listenRoom(std::uint64_t room, RoomListener listener) { _rooms[room] = std::move(listener); }
    void listenAudio(std::uint64_t stream, AudioListener listener) { _audio[stream] = std::move(listener); }
    void listenVideo(std::uint64_t stream, VideoListener listener) { _video[stream] = std::move(listener); }
    void forgetRoom(std::uint64_t room) { _rooms.erase(room); }
    void forgetAudio(std::uint64_t stream) { _audio.erase(stream); }
    void forgetVideo(std::uint64_t stream) { _video.erase(stream); }

    // Whether an event's bytes are a batch of the library's logs (dropped unread).
    static bool isLogBatch(const std::uint8_t *data, std::size_t size);

    // For the main thread's dispatcher: one event's bytes.
    void deliver(const QByteArray &bytes);
    void dropHandle(std::uint64_t id);
    bool disposed() const { return _disposed; }

    Ffi(const Ffi &) = delete;
    Ffi &operator=(const Ffi &) = delete;

private:
    Ffi() = default;
    void load();
    void dispose();
    static void disposeAtExit();

    using InitializeFn = void (*)(void (*)(const std::uint8_t *, std::size_t), bool, const char *, const char *);
    using RequestFn = std::uint64_t (*)(const std::uint8_t *, std::size_t, const std::uint8_t **, std::size_t *);
    using DropFn = bool (*)(std::uint64_t);
    using DisposeFn = void (*)();

    InitializeFn _initialize = nullptr;
    RequestFn _request = nullptr;
    DropFn _drop = nullptr;
    DisposeFn _dispose = nullptr;
    bool _loaded = false;
    bool _disposed = false;
    QString _loadError;
    std::uint64_t _asyncIds = 0;
    std::unordered_map<std::uint64_t, std::function<void(std::optional<proto::FfiEvent>)>> _callbacks;
    std::unordered_map<std::uint64_t, RoomListener> _rooms;
    std::unordered_map<std::uint64_t, AudioListener> _audio;
    std::unordered_map<std::uint64_t, VideoListener> _video;
};

} // namespace livekit
