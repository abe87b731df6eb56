#pragma once

// The members of a JSON object text in the order they are written, which QJsonObject loses
// (it sorts its keys).

#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

namespace zentaro::json {

// The members of a valid JSON object text in the order they appear; check that the text
// parses as an object first. Each value is read from its own text: QJsonObject's key lookup
// can miss a key that is there (a key with a character above U+FFFF beside one with a
// character from U+E000 to U+FFFF). A repeated key keeps its first place and takes its last
// value, as a lookup in the parsed object would.
std::vector<std::pair<QString, QJsonValue>> membersInOrder(const QString &json);

} // namespace zentaro::json
