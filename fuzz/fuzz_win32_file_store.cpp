// The Windows file store's parser and its writes, on Linux against the stand-in in win32_stub/:
// any file reads, writes and removes without a fault; a file it cannot read, or a write that
// fails, leaves the file as it was; what was written reads back.
#include "fuzz_support.h"
#include "platform/win32/secure_file_store.h"
#include "win32_stub/windows.h"

#include <map>
#include <optional>
#include <string>

namespace {

const std::wstring kPath = L"C:\\Users\\fuzz\\AppData\\Local\\Korvane\\secure-store.dat";

std::optional<std::string> fileNow() {
    const auto it = win32_stub::files().find(kPath);
    return it == win32_stub::files().end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    win32_stub::files().clear();
    win32_stub::failWritesAfter(-1);
    wchar_t name[512];
    FUZZ_CHECK(KorvaneStoreDefaultFile(name, 512) == kPath.size() && name == kPath);
    FUZZ_CHECK(KorvaneStoreDefaultFile(name, kPath.size()) == 0);

    if (in.ConsumeBool()) win32_stub::files()[kPath] = in.ConsumeRandomLengthString(8192);
    // What this run changed successfully: the value, or none once removed.
    std::map<std::string, std::optional<std::string>> model;
    const int operations = in.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < operations && in.remaining_bytes() > 0; ++i) {
        const int kind = in.ConsumeIntegralInRange<int>(0, 2);
        const std::string key = in.ConsumeRandomLengthString(24);
        const std::string value = in.ConsumeRandomLengthString(256);
        win32_stub::failWritesAfter(in.ConsumeIntegralInRange<int>(-1, 3));
        const std::optional<std::string> before = fileNow();

        KorvaneStoreStatus status;
        if (kind == 0) {
            char *read = nullptr;
            std::size_t readSize = 0;
            status = KorvaneStoreRead(kPath.c_str(), key.data(), key.size(), &read, &readSize);
            const auto known = model.find(key);
            if (known != model.end()) {
                FUZZ_CHECK(status == (known->second ? KorvaneStoreOk : KorvaneStoreMissing));
                if (known->second) FUZZ_CHECK(std::string(read, readSize) == *known->second);
            }
            FUZZ_CHECK((status == KorvaneStoreOk) == (read != nullptr));
            KorvaneStoreFreeValue(read);
            FUZZ_CHECK(fileNow() == before);
        } else if (kind == 1) {
            status = KorvaneStoreWrite(kPath.c_str(), key.data(), key.size(), value.data(), value.size());
            if (key.empty()) FUZZ_CHECK(status == KorvaneStoreFailed);
            if (status == KorvaneStoreOk) model[key] = value;
        } else {
            status = KorvaneStoreRemove(kPath.c_str(), key.data(), key.size());
            if (status == KorvaneStoreOk) model[key] = std::nullopt;
        }
        FUZZ_CHECK(status == KorvaneStoreOk || status == KorvaneStoreMissing || status == KorvaneStoreFailed);
        if (status == KorvaneStoreFailed) FUZZ_CHECK(fileNow() == before);
        // The new file beside the old one never stays.
        FUZZ_CHECK(!win32_stub::files().count(kPath + L".new"));
    }
    return 0;
}
