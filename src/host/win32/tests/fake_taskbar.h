#pragma once

// A taskbar-list object for tests: records its calls as lines of the fake embedder's record,
// so that one order covers the engine, the channel and the taskbar.

#include "tests/fake_embedder_control.h"

#include "host/win32/taskbar_badge.h"

#include <windows.h>

#include <shobjidl.h>

#include <string>

class FakeTaskbar : public ITaskbarList3 {
public:
    // What the next made object answers to HrInit, and whether making one fails.
    static inline HRESULT initAnswer = S_OK;
    static inline bool refuseToMake = false;
    static inline int made = 0;
    static inline int alive = 0;

    static HRESULT Make(ITaskbarList3 **taskbar) {
        if (refuseToMake) {
            FakeEmbedderRecord("taskbar.make refused");
            return E_FAIL;
        }
        ++made;
        FakeEmbedderRecord("taskbar.make");
        *taskbar = new FakeTaskbar;
        return S_OK;
    }

    static void Reset() {
        initAnswer = S_OK;
        refuseToMake = false;
        made = 0;
    }

    FakeTaskbar() { ++alive; }
    virtual ~FakeTaskbar() { --alive; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            FakeEmbedderRecord("taskbar.release");
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE HrInit() override {
        FakeEmbedderRecord(SUCCEEDED(initAnswer) ? "taskbar.init" : "taskbar.init failed");
        return initAnswer;
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON icon, LPCWSTR description) override {
        std::string text;
        for (const wchar_t *c = description; c && *c; ++c) text += char(*c);
        FakeEmbedderRecord(("taskbar.overlay " + std::string(icon ? "icon" : "none") + " " + text)
                               .c_str());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT *) override { return S_OK; }

private:
    ULONG references_ = 1;
};
