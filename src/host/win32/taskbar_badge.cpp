#include "host/win32/taskbar_badge.h"

#include <string>

namespace {

constexpr int kIconSize = 16;

HRESULT CreateShellTaskbar(ITaskbarList3 **taskbar) {
    return CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                            reinterpret_cast<void **>(taskbar));
}

TaskbarFactory taskbarFactory = &CreateShellTaskbar;

} // namespace

TaskbarBadge::TaskbarBadge(HWND window) : window_(window) {}

TaskbarBadge::~TaskbarBadge() {
    if (taskbar_) taskbar_->Release();
}

void TaskbarBadge::SetCount(std::int32_t count) {
    count_ = count > 0 ? count : 0;
    const std::wstring title =
        count_ > 0 ? L"(" + std::to_wstring(count_) + L") Korvane" : std::wstring(L"Korvane");
    SetWindowTextW(window_, title.c_str());
    ApplyOverlay();
}

void TaskbarBadge::OnTaskbarButtonCreated() {
    taskbar_button_present_ = true;
    if (taskbar_) {
        taskbar_->Release();
        taskbar_ = nullptr;
    }
    ApplyOverlay();
}

void TaskbarBadge::ApplyOverlay() {
    if (!taskbar_button_present_) return;
    if (!taskbar_) {
        ITaskbarList3 *made = nullptr;
        if (FAILED(taskbarFactory(&made)) || !made) return;
        if (FAILED(made->HrInit())) {
            made->Release();
            return;
        }
        taskbar_ = made;
    }
    HICON icon = nullptr;
    if (count_ > 0) {
        icon = MakeBadgeIcon(count_);
        if (!icon) return;
    }
    const std::wstring description = std::to_wstring(count_) + L" unread messages";
    taskbar_->SetOverlayIcon(window_, icon, description.c_str());
    if (icon) DestroyIcon(icon);
}

HICON MakeBadgeIcon(std::int64_t count) {
    HDC context = CreateCompatibleDC(nullptr);
    if (!context) return nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kIconSize;
    info.bmiHeader.biHeight = -kIconSize; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP colour = CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(kIconSize, kIconSize, 1, 1, nullptr);
    if (!colour || !mask || !bits) {
        if (colour) DeleteObject(colour);
        if (mask) DeleteObject(mask);
        DeleteDC(context);
        return nullptr;
    }
    auto *pixels = static_cast<std::uint32_t *>(bits);
    for (int i = 0; i < kIconSize * kIconSize; ++i) pixels[i] = 0;

    HGDIOBJ previousBitmap = SelectObject(context, colour);
    HBRUSH brush = CreateSolidBrush(RGB(195, 38, 54));
    HGDIOBJ previousBrush = SelectObject(context, brush);
    HGDIOBJ previousPen = SelectObject(context, GetStockObject(NULL_PEN));
    Ellipse(context, 0, 0, kIconSize, kIconSize);

    HFONT font = CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
    HGDIOBJ previousFont = SelectObject(context, font);
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, RGB(255, 255, 255));

    const std::wstring text = count <= 9 ? std::to_wstring(count) : std::wstring(L"9+");
    RECT square{0, 0, kIconSize, kIconSize};
    DrawTextW(context, text.c_str(), -1, &square, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    GdiFlush();

    // GDI leaves alpha at 0: every drawn pixel becomes opaque, the rest stays transparent.
    for (int i = 0; i < kIconSize * kIconSize; ++i) {
        if ((pixels[i] & 0x00FFFFFFu) != 0) pixels[i] |= 0xFF000000u;
        else pixels[i] = 0;
    }

    SelectObject(context, previousFont);
    SelectObject(context, previousPen);
    SelectObject(context, previousBrush);
    SelectObject(context, previousBitmap);
    DeleteObject(font);
    DeleteObject(brush);

    HDC maskContext = CreateCompatibleDC(nullptr);
    if (maskContext) {
        HGDIOBJ previousMask = SelectObject(maskContext, mask);
        PatBlt(maskContext, 0, 0, kIconSize, kIconSize, BLACKNESS);
        SelectObject(maskContext, previousMask);
        DeleteDC(maskContext);
    }

    ICONINFO description{};
    description.fIcon = TRUE;
    description.xHotspot = 0;
    description.yHotspot = 0;
    description.hbmMask = mask;
    description.hbmColor = colour;
    HICON icon = CreateIconIndirect(&description);
    DeleteObject(colour);
    DeleteObject(mask);
    DeleteDC(context);
    return icon;
}

void SetTaskbarFactory(TaskbarFactory factory) {
    taskbarFactory = factory ? factory : &CreateShellTaskbar;
}
