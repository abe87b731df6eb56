#pragma once

// A new profile photo on the device: picked, read within its limit, and prepared as the
// 256 x 256 PNG that the account page uploads.

#include "platform/file_dialogs.h"

#include <QByteArray>
#include <QSize>

#include <QCoroTask>

#include <optional>

namespace zentaro {

inline constexpr qint64 kPhotoMaxBytes = 20'971'520;
inline constexpr qint64 kPhotoMaxPixels = 41'943'040;
inline constexpr qint64 kPreparedPhotoMaxBytes = 350'000;

// None when the user cancelled. Fails with FormatError "Invalid photo size" (length unknown,
// 0 or over 20 MiB) or "Photo is too large" (grew past it while read).
QCoro::Task<std::optional<QByteArray>> pickProfilePhoto(platform::FileDialogs *dialogs = nullptr);

// The picked file's bytes, read within the photo limit.
QCoro::Task<QByteArray> readPhoto(platform::PickedFile file);

// The centred square of the photo as a 256 x 256 PNG on the page colour. Fails with FormatError
// "Invalid photo size", "Photo dimensions are too large", "Could not decode photo" (not a
// picture the decoder knows) or "Could not prepare photo".
QCoro::Task<QByteArray> prepareProfilePhoto(QByteArray bytes);

// The size a photo of this size is decoded at: its longer side becomes 512.
QSize profilePhotoDecodeSize(QSize original);

} // namespace zentaro
