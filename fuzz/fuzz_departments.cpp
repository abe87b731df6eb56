// The department tree from any list the service answers: it builds or fails with a type error,
// lists every node at most once, parents before children, and its paths and depths end on cycles.
#include "fuzz_support.h"
#include "zentaro/core/departments.h"
#include "zentaro/core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using namespace zentaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.isArray()) return 0;
    std::optional<DepartmentTree> built;
    try {
        built.emplace(doc.array());
    } catch (const TypeError &) {
        return 0;
    }
    const DepartmentTree &tree = *built;
    const auto nodes = tree.nodes();
    FUZZ_CHECK(nodes.size() <= doc.array().size());

    QSet<const DepartmentNode *> listed;
    for (const DepartmentNode *n : tree.ordered()) {
        FUZZ_CHECK(!listed.contains(n));
        FUZZ_CHECK(!n->parent || listed.contains(n->parent));
        listed.insert(n);
    }
    for (const DepartmentNode *root : tree.roots()) FUZZ_CHECK(!root->parent && listed.contains(root));
    for (const DepartmentNode *n : nodes) {
        FUZZ_CHECK(tree.node(n->id) == n);
        FUZZ_CHECK(n->parent != n);
        for (const DepartmentNode *child : n->children) FUZZ_CHECK(child->parent == n);
        const int depth = n->depth();
        FUZZ_CHECK(depth >= 0 && depth < nodes.size());
        FUZZ_CHECK(n->path().right(n->name.size()) == n->name);
        // Under a top department the depth is the number of departments above, none repeated.
        if (listed.contains(n)) {
            int above = 0;
            for (const DepartmentNode *p = n->parent; p; p = p->parent) ++above;
            FUZZ_CHECK(depth == above);
        }
    }
    return 0;
}
