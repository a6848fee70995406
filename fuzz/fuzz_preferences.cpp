// SPDX-License-Identifier: MIT
// The preferences file reader (XML or binary property lists) over arbitrary bytes.

#include "fuzz_support.h"
#include "platform/preferences.h"

#include <QVariantList>

using namespace songsieve;

namespace {

// Walks the whole value, as a caller reading it would.
size_t visit(const QVariant& value, int depth)
{
    if (depth > 200)
        fuzzing::fail("a value nested deeper than the reader allows");
    size_t n = 1;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += visit(it.value(), depth + 1);
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            n += visit(item, depth + 1);
    } else {
        (void)value.toString();
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::setUpApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzing::writeScratchFile(QStringLiteral("com.apple.iApps.plist"), data, size);
    const std::optional<QVariantMap> prefs = readPropertyListDictionary(path);
    if (prefs) {
        visit(*prefs, 0);
        (void)prefs->value(QStringLiteral("iTunesRecentDatabases")).toList();
    }
    return 0;
}
