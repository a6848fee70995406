// SPDX-License-Identifier: MIT
// The SAX walk over arbitrary bytes against libxml2's text reader: the same nodes (but for white
// space at the start of a text, which the text reader's parser may drop), and an error where the
// text reader has one.

#include "library/xml_node_lists.h"

#include <cstdio>
#include <cstdlib>

using namespace songsieve::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string difference =
        firstDifference(withoutLeadingSpace(bySaxWalk(xml)), withoutLeadingSpace(byTextReader(xml)));
    if (!difference.empty()) {
        std::fprintf(stderr, "the walk differs from the text reader: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
