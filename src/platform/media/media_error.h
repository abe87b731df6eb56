#pragma once

#include <QString>

#include <exception>
#include <string>

namespace platform {

// A failure of a media player or of its files. `code` is short and fixed ("load", "disposed",
// "folder", "write", ...).
class MediaError : public std::exception {
public:
    explicit MediaError(QString code) : code(std::move(code)), _what(this->code.toStdString()) {}
    const char *what() const noexcept override { return _what.c_str(); }
    QString code;

private:
    std::string _what;
};

} // namespace platform
