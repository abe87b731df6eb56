/*
 * Walks the object's text once with a single index shared by the lambdas, cuts out the span of
 * each key and value and lets QJsonDocument parse that span alone. The walk itself checks little
 * and relies on the caller having parsed the text as an object.
 */
#include "zentaro/core/json_members.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace zentaro::json {

std::vector<std::pair<QString, QJsonValue>> membersInOrder(const QString &json) {
    std::vector<std::pair<QString, QJsonValue>> members;
    qsizetype i = 0;
    const qsizetype n = json.size();
    auto skipBlanks = [&] {
        while (i < n && (json[i] == u' ' || json[i] == u'\t' || json[i] == u'\n' || json[i] == u'\r')) ++i;
    };
    // Steps over one string token starting at its opening quote.
    auto stepOverString = [&] {
        ++i;
        while (i < n && json[i] != u'"') i += (json[i] == u'\\') ? 2 : 1;
        // The two-unit jump over an escape can pass the end of text that is cut off; this brings i
        // back to n.
        i = std::min(i + 1, n);
    };
    // One JSON value written alone, scalars included.
    auto valueOf = [](QStringView text) {
        const QString list = u'[' + text.toString() + u']';
        return QJsonDocument::fromJson(list.toUtf8()).array().at(0);
    };
    skipBlanks();
    if (i >= n || json[i] != u'{') return members;
    ++i;
    while (true) {
        skipBlanks();
        if (i >= n || json[i] != u'"') break;
        const qsizetype keyStart = i;
        stepOverString();
        const QString key = valueOf(QStringView(json).mid(keyStart, i - keyStart)).toString();
        skipBlanks();
        ++i;   // ':'
        skipBlanks();
        // Step over the value: strings, nested objects and lists, scalars.
        const qsizetype valueStart = i;
        // A comma or closing bracket ends the value at depth 0 only: in {"a":[1,2],"b":3} the
        // comma inside the list is at depth 1, so the span is [1,2]. Strings are stepped over
        // whole, so brackets inside them don't count.
        int depth = 0;
        while (i < n) {
            const QChar c = json[i];
            if (c == u'"') {
                stepOverString();
                continue;
            }
            if (c == u'{' || c == u'[') ++depth;
            else if (c == u'}' || c == u']') {
                if (depth == 0) break;
                --depth;
            } else if (c == u',' && depth == 0) break;
            ++i;
        }
        const QJsonValue value = valueOf(QStringView(json).mid(valueStart, i - valueStart));
        const auto same = std::find_if(members.begin(), members.end(), [&](const auto &m) { return m.first == key; });
        if (same != members.end()) same->second = value;
        else members.emplace_back(key, value);
        if (i >= n || json[i] != u',') break;
        ++i;
    }
    return members;
}

} // namespace zentaro::json
