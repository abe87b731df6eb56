/*
 * Loads the media library, sends it protobuf requests and routes its events to whoever is
 * registered for them. An event starts on the library's thread in onLibraryEvent, is posted as
 * bytes to the dispatcher and reaches deliver on the main thread, which picks a listener by handle
 * or a callback by async id. Callbacks are removed before they run, while listeners stay until
 * forgotten. Owned handles in an event that nobody claims are dropped, since the library would
 * otherwise keep what they stand for. After disposal, requests throw and events are ignored.
 */
#include "platform/livekit/ffi.h"

#include "platform/resume_later.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QObject>
#include <QUrl>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace livekit {

namespace {

// The library's thread hands each event to this object, which lives on the main thread and is
// never deleted, so posting to it is safe from any thread for as long as the process runs.
class EventBytes : public QEvent {
public:
    // The static registers the number once, so the sender and the dispatcher compare the same
    // type.
    static QEvent::Type type() {
        static const int registered = QEvent::registerEventType();
        return QEvent::Type(registered);
    }
    explicit EventBytes(QByteArray bytes) : QEvent(type()), bytes(std::move(bytes)) {}
    QByteArray bytes;
};

class Dispatcher : public QObject {
public:
    // Called by the main thread's event loop. Qt deletes the event afterwards, so deliver must not
    // keep a reference to its bytes.
    bool event(QEvent *event) override {
        if (event->type() != EventBytes::type()) return QObject::event(event);
        Ffi::instance().deliver(static_cast<EventBytes *>(event)->bytes);
        return true;
    }
};

// Set in load before the library is initialised and not changed again, so the library's thread can
// read it without a lock.
Dispatcher *dispatcher = nullptr;

// Runs on the library's thread: copy, post, nothing more. Logs are dropped here, never queued:
// the library keeps logging while a request holds the main thread, and it can log without end.
void onLibraryEvent(const std::uint8_t *data, std::size_t size) {
    if (!dispatcher || !data || Ffi::isLogBatch(data, size)) return;
    // postEvent takes ownership of the new event, and the QByteArray holds its own copy of the
    // data, which is not read after this function returns.
    QCoreApplication::postEvent(
        dispatcher, new EventBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
}

// Finds the folder of the module that contains this very function, by looking up the function's
// address. That is the shared library when the code is built into one, and the program otherwise.
QString libraryFolder() {
#ifdef _WIN32
    HMODULE self = nullptr;
    // The unchanged reference count means that there is no module handle to release later.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&libraryFolder), &self);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    return QFileInfo(QString::fromWCharArray(path)).absolutePath();
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryFolder), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

// The async id of a callback event: the "async_id" of whichever message it carries.
std::optional<std::uint64_t> asyncIdOf(const proto::FfiEvent &event) {
    // Reflection lets one function serve every kind of callback message. The result is none when
    // no message is set, or when the one set has no single uint64 async_id with a value.
    const auto *reflection = event.GetReflection();
    const auto *oneof = event.GetDescriptor()->FindOneofByName("message");
    const auto *field = oneof ? reflection->GetOneofFieldDescriptor(event, oneof) : nullptr;
    if (!field || field->type() != google::protobuf::FieldDescriptor::TYPE_MESSAGE) return std::nullopt;
    const auto &inner = reflection->GetMessage(event, field);
    const auto *id = inner.GetDescriptor()->FindFieldByName("async_id");
    if (!id || id->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_UINT64 || id->is_repeated())
        return std::nullopt;
    if (!inner.GetReflection()->HasField(inner, id)) return std::nullopt;
    return inner.GetReflection()->GetUInt64(inner, id);
}

} // namespace

bool Ffi::isLogBatch(const std::uint8_t *data, std::size_t size) {
    // The event's one field comes first: its key is a varint, the field number above three bits.
    std::uint64_t key = 0;
    // Seven bits come from each byte, lowest first, until a byte has its top bit clear; a 64-bit
    // varint takes ten bytes at most. As an example, field 20 with wire type 2 has the key 20 * 8
    // + 2 = 162, sent as A2 01: 0x22 + (1 << 7) = 162.
    for (std::size_t i = 0; i < size && i < 10; ++i) {
        key |= std::uint64_t(data[i] & 0x7f) << (7 * i);
        if ((data[i] & 0x80) == 0)
            return key == ((std::uint64_t(proto::FfiEvent::kLogsFieldNumber) << 3) | 2);
    }
    return false;
}

QString safeAddress(const QString &url) {
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return QStringLiteral("(invalid address)");
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// The id is zeroed before the drop, so a second reset, or the destructor after a reset, does
// nothing. The count goes down even when the library is already disposed and dropHandle passes
// nothing on.
void Handle::reset() {
    if (_id == 0) return;
    const std::uint64_t id = std::exchange(_id, 0);
    --_alive;
    Ffi::instance().dropHandle(id);
}

// Walks the message tree by reflection. An owned handle ends its branch, and ListFields reports
// only fields that are set, so empty submessages are not visited. The caller must not hold a
// Handle for any id in the message, or that id would be dropped twice.
void dropOwnedHandles(const google::protobuf::Message &message) {
    if (!Ffi::available()) return;
    if (const auto *owned = dynamic_cast<const proto::FfiOwnedHandle *>(&message)) {
        if (owned->has_id() && owned->id() != 0) Ffi::instance().dropHandle(owned->id());
        return;
    }
    const auto *reflection = message.GetReflection();
    std::vector<const google::protobuf::FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const auto *field : fields) {
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
        if (field->is_repeated()) {
            for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                dropOwnedHandles(reflection->GetRepeatedMessage(message, field, i));
        } else {
            dropOwnedHandles(reflection->GetMessage(message, field));
        }
    }
}

// The event is moved out, so a wait can be awaited only once.
proto::FfiEvent Ffi::CallbackWait::await_resume() {
    if (!_state->event) throw Error(QStringLiteral("The media operation was cancelled"));
    return std::move(*_state->event);
}

// A failed load is remembered: later calls throw the same text and do not try again.
Ffi &Ffi::instance() {
    static Ffi ffi;
    if (!ffi._loaded) {
        if (!ffi._loadError.isEmpty()) throw Error(ffi._loadError);
        ffi.load();
    }
    return ffi;
}

// The first call does the loading itself. The answer stays true after disposal, so it does not
// promise that a request will be accepted.
bool Ffi::available() {
    try {
        instance();
        return true;
    } catch (const Error &) {
        return false;
    }
}

void Ffi::load() {
    // The library lies beside the application library (data/app.so), or in the data folder
    // beside a program that carries this code itself.
    QString folder = libraryFolder();
    const QString name =
#ifdef _WIN32
        QStringLiteral("livekit_ffi.dll");
#else
        QStringLiteral("livekit_ffi.so");
#endif
    // The data folder is not checked here; if the library is not there either, the symbols below
    // come out null and the load fails.
    if (!QFileInfo::exists(QDir(folder).filePath(name))) folder = QDir(folder).filePath(QStringLiteral("data"));
#ifdef _WIN32
    HMODULE library = LoadLibraryW(reinterpret_cast<LPCWSTR>(QDir(folder).filePath(name).utf16()));
    auto symbol = [&](const char *name) { return library ? reinterpret_cast<void *>(GetProcAddress(library, name)) : nullptr; };
#else
    // The add-on binds N-API symbols at load; the stub supplies them (none is ever called).
    void *stub = dlopen(QDir(folder).filePath(QStringLiteral("livekit_napi_stub.so")).toLocal8Bit().constData(),
                        RTLD_NOW | RTLD_GLOBAL);
    // The order matters: RTLD_NOW resolves every symbol during this call, so the stub must already
    // be loaded, and globally, for its symbols to be found.
    void *library = stub ? dlopen(QDir(folder).filePath(name).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)
                         : nullptr;
    auto symbol = [&](const char *name) { return library ? dlsym(library, name) : nullptr; };
#endif
    _initialize = reinterpret_cast<InitializeFn>(symbol("livekit_ffi_initialize"));
    _request = reinterpret_cast<RequestFn>(symbol("livekit_ffi_request"));
    _drop = reinterpret_cast<DropFn>(symbol("livekit_ffi_drop_handle"));
    _dispose = reinterpret_cast<DisposeFn>(symbol("livekit_ffi_dispose"));
    // The application object is required as well, because the dispatcher moves to its thread and
    // the disposal hangs on its end.
    if (!_initialize || !_request || !_drop || !_dispose || !QCoreApplication::instance()) {
        _loadError = QStringLiteral("The media library could not be loaded");
        throw Error(_loadError);
    }
    // Made before the library is initialised, since events may arrive on the other thread from
    // that moment and would be discarded without it.
    dispatcher = new Dispatcher;
    dispatcher->moveToThread(QCoreApplication::instance()->thread());
    // Its logs come to us as events (and are dropped): the library prints nothing itself.
    _initialize(&onLibraryEvent, true, "cpp", "0.1");
    _loaded = true;
    qAddPostRoutine(&Ffi::disposeAtExit);
}

void Ffi::disposeAtExit() {
    instance().dispose();
}

void Ffi::dispose() {
    if (_disposed) return;
    // Set before the maps are cleared: destroying a stored function may release a Handle, and
    // dropHandle must then no longer call the library.
    _disposed = true;
    _callbacks.clear();
    _rooms.clear();
    _audio.clear();
    _video.clear();
    _dispose();
}

// The partial forms of writing and parsing accept messages whose required fields are unset. A zero
// handle counts as a refusal.
proto::FfiResponse Ffi::request(const proto::FfiRequest &request) {
    if (_disposed) throw Error(QStringLiteral("The media library has been closed"));
    std::string bytes;
    if (!request.SerializePartialToString(&bytes)) throw Error(QStringLiteral("The media request could not be written"));
    const std::uint8_t *answer = nullptr;
    std::size_t size = 0;
    const std::uint64_t handle =
        _request(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), &answer, &size);
    proto::FfiResponse response;
    const bool parsed = handle != 0 && answer && response.ParsePartialFromArray(answer, int(size));
    // Dropped only after parsing, when the response has its own copy and the answer pointer is no
    // longer needed.
    if (handle != 0) _drop(handle);
    if (!parsed) throw Error(QStringLiteral("The media library refused the request"));
    return response;
}

Ffi::CallbackWait Ffi::callback(std::uint64_t asyncId) {
    CallbackWait wait;
    // The state is shared between the wait and this function. If the event comes before the
    // co_await, await_ready sees it and nothing is suspended; if it comes later, the stored
    // coroutine is resumed, and the exchange makes sure that happens once.
    _callbacks[asyncId] = [state = wait._state](std::optional<proto::FfiEvent> event) {
        if (event) state->event = std::move(*event);
        else state->cancelled = true;
        if (state->waiting) platform::resumeLater(std::exchange(state->waiting, {}));
    };
    return wait;
}

// Does nothing for an id that is unknown or already completed.
void Ffi::cancel(std::uint64_t asyncId, std::function<void(const proto::FfiEvent &)> late) {
    auto found = _callbacks.find(asyncId);
    if (found == _callbacks.end()) return;
    auto resume = std::move(found->second);
    // The replacement is in place before the waiter hears of the cancellation, so the library's
    // real callback still finds an entry to deal with its handles.
    _callbacks[asyncId] = [late = std::move(late)](std::optional<proto::FfiEvent> event) {
        if (!event) return;
        if (late) late(*event);
        else dropOwnedHandles(*event);
    };
    resume(std::nullopt);
}

void Ffi::ignore(std::uint64_t asyncId, QByteArray keep) {
    // The stored function owns the bytes; deliver moves it out, runs it and destroys it, which
    // releases them.
    _callbacks[asyncId] = [keep = std::move(keep)](std::optional<proto::FfiEvent> event) {
        if (event) dropOwnedHandles(*event);
    };
}

void Ffi::whenDone(std::uint64_t asyncId, std::function<void(const proto::FfiEvent &)> then) {
    _callbacks[asyncId] = [then = std::move(then)](std::optional<proto::FfiEvent> event) {
        if (event) then(*event);
    };
}

void Ffi::dropHandle(std::uint64_t id) {
    if (_loaded && !_disposed && id != 0) _drop(id);
}

void Ffi::deliver(const QByteArray &bytes) {
    // Events still queued when the library was disposed end here.
    if (_disposed) return;
    proto::FfiEvent event;
    // Required fields may be missing from what the library sends; a partial parse still reads
    // the rest. Bytes that do not parse at all are dropped.
    if (!event.ParsePartialFromArray(bytes.constData(), int(bytes.size()))) return;
    switch (event.message_case()) {
    case proto::FfiEvent::kRoomEvent: {
        auto found = _rooms.find(event.room_event().room_handle());
        // Leaving the switch leads to the drop of the event's handles at the end.
        if (found == _rooms.end()) break;
        auto listener = found->second; // may forget itself while it runs
        listener(event.room_event());
        return;
    }
    case proto::FfiEvent::kAudioStreamEvent: {
        auto found = _audio.find(event.audio_stream_event().stream_handle());
        if (found == _audio.end()) break;
        auto listener = found->second;
        listener(event.audio_stream_event());
        return;
    }
    case proto::FfiEvent::kVideoStreamEvent: {
        auto found = _video.find(event.video_stream_event().stream_handle());
        if (found == _video.end()) break;
        auto listener = found->second;
        listener(event.video_stream_event());
        return;
    }
    case proto::FfiEvent::kLogs:
    case proto::FfiEvent::kPanic:
        return; // nothing is logged
    default:
        if (const auto id = asyncIdOf(event)) {
            auto found = _callbacks.find(*id);
            if (found == _callbacks.end()) break;
            // Taken out of the map before it runs, so it may register or cancel callbacks itself
            // without disturbing the entry in use.
            auto complete = std::move(found->second);
            _callbacks.erase(found);
            complete(std::move(event));
            return;
        }
        break;
    }
    // Nobody claimed it: its handles are dropped.
    dropOwnedHandles(event);
}

} // namespace livekit
